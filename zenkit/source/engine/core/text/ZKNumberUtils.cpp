#include "core/text/ZKNumberUtils.h"

#include <bit>
#include <cstdio>

namespace zk {

namespace {

template <typename U>
U nextPowerOf2Bits(U x)
{
    if (x != 0 && (x & (x - 1)) == 0)
        return x;
    while ((x & (x - 1)) != 0)
        x &= x - 1;
    return static_cast<U>(x * 2); // wraps to 0 past the top bit
}

template <typename T>
std::string dump(const T* values, int count, int valuesPerLine, const char* format)
{
    if (values == nullptr || count <= 0)
        return std::string();
    std::string out;
    out.reserve(static_cast<size_t>(count) * (sizeof(T) * 2 + 4));
    char item[16];
    for (int i = 0; i < count; ++i)
    {
        if (i != 0 && valuesPerLine > 0 && i % valuesPerLine == 0)
            out += '\n';
        const int written = std::snprintf(item, sizeof(item), format, static_cast<unsigned>(values[i]));
        out.append(item, static_cast<size_t>(written));
        if (i != count - 1)
            out += ", ";
    }
    return out;
}

} // namespace

int nextPowerOf2(int x)
{
    if (x < 0)
        return 0;
    // Conversion back to int is modular: 2^31 reads as INT_MIN.
    return static_cast<int>(nextPowerOf2Bits(static_cast<uint32_t>(x)));
}

uint64_t nextPowerOf2(uint64_t x)
{
    return nextPowerOf2Bits(x);
}

int nextDivisor(int a, int b)
{
    if (b == 0)
        return a;
    // In 64 bits so that values near the int limits wrap instead of overflowing.
    const int64_t wa = a, wb = b;
    const int64_t remainder = wa % wb;
    return static_cast<int>(remainder == 0 ? wa : wa + wb - remainder);
}

uint64_t nextDivisor(uint64_t a, uint64_t b)
{
    if (b == 0)
        return a;
    const uint64_t remainder = a % b;
    return remainder == 0 ? a : a + b - remainder;
}

bool isLittleEndian()
{
    return std::endian::native == std::endian::little;
}

bool is64bit()
{
    return sizeof(void*) == 8;
}

uint32_t reverse32(uint32_t x)
{
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
    x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
    return (x >> 16) | (x << 16);
}

uint32_t Reverse32(uint32_t x)
{
    return (x >> 24) | ((x >> 8) & 0x0000ff00u) | ((x << 8) & 0x00ff0000u) | (x << 24);
}

uint32_t ones32(uint32_t x)
{
    x -= (x >> 1) & 0x55555555u;
    x = ((x >> 2) & 0x33333333u) + (x & 0x33333333u);
    x = ((x >> 4) + x) & 0x0f0f0f0fu;
    x += x >> 8;
    x += x >> 16;
    return x & 0x0000003fu;
}

uint32_t floorLog2(uint32_t x)
{
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return ones32(x >> 1);
}

uint32_t ceilLog2(uint32_t x)
{
    return floorLog2(x) + ((x & (x - 1)) != 0 ? 1u : 0u);
}

std::string hexDump(const uint8_t* values, int byteCount, int valuesPerLine)
{
    return dump(values, byteCount, valuesPerLine, "0x%02X");
}

std::string hexDump(const uint16_t* values, int byteCount, int valuesPerLine)
{
    return dump(values, byteCount / 2, valuesPerLine, "0x%04X");
}

std::string hexDump(const uint32_t* values, int byteCount, int valuesPerLine)
{
    return dump(values, byteCount / 4, valuesPerLine, "0x%08X");
}

} // namespace zk
