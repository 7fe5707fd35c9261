// Parses arbitrary bytes as a kernel device notice.
#include "core/devices/ZKUeventMonitor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto notice = zk::UeventMonitor::parse(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (const auto& field : notice)
        total += field.first.size() + field.second.size();
    if (total > size)
        __builtin_trap(); // fields are copies of the input's bytes
    return 0;
}
