// Straight-alpha detection: texels whose alpha is below a colour byte, counted after a GPU copy
// and read-back on llvmpipe; the first one in scan order with its colour; only the used area of
// a larger allocation; inputs of one to three bytes a texel copied into RGBA8 before the scan.

#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKIsDefinitelyStraightEffect.h"
#include "gfx/effectlibrary/ZKStraightAlphaScan.h"
#include "gfx/tests/RendererTestSupport.h"
#include "gfx/tests/TextureTestImages.h"
#include "gfx/texture/ZKTexture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using zk::StraightAlphaScan;
using zk::Texture;
using zk::TextureRef;
using zktest::Rgba;

class StraightAlphaTest : public zktest::RendererFixture
{
};

// 8 x 6 pictures: a premultiplied base (colour never above alpha, alpha 0 texels black) with
// some texels replaced.
TEST_F(StraightAlphaTest, CountsTheTexelsWhoseAlphaIsBelowTheirColour)
{
    using Changes = std::map<std::pair<int, int>, Rgba>;
    const struct
    {
        const char* name;
        bool opaque;
        Changes changes;
        int32_t count;
        std::pair<uint16_t, uint16_t> first;
        Rgba firstColour;
    } cases[] = {
        { "opaque", true, {}, 0, { 0, 0 }, { 0, 0, 0, 0 } },
        { "premultiplied", false, {}, 0, { 0, 0 }, { 0, 0, 0, 0 } },
        { "one straight texel", false, { { { 3, 2 }, { 255, 255, 255, 128 } } }, 1, { 3, 2 }, { 255, 255, 255, 128 } },
        { "alpha 0 with green", false, { { { 7, 5 }, { 0, 1, 0, 0 } } }, 1, { 7, 5 }, { 0, 1, 0, 0 } },
        { "alpha 0 with blue", false, { { { 0, 0 }, { 0, 0, 9, 0 } } }, 1, { 0, 0 }, { 0, 0, 9, 0 } },
        { "row 0 first", false, { { { 1, 1 }, { 90, 0, 0, 80 } }, { { 5, 0 }, { 0, 200, 0, 100 } } }, 2, { 5, 0 },
          { 0, 200, 0, 100 } },
        { "equal is not straight", false, { { { 2, 2 }, { 128, 128, 128, 128 } } }, 0, { 0, 0 }, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TextureRef picture = zktest::makeRgba(8, 6, [&](int x, int y) {
            const auto change = c.changes.find({ x, y });
            if (change != c.changes.end())
                return change->second;
            const uint8_t alpha = c.opaque ? 255 : uint8_t((x * 37 + y * 11) % 256);
            return Rgba{ uint8_t(alpha / 2), alpha, uint8_t(alpha / 3), alpha };
        });
        ASSERT_TRUE(picture);
        StraightAlphaScan scan;
        ASSERT_TRUE(scan.run(renderer(), *picture));
        EXPECT_EQ(scan.getNumStraightTexels(), c.count);
        EXPECT_EQ(scan.isStraight(), c.count != 0);
        EXPECT_EQ(scan.getStraightTexelCoordinate(), c.first);
        const zk::Color& colour = scan.getStraightColor();
        EXPECT_FLOAT_EQ(colour.r, c.firstColour[0] / 255.0f);
        EXPECT_FLOAT_EQ(colour.g, c.firstColour[1] / 255.0f);
        EXPECT_FLOAT_EQ(colour.b, c.firstColour[2] / 255.0f);
        EXPECT_FLOAT_EQ(colour.a, c.firstColour[3] / 255.0f);
        EXPECT_EQ(Texture::isDefinitelyStraight(renderer(), *picture), c.count);

        // The same answers from the pass, for a frame of its own.
        zk::IsDefinitelyStraightEffect pass;
        pass.setSize(8, 6);
        pass.produceFrame(renderer(), picture);
        EXPECT_EQ(pass.getLastRenderNumStraightTexels(), c.count);
        EXPECT_EQ(pass.didLastRenderIndicateStraight(), c.count != 0);
        EXPECT_EQ(pass.getLastRenderStraightTexelCoordinate(), c.first);
        EXPECT_FLOAT_EQ(pass.getLastRenderStraightColor().a, c.firstColour[3] / 255.0f);
        pass.release();
    }
}

// Inputs of other formats: those of fewer than four bytes are compared as RGBA8 copies (grey with
// alpha can be straight; red, grey and RGB are opaque), compressed ones in the default format.
TEST_F(StraightAlphaTest, OtherFormatsAreComparedAsTheirRGBA8Copies)
{
    const std::vector<uint8_t> ones(13 * 7 * 4, 200);
    std::vector<uint8_t> greyAlpha(13 * 7 * 2, 0);
    for (size_t i = 0; i < 13 * 7; ++i)
    {
        greyAlpha[i * 2] = 200;
        greyAlpha[i * 2 + 1] = i == 20 ? 100 : 255; // one straight texel at (7, 1)
    }
    const struct
    {
        const zk::TextureFormat* format;
        const void* data;
        int32_t count;
    } cases[] = {
        { &Texture::R8, ones.data(), 0 },       { &Texture::I8, ones.data(), 0 },
        { &Texture::A8, ones.data(), 0 },       { &Texture::RGB8, ones.data(), 0 },
        { &Texture::BGR8, ones.data(), 0 },     { &Texture::LA8, greyAlpha.data(), 1 },
        { &Texture::RGBA8, ones.data(), 0 },    { &Texture::BGRA8, ones.data(), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format->getName());
        const TextureRef picture = zktest::makeTexture(13, 7, *c.format, c.data);
        ASSERT_TRUE(picture);
        StraightAlphaScan scan;
        ASSERT_TRUE(scan.run(renderer(), *picture));
        EXPECT_EQ(scan.getNumStraightTexels(), c.count);
        if (c.count)
        {
            EXPECT_EQ(scan.getStraightTexelCoordinate(), (std::pair<uint16_t, uint16_t>(7, 1)));
        }
    }
    const TextureRef dxt = zktest::makeSolidDxt1(16, 8, 0xF800);
    EXPECT_EQ(Texture::isDefinitelyStraight(renderer(), *dxt), 0);
}

// A texture shrunk inside its allocation keeps texels beyond its width and height: they are not
// scanned, and rows are found at the allocated row length.
TEST_F(StraightAlphaTest, OnlyTheUsedAreaOfALargerAllocationIsScanned)
{
    const TextureRef picture = zktest::makeRgba(128, 64, [](int x, int y) {
        if ((x == 110 && y == 3) || (x == 20 && y == 60) || (x == 7 && y == 40))
            return Rgba{ 255, 0, 0, 10 };
        return Rgba{ 0, 0, 0, 255 };
    });
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->resize(100, 50));
    ASSERT_EQ(picture->getHardwareWidth(), 128u);
    StraightAlphaScan scan;
    ASSERT_TRUE(scan.run(renderer(), *picture));
    EXPECT_EQ(scan.getNumStraightTexels(), 1);
    EXPECT_EQ(scan.getStraightTexelCoordinate(), (std::pair<uint16_t, uint16_t>(7, 40)));
}

TEST_F(StraightAlphaTest, AnInvalidInputKeepsTheLastResults)
{
    const TextureRef picture = zktest::makeSolid(4, 4, { 9, 0, 0, 1 });
    StraightAlphaScan scan;
    ASSERT_TRUE(scan.run(renderer(), *picture));
    EXPECT_EQ(scan.getNumStraightTexels(), 16);
    Texture empty;
    EXPECT_FALSE(scan.run(renderer(), empty));
    EXPECT_EQ(scan.getNumStraightTexels(), 16);
    EXPECT_EQ(Texture::isDefinitelyStraight(renderer(), empty), 0);
}

// The pass keeps its results until the next frame that has an input; a new init forgets them.
TEST_F(StraightAlphaTest, ThePassKeepsItsResultsUntilTheNextInput)
{
    zk::IsDefinitelyStraightEffect pass;
    EXPECT_EQ(pass.getClassType(), "IsDefinitelyStraightEffect");
    EXPECT_EQ(pass.getClassDisplayStr(), "IsDefinitelyStraightEffect");
    EXPECT_EQ(pass.getClassUniqueId(), zk::hashed("IsDefinitelyStraightEffect"));
    EXPECT_EQ(pass.getDescription(), "Test to see if a texture is definitely straight");
    EXPECT_EQ(pass.getNumInputs(), 1);
    EXPECT_EQ(pass.getLastRenderNumStraightTexels(), 0);

    pass.setSize(4, 4);
    pass.produceFrame(renderer(), zktest::makeSolid(4, 4, { 9, 0, 0, 1 }));
    EXPECT_EQ(pass.getLastRenderNumStraightTexels(), 16);
    EXPECT_FALSE(pass.render(renderer()));
    EXPECT_EQ(pass.getLastRenderNumStraightTexels(), 16);
    EXPECT_EQ(pass.getLastRenderStraightColor().r, 9 / 255.0f);

    pass.release();
    EXPECT_TRUE(pass.init(renderer()));
    EXPECT_EQ(pass.getLastRenderNumStraightTexels(), 0);
    EXPECT_EQ(pass.getLastRenderStraightColor().r, 0.0f);
    pass.release();
}

// The CPU scan over a buffer: rows at their stride, first four bytes of wider texels, and areas
// the buffer does not hold refused rather than read.
TEST(StraightAlphaScan, ScansOnlyWhatTheBufferHolds)
{
    // 3 x 2 texels of 8 bytes in rows of 5 texels; the padding holds straight-looking bytes.
    std::vector<uint8_t> pixels(2 * 5 * 8, 0);
    auto texel = [&](int x, int y) { return pixels.data() + (y * 5 + x) * 8; };
    for (int i = 0; i < 10; ++i)
    {
        pixels[size_t(i) * 8] = 200;
        pixels[size_t(i) * 8 + 3] = 1;
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            std::fill(texel(x, y), texel(x, y) + 8, uint8_t(0));
    texel(2, 1)[1] = 5; // green above alpha
    texel(1, 1)[4] = 99; // beyond the first four bytes: ignored

    const struct
    {
        size_t size;
        uint32_t width, height, rowTexels, bytesPerTexel;
        bool scanned;
        int32_t count;
    } cases[] = {
        { pixels.size(), 3, 2, 5, 8, true, 1 },
        { (5 + 3) * 8, 3, 2, 5, 8, true, 1 }, // the last row needs only its used part
        { (5 + 3) * 8 - 1, 3, 2, 5, 8, false, 0 },
        { pixels.size(), 6, 2, 5, 8, false, 0 }, // wider than its rows
        { pixels.size(), 3, 2, 5, 3, false, 0 }, // fewer than four bytes
        { pixels.size(), 3, 0, 5, 8, true, 0 },
        { pixels.size(), 5, 2, 5, 8, true, 5 }, // the padding counts once it is in the area
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.size));
        StraightAlphaScan scan;
        // Only size bytes are handed over: a copy, so that reading past them is caught.
        const std::vector<uint8_t> held(pixels.begin(), pixels.begin() + long(c.size));
        EXPECT_EQ(scan.scanPixels(held.data(), held.size(), c.width, c.height, c.rowTexels, c.bytesPerTexel), c.scanned);
        EXPECT_EQ(scan.getNumStraightTexels(), c.count);
    }
}

} // namespace
