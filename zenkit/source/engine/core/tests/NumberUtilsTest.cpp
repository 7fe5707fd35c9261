/*
 * Checks integer rounding, base-2 logarithms, bit and byte reversal, and hex formatting, mostly
 * through tables of inputs and expected results. The tables concentrate on the edges: zero,
 * negative values, the top bit and results that no longer fit the type. The hex dump tests compare
 * exact text, including where separators and line breaks fall.
 */
#include "core/text/ZKNumberUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

TEST(NumberUtils, NextPowerOf2)
{
    struct Case
    {
        int value;
        int expected;
    };
    // Negative values give 0. Above 1 << 30 the next power is 2^31, which an int cannot hold, so
    // its bit pattern appears as INT_MIN.
    const Case cases[] = {
        { 0, 0 },          { 1, 1 },     { 2, 2 },          { 3, 4 },           { 5, 8 },
        { 64, 64 },        { 65, 128 },  { 1 << 30, 1 << 30 }, { (1 << 30) + 1, INT_MIN },
        { INT_MAX, INT_MIN }, { -5, 0 }, { -1, 0 },         { INT_MIN, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::nextPowerOf2(c.value), c.expected) << c.value;

    struct Case64
    {
        uint64_t value;
        uint64_t expected;
    };
    const Case64 cases64[] = {
        { 0, 0 },
        { 1, 1 },
        { 5, 8 },
        { (1ull << 40) + 1, 1ull << 41 },
        { 1ull << 63, 1ull << 63 },
        { (1ull << 63) + 1, 0 }, // past the top bit
        { UINT64_MAX, 0 },
    };
    for (const Case64& c : cases64)
        EXPECT_EQ(zk::nextPowerOf2(c.value), c.expected) << c.value;
}

TEST(NumberUtils, NextDivisor)
{
    struct Case
    {
        int a, b, expected;
    };
    // Exact multiples stay as they are. For other negative values the result is one step higher
    // than the nearest multiple above: -5 % 16 is -5, and -5 + (16 + 5) gives 16, not 0.
    const Case cases[] = {
        { 10, 4, 12 }, { 12, 4, 12 }, { 0, 16, 0 }, { 1, 1, 1 }, { -5, 16, 16 }, { -1, 4, 4 }, { -16, 16, -16 },
        { 7, 0, 7 }, // b = 0 is left to the caller; it must not trap
        { INT_MAX, 2, INT_MIN }, // wraps instead of overflowing
        { INT_MIN, -1, INT_MIN },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::nextDivisor(c.a, c.b), c.expected) << c.a << " " << c.b;

    // The fixed-size forms must agree with nextDivisor(), including its results for negative
    // values.
    EXPECT_EQ(zk::nd16(17), 32);
    EXPECT_EQ(zk::nd16(0), 0);
    EXPECT_EQ(zk::nd16(-5), 16);
    EXPECT_EQ(zk::nd4(3), 4);
    EXPECT_EQ(zk::nd4(-1), 4);
    EXPECT_EQ(zk::nd4(8), 8);

    EXPECT_EQ(zk::nextDivisor(uint64_t{ 10 }, uint64_t{ 4 }), 12u);
    // 2^40 leaves remainder 1 when divided by 3, so 2 is added; the sum needs more than 32 bits.
    EXPECT_EQ(zk::nextDivisor(uint64_t{ 1 } << 40, uint64_t{ 3 }), (uint64_t{ 1 } << 40) + 2);
    EXPECT_EQ(zk::nextDivisor(uint64_t{ 5 }, uint64_t{ 0 }), 5u);
}

TEST(NumberUtils, Platform)
{
    // Ties the tests to little-endian 64-bit targets; they fail on others.
    EXPECT_TRUE(zk::isLittleEndian());
    EXPECT_TRUE(zk::is64bit());
}

TEST(NumberUtils, BitTricks)
{
    struct Case
    {
        uint32_t x;
        // reversed is the bit order turned round by reverse32, swapped the byte order turned round
        // by Reverse32; the two functions differ only in the case of one letter.
        uint32_t ones, floorLog, ceilLog, reversed, swapped;
    };
    // Both logarithms of 0 are defined as 0. They differ where x is not a power of two: 5 lies
    // between 4 and 8, giving 2 and 3.
    const Case cases[] = {
        { 0, 0, 0, 0, 0, 0 },
        { 1, 1, 0, 0, 0x80000000u, 0x01000000u },
        { 2, 1, 1, 1, 0x40000000u, 0x02000000u },
        { 3, 2, 1, 2, 0xC0000000u, 0x03000000u },
        { 4, 1, 2, 2, 0x20000000u, 0x04000000u },
        { 5, 2, 2, 3, 0xA0000000u, 0x05000000u },
        { 0x11223344u, 10, 28, 29, 0x22cc4488u, 0x44332211u },
        { 0x80000000u, 1, 31, 31, 1u, 0x00000080u },
        { 0x80000001u, 2, 31, 32, 0x80000001u, 0x01000080u },
        { 0xFFFFFFFFu, 32, 31, 32, 0xFFFFFFFFu, 0xFFFFFFFFu },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(zk::ones32(c.x), c.ones) << std::hex << c.x;
        EXPECT_EQ(zk::floorLog2(c.x), c.floorLog) << std::hex << c.x;
        EXPECT_EQ(zk::ceilLog2(c.x), c.ceilLog) << std::hex << c.x;
        EXPECT_EQ(zk::reverse32(c.x), c.reversed) << std::hex << c.x;
        EXPECT_EQ(zk::Reverse32(c.x), c.swapped) << std::hex << c.x;
        EXPECT_EQ(zk::reverse32(zk::reverse32(c.x)), c.x);
    }
    // Every bit on its own: reverse32 mirrors it, floorLog2 finds it.
    for (uint32_t bit = 0; bit < 32; ++bit)
    {
        EXPECT_EQ(zk::reverse32(1u << bit), 1u << (31 - bit));
        EXPECT_EQ(zk::floorLog2(1u << bit), bit);
        // One above a power of two rounds up to the next exponent; for bit 31 that is 32, although
        // 2^32 itself does not fit.
        EXPECT_EQ(zk::ceilLog2((1u << bit) + 1), bit == 0 ? 1u : bit + 1);
    }
}

TEST(HexDump, BytesWithLineBreaks)
{
    const uint8_t bytes[] = { 1, 2, 3, 4, 5 };
    // The line break follows the separator, and nothing follows the last value, even when it fills
    // its line as in the next case.
    EXPECT_EQ(zk::hexDump(bytes, 5, 2), "0x01, 0x02, \n0x03, 0x04, \n0x05");
    EXPECT_EQ(zk::hexDump(bytes, 4, 2), "0x01, 0x02, \n0x03, 0x04");
    EXPECT_EQ(zk::hexDump(bytes, 1, 10), "0x01");
    EXPECT_EQ(zk::hexDump(bytes, 0, 10), "");
    EXPECT_EQ(zk::hexDump(bytes, -3, 10), "");
    const uint8_t high[] = { 0xAB, 0xFF, 0x00 };
    EXPECT_EQ(zk::hexDump(high, 3, 10), "0xAB, 0xFF, 0x00");
    // Fewer than one value per line is taken as one line.
    EXPECT_EQ(zk::hexDump(high, 3, 0), "0xAB, 0xFF, 0x00");
    // The cast gives the template its element type; a null pointer yields an empty string whatever
    // the count.
    EXPECT_EQ(zk::hexDump(static_cast<const uint8_t*>(nullptr), 3, 1), "");
}

TEST(HexDump, WiderValuesCountBytes)
{
    const uint16_t shorts[] = { 0x1234, 0xABCD };
    // The second argument counts bytes and a partial value is left out: 1 byte holds no uint16_t,
    // 3 bytes hold one. The third argument still counts values.
    EXPECT_EQ(zk::hexDump(shorts, 1, 10), "");
    EXPECT_EQ(zk::hexDump(shorts, 3, 10), "0x1234");
    EXPECT_EQ(zk::hexDump(shorts, 4, 1), "0x1234, \n0xABCD");
    const uint32_t words[] = { 0xDEADBEEFu, 0x1u };
    EXPECT_EQ(zk::hexDump(words, 3, 10), "");
    EXPECT_EQ(zk::hexDump(words, 8, 10), "0xDEADBEEF, 0x00000001");
}

TEST(HexDump, TenValuesPerLine)
{
    std::vector<uint8_t> data(25);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    const std::string out = zk::hexDump(data.data(), 25, 10);
    // Starts at 1 because the last line has no break: 25 values make lines of 10, 10 and 5.
    size_t lines = 1;
    for (char c : out)
        lines += c == '\n';
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(out.substr(0, 12), "0x00, 0x01, ");
    EXPECT_EQ(out.substr(out.size() - 4), "0x18");
    EXPECT_NE(out.find("0x09, \n0x0A"), std::string::npos);
}

} // namespace
