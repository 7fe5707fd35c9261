// Texture operations that draw into render targets, read back on llvmpipe: scaled and tinted
// clones, alpha application and multiplication over the larger size, compositing on a colour,
// vertical flips, compressed sources turned into the default colour format, random textures
// that come premultiplied.

#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/RendererTestSupport.h"
#include "gfx/tests/TextureTestImages.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "math/ZKColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace {

using zk::Texture;
using zk::TextureRef;
using zktest::Rgba;

// Tests that call expectStacksUnchanged first store the current depth of the render state stack in
// states. An operation that pushes a state or target without popping it then shows up right after
// the call.
class TextureOperationsTest : public zktest::RendererFixture
{
protected:
    void TearDown() override
    {
        // The default colour format is global and one test redirects it. Restoring it here also
        // works when that test stops early at a failed assertion.
        zk::DEFAULT_COLOR_FMT = &Texture::RGBA8;
        RendererFixture::TearDown();
    }

    // Every pixel within tolerance of the colour.
    static void expectAll(Texture& texture, Rgba colour, int tolerance)
    {
        // Counting the wrong pixels gives one message per texture instead of one per pixel.
        int wrong = 0;
        for (const Rgba& p : zktest::readTexture(texture))
            wrong += !zktest::near(p, colour, tolerance);
        EXPECT_EQ(wrong, 0) << "of " << texture.getWidth() << " x " << texture.getHeight();
    }

    void expectStacksUnchanged()
    {
        // The state stack need not be empty, only as deep as before; the target stack must be
        // empty.
        EXPECT_EQ(renderer().getNumPushedRenderStates(), states);
        EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    }

    size_t states = 0;
};

TEST_F(TextureOperationsTest, ClonesAreScaledAndTinted)
{
    // NaN fails every ordered comparison, so a check written as "scale <= 0" alone would let it
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        uint64_t width, height;
        float scale, intensity;
        // Sizes round down: 101 x 0.5 gives 50 and 51 x 0.5 gives 25. A 1 x 1 source at half scale
        // comes to 0, so there is no clone.
        uint64_t outWidth, outHeight; // 0: no result
        Rgba colour;
    } cases[] = {
        { 101, 51, 0.5f, 1.0f, 50, 25, { 200, 100, 50, 200 } },
        { 101, 51, 1.0f, 0.5f, 101, 51, { 100, 50, 25, 100 } },
        { 64, 32, 2.0f, 1.0f, 128, 64, { 200, 100, 50, 200 } },
        { 64, 32, 1.0f, 0.0f, 64, 32, { 0, 0, 0, 0 } },
        { 101, 51, 0.0f, 1.0f, 0, 0, {} },
        { 101, 51, -1.0f, 1.0f, 0, 0, {} },
        { 101, 51, nan, 1.0f, 0, 0, {} },
        { 1, 1, 0.5f, 1.0f, 0, 0, {} },
    };
    states = renderer().getNumPushedRenderStates();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " scale " + std::to_string(c.scale) +
                     " intensity " + std::to_string(c.intensity));
        // Intensity scales all four channels, so 0.5 turns alpha 200 into 100 as well. The
        // translucent source also reveals an unwanted multiplication by alpha, which would turn
        // red 200 into 157.
        const TextureRef source = zktest::makeSolid(c.width, c.height, { 200, 100, 50, 200 });
        ASSERT_TRUE(source);
        const TextureRef clone = Texture::createClone(renderer(), *source, c.scale, c.intensity);
        // Placed before the early continue so that refused clones are checked for leftover states
        // too.
        expectStacksUnchanged();
        if (c.outWidth == 0)
        {
            EXPECT_FALSE(clone);
            continue;
        }
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->getWidth(), c.outWidth);
        EXPECT_EQ(clone->getHeight(), c.outHeight);
        EXPECT_EQ(clone->getFormat(), Texture::RGBA8);
        expectAll(*clone, c.colour, 1);
    }
}

// Both sources are stretched over the larger width and height, whichever is wider.
TEST_F(TextureOperationsTest, TwoSourcesMeetAtTheLargerSize)
{
    // In the first two pairs the 64 x 64 result matches neither source, so width and height must
    // be chosen separately. The third pair stretches a much smaller second source.
    const struct
    {
        uint64_t aw, ah, bw, bh;
    } sizes[] = { { 64, 32, 32, 64 }, { 32, 64, 64, 32 }, { 64, 64, 8, 8 } };
    states = renderer().getNumPushedRenderStates();
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(std::to_string(s.aw) + "x" + std::to_string(s.ah) + " and " + std::to_string(s.bw) + "x" +
                     std::to_string(s.bh));
        // multiply: b times a
        const TextureRef a = zktest::makeSolid(s.aw, s.ah, { 128, 255, 255, 255 });
        // The colours differ in each channel so that both factors matter: red is 255 x 128 / 255 =
        // 128, green the same with the roles swapped, and blue 64.
        const TextureRef b = zktest::makeSolid(s.bw, s.bh, { 255, 128, 64, 255 });
        const TextureRef product = Texture::multiply(renderer(), *a, *b);
        ASSERT_TRUE(product);
        EXPECT_EQ(product->getWidth(), 64u);
        EXPECT_EQ(product->getHeight(), 64u);
        expectAll(*product, { 128, 128, 64, 255 }, 1);

        // applyAlpha: b with straight alpha over a; b's left half opaque red, right half clear.
        const TextureRef under = zktest::makeSolid(s.aw, s.ah, { 0, 0, 255, 255 });
        // Half of the overlay's own width, so after stretching the seam lies at x = 32 for each
        // pair.
        const uint64_t half = s.bw / 2;
        const TextureRef over = zktest::makeRgba(s.bw, s.bh, [&](int x, int) {
            return uint64_t(x) < half ? Rgba{ 255, 0, 0, 255 } : Rgba{ 0, 0, 0, 0 };
        });
        const TextureRef applied = Texture::applyAlpha(renderer(), *under, *over);
        ASSERT_TRUE(applied);
        EXPECT_EQ(applied->getWidth(), 64u);
        EXPECT_EQ(applied->getHeight(), 64u);
        const auto pixels = zktest::readTexture(*applied);
        for (int y : { 0, 31, 63 })
        {
            // Away from the seam, where linear filtering mixes the two halves.
            EXPECT_TRUE(zktest::near(pixels[size_t(y * 64 + 2)], { 255, 0, 0, 255 }, 1)) << y;
            // The 8-pixel overlay is the tightest case, with each texel covering 8 pixels. Linear
            // filtering mixes red and clear from x = 28 to 35, so 25 and 40 are still pure.
            EXPECT_TRUE(zktest::near(pixels[size_t(y * 64 + 25)], { 255, 0, 0, 255 }, 1)) << y;
            EXPECT_TRUE(zktest::near(pixels[size_t(y * 64 + 40)], { 0, 0, 255, 255 }, 1)) << y;
            EXPECT_TRUE(zktest::near(pixels[size_t(y * 64 + 61)], { 0, 0, 255, 255 }, 1)) << y;
        }
        expectStacksUnchanged();
    }
}

// For two sources the format comes from one of them: applyAlpha follows the second, the overlay,
// and multiply follows the first. A clone takes the format passed to it, and a flip keeps its
// source's.
TEST_F(TextureOperationsTest, ResultsTakeTheNamedSourcesFormat)
{
    const TextureRef rgba = zktest::makeSolid(8, 8, { 10, 20, 30, 255 });
    std::vector<uint8_t> bgraBytes(8 * 8 * 4, 255);
    const TextureRef bgra = zktest::makeTexture(8, 8, Texture::BGRA8, bgraBytes.data());
    ASSERT_TRUE(rgba && bgra);
    EXPECT_EQ(Texture::applyAlpha(renderer(), *rgba, *bgra)->getFormat(), Texture::BGRA8);
    EXPECT_EQ(Texture::applyAlpha(renderer(), *bgra, *rgba)->getFormat(), Texture::RGBA8);
    EXPECT_EQ(Texture::multiply(renderer(), *bgra, *rgba)->getFormat(), Texture::BGRA8);
    EXPECT_EQ(Texture::multiply(renderer(), *rgba, *bgra)->getFormat(), Texture::RGBA8);
    EXPECT_EQ(Texture::createClone(renderer(), *rgba, 1, 1, Texture::BGRA8)->getFormat(), Texture::BGRA8);
    EXPECT_EQ(Texture::flipY(renderer(), *bgra)->getFormat(), Texture::BGRA8);
}

// Row y of the flip is row height - 1 - y of the source: a red first row ends up last.
TEST_F(TextureOperationsTest, FlipYReversesTheRows)
{
    const struct
    {
        uint64_t width, height;
    } sizes[] = { { 4, 3 }, { 101, 51 }, { 1, 1 }, { 64, 64 }, { 3, 200 } };
    states = renderer().getNumPushedRenderStates();
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        // No source has more than 200 rows, so each row has a colour of its own and a misplaced
        // row cannot go unnoticed.
        auto rowColour = [&](int y) {
            return y == 0 ? Rgba{ 255, 0, 0, 255 } : Rgba{ 0, uint8_t(y % 256), uint8_t(255 - y % 256), 255 };
        };
        const TextureRef source = zktest::makeRgba(s.width, s.height, [&](int, int y) { return rowColour(y); });
        const TextureRef flipped = Texture::flipY(renderer(), *source);
        expectStacksUnchanged();
        ASSERT_TRUE(flipped);
        ASSERT_EQ(flipped->getWidth(), s.width);
        ASSERT_EQ(flipped->getHeight(), s.height);
        const auto pixels = zktest::readTexture(*flipped);
        // The comparison is exact, so even a fraction of a pixel of vertical offset, which would
        // blend neighbouring rows, counts as wrong. For 4 x 3 the first row must be (0, 2, 253),
        // the source's third.
        int wrong = 0;
        for (uint64_t y = 0; y < s.height; ++y)
            for (uint64_t x = 0; x < s.width; ++x)
                wrong += pixels[y * s.width + x] != rowColour(int(s.height - 1 - y));
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(pixels[(s.height - 1) * s.width], (Rgba{ 255, 0, 0, 255 }));
    }
}

TEST_F(TextureOperationsTest, ComposingOnAColourBlendsStraightAlpha)
{
    // Alpha is blended like the colours, so the result is not opaque even over an opaque backdrop:
    // about 64 + 127 = 191.
    const TextureRef source = zktest::makeSolid(16, 8, { 255, 0, 0, 128 });
    const TextureRef composed = Texture::composeOnColor(renderer(), *source, zk::Color(0, 0, 1, 1));
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->getWidth(), 16u);
    EXPECT_EQ(composed->getHeight(), 8u);
    // red x 128/255 + blue x 127/255; alpha 128 x 128/255 + 255 x 127/255
    expectAll(*composed, { 128, 0, 127, 191 }, 2);
}

// DXT1 sources give textures in the default colour format: RGBA8, or what the host chose.
TEST_F(TextureOperationsTest, CompressedSourcesGiveTheDefaultColourFormat)
{
    // In DXT1's 5-6-5 colours the top five bits are red, so 0xF800 decodes to exactly (255, 0, 0).
    const TextureRef red = zktest::makeSolidDxt1(20, 12, 0xF800);
    ASSERT_TRUE(red);
    // Compressed formats cannot be rendered to, which is why these results need another format.
    // With an uncompressed source the test would prove nothing.
    ASSERT_TRUE(red->isCompressed());
    // Kept as callables so that each operation can run twice, under two different default formats.
    const std::function<TextureRef()> operations[] = {
        [&] { return Texture::flipY(renderer(), *red); },
        [&] { return Texture::createClone(renderer(), *red, 1.0f, 1.0f); },
        [&] { return Texture::composeOnColor(renderer(), *red, zk::Color(0, 0, 0, 1)); },
        [&] { return Texture::multiply(renderer(), *red, *red); },
        [&] { return Texture::applyAlpha(renderer(), *red, *red); },
    };
    for (size_t i = 0; i < std::size(operations); ++i)
    {
        SCOPED_TRACE("operation " + std::to_string(i));
        // Set again in each round because the previous one ended with RGBA16F.
        zk::DEFAULT_COLOR_FMT = &Texture::RGBA8;
        const TextureRef result = operations[i]();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getFormat(), Texture::RGBA8);
        EXPECT_EQ(result->getWidth(), 20u);
        EXPECT_EQ(result->getHeight(), 12u);
        // No tolerance is needed: red times red, and opaque red over black or over itself, stay at
        // 0 and 255 without rounding.
        expectAll(*result, { 255, 0, 0, 255 }, 0);

        zk::DEFAULT_COLOR_FMT = &Texture::RGBA16F;
        const TextureRef wide = operations[i]();
        ASSERT_TRUE(wide);
        // The new default takes effect on the next call, so it is read when the operation runs.
        EXPECT_EQ(wide->getFormat(), Texture::RGBA16F);
    }
}

TEST_F(TextureOperationsTest, RandomTexturesComePremultiplied)
{
    EXPECT_FALSE(Texture::createRandom(renderer(), 0, 16));
    EXPECT_FALSE(Texture::createRandom(renderer(), 16, 0));
    const TextureRef noise = Texture::createRandom(renderer(), 67, 33);
    ASSERT_TRUE(noise);
    EXPECT_EQ(noise->getFormat(), Texture::RGBA8);
    const auto pixels = zktest::readTexture(*noise);
    ASSERT_EQ(pixels.size(), 67u * 33u);
    int straight = 0;
    std::set<uint32_t> distinct;
    for (const Rgba& p : pixels)
    {
        // In premultiplied pixels no colour exceeds alpha. A pixel such as (90, 10, 5, 80) would
        // count as straight.
        straight += p[0] > p[3] || p[1] > p[3] || p[2] > p[3];
        // The four bytes are packed into one integer, so two pixels share a key only if all their
        // channels match.
        distinct.insert(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    EXPECT_EQ(straight, 0);
    // Of the 67 x 33 = 2211 pixels, more than 1105 must be distinct.
    EXPECT_GT(distinct.size(), pixels.size() / 2); // noise, not a constant
    EXPECT_EQ(Texture::isDefinitelyStraight(renderer(), *noise), 0);
}

TEST_F(TextureOperationsTest, TextureComparisonAnswersNothing)
{
    const TextureRef a = zktest::makeSolid(4, 4, { 1, 2, 3, 4 });
    // Even a texture compared with itself gives false, so false from this call does not mean that
    // the pixels differ.
    EXPECT_FALSE(Texture::areTexturesEqual(renderer(), a, a, 0.0f, 0));
}

} // namespace
