#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qn {

// CityHash64 as release 1.0.3 formulates it. Saved shortcut keys hold device ids and OSC
// addresses hashed with it, so it must give these exact values in every build: later releases
// (and FarmHash) are other functions.
uint64_t cityHash64(const char* data, size_t length);

inline uint64_t cityHash64(std::string_view text)
{
    return cityHash64(text.data(), text.size());
}

} // namespace qn
