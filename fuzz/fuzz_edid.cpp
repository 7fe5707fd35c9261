// Reads arbitrary bytes as a display's EDID block for its product name.
#include "gfx/ZKDisplayInfoSource.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = zk::parseEDIDProductName(data, size);
    // A descriptor holds at most 13 characters, all printable.
    if (name.size() > 13)
        __builtin_trap();
    for (const char c : name)
        if (c < 0x20 || c > 0x7E)
            __builtin_trap();
    return 0;
}
