#include "core/files/ZKFileSave.h"

#include "core/ZKLogger.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace zk {

int SaveSystemCalls::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

ssize_t SaveSystemCalls::write(int fd, const void* data, size_t size)
{
    return ::write(fd, data, size);
}

int SaveSystemCalls::fsync(int fd)
{
    return ::fsync(fd);
}

int SaveSystemCalls::close(int fd)
{
    return ::close(fd);
}

int SaveSystemCalls::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

int SaveSystemCalls::unlink(const char* path)
{
    return ::unlink(path);
}

SaveSystemCalls& SaveSystemCalls::standard()
{
    static SaveSystemCalls calls;
    return calls;
}

namespace {

// The temporary files this process is writing now, so that removing leftovers never takes the
// file of a save running on another thread. A name is listed before its file is created.
class InFlightName
{
public:
    explicit InFlightName(std::string path) : name(std::move(path))
    {
        std::lock_guard<std::mutex> lock(mutex());
        names().insert(name);
    }
    ~InFlightName()
    {
        std::lock_guard<std::mutex> lock(mutex());
        names().erase(name);
    }
    InFlightName(const InFlightName&) = delete;
    InFlightName& operator=(const InFlightName&) = delete;

    static bool contains(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex());
        return names().count(path) != 0;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex lock;
        return lock;
    }
    static std::unordered_set<std::string>& names()
    {
        static std::unordered_set<std::string> set;
        return set;
    }

    std::string name;
};

// Writes all of the data; false with errno set when a write fails or stores nothing.
bool writeAll(SaveSystemCalls& calls, int fd, std::string_view data)
{
    const char* at = data.data();
    size_t left = data.size();
    while (left > 0)
    {
        const ssize_t written = calls.write(fd, at, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
        {
            errno = ENOSPC;
            return false;
        }
        at += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// Whether `name` is "<base>.tmp<pid>_<n>", the name of a temporary file of a save; gives the pid.
bool parseTemporaryName(const std::string& name, const std::string& base, pid_t& pid)
{
    const std::string head = base + ".tmp";
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0)
        return false;
    const char* p = name.c_str() + head.size();
    auto digits = [&p](unsigned long long& value) {
        const char* start = p;
        value = 0;
        while (*p >= '0' && *p <= '9' && p - start < 19)
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
        return p > start;
    };
    unsigned long long id = 0, n = 0;
    if (!digits(id) || *p++ != '_' || !digits(n) || *p != '\0' || id == 0 || id > 0x7FFFFFFF)
        return false;
    pid = static_cast<pid_t>(id);
    return true;
}

// Removes temporary files of this target that saves left behind: those of processes that are
// gone (a save killed mid-write) and those of this process that no save is writing now. Files of
// running processes are theirs.
void removeLeftovers(SaveSystemCalls& calls, const std::string& folder, const std::string& base)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    const pid_t self = ::getpid();
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir))
    {
        pid_t pid = 0;
        if (!parseTemporaryName(entry->d_name, base, pid))
            continue;
        const std::string path = folder + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const bool gone = pid == self ? !InFlightName::contains(path) : (::kill(pid, 0) != 0 && errno == ESRCH);
        if (gone)
            leftovers.push_back(path);
    }
    ::closedir(dir);
    // One that cannot be removed does no harm beyond taking room.
    for (const std::string& path : leftovers)
        calls.unlink(path.c_str());
}

// Writes the content from the start of the file (cutting what is left of a longer old content
// when asked), flushes it to disk and closes the file, checking each step. Returns the step that
// failed, with its error, or null.
const char* writeFlushAndClose(SaveSystemCalls& calls, int fd, std::string_view content, bool cutToLength, int& error)
{
    const char* step = nullptr;
    if (!writeAll(calls, fd, content))
        step = "writing";
    else if (cutToLength && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0)
        step = "cutting it to length";
    else if (calls.fsync(fd) != 0)
        step = "flushing to disk";
    if (step)
        error = errno;
    // Closed in any case; a failed close can lose written data, so it fails the save.
    if (calls.close(fd) != 0 && !step)
    {
        step = "closing";
        error = errno;
    }
    return step;
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

// The folder takes no new file: overwrite the target itself. Space for the new content is
// reserved first, so a full disk fails before a byte of the old content is touched.
bool saveInPlace(SaveSystemCalls& calls, const std::string& target, const std::string& shown,
                 std::string_view content, const char* caller, int folderError)
{
    logPrint(WARNING, "%s: No temporary file can be made next to '%s' (%s); saving it in place, which is not atomic.",
             caller, shown.c_str(), std::strerror(folderError));
    const int fd = calls.open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0)
    {
        logPrint(ERROR, "%s: Failed to save '%s' in place: opening it failed (%s); nothing was changed.", caller,
                 shown.c_str(), std::strerror(errno));
        return false;
    }
    if (!content.empty() && ::fallocate(fd, 0, 0, static_cast<off_t>(content.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
    {
        const int error = errno;
        calls.close(fd);
        logPrint(ERROR, "%s: Failed to save '%s' in place: reserving space failed (%s); nothing was changed.", caller,
                 shown.c_str(), std::strerror(error));
        return false;
    }
    int error = 0;
    if (const char* step = writeFlushAndClose(calls, fd, content, true, error))
    {
        logPrint(ERROR, "%s: Failed to save '%s' in place: %s failed (%s); the file may be incomplete.", caller,
                 shown.c_str(), step, std::strerror(error));
        return false;
    }
    return true;
}

} // namespace

bool saveFileContent(const File& file, std::string_view content, const char* caller, SaveSystemCalls& calls)
{
    const std::string& shown = file.getFullPath();
    if (shown.empty())
    {
        logPrint(ERROR, "%s: Cannot save: no file name given.", caller);
        return false;
    }
    std::string target = shown;
    // Saving through a link updates the file it points to, as writing in place would.
    struct stat linkStat;
    if (::lstat(target.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode))
    {
        if (char* resolved = ::realpath(target.c_str(), nullptr))
        {
            target = resolved;
            std::free(resolved);
        }
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(folder.size());

    // Writing in place fails on a file we may not write to (a preset made read-only to protect
    // it); replacing it by rename must not get round that.
    const bool exists = ::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0;
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    {
        logPrint(ERROR, "%s: Cannot save '%s': it may not be written (%s).", caller, shown.c_str(),
                 std::strerror(errno));
        return false;
    }

    // The temporary name must fit the folder's name limit even when the target's name nearly
    // fills it.
    const std::string base = name.substr(0, 200);
    removeLeftovers(calls, folder, base);

    static std::atomic<unsigned> counter{ 0 };
    std::string temp;
    std::optional<InFlightName> inFlight;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temp = folder + base + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
        inFlight.emplace(temp);
        fd = calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            break;
        error = errno;
        inFlight.reset();
        if (error != EEXIST)
            break;
    }
    if (fd < 0)
    {
        struct stat st;
        const bool regularTarget = exists && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if ((error == EACCES || error == EPERM) && regularTarget)
            return saveInPlace(calls, target, shown, content, caller, error);
        logPrint(ERROR, "%s: Cannot save '%s': no temporary file can be made in its folder (%s).", caller,
                 shown.c_str(), std::strerror(error));
        return false;
    }

    // Keep the permissions of the file being replaced.
    struct stat old;
    if (exists && ::stat(target.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);

    const char* step = writeFlushAndClose(calls, fd, content, false, error);
    if (!step && calls.rename(temp.c_str(), target.c_str()) != 0)
    {
        step = "putting it in place";
        error = errno;
    }
    if (step)
    {
        calls.unlink(temp.c_str());
        logPrint(ERROR, "%s: Failed to save '%s': %s failed (%s); nothing was changed.", caller, shown.c_str(), step,
                 std::strerror(error));
        return false;
    }
    // Make the rename itself durable.
    syncFolder(folder);
    return true;
}

} // namespace zk
