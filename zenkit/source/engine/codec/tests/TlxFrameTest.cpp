/*
 * Checks the header arithmetic of zk::tlx3 and zk::tlx4: four-character codes, the types they map
 * to, compressed sizes, and the reading and writing of frame headers. The type and size tables
 * carry one expected value for each namespace, so a row shows where the two agree and where they
 * part. fourcc() turns a row's text into the packed code, and header12() builds the 12-byte header
 * that the header tests parse. The tests share no state, so they can run in any order.
 */
#include "codec/tlx/ZKTlxFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using zk::tlxfourcc::make;

// Reads exactly four characters and needs no terminator, so a literal of four zero characters
// works too. The first character lands in the top byte: "DXT1" gives 0x44585431.
uint32_t fourcc(const char* s) { return make(s[0], s[1], s[2], s[3]); }

// Lays the header out by hand rather than with writeFrameHeader, so that the reader is tested
// against an independent layout. Byte 7, which is read back as the reserved field, stays 0 from
// the initialiser.
std::array<uint8_t, 12> header12(uint32_t cc, uint8_t major, uint8_t minor, uint8_t mode, uint32_t payload)
{
    std::array<uint8_t, 12> f{};
    zk::writeLE32(f.data(), cc);
    f[4] = major;
    f[5] = minor;
    f[6] = mode;
    zk::writeLE32(f.data() + 8, payload);
    return f;
}

TEST(TlxFrame, FourCCValuesAndStoredBytes)
{
    const struct
    {
        const char* text;
        uint32_t value;
        // The code is written as a little-endian number, so its characters lie in memory in
        // reverse: 'D' is in the top byte of 0x44585431 and comes last.
        const char* stored;
    } cases[] = {
        { "DXT1", 0x44585431, "1TXD" }, { "DXT5", 0x44585435, "5TXD" }, { "YCG6", 0x59434736, "6GCY" },
        { "YG10", 0x59473130, "01GY" }, { "UVA0", 0x55564130, "0AVU" }, { "MSK0", 0x4d534b30, "0KSM" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fourcc(c.text), c.value);
        EXPECT_TRUE(zk::tlx3::isValidFourCC(c.value));
        EXPECT_TRUE(zk::tlx4::isValidFourCC(c.value));
        const auto f = header12(c.value, 4, 0, 0, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data()), 4), c.stored);
    }
    for (uint32_t other : { 0u, fourcc("DXT3"), fourcc("TLD3"), 0x31545844u /* "DXT1" byte-swapped */ })
    {
        EXPECT_FALSE(zk::tlx3::isValidFourCC(other));
        EXPECT_FALSE(zk::tlx4::isValidFourCC(other));
    }
}

// One table: FourCC x major version -> type under both namespaces.
TEST(TlxFrame, FourCCAndMajorVersionToType)
{
    // In v3 the major version splits the DXT codes: DXT1 is type 4 up to major 3 and type 0 from 4
    // on, DXT5 is 5 and then 1. v4 ignores the major version in these rows. Codes that
    // isValidFourCC refuses still map to a type, 4 in v3 and 0 in v4, so the lookup cannot serve
    // as a validity check.
    const struct
    {
        const char* cc;
        uint8_t major;
        uint32_t v3;
        uint32_t v4;
    } cases[] = {
        { "DXT1", 0, 4, 0 },   { "DXT1", 3, 4, 0 },   { "DXT1", 4, 0, 0 },   { "DXT1", 5, 0, 0 },
        { "DXT1", 255, 0, 0 }, { "DXT5", 0, 5, 1 },   { "DXT5", 3, 5, 1 },   { "DXT5", 4, 1, 1 },
        { "DXT5", 5, 1, 1 },   { "YCG6", 3, 2, 2 },   { "YCG6", 4, 2, 2 },   { "YCG6", 5, 2, 2 },
        { "YG10", 3, 3, 3 },   { "YG10", 5, 3, 3 },   { "UVA0", 0, 6, 6 },   { "UVA0", 5, 6, 6 },
        { "MSK0", 0, 7, 7 },   { "MSK0", 5, 7, 7 },   { "DXT3", 4, 4, 0 },   { "ABCD", 5, 4, 0 },
        { "\0\0\0\0", 4, 4, 0 },
    };
    for (const auto& c : cases)
    {
        // The explicit length of 4 keeps the row of zero characters from ending the string at
        // once.
        SCOPED_TRACE(std::string(c.cc, 4) + " major " + std::to_string(c.major));
        EXPECT_EQ(uint32_t(zk::tlx3::fourccToTLXType(fourcc(c.cc), c.major)), c.v3);
        EXPECT_EQ(uint32_t(zk::tlx4::fourccToTLXType(fourcc(c.cc), c.major)), c.v4);
    }
}

TEST(TlxFrame, TypeToFourCCAndTypeProperties)
{
    // Types 4 and 5 are DXT types in v3 only; v4 gives them the properties of an unknown value.
    // Rows 8 and 0xFFFFFFFF pin that fallback: the DXT1 code and its texts, but neither a DXT type
    // nor alpha.
    const struct
    {
        uint32_t type;
        const char* v3;
        const char* v4;
        bool dxt3, dxt4, alpha3, alpha4;
        const char* desc3;
        const char* desc4;
        const char* short3;
        const char* short4;
    } cases[] = {
        { 0, "DXT1", "DXT1", true, true, false, false, "Normal Quality, No Alpha", "Normal Quality, No Alpha", "NQNA", "NQNA" },
        { 1, "DXT5", "DXT5", true, true, true, true, "Normal Quality, With Alpha", "Normal Quality, With Alpha", "NQWA", "NQWA" },
        { 2, "YCG6", "YCG6", false, false, false, false, "High Quality, No Alpha", "High Quality, No Alpha", "HQNA", "HQNA" },
        { 3, "YG10", "YG10", false, false, true, true, "High Quality, With Alpha", "High Quality, With Alpha", "HQWA", "HQWA" },
        { 4, "DXT1", "DXT1", true, false, false, false, "Normal Quality, No Alpha", "Normal Quality, No Alpha", "NQNA", "NQNA" },
        { 5, "DXT5", "DXT1", true, false, true, false, "Normal Quality, With Alpha", "Normal Quality, No Alpha", "NQWA", "NQNA" },
        { 6, "UVA0", "UVA0", false, false, false, false, "UV Map", "UV Map", "UV", "UV" },
        { 7, "MSK0", "MSK0", false, false, false, false, "MASK", "MASK", "MASK", "MASK" },
        { 8, "DXT1", "DXT1", false, false, false, false, "Normal Quality, No Alpha", "Normal Quality, No Alpha", "NQNA", "NQNA" },
        { 0xFFFFFFFF, "DXT1", "DXT1", false, false, false, false, "Normal Quality, No Alpha", "Normal Quality, No Alpha", "NQNA", "NQNA" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const auto t3 = zk::tlx3::TLXType(c.type);
        const auto t4 = zk::tlx4::TLXType(c.type);
        EXPECT_EQ(zk::tlx3::TLXTypeToFourcc(t3), fourcc(c.v3));
        EXPECT_EQ(zk::tlx4::TLXTypeToFourcc(t4), fourcc(c.v4));
        EXPECT_EQ(zk::tlx3::isDxtType(t3), c.dxt3);
        EXPECT_EQ(zk::tlx4::isDxtType(t4), c.dxt4);
        EXPECT_EQ(zk::tlx3::typeHasAlphaChannel(t3), c.alpha3);
        EXPECT_EQ(zk::tlx4::typeHasAlphaChannel(t4), c.alpha4);
        EXPECT_STREQ(zk::tlx3::getTLXTypeDescription(t3), c.desc3);
        EXPECT_STREQ(zk::tlx4::getTLXTypeDescription(t4), c.desc4);
        EXPECT_STREQ(zk::tlx3::getTLXShortTypeDescription(t3), c.short3);
        EXPECT_STREQ(zk::tlx4::getTLXShortTypeDescription(t4), c.short4);
    }
}

TEST(TlxFrame, CompressedSizes)
{
    using zk::tlx3::Helpers;
    namespace t3 = zk::tlx3;
    namespace t4 = zk::tlx4;
    // Types 0 to 5 round both sides up to a multiple of 16, types 6 and 7 do not. For 1920x1080,
    // type 0 takes 1920 * 1088 / 2 = 1044480 bytes and type 2 takes 3/4 byte per pixel, 1566720.
    // For 100x100, type 1 takes 112 * 112 = 12544, type 6 takes 100 * 100 * 8 = 80000 and type 7
    // takes 20000.
    const struct
    {
        uint32_t type, w, h, v3, v4;
    } cases[] = {
        { 0, 1920, 1080, 1044480, 1044480 },
        { 2, 1920, 1080, 1566720, 1566720 },
        { 6, 100, 100, 80000, 80000 },
        { 1, 100, 100, 12544, 12544 },
        { 3, 1920, 1080, 1920 * 1088 * 5 / 4, 1920 * 1088 * 5 / 4 },
        { 7, 100, 100, 20000, 20000 },
        { 4, 1920, 1080, 1044480, 0 },
        { 5, 100, 100, 12544, 0 },
        { 0, 1, 1, 128, 128 },
        { 1, 16, 16, 256, 256 },
        { 6, 112, 112, 112 * 112 * 8, 112 * 112 * 8 },
        { 8, 1920, 1080, 0, 0 },
        { 0, 0, 0, 0, 0 },
        // Sizes beyond 32 bits are 0, never wrapped; products that fit are exact even when
        // an intermediate step would not fit.
        { 0, 65536, 65552, 2148007936u, 2148007936u },
        { 1, 65536, 65552, 0, 0 },
        { 2, 46352, 46352, 1611380928u, 1611380928u },
        { 3, 65536, 65536, 0, 0 },
        { 5, 65536, 65552, 0, 0 },
        { 6, 7680, 69906, 0, 0 },
        { 7, 65536, 32768, 0, 0 },
        { 0, 0xFFFFFFFFu, 16, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        // The large rows need arithmetic wider than 32 bits. 65536 * 65552 is 4296015872, above
        // 2^32, yet half of it fits and must be exact for type 0. Type 1 needs the whole product
        // and must give 0, where a wrapped result would be 1048576.
        EXPECT_EQ(t3::Helpers::getCompressedSize(t3::TLXType(c.type), c.w, c.h), c.v3);
        EXPECT_EQ(t4::Helpers::getCompressedSize(t4::TLXType(c.type), c.w, c.h), c.v4);
    }
}

TEST(TlxFrame, NewHeaderReadsAsStored)
{
    // The payload length has four different bytes, so a field read in the wrong byte order cannot
    // match.
    const auto f = header12(fourcc("YG10"), 5, 0, 2, 0x01020304);
    for (auto h : { zk::tlx3::getFrameHeader(f.data()), zk::tlx4::getFrameHeader(f.data()) })
    {
        EXPECT_EQ(h.fourcc, fourcc("YG10"));
        EXPECT_EQ(h.majorVersion, 5);
        EXPECT_EQ(h.minorVersion, 0);
        EXPECT_EQ(h.storageMode, 2);
        EXPECT_EQ(h.reserved, 0);
        EXPECT_EQ(h.payloadLength, 0x01020304u);
    }
    EXPECT_FALSE(zk::tlx3::isOldHeader(f.data()));
    EXPECT_EQ(zk::tlx3::getFrameDataWithoutHeader(f.data()), f.data() + 12);
    EXPECT_EQ(zk::tlx4::getFrameDataWithoutHeader(f.data()), f.data() + 12);
    EXPECT_EQ(zk::tlx3::getFrame(f.data()), f.data());
    // This is the raw low nibble of byte 3, not the majorVersion field. Here byte 3 is 'Y', 0x59,
    // so the result is 9 although the header says 5.
    EXPECT_EQ(zk::tlx3::checkMajorVersion(f.data()), f[3] & 0x0F);

    // Written in place and read back, byte for byte.
    std::array<uint8_t, 12> g{};
    zk::tlx4::writeFrameHeader(zk::tlx4::getFrameHeaderPtr(g.data()), zk::tlx4::getFrameHeader(f.data()));
    EXPECT_EQ(g, f);
}

TEST(TlxFrame, OldHeaders)
{
    // The first three bytes hold the payload length, lowest byte first. In the fourth, bits 0 to 3
    // are the version, read as 3 when larger, bits 4 and 5 the minor version, bit 6 selects DXT5
    // and bit 7 is the storage mode. 0xFF thus gives major 3, minor 3, DXT5 and mode 1. As the
    // major version never exceeds 3, the types are 4 and 5.
    const struct
    {
        uint8_t b[4];
        uint32_t payload;
        uint8_t major, minor, mode;
        const char* cc;
        uint32_t type;
    } cases[] = {
        // version nibble 5 reads as 3; bit 6 set: legacy DXT5
        { { 0x10, 0x00, 0x00, 0x45 }, 16, 3, 0, 0, "DXT5", 5 },
        { { 0x34, 0x12, 0x00, 0x02 }, 0x1234, 2, 0, 0, "DXT1", 4 },
        { { 0xFF, 0xFF, 0xFF, 0x83 }, 0xFFFFFF, 3, 0, 1, "DXT1", 4 },
        { { 0x01, 0x02, 0x03, 0xFF }, 0x030201, 3, 3, 1, "DXT5", 5 },
        { { 0x00, 0x01, 0x00, 0x24 }, 256, 3, 2, 0, "DXT1", 4 },
        { { 0x00, 0x00, 0x01, 0x51 }, 65536, 1, 1, 0, "DXT5", 5 },
    };
    for (const auto& c : cases)
    {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(c.b[3]));
        ASSERT_TRUE(zk::tlx3::isOldHeader(c.b));
        const auto h = zk::tlx3::getFrameHeader(c.b);
        EXPECT_EQ(h.payloadLength, c.payload);
        EXPECT_EQ(h.majorVersion, c.major);
        EXPECT_EQ(h.minorVersion, c.minor);
        EXPECT_EQ(h.storageMode, c.mode);
        EXPECT_EQ(h.reserved, 0);
        EXPECT_EQ(h.fourcc, fourcc(c.cc));
        EXPECT_EQ(uint32_t(zk::tlx3::fourccToTLXType(h.fourcc, h.majorVersion)), c.type);
        EXPECT_EQ(zk::tlx3::getFrameDataWithoutHeader(c.b), c.b + 4);
        // The nibble comes back without the limit of 3 that getFrameHeader applies: 0x45 gives 5
        // here but majorVersion 3 above.
        EXPECT_EQ(zk::tlx3::checkMajorVersion(c.b), c.b[3] & 0x0F);

        zk::tlx3::FrameHeader r;
        zk::tlx3::TLXType t;
        size_t offset = 0;
        // A length of 4 is enough although the rows announce payloads of 16 bytes and more: the
        // read checks that the header is there, not the payload.
        ASSERT_TRUE(zk::tlx3::readFrameHeader(c.b, 4, r, t, offset));
        EXPECT_EQ(offset, 4u);
        EXPECT_EQ(uint32_t(t), c.type);
    }
}

TEST(TlxFrame, CheckedHeaderReadRejectsShortAndEmptyFrames)
{
    const auto f = header12(fourcc("DXT1"), 4, 0, 1, 128);
    zk::tlx3::FrameHeader h;
    zk::tlx3::TLXType t3;
    zk::tlx4::TLXType t4;
    size_t offset = 0;
    // Lengths 4 to 11 matter for v3, which also knows a 4-byte header. The DXT1 code ends in 'D',
    // 0x44, whose nibble 4 also occurs in old headers, so the nibble alone cannot tell the two
    // kinds apart.
    for (size_t len = 0; len < 12; ++len)
    {
        EXPECT_FALSE(zk::tlx3::readFrameHeader(f.data(), len, h, t3, offset)) << len;
        EXPECT_FALSE(zk::tlx4::readFrameHeader(f.data(), len, h, t4, offset)) << len;
    }
    ASSERT_TRUE(zk::tlx3::readFrameHeader(f.data(), 12, h, t3, offset));
    EXPECT_EQ(t3, zk::tlx3::DXT1);
    EXPECT_EQ(offset, 12u);
    ASSERT_TRUE(zk::tlx4::readFrameHeader(f.data(), 12, h, t4, offset));
    EXPECT_EQ(t4, zk::tlx4::DXT1);

    // Long enough for either kind of header, but all zero, so the refusal comes from the content
    // and not from the length.
    const std::array<uint8_t, 12> empty{};
    EXPECT_FALSE(zk::tlx3::readFrameHeader(empty.data(), empty.size(), h, t3, offset));
    EXPECT_FALSE(zk::tlx4::readFrameHeader(empty.data(), empty.size(), h, t4, offset));
    EXPECT_FALSE(zk::tlx3::readFrameHeader(nullptr, 12, h, t3, offset));
}

} // namespace
