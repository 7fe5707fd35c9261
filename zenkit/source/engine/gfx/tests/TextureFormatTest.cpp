/*
 * These tests treat texture formats as plain data: no texture is created, and the GL header only
 * supplies the enum values. A table of expected figures covers the predefined formats, and formats
 * built by hand then pin down how equality works and how bytes per pixel are found when the stored
 * product is unusable.
 */
#include "gfx/ZKOpenGL.h"
#include "gfx/texture/ZKTexture.h"

#include <gtest/gtest.h>

namespace {

using zk::Texture;
using zk::TextureFormat;

// Rows are filled by position, so the order of the fields matters.
struct FormatRow
{
    // A reference rather than a copy, since the test tells formats apart by address as well.
    // Binding it reads nothing from the format, so the table does not depend on which static
    // object is initialised first.
    const TextureFormat& format;
    // What getName returns, which can differ from the constant's identifier: I8 is called "L8" and
    // YCBCR_422 "YCBCR".
    const char* name;
    uint64_t bytesPerPixel;
    // Not always equal to the figure above: YCBCR_422 has 2 and 3, RGB32I has 12 and 0.
    uint64_t internalBytesPerPixel;
    bool compressed;
    // How many times smaller a frame is than its uncompressed pixels. DXT1_RGB gives 256 x 3 / 6 =
    // 128 and DXT1_RGBA 256 x 4 / 8 = 128, the same 16 blocks of 8 bytes.
    int32_t blockRatio;
    uint64_t frameSize16x16;
};

// Every predefined format, with its figures worked out by hand from the format table: bytes per
// pixel = channels x bytes per channel; the GPU estimate = the pixel type's size x the internal
// format's channels (0 for formats the estimate does not list); a 16 x 16 frame = 256 x bytes
// per pixel / block ratio.
const FormatRow rows[] = {
    { Texture::R8, "R8", 1, 1, false, 1, 256 },
    { Texture::R16, "R16", 2, 2, false, 1, 512 },
    { Texture::RGB8, "RGB8", 3, 3, false, 1, 768 },
    { Texture::BGR8, "BGR8", 3, 3, false, 1, 768 },
    { Texture::RGB16I, "RGB16I", 6, 6, false, 1, 1536 },
    { Texture::RGB32I, "RGB32I", 12, 0, false, 1, 3072 },
    { Texture::RGBA8, "RGBA8", 4, 4, false, 1, 1024 },
    { Texture::BGRA8, "BGRA8", 4, 4, false, 1, 1024 },
    { Texture::RGBA16I, "RGBA16I", 8, 8, false, 1, 2048 },
    { Texture::RGBA32I, "RGBA32I", 16, 0, false, 1, 4096 },
    { Texture::I8, "L8", 1, 1, false, 1, 256 },
    { Texture::A8, "A8", 1, 1, false, 1, 256 },
    { Texture::I16I, "I16I", 2, 2, false, 1, 512 },
    { Texture::I16F, "I16F", 2, 2, false, 1, 512 },
    { Texture::LA8, "LA8", 2, 2, false, 1, 512 },
    { Texture::LA16, "LA16", 4, 4, false, 1, 1024 },
    { Texture::R16F, "R16F", 4, 4, false, 1, 1024 },
    { Texture::R32F, "R32F", 4, 4, false, 1, 1024 },
    { Texture::RG16F, "RG16F", 8, 8, false, 1, 2048 },
    { Texture::RGB16F, "RGB16F", 12, 12, false, 1, 3072 },
    { Texture::RGB32F, "RGB32F", 12, 12, false, 1, 3072 },
    { Texture::RGBA16F, "RGBA16F", 16, 16, false, 1, 4096 },
    { Texture::RGBA32F, "RGBA32F", 16, 16, false, 1, 4096 },
    { Texture::DXT1_RGB, "DXT1_RGB", 3, 3, true, 6, 128 },
    { Texture::DXT1_RGBA, "DXT1_RGBA", 4, 4, true, 8, 128 },
    { Texture::DXT5_RGBA, "DXT5_RGBA", 4, 4, true, 4, 256 },
    { Texture::RED_RGTC1, "RED_RGTC1", 1, 1, true, 2, 128 },
    { Texture::RG_RGTC2, "RG_RGTC2", 2, 2, true, 2, 256 },
    { Texture::D16, "D16", 2, 2, false, 1, 512 },
    { Texture::D24, "D24", 4, 4, false, 1, 1024 },
    { Texture::D24_S8, "D24_S8", 4, 4, false, 1, 1024 },
    { Texture::D32, "D32", 4, 4, false, 1, 1024 },
    { Texture::YCBCR_422, "YCBCR", 2, 3, false, 1, 512 },
    { Texture::UNKNOWN_FORMAT, "UNKNOWN", 0, 0, false, 1, 0 },
};

// Each row is compared with the whole table, itself included, so a new format that matches an
// existing one in all compared fields fails here even if its own figures are right.
TEST(TextureFormat, EveryPredefinedFormatHasItsFigures)
{
    for (const FormatRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.format.getName(), row.name);
        EXPECT_EQ(row.format.getBytesPerPixel(), row.bytesPerPixel);
        EXPECT_EQ(row.format.getInternalBytesPerPixel(), row.internalBytesPerPixel);
        EXPECT_EQ(row.format.isCompressed(), row.compressed);
        EXPECT_EQ(row.format.getBlockRatio(), row.blockRatio);
        EXPECT_EQ(Texture::getFrameSize(16, 16, row.format), row.frameSize16x16);
        // Each format is itself and no other predefined one.
        for (const FormatRow& other : rows)
            EXPECT_EQ(row.format == other.format, &row.format == &other.format) << other.name;
    }
}

TEST(TextureFormat, UnknownFormatAndDefaultColourFormat)
{
    const TextureFormat unknown;
    EXPECT_EQ(unknown.getInternalFormat(), -1);
    EXPECT_EQ(unknown.getPixelFormat(), -1);
    EXPECT_EQ(unknown.getPixelType(), -1);
    EXPECT_EQ(unknown.getBytesPerChannel(), 0u);
    // Equality includes the name, so a default-constructed format must also be called "UNKNOWN".
    EXPECT_EQ(unknown, Texture::UNKNOWN_FORMAT);
    // The default is a pointer that can be redirected. A test that changes it has to put it back,
    // or this check fails when both run in one process.
    EXPECT_EQ(zk::DEFAULT_COLOR_FMT, &Texture::RGBA8);
}

TEST(TextureFormat, EqualityComparesEveryFieldButBytesPerChannel)
{
    // Built from the same values as Texture::RGBA8 but as a separate object, so a match proves
    // comparison by value.
    const TextureFormat rgba8(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, "RGBA8", false, 1);
    const struct
    {
        const char* what;
        TextureFormat other;
        bool equal;
    } cases[] = {
        { "a copy", Texture::RGBA8, true },
        { "the same fields", rgba8, true },
        { "bytes per channel alone differ (2 x 2 = 4 x 1)", { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, "RGBA8", false, 1 }, true },
        { "only the name", { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, "RGBA8 ", false, 1 }, false },
        { "the pixel format (BGRA8)", Texture::BGRA8, false },
        { "the internal format", { GL_RGBA16, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, "RGBA8", false, 1 }, false },
        { "the pixel type", { GL_RGBA8, GL_RGBA, GL_UNSIGNED_SHORT, 4, 1, "RGBA8", false, 1 }, false },
        { "bytes per pixel", { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 3, 1, "RGBA8", false, 1 }, false },
        { "the compressed flag", { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, "RGBA8", true, 1 }, false },
        { "the block ratio", { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, "RGBA8", false, 2 }, false },
    };
    // Both operators are checked, so they cannot drift apart.
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.other == rgba8, c.equal) << c.what;
        EXPECT_EQ(c.other != rgba8, !c.equal) << c.what;
    }
    // R8, I8 and A8 share every GL enum and differ by name only.
    EXPECT_EQ(Texture::R8.getInternalFormat(), Texture::I8.getInternalFormat());
    EXPECT_EQ(Texture::R8.getPixelFormat(), Texture::A8.getPixelFormat());
    EXPECT_NE(Texture::R8, Texture::I8);
    EXPECT_NE(Texture::I8, Texture::A8);
    EXPECT_NE(Texture::RGBA8, Texture::BGRA8);
}

// One channel times the all-ones value is all ones again, which makes the product useless as a
// size. The pixel format then gives the channels and the pixel type their size: GL_RGBA with
// GL_UNSIGNED_SHORT is 4 x 2 = 8. GL_BGRA is not resolved this way, so its product stays as it is.
TEST(TextureFormat, AllOnesProductIsDerivedFromTheEnums)
{
    // channels x bytes per channel wraps to the all-ones value: the GL enums decide.
    const uint64_t ones = ~uint64_t(0);
    const struct
    {
        int64_t pixelFormat;
        int64_t pixelType;
        uint64_t expected;
    } cases[] = {
        { GL_RGBA, GL_UNSIGNED_SHORT, 8 }, { GL_RG, GL_FLOAT, 8 }, { GL_RED, GL_UNSIGNED_BYTE, 1 },
        { GL_RGB, GL_UNSIGNED_BYTE, 3 },   { GL_BGRA, GL_UNSIGNED_BYTE, ones },
    };
    for (const auto& c : cases)
    {
        // The internal format is GL_RGBA8 in each case while the results differ, so it plays no
        // part in them.
        const TextureFormat f(GL_RGBA8, c.pixelFormat, c.pixelType, 1, ones, "odd", false, 1);
        EXPECT_EQ(f.getBytesPerPixel(), c.expected) << c.pixelFormat << " " << c.pixelType;
    }
    // A known pixel format is not enough: with the type unset, the product stays all ones.
    const TextureFormat unset(GL_RGBA8, GL_RGBA, -1, 1, ones, "odd", false, 1);
    EXPECT_EQ(unset.getBytesPerPixel(), ones);
}

} // namespace
