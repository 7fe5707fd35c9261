// Texture operations that run a pass for one frame, read back on llvmpipe: each pass's colour
// rule reaching the result at the source's size, channel merges at the second texture's size,
// layer masks, swizzles, and no result (rather than the caller's own texture) when the pass
// draws nothing.

#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/RendererTestSupport.h"
#include "gfx/tests/TextureTestImages.h"
#include "gfx/texture/ZKTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using zk::Texture;
using zk::TextureRef;
using zktest::Rgba;

class TexturePassOperationsTest : public zktest::RendererFixture
{
protected:
    // Every pixel of the logical area within tolerance of the colour.
    static int countWrong(Texture& texture, Rgba colour, int tolerance = 1)
    {
        int wrong = 0;
        for (const Rgba& p : zktest::readTexture(texture))
            wrong += !zktest::near(p, colour, tolerance);
        return wrong;
    }
};

// 5 x 3 sources: the allocation is larger, so a pass that drew the allocation shows at the edge.
TEST_F(TexturePassOperationsTest, SingleSourceOperationsApplyTheirPass)
{
    const struct
    {
        const char* name;
        std::function<TextureRef(zk::Renderer&, const TextureRef&)> run;
        Rgba in, out;
    } cases[] = {
        { "premultiply", [](zk::Renderer& r, const TextureRef& t) { return Texture::premulitply(r, *t); },
          { 255, 128, 0, 128 }, { 128, 64, 0, 128 } },
        { "premultiply transparent", [](zk::Renderer& r, const TextureRef& t) { return Texture::premulitply(r, *t); },
          { 255, 255, 255, 0 }, { 0, 0, 0, 0 } },
        { "unpremultiply", [](zk::Renderer& r, const TextureRef& t) { return Texture::unpremulitply(r, *t); },
          { 128, 64, 0, 128 }, { 255, 128, 0, 128 } },
        { "limit alpha", [](zk::Renderer& r, const TextureRef& t) { return Texture::limitAlpha(r, *t); },
          { 204, 51, 26, 77 }, { 204, 51, 26, 204 } },
        { "luminosity of red", [](zk::Renderer& r, const TextureRef& t) { return Texture::toLuminosity(r, *t); },
          { 255, 0, 0, 255 }, { 77, 77, 77, 255 } },
        { "no swizzle copies", [](zk::Renderer& r, const TextureRef& t) { return Texture::swizzleColors(r, *t, 0); },
          { 10, 20, 30, 40 }, { 10, 20, 30, 40 } },
        { "ARGB to RGBA", [](zk::Renderer& r, const TextureRef& t) { return Texture::swizzleColors(r, *t, 1); },
          { 10, 20, 30, 40 }, { 20, 30, 40, 10 } },
        { "BGRA to RGBA", [](zk::Renderer& r, const TextureRef& t) { return Texture::swizzleColors(r, *t, 2); },
          { 10, 20, 30, 40 }, { 30, 20, 10, 40 } },
        { "red to intensity", [](zk::Renderer& r, const TextureRef& t) { return Texture::redToIntensity(r, t); },
          { 153, 51, 26, 255 }, { 153, 153, 153, 153 } },
        { "red to alpha", [](zk::Renderer& r, const TextureRef& t) { return Texture::redToAlpha(r, t); },
          { 153, 51, 26, 255 }, { 0, 0, 0, 153 } },
    };
    const size_t states = renderer().getNumPushedRenderStates();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TextureRef source = zktest::makeSolid(5, 3, c.in);
        ASSERT_TRUE(source);
        const TextureRef result = c.run(renderer(), source);
        ASSERT_TRUE(result);
        EXPECT_NE(result.get(), source.get());
        EXPECT_EQ(renderer().getNumPushedRenderStates(), states);
        EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
        ASSERT_EQ(result->getWidth(), 5u);
        ASSERT_EQ(result->getHeight(), 3u);
        EXPECT_EQ(countWrong(*result, c.out), 0);
        // The source is left as it was.
        EXPECT_EQ(countWrong(*source, c.in, 0), 0);
    }
}

// A pass that cannot draw (here: a source of no size) would hand its input back; the caller gets
// no result instead of a handle to its own texture.
TEST_F(TexturePassOperationsTest, APassThatDrawsNothingGivesNoResult)
{
    Texture uncreated;
    const TextureRef empty;
    const TextureRef picture = zktest::makeSolid(4, 4, { 1, 2, 3, 4 });
    float channels[4] = { 1, 1, 1, 1 };
    EXPECT_FALSE(Texture::premulitply(renderer(), uncreated));
    EXPECT_FALSE(Texture::unpremulitply(renderer(), uncreated));
    EXPECT_FALSE(Texture::limitAlpha(renderer(), uncreated));
    EXPECT_FALSE(Texture::toLuminosity(renderer(), uncreated));
    EXPECT_FALSE(Texture::swizzleColors(renderer(), uncreated, 2));
    EXPECT_FALSE(Texture::swizzleColors(renderer(), uncreated, 0));
    EXPECT_FALSE(Texture::redToIntensity(renderer(), empty));
    EXPECT_FALSE(Texture::redToAlpha(renderer(), empty));
    EXPECT_FALSE(Texture::mergeChannels(renderer(), picture, empty, channels));
    EXPECT_FALSE(Texture::mergeChannels(renderer(), empty, picture, channels));
    EXPECT_FALSE(Texture::mergeChannels(renderer(), picture, picture, nullptr));
    EXPECT_FALSE(Texture::applyMask(renderer(), picture, empty));
    EXPECT_FALSE(Texture::applyMask(renderer(), empty, picture));
    EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
}

// The result has b's size whichever is larger; b is the pass's first input, so a channel value 0
// takes b and 1 takes a. Stretched inputs keep their colour up to the far row and column.
TEST_F(TexturePassOperationsTest, MergedChannelsTakeTheSecondTexturesSize)
{
    const struct
    {
        uint64_t aWidth, aHeight, bWidth, bHeight;
    } cases[] = { { 16, 8, 4, 2 }, { 4, 2, 16, 8 }, { 7, 7, 7, 7 }, { 7, 7, 3, 5 }, { 3, 5, 37, 19 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.aWidth) + " x " + std::to_string(c.aHeight) + " with " +
                     std::to_string(c.bWidth) + " x " + std::to_string(c.bHeight));
        const TextureRef a = zktest::makeSolid(c.aWidth, c.aHeight, { 200, 100, 50, 255 });
        const TextureRef b = zktest::makeSolid(c.bWidth, c.bHeight, { 10, 20, 30, 255 });
        float channels[4] = { 0, 1, 0, 1 };
        const TextureRef merged = Texture::mergeChannels(renderer(), a, b, channels);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->getWidth(), c.bWidth);
        EXPECT_EQ(merged->getHeight(), c.bHeight);
        EXPECT_EQ(countWrong(*merged, { 10, 100, 30, 255 }), 0);
    }
}

// Layer-mask mode: an opaque mask multiplies by its luminance, a transparent one keeps the
// content.
TEST_F(TexturePassOperationsTest, MasksScaleTheSourceByTheirLuminance)
{
    const Rgba content{ 200, 100, 50, 255 };
    const struct
    {
        const char* name;
        Rgba mask;
        Rgba out;
    } cases[] = {
        { "opaque black", { 0, 0, 0, 255 }, { 0, 0, 0, 0 } },
        { "opaque white", { 255, 255, 255, 255 }, content },
        { "transparent", { 0, 0, 0, 0 }, content },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TextureRef source = zktest::makeSolid(16, 8, content);
        const TextureRef mask = zktest::makeSolid(16, 8, c.mask);
        const TextureRef masked = Texture::applyMask(renderer(), source, mask);
        ASSERT_TRUE(masked);
        EXPECT_EQ(masked->getWidth(), 16u);
        EXPECT_EQ(masked->getHeight(), 8u);
        EXPECT_EQ(countWrong(*masked, c.out), 0);
    }
    EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
}

// Source and mask are stretched over the larger width and the larger height; odd sizes leave
// unused texture memory beside the used area, which must not reach the far row and column.
TEST_F(TexturePassOperationsTest, MasksTakeTheLargerSizeOfSourceAndMask)
{
    const Rgba white{ 255, 255, 255, 255 };
    const Rgba black{ 0, 0, 0, 255 };
    const struct
    {
        uint64_t sourceWidth, sourceHeight, maskWidth, maskHeight;
        Rgba mask, out;
    } cases[] = {
        { 3, 3, 12, 12, white, white }, { 12, 12, 3, 3, black, { 0, 0, 0, 0 } },
        { 5, 20, 17, 3, white, white }, { 17, 3, 5, 20, black, { 0, 0, 0, 0 } },
        { 33, 9, 33, 9, white, white },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + " x " + std::to_string(c.sourceHeight) + " masked by " +
                     std::to_string(c.maskWidth) + " x " + std::to_string(c.maskHeight));
        const TextureRef source = zktest::makeSolid(c.sourceWidth, c.sourceHeight, white);
        const TextureRef mask = zktest::makeSolid(c.maskWidth, c.maskHeight, c.mask);
        const TextureRef masked = Texture::applyMask(renderer(), source, mask);
        ASSERT_TRUE(masked);
        EXPECT_EQ(masked->getWidth(), std::max(c.sourceWidth, c.maskWidth));
        EXPECT_EQ(masked->getHeight(), std::max(c.sourceHeight, c.maskHeight));
        EXPECT_EQ(countWrong(*masked, c.out), 0);
    }
}

} // namespace
