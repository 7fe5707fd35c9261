#pragma once

#include <cstdint>
#include <string_view>

namespace zk {

// Machine-wide memory figures in MB. Read from /proc and sysconf on every call.
class SystemMonitor
{
public:
    SystemMonitor() = default;
    ~SystemMonitor() = default;

    // Physical memory.
    static float getMaxMemoryMB();
    // Memory in use (total minus available); 1024 when the figures cannot be read.
    static float getUsedMemoryMB();

    // Memory-budget decisions on top of the two figures above (defined with the core's
    // small system utilities).
    static float getMaxPinnedMemoryMB();
    static bool canDoNonEssentialAllocation(uint64_t bytes);

    // Used memory in MB from the text of /proc/meminfo; negative when it cannot be read.
    static float usedMemoryMBFromMeminfo(std::string_view meminfo);
};

} // namespace zk
