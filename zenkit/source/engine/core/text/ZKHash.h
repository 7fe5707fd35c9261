#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

struct Hash
{
    // h = h * 101 + byte (as a signed char) over the bytes before the first NUL, modulo 2^64.
    static uint64_t hashString(std::string_view text);
};

uint64_t hashFromString(std::string_view text);

// The hash as unsigned decimal text.
std::string hashed(std::string_view text);

} // namespace zk
