#pragma once

#include "core/files/ZKFile.h"

#include <string_view>
#include <sys/types.h>

namespace zk {

// The system calls a save makes, each as the operating system's function of the same name
// (-1 and errno on failure). The standard set calls the operating system; tests pass their own to
// make one step fail.
class SaveSystemCalls
{
public:
    virtual ~SaveSystemCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);

    static SaveSystemCalls& standard();
};

// Replaces the file's content with `content`. The text goes to a temporary file next to the
// target ("<name>.tmp<pid>_<n>"), every write, the flush to disk and the close checked, and is
// renamed over the target only then, so a failure or a killed process leaves the old file whole.
// Temporary files of the same target that such a killed save left behind are removed first.
// Where the folder takes no new file but the target may be written, the file is written in
// place instead (space reserved first, flushed and checked), with a WARNING that the save is not
// atomic. A read-only target is never replaced. Every failure logs why at ERROR, naming `caller`.
// A link is followed: the file it points to is saved.
bool saveFileContent(const File& file, std::string_view content, const char* caller,
                     SaveSystemCalls& calls = SaveSystemCalls::standard());

} // namespace zk
