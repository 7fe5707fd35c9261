#pragma once

// One sample of a packed pixel in host order, read or written wherever it lies (rows of 3-byte
// or odd-width pixels leave wider samples unaligned).

#include <cstdint>
#include <cstring>

namespace zk {

template <typename T>
T loadSample(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void storeSample(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace zk
