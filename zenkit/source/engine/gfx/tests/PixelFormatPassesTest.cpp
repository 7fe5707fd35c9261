// The pixel-format passes by read-back on llvmpipe: each pass's colour rule on a picture smaller
// than its allocation, the intensity pass's output formats, the alpha mixer's two modes, and the
// class strings that saved chains refer to.

#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKPixelFormatPasses.h"
#include "gfx/tests/PassTestSupport.h"
#include "gfx/tests/RendererTestSupport.h"

#include <functional>
#include <memory>
#include <string>

namespace {

using zktest::Rgba;

class PixelFormatPassesTest : public zktest::RendererFixture
{
};

// 5 x 3 pixels in a 64 x 64 allocation: a pass that samples the whole allocation reads zeros.
constexpr int W = 5, H = 3;

// The expected colours spell out each rule. Luminosity weighs red 0.30 and green plus blue 0.70,
// and leaves alpha alone. The alpha limiter raises alpha to the largest colour component: max(0.3,
// 0.8) gives 0.8, while 0.5 stays because no component exceeds it. Premultiply scales the colour
// by alpha, so 0.5 * 0.5 gives 0.25.
TEST_F(PixelFormatPassesTest, SingleInputPassesChangeEveryPixel)
{
    const struct
    {
        const char* name;
        // A factory, so that each case starts with a pass that has never rendered.
        std::function<std::unique_ptr<zk::RenderPass>()> make;
        Rgba in, out;
    } cases[] = {
        { "luminosity of red", [] { return std::make_unique<zk::ToLuminosity>(); }, { 1, 0, 0, 1 }, { 0.30f, 0.30f, 0.30f, 1 } },
        { "luminosity of half-transparent white", [] { return std::make_unique<zk::ToLuminosity>(); }, { 1, 1, 1, 0.5f }, { 1, 1, 1, 0.5f } },
        { "luminosity weights", [] { return std::make_unique<zk::ToLuminosity>(); }, { 0, 1, 1, 1 }, { 0.70f, 0.70f, 0.70f, 1 } },
        { "alpha limited", [] { return std::make_unique<zk::AlphaLimiter>(); }, { 0.8f, 0.2f, 0.1f, 0.3f }, { 0.8f, 0.2f, 0.1f, 0.8f } },
        { "alpha of premultiplied colour kept", [] { return std::make_unique<zk::AlphaLimiter>(); }, { 0.4f, 0.2f, 0.1f, 0.5f }, { 0.4f, 0.2f, 0.1f, 0.5f } },
        { "premultiplied", [] { return std::make_unique<zk::Premultiply>(); }, { 1, 0.5f, 0, 0.5f }, { 0.5f, 0.25f, 0, 0.5f } },
        { "transparent premultiplied", [] { return std::make_unique<zk::Premultiply>(); }, { 1, 1, 1, 0 }, { 0, 0, 0, 0 } },
        { "red to intensity", [] { return std::make_unique<zk::RedToIntensity>(); }, { 0.6f, 0.2f, 0.1f, 1 }, { 0.6f, 0.6f, 0.6f, 0.6f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto pass = c.make();
        pass->setSize(W, H);
        const zk::TextureRef out = pass->produceFrame(renderer(), zktest::makeFilled(W, H, c.in));
        ASSERT_TRUE(out);
        // The output reports the logical 5 pixels, not the width of its allocation.
        ASSERT_EQ(out->getWidth(), uint64_t(W));
        for (const Rgba& p : zktest::readPixels(*out))
            ASSERT_TRUE(zktest::near(p, c.out));
        // Released, the pass builds its program again before the next frame.
        pass->release();
        // Only the last pixel is checked this time. It lies furthest from the origin, where a
        // wrong scale between picture and allocation shows first.
        const zk::TextureRef again = pass->produceFrame(renderer(), zktest::makeFilled(W, H, c.in));
        ASSERT_TRUE(again);
        ASSERT_TRUE(zktest::near(zktest::readPixels(*again).back(), c.out));
        pass->release();
    }
}

TEST_F(PixelFormatPassesTest, RedToIntensityKeepsSixteenBitInputs)
{
    zk::RedToIntensity pass;
    // With no input connected the pass falls back to the default colour format.
    EXPECT_EQ(pass.getTextureFormat().getInternalFormat(), zk::DEFAULT_COLOR_FMT->getInternalFormat());

    // One value per pixel, 15 in all, covering both ends of the range. Values such as 1000 expose
    // a detour through 8 bits: it would come back as 4/255 = 0.01569 instead of 0.01526, an error
    // of 0.0004 against the tolerance of 0.00024.
    const uint16_t reds[W * H] = { 0, 1000, 20000, 40000, 65535, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12345 };
    const zk::TextureRef wide = zktest::makeTexture(W, H, zk::Texture::R16, reds);
    ASSERT_TRUE(wide);
    // The reported format follows the connected input, so it can be asked for before anything is
    // rendered.
    pass.setInput(0, wide);
    EXPECT_EQ(pass.getTextureFormat().getInternalFormat(), zk::Texture::RGBA16I.getInternalFormat());
    // Disconnected again, since produceFrame() is handed the input itself.
    pass.setInput(0, {});
    pass.setSize(W, H);
    const zk::TextureRef out = pass.produceFrame(renderer(), wide);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getFormat().getInternalFormat(), zk::Texture::RGBA16I.getInternalFormat());
    const auto pixels = zktest::readPixels(*out);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const float r = reds[i] / 65535.0f;
        // Finer than any 8-bit step: the 16 bits came through.
        EXPECT_TRUE(zktest::near(pixels[i], { r, r, r, r }, 1.0f / 4096)) << i;
    }

    // An 8-bit input after a 16-bit one: the wide format must not stick to the pass.
    const zk::TextureRef narrow = zktest::makeFilled(W, H, { 0.5f, 0, 0, 1 });
    pass.setInput(0, narrow);
    EXPECT_EQ(pass.getTextureFormat().getInternalFormat(), zk::Texture::RGBA8.getInternalFormat());
    pass.setInput(0, {});
    pass.release();
}

// Without transition, B is faded by the opacity and laid over A as premultiplied colour: B * o + A
// * (1 - alphaB * o). At 0.5 the red is 0.25 + 0.2 * 0.75 = 0.4 and alpha stays 1. With transition
// the two are blended linearly, alpha included: red is 0.1 + 0.25 = 0.35 and alpha 0.5 + 0.25 =
// 0.75.
TEST_F(PixelFormatPassesTest, AlphaMixerOverAndCrossFade)
{
    const Rgba a{ 0.2f, 0.4f, 0.6f, 1.0f };
    const Rgba b{ 0.5f, 0.0f, 0.25f, 0.5f }; // premultiplied
    const struct
    {
        const char* name;
        float opacity;
        bool transition;
        Rgba out;
    } cases[] = {
        { "opacity 0", 0.0f, false, a },
        { "opacity 0, transition", 0.0f, true, a },
        { "opacity 1: B over A", 1.0f, false, { 0.5f + 0.2f * 0.5f, 0.4f * 0.5f, 0.25f + 0.6f * 0.5f, 1.0f } },
        { "opacity 1, transition", 1.0f, true, b },
        { "half, transition", 0.5f, true, { 0.35f, 0.2f, 0.425f, 0.75f } },
        { "half: faded B over A", 0.5f, false, { 0.25f + 0.2f * 0.75f, 0.4f * 0.75f, 0.125f + 0.6f * 0.75f, 1.0f } },
    };
    // Shared by all cases, so the mixer must leave its inputs unchanged.
    const zk::TextureRef inputA = zktest::makeFilled(W, H, a);
    const zk::TextureRef inputB = zktest::makeFilled(W, H, b);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zk::Alpha mixer;
        mixer.setSize(W, H);
        mixer.getOpacityParam()->setValue(c.opacity, zk::ValueChangeInfo());
        mixer.enableTransitionMode(c.transition);
        // The order counts: the first texture is A, the one underneath, and the second is B.
        const zk::TextureRef out = mixer.produceFrame(renderer(), std::vector<zk::TextureRef>{ inputA, inputB });
        ASSERT_TRUE(out);
        for (const Rgba& p : zktest::readPixels(*out))
            ASSERT_TRUE(zktest::near(p, c.out));
        mixer.release();
    }

    // A missing input: nothing drawn.
    zk::Alpha mixer;
    mixer.setSize(W, H);
    // Only slot 0 is filled. render() has to report failure and leave no output, not show A alone.
    mixer.setInput(0, inputA);
    EXPECT_FALSE(mixer.render(renderer()));
    EXPECT_FALSE(mixer.getOutput());
    mixer.setInput(0, {});
    mixer.release();
}

// Needs no renderer, as the strings can be read from a pass that was never rendered, hence the
// plain TEST. The values are written out literally so that renaming a class or changing how an id
// is formed fails here before saved chains stop matching.
TEST(PixelFormatPassStrings, StableAcrossRuns)
{
    const struct
    {
        std::function<std::unique_ptr<zk::RenderPass>()> make;
        const char* type;
        // Listed apart from the type because the two can differ, as in "To Luminosity".
        const char* display;
        const char* id;
        const char* description;
    } cases[] = {
        { [] { return std::make_unique<zk::ToLuminosity>(); }, "ToLuminosity", "To Luminosity", "16304650924566963728",
          "Converts colors to greyscale." },
        { [] { return std::make_unique<zk::RedToIntensity>(); }, "RedToIntensity", "RedToIntensity", "1748720326423040209",
          "Converts Red texture to RGBA intensity texture." },
        { [] { return std::make_unique<zk::AlphaLimiter>(); }, "AlphaLimiter", "AlphaLimiter", "13846784112500215672",
          "Makes sure Alpha component value does not exceed the RGB component values." },
        { [] { return std::make_unique<zk::Premultiply>(); }, "Premultiply", "Premultiply", "16091745519671832431",
          "Premultiply RGB with Alpha channel." },
        { [] { return std::make_unique<zk::Alpha>(); }, "Alpha", "Alpha", "A006", "Alpha" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        auto pass = c.make();
        EXPECT_EQ(pass->getClassType(), c.type);
        EXPECT_EQ(pass->getClassDisplayStr(), c.display);
        EXPECT_EQ(pass->getClassUniqueId(), c.id);
        // The instance id of a fresh pass equals its class id, and its name below equals its type.
        EXPECT_EQ(pass->getUniqueId(), c.id);
        EXPECT_EQ(pass->getDescription(), c.description);
        EXPECT_EQ(pass->getName(), c.type);
    }
    // The short name is the display name cut to four letters here.
    EXPECT_EQ(zk::Alpha().getShortDisplayName(), "Alph");
}

} // namespace
