#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

// Reads the kernel's device notices (netlink uevents) on its own thread and hands each batch of
// notices that arrived together to a callback, on that thread. Each notice is its key/value pairs
// ("ACTION", "SUBSYSTEM", "DEVTYPE", ...).
class UeventMonitor
{
public:
    using Notice = std::map<std::string, std::string>;
    using Callback = std::function<void(const std::vector<Notice>&)>;

    // Null when the kernel's notices cannot be received here (no netlink socket).
    static std::unique_ptr<UeventMonitor> create(Callback callback);
    ~UeventMonitor();

    // The pairs of one raw notice ("action@path\0KEY=VALUE\0..."); bounded by size.
    static Notice parse(const char* data, size_t size);

    class Pimpl;

private:
    explicit UeventMonitor(std::unique_ptr<Pimpl> pimpl);
    std::unique_ptr<Pimpl> pimpl;
};

} // namespace zk
