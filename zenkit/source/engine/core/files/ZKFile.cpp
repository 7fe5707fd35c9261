#include "core/files/ZKFile.h"

#include "core/files/ZKInputStreamFile.h"
#include "core/ZKLogger.h"
#include "core/files/ZKOutputStreamFile.h"
#include "core/text/ZKStringUtils.h"
#include "core/text/ZKUnicode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <istream>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace zk {

const std::string File::separator = "/";

namespace {

// "/" is the only separator here: a backslash is an ordinary character of a file name.
std::string normalise(std::string text)
{
    replaceAll(text, "/", File::separator);
    return text;
}

bool statPath(const std::string& path, struct stat& st)
{
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// True when a component of the (normalised) name is "..".
bool climbsOut(const std::string& name)
{
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find(File::separator, start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + File::separator.size();
    }
    return false;
}

// A directory's identity on this machine: device and inode.
struct FolderID
{
    uint64_t device;
    uint64_t inode;
    bool operator==(const FolderID& other) const { return device == other.device && inode == other.inode; }
};

struct FolderIDHash
{
    size_t operator()(const FolderID& id) const { return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device); }
};

using VisitedFolders = std::unordered_set<FolderID, FolderIDHash>;

// Scans one folder into the list. `known` says the caller has seen that it is a folder; then a
// folder already scanned in this call (reached again through a link) is not scanned again.
bool scanInto(const File& folder, std::vector<File>& results, bool recursive, bool includeDirectories,
              VisitedFolders& visited, bool known)
{
    const std::string& path = folder.getFullPath();
    if (!known && !folder.existsAsDirectory())
    {
        logPrint(WARNING, "%s: Could not scan for child files, '%s' does not exist as directory.",
                 "scanForChildFiles", path.c_str());
        return false;
    }
    // Each directory is scanned once per call, so links that point back up end the descent.
    struct stat self;
    if (statPath(path, self) &&
        !visited.insert({ static_cast<uint64_t>(self.st_dev), static_cast<uint64_t>(self.st_ino) }).second && known)
        return true;

    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    const std::string& separator = File::separator;
    const bool endsWithSeparator =
        path.size() >= separator.size() && path.compare(path.size() - separator.size(), separator.size(), separator) == 0;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == ".DS_Store")
            continue;
        File child(endsWithSeparator ? path + name : path + separator + name);
        // The entry's type comes with it; only links (followed) and unknown types need a status.
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
        {
            struct stat st;
            isFolder = statPath(child.getFullPath(), st) && (st.st_mode & S_IFMT) == S_IFDIR;
        }
        if (isFolder)
        {
            if (includeDirectories)
                results.push_back(child);
            if (recursive)
                scanInto(child, results, recursive, includeDirectories, visited, true);
        }
        else
        {
            results.push_back(child);
        }
    }
    ::closedir(dir);
    return true;
}

} // namespace

File::File(const std::string& p) : path(normalise(p)) {}

File::File(const char* p) : path(normalise(p ? std::string(p) : std::string())) {}

bool File::exists() const
{
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

bool File::existsAsDirectory() const
{
    struct stat st;
    return exists() && statPath(path, st) && (st.st_mode & S_IFMT) == S_IFDIR;
}

bool File::existsAsFile() const
{
    struct stat st;
    return exists() && statPath(path, st) && (st.st_mode & S_IFMT) != S_IFDIR;
}

bool File::doesFileExist(const std::string& p) { return File(p).existsAsFile(); }
bool File::doesDirectoryExist(const std::string& p) { return File(p).existsAsDirectory(); }
bool File::doesFileOrDirectoryExist(const std::string& p) { return File(p).exists(); }

std::string File::getFileName() const
{
    const size_t pos = path.rfind(separator);
    return pos == std::string::npos ? path : path.substr(pos + separator.size());
}

std::string File::getExtension() const
{
    const std::string name = getFileName();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string File::getFilenameWithoutExtension() const
{
    const std::string name = getFileName();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

File File::getParentDirectory() const
{
    const size_t pos = path.rfind(separator);
    return pos == std::string::npos ? *this : File(path.substr(0, pos));
}

File File::getDirectory() const
{
    // A path that names an existing file is a file even without an extension.
    const bool namesFolder = existsAsDirectory() || (getExtension().empty() && !existsAsFile());
    if (namesFolder)
        return *this;
    const size_t pos = path.rfind(separator);
    return pos == std::string::npos ? File() : File(path.substr(0, pos + separator.size()));
}

File File::getChildFile(const std::string& name) const
{
    const std::string child = normalise(name);
    if (climbsOut(child))
    {
        logPrint(WARNING, "%s: Refusing name '%s', it leaves the folder '%s'.", "getChildFile", child.c_str(),
                 path.c_str());
        return File();
    }
    std::string dir = getDirectory().path;
    if (!dir.empty() && dir.compare(dir.size() >= separator.size() ? dir.size() - separator.size() : 0,
                                    separator.size(), separator) != 0)
        dir += separator;
    return File(dir + child);
}

std::string File::getNicePath() const
{
    return makePathNice(path);
}

bool File::isHidden() const
{
    const std::string name = getFileName();
    return !name.empty() && name[0] == '.';
}

std::string File::getAbsolutePath(const std::string& p)
{
    if (p.empty() || p[0] == '/')
        return p;
    return getCurrentDirectory().getFullPath() + p;
}

File File::makeUniqueNewFileInDirectory(const File& directory, const std::string& prefix, const std::string& suffix)
{
    for (int n = 1; n < 5000; ++n)
    {
        const File candidate = directory.getChildFile(prefix + std::to_string(n) + suffix);
        if (candidate.path.empty())
            return File();
        // Exclusive creation: no other process can take the same name between test and use, and
        // a directory (or anything else) of that name is taken.
        const int fd = ::open(candidate.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            return File();
    }
    return File();
}

bool File::scanForChildFiles(std::vector<File>& results, bool recursive, bool includeDirectories, bool) const
{
    VisitedFolders visited;
    return scanInto(*this, results, recursive, includeDirectories, visited, false);
}

bool File::getFilesInDirectory(const File& directory, std::vector<File>& results, bool filesOnly, bool)
{
    return directory.scanForChildFiles(results, false, !filesOnly);
}

void File::deleteFilesInDirectory(const File& directory, bool filesOnly)
{
    std::vector<File> entries;
    directory.scanForChildFiles(entries, false, !filesOnly);
    for (const File& f : entries)
        std::remove(f.path.c_str());
}

bool File::createDirectory() const
{
    if (path.empty())
        return false;
    const File parent = getParentDirectory();
    if (parent != *this && !parent.path.empty() && !parent.existsAsDirectory())
        parent.createDirectory();
    const File dir = getDirectory();
    return !dir.path.empty() && ::mkdir(dir.path.c_str(), 0777) == 0;
}

File File::getCurrentDirectory()
{
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return File();
    std::string text(cwd);
    std::free(cwd);
    if (text.empty() || text.back() != '/')
        text += separator;
    return File(text);
}

bool File::create() const
{
    if (path.empty())
        return false;
    FILE* f = std::fopen(path.c_str(), "w+");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

bool File::deleteFile() const
{
    return !path.empty() && std::remove(path.c_str()) == 0;
}

InputStreamFile* File::createInputStream(bool binary) const
{
    if (path.empty())
        return nullptr;
    // Opened without waiting: a named pipe would block the open until some writer came along,
    // and it has neither a start nor a size to offer a stream. A directory has no bytes to read
    // (some file systems report a huge size for it).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISDIR(st.st_mode))
    {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, binary ? "rb" : "r");
    if (!f)
    {
        ::close(fd);
        return nullptr;
    }
    return new InputStreamFile(f);
}

OutputStreamFile* File::createOutputStream(bool binary, bool truncate) const
{
    if (path.empty())
        return nullptr;
    const char* mode = truncate ? (binary ? "wb" : "w") : (binary ? "r+b" : "r+");
    FILE* f = std::fopen(path.c_str(), mode);
    return f ? new OutputStreamFile(f) : nullptr;
}

std::ofstream File::createStandardOutputStream(bool binary, bool) const
{
    return std::ofstream(path, binary ? std::ios::out | std::ios::binary : std::ios::out);
}

std::string File::toString() const
{
    InputStreamFile* stream = createInputStream(true);
    if (!stream)
        return {};
    std::string text;
    const uint64_t size = stream->getTotalSize();
    if (size > 0 && size < text.max_size())
    {
        text.resize(static_cast<size_t>(size));
        text.resize(static_cast<size_t>(stream->readBytes(text.data(), size)));
        const size_t zero = text.find('\0');
        if (zero != std::string::npos)
            text.resize(zero);
    }
    delete stream;
    return text;
}

uint64_t File::getFileSize() const
{
    InputStreamFile* stream = createInputStream(true);
    if (!stream)
        return 0;
    const uint64_t size = stream->getTotalSize();
    delete stream;
    return size;
}

std::ostream& operator<<(std::ostream& os, const File& file)
{
    return os << file.getFullPath();
}

std::istream& operator>>(std::istream& is, File& file)
{
    std::string line;
    std::getline(is, line);
    file = File(line);
    return is;
}

} // namespace zk
