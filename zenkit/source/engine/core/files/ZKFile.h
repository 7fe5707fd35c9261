#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

namespace zk {

class InputStreamFile;
class OutputStreamFile;

// A POSIX path with existence tests, name helpers, directory scanning and file streams.
// Name operations work on the text; only the ones that say so touch the file system.
class File
{
public:
    static const std::string separator;

    File() = default;
    File(const std::string& path);
    File(const char* path);

    bool operator==(const File& other) const { return path == other.path; }
    bool operator!=(const File& other) const { return path != other.path; }

    // Existence (all false for an empty path); the status follows symbolic links.
    bool exists() const;
    bool existsAsDirectory() const;
    bool existsAsFile() const;
    static bool doesFileExist(const std::string& path);
    static bool doesDirectoryExist(const std::string& path);
    static bool doesFileOrDirectoryExist(const std::string& path);

    // Names.
    const std::string& getFullPath() const { return path; }
    std::string getFileName() const;
    std::string getExtension() const;
    std::string getFilenameWithoutExtension() const;
    File getParentDirectory() const;
    // The folder this path names or lives in. An existing file is never taken for a folder,
    // whether or not its name has an extension.
    File getDirectory() const;
    // The named entry inside getDirectory(). A name with a ".." component would leave the folder:
    // it gives the empty path (and a warning) instead.
    File getChildFile(const std::string& name) const;
    std::string getNicePath() const;
    bool isHidden() const;
    static std::string getAbsolutePath(const std::string& path);

    // Creates prefix + N + suffix (N = 1 ... 4999) in the directory, exclusively, and returns the
    // first one this call created (an empty file); the empty path when none could be created.
    static File makeUniqueNewFileInDirectory(const File& directory, const std::string& prefix,
                                             const std::string& suffix);

    // Directories.
    bool scanForChildFiles(std::vector<File>& results, bool recursive, bool includeDirectories,
                           bool unused = false) const;
    static bool getFilesInDirectory(const File& directory, std::vector<File>& results, bool filesOnly,
                                    bool unused = false);
    static void deleteFilesInDirectory(const File& directory, bool filesOnly);
    bool createDirectory() const;
    static File getCurrentDirectory();

    // Files.
    bool create() const;
    bool deleteFile() const;
    // Owned by the caller; null when the file cannot be opened.
    InputStreamFile* createInputStream(bool binary) const;
    // Without truncate the file must exist and is overwritten from its start.
    OutputStreamFile* createOutputStream(bool binary, bool truncate) const;
    std::ofstream createStandardOutputStream(bool binary, bool unused = false) const;
    // The whole content up to its first zero byte; empty when unreadable.
    std::string toString() const;
    uint64_t getFileSize() const;

private:
    std::string path;
};

std::ostream& operator<<(std::ostream& os, const File& file);
// Reads the rest of the line as a path.
std::istream& operator>>(std::istream& is, File& file);

} // namespace zk
