#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zk {

// Where the system and GPU monitors read the machine's figures: text files of /proc and /sys,
// directory listings of /sys and sysconf values. The standard source asks the running system;
// tests pass a fake that pins every figure. The GPU monitor samples on a thread of its own, so an
// implementation must answer from any thread.
class SystemSource
{
public:
    virtual ~SystemSource() = default;

    // At most maxBytes of the file's text; nothing when it cannot be opened or read.
    virtual std::optional<std::string> readFile(const std::string& path, size_t maxBytes) const = 0;
    // The entry names of a directory (no "." or ".."), in no particular order; empty when it
    // cannot be listed.
    virtual std::vector<std::string> listDirectory(const std::string& path) const = 0;
    // sysconf(name); -1 when the value is not known.
    virtual long sysconfValue(int name) const = 0;

    // The running system. Lives for the whole process.
    static const SystemSource& standard();
};

} // namespace zk
