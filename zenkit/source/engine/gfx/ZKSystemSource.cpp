/*
 * Answers the monitors' questions straight from POSIX calls: capped file reads, directory listings
 * and sysconf values. The one shared instance has no data members, and each call works on its own
 * descriptor or directory stream, so concurrent callers do not disturb each other.
 */
#include "gfx/ZKSystemSource.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace zk {

namespace {

class StandardSystemSource final : public SystemSource
{
public:
    std::optional<std::string> readFile(const std::string& path, size_t maxBytes) const override
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        // Files of /proc and /sys report a size of 0: read until the end instead.
        std::string text;
        char chunk[4096];
        bool failed = false;
        while (text.size() < maxBytes)
        {
            // The cap holds exactly: with maxBytes 5000, a full first read of 4096 leaves 904 to
            // ask for.
            const size_t want = std::min(sizeof chunk, maxBytes - text.size());
            const ssize_t got = ::read(fd, chunk, want);
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                // An error discards the text gathered so far, so a caller cannot mistake a broken
                // read for a short file.
                failed = true;
                break;
            }
            if (got == 0)
                break;
            text.append(chunk, static_cast<size_t>(got));
        }
        ::close(fd);
        if (failed)
            return std::nullopt;
        return text;
    }

    std::vector<std::string> listDirectory(const std::string& path) const override
    {
        std::vector<std::string> names;
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr)
            return names;
        while (const dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        return names;
    }

    long sysconfValue(int name) const override { return ::sysconf(name); }
};

} // namespace

const SystemSource& SystemSource::standard()
{
    // C++ initialises a function-local static once, even when several threads make the first call
    // together.
    static const StandardSystemSource source;
    return source;
}

} // namespace zk
