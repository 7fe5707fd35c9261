/*
 * Renders 8 by 8 images through the mask, channel-merging, red-to-alpha and unpremultiplying
 * passes and compares the pixels read back with values worked out by hand. The fixture offers two
 * routes: affect() runs a pass over a group of affectables using the shared context, while run()
 * uploads images and hands them to produceFrame() as inputs. The last test reaches the same kinds
 * of operation through the static Texture functions and also writes a PNG and decodes it again.
 * Uploaded colours are premultiplied by alpha, which explains many of the expected numbers.
 */
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "effectlibrary/effects/ZKMask.h"
#include "effectlibrary/effects/ZKRedToAlpha.h"
#include "effectlibrary/effects/ZKUnpremultiply.h"
#include "effectlibrary/mixers/ZKMergeChannels.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/texture/ZKTextureManager.h"
#include "params/parameters/ZKParamPixels.h"
#include "renderpass/tests/PassTestSupport.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zk;
using zktest::Image;
using zktest::Rgba;

// Small images; the fixture has its own EDGE for the back buffer.
constexpr int EDGE = 8;

// Packs the first bpp bytes of each pixel, so 3 drops alpha and gives an image without that
// channel. bpp must not exceed 4, or the copy would run past the end of a pixel.
std::shared_ptr<Pixels> pixelsOf(const Image& image, uint16_t bpp = 4)
{
    std::vector<uint8_t> bytes;
    for (const Rgba& p : image.pixels)
        bytes.insert(bytes.end(), p.begin(), p.begin() + bpp);
    return std::make_shared<Pixels>(uint32_t(image.width), uint32_t(image.height), bpp, std::move(bytes));
}

// Left half one colour, right half another.
Image halves(Rgba left, Rgba right)
{
    Image image{ EDGE, EDGE, {} };
    for (int y = 0; y < EDGE; ++y)
        for (int x = 0; x < EDGE; ++x)
            image.pixels.push_back(x < EDGE / 2 ? left : right);
    return image;
}

class ChannelPassesTest : public zktest::PassFixture
{
protected:
    // The base fixture has to be set up first, because the extension is built from its renderer.
    // The extension is how a pass run through affect() can reach that renderer.
    void SetUp() override
    {
        PassFixture::SetUp();
        context.addExtension(std::make_unique<ContextExtensionGFX>(renderer()));
    }

    // Runs the pass over a group holding the content (and a mask texture when given); the
    // group's first video texture afterwards, read back.
    Image affect(RenderPass& pass, const TextureRef& content, bool expected = true, const TextureRef& mask = {})
    {
        AffectableGroup group;
        group.addNewAffectable<AffectableVideoTexture>(content);
        if (mask)
            group.addNewAffectable<AffectableMaskTexture>(mask);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning an Image can't do. When the pass is expected to return false, the read-back
        // below shows whether the content was left alone.
        EXPECT_EQ(pass.affect(context, group), expected);
        return readBack(GetFirstVideoTexture(group).getTexture());
    }

    // The order of the images is the order of the pass's inputs: inputs[0] becomes input 0.
    Image run(RenderPass& pass, const std::vector<Image>& inputs)
    {
        std::vector<TextureRef> textures;
        for (const Image& input : inputs)
            textures.push_back(upload(input));
        return readBack(pass.produceFrame(renderer(), textures));
    }

    AffectorContext context;
};

// One mask pixel gives a different factor for each channel, and that factor scales colour and
// alpha alike. Luminance weighs red by 0.3 and green by 0.59, with blue at 0 here: 0.3 + 0.59 *
// 128 / 255 is about 0.596, so grey 200 becomes 119 and alpha 255 becomes 152. Inverting uses one
// minus the factor, so alpha's 0.25 turns into 0.75. The channel value 9 is expected to act like
// luminance.
TEST_F(ChannelPassesTest, ClipMaskTakesTheChosenChannelAndInverts)
{
    const Rgba content{ 200, 200, 200, 255 };
    Mask mask;
    mask.setSize(EDGE, EDGE);
    mask.setMask(pixelsOf(solid(EDGE, EDGE, { 255, 128, 0, 64 })));
    const TextureRef input = upload(solid(EDGE, EDGE, content));
    const struct
    {
        int channel;
        bool invert;
        double m;
    } cases[] = {
        { Mask::Red, false, 1.0 },   { Mask::Green, false, 128 / 255.0 }, { Mask::Blue, false, 0.0 },
        { Mask::Alpha, false, 0.25 }, { Mask::Luminance, false, 0.3 + 0.59 * 128 / 255.0 },
        { Mask::Red, true, 0.0 },     { Mask::Blue, true, 1.0 },          { Mask::Alpha, true, 0.75 },
        { 9, false, 0.3 + 0.59 * 128 / 255.0 },
    };
    for (const auto& c : cases)
    {
        mask.getChannelParam()->setValue(c.channel, ValueChangeInfo());
        mask.getInvertParam()->setValue(c.invert, ValueChangeInfo());
        const Image out = affect(mask, input);
        ASSERT_EQ(out.width, EDGE);
        const uint8_t grey = uint8_t(std::lround(200 * c.m));
        const Rgba want{ grey, grey, grey, uint8_t(std::lround(255 * c.m)) };
        // The tolerance of 2 covers 8-bit rounding and the table's 0.25 standing for 64 / 255,
        // which is about 0.251.
        EXPECT_TRUE(near(out.at(1, 1), want, 2))
            << "channel " << c.channel << " invert " << c.invert << ": " << text(out.at(1, 1));
    }
}

TEST_F(ChannelPassesTest, LayerMaskKeepsWhereTransparentAndRemovesWhereBlack)
{
    const Rgba content{ 200, 100, 50, 255 };
    Mask mask;
    mask.setSize(EDGE, EDGE);
    mask.setLayerMaskModeEnabled(true);
    // Both halves are black and differ only in alpha, so the result depends on the mask's opacity:
    // transparent keeps the content, opaque black clears it.
    mask.setMask(pixelsOf(halves({ 0, 0, 0, 0 }, { 0, 0, 0, 255 })));
    const TextureRef input = upload(solid(EDGE, EDGE, content));
    // Channel and invert mean nothing to the layer mask.
    for (const bool invert : { false, true })
    {
        mask.getInvertParam()->setValue(invert, ValueChangeInfo());
        mask.getChannelParam()->setValue(invert ? Mask::Red : Mask::Luminance, ValueChangeInfo());
        const Image out = affect(mask, input);
        ASSERT_EQ(out.width, EDGE);
        // Column 0 lies in the transparent half and column 7, tested next, in the opaque one.
        EXPECT_TRUE(near(out.at(0, 2), content, 1)) << text(out.at(0, 2));
        EXPECT_TRUE(near(out.at(EDGE - 1, 2), Rgba{ 0, 0, 0, 0 }, 1)) << text(out.at(EDGE - 1, 2));
    }
}

TEST_F(ChannelPassesTest, GroupMaskServesItsFrameOnlyAndImageChoicesFollowTheImage)
{
    const Rgba content{ 200, 200, 200, 255 };
    const TextureRef input = upload(solid(EDGE, EDGE, content));
    Mask mask;
    mask.setSize(EDGE, EDGE);

    // Without any mask: false, the group keeps its content.
    EXPECT_TRUE(near(affect(mask, input, false).at(0, 0), content, 0));

    // A 3-byte image disables "Alpha" and moves the channel off it.
    mask.getChannelParam()->setValue(Mask::Alpha, ValueChangeInfo());
    mask.setMask(pixelsOf(solid(EDGE, EDGE, { 255, 255, 255, 255 }), 3));
    EXPECT_EQ(mask.getChannelParam()->getValue(), int(Mask::Luminance));
    // The choice is disabled, not removed, so it can still be looked up by value. The index is
    // checked before the casts below, since a negative one would turn into a huge size_t.
    const int64_t alpha = mask.getChannelParam()->getChoiceIndexByValue(Mask::Alpha);
    ASSERT_GE(alpha, 0);
    EXPECT_FALSE(mask.getChannelParam()->isChoiceEnabled(size_t(alpha)));
    mask.setMask(pixelsOf(solid(EDGE, EDGE, { 255, 255, 255, 255 })));
    EXPECT_TRUE(mask.getChannelParam()->isChoiceEnabled(size_t(alpha)));

    // A black mask in the group wins over the white image for that frame; the image stays and
    // serves the next frame.
    const TextureRef black = upload(solid(EDGE, EDGE, { 0, 0, 0, 255 }));
    // The mask's alpha is 255, so reading the alpha channel would keep the content. The cleared
    // result therefore also shows that re-enabling "Alpha" did not switch the channel back to it.
    EXPECT_TRUE(near(affect(mask, input, true, black).at(1, 1), Rgba{ 0, 0, 0, 0 }, 0));
    EXPECT_NE(mask.getImageParam()->getValue(), nullptr);
    EXPECT_TRUE(near(affect(mask, input).at(1, 1), content, 1));

    // A new image reaches the cached texture.
    mask.setMask(pixelsOf(solid(EDGE, EDGE, { 0, 0, 0, 255 })));
    // The white image was rendered just before, so a texture kept from that frame would return the
    // content instead of zero.
    EXPECT_TRUE(near(affect(mask, input).at(1, 1), Rgba{ 0, 0, 0, 0 }, 0));
    mask.clearMask();
    EXPECT_EQ(mask.getImageParam()->getValue(), nullptr);
    // With the image gone the pass is back to having no mask: it returns false and the content
    // must match exactly.
    EXPECT_TRUE(near(affect(mask, input, false).at(1, 1), content, 0));
}

// Each channel weight picks its source, 1 for input 1 and 0 for input 0, and opacity scales how
// far the result moves towards input 1. Mixing happens on straight colour and the result is
// premultiplied again. For "half of each", blue at alpha 0.5 and green at alpha 1 average to
// colour (0, 0.5, 0.5) and alpha 0.75, stored as 0.375 * 255, about 96, and 191. Mixing the
// premultiplied values instead would give (0, 128, 64, 191). The alpha 0 cases cover pixels that
// have no straight colour to recover.
TEST_F(ChannelPassesTest, MergeTakesChannelsFromEitherInputOnStraightColour)
{
    const Image blueHalf = solid(EDGE, EDGE, { 0, 0, 128, 128 }); // straight blue, alpha 0.5
    const Image green = solid(EDGE, EDGE, { 0, 255, 0, 255 });
    const Image clear = solid(EDGE, EDGE, { 0, 0, 0, 0 });
    const struct
    {
        const char* name;
        std::vector<float> channels;
        double opacity;
        Image first, second;
        Rgba want;
    } cases[] = {
        { "colour of 1, alpha of 0", { 1, 1, 1, 0 }, 1.0, blueHalf, green, { 0, 128, 0, 128 } },
        { "opacity 0 gives input 0", { 1, 1, 1, 1 }, 0.0, blueHalf, green, { 0, 0, 128, 128 } },
        { "all from input 1", { 1, 1, 1, 1 }, 1.0, blueHalf, green, { 0, 255, 0, 255 } },
        { "half of each", { 1, 1, 1, 1 }, 0.5, blueHalf, green, { 0, 96, 96, 191 } },
        { "alpha 0 in both", { 1, 1, 1, 0 }, 1.0, clear, clear, { 0, 0, 0, 0 } },
        { "alpha 0 from input 0", { 1, 1, 1, 0 }, 1.0, clear, green, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // A new pass for each case, so no channel weights or opacity carry over from the one
        // before.
        MergeChannels merge;
        merge.setSize(EDGE, EDGE);
        merge.setChannels(c.channels.data());
        merge.getOpacityParam()->setValue(c.opacity, ValueChangeInfo());
        const Image out = run(merge, { c.first, c.second });
        ASSERT_EQ(out.width, EDGE) << c.name;
        EXPECT_TRUE(near(out.at(2, 2), c.want, 2)) << c.name << ": " << text(out.at(2, 2));
    }
}

TEST_F(ChannelPassesTest, RedToAlphaAndUnpremultiply)
{
    RedToAlpha redToAlpha;
    redToAlpha.setSize(EDGE, EDGE);
    const Image out = run(redToAlpha, { solid(EDGE, EDGE, { 200, 10, 20, 255 }) });
    ASSERT_EQ(out.width, EDGE);
    // Red 200 moves into alpha and the colour becomes 0; green, blue and the old alpha leave no
    // trace.
    EXPECT_TRUE(near(out.at(0, 0), Rgba{ 0, 0, 0, 200 }, 1)) << text(out.at(0, 0));

    const struct
    {
        uint32_t bytesPerPixel;
        // The output format has to follow the input's bytes per pixel. The same pass goes through
        // 2, 1 and 4 in turn, so a 16-bit format left over from the first input would show up in
        // the second.
        const TextureFormat& format;
    } formats[] = { { 2, Texture::RGBA16I }, { 1, Texture::RGBA8 }, { 4, Texture::RGBA8 } };
    for (const auto& f : formats)
    {
        const std::vector<uint8_t> data(size_t(EDGE) * EDGE * f.bytesPerPixel, 0x80);
        redToAlpha.setInput(0, renderer().getTextureManager().textureFromData(data.data(), EDGE, EDGE, f.bytesPerPixel));
        // Checked once after setting the input and again on the rendered texture, so the announced
        // format and the one produced must agree.
        EXPECT_TRUE(redToAlpha.getTextureFormat() == f.format) << f.bytesPerPixel << " bytes per pixel";
        const TextureRef rendered = redToAlpha.produceFrame(renderer(), redToAlpha.getInput(0));
        ASSERT_TRUE(rendered) << f.bytesPerPixel;
        EXPECT_TRUE(rendered->getFormat() == f.format) << f.bytesPerPixel << " bytes per pixel";
    }

    Unpremultiply unpremultiply;
    unpremultiply.setSize(EDGE, EDGE);
    // 64 / 128 * 255 is 127.5, hence 128 within a tolerance of 1. The right half has alpha 0 and
    // cannot be divided by it, so its colour must come through unchanged.
    const Image straight = run(unpremultiply, { halves({ 64, 64, 64, 128 }, { 9, 7, 5, 0 }) });
    ASSERT_EQ(straight.width, EDGE);
    EXPECT_TRUE(near(straight.at(0, 0), Rgba{ 128, 128, 128, 128 }, 1)) << text(straight.at(0, 0));
    EXPECT_EQ(straight.at(EDGE - 1, 0), (Rgba{ 9, 7, 5, 0 }));
}

} // namespace

namespace {

TEST_F(ChannelPassesTest, TextureOperationsAndPngWritingThroughThePasses)
{
    // Premultiplied half-transparent red beside opaque green, written straight.
    const TextureRef texture = upload(halves({ 128, 0, 0, 128 }, { 0, 255, 0, 255 }));
    // A folder of its own: runs side by side on one machine share the temporary folder, and one
    // could read the file while another rewrites it.
    std::string folder = (std::filesystem::temp_directory_path() / "zk-channel-passes-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and folder holds
    // the real name afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // Removes the folder on every way out of the test, including the early return of a failed
    // ASSERT. It refers to folder, which is declared earlier and so outlives it.
    const struct RemoveAtEnd
    {
        const std::string& folder;
        ~RemoveAtEnd()
        {
            // The overload taking an error code reports failure without throwing; an exception
            // leaving a destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeAtEnd{ folder };
    const std::string path = folder + "/straight.png";
    ASSERT_TRUE(PNGImageFormat::writeTextureToPng(renderer(), File(path), *texture));
    std::ifstream in(path, std::ios::binary);
    uint32_t w = 0, h = 0, bpp = 0;
    size_t rowBytes = 0;
    bool alpha = false;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(PNGImageFormat::decodeImage(in, w, h, rowBytes, bpp, alpha, decoded));
    ASSERT_EQ(w, uint32_t(EDGE));
    ASSERT_EQ(h, uint32_t(EDGE));
    ASSERT_EQ(bpp, 4u);
    // The first pixel was uploaded as premultiplied red 128 at alpha 128; divided by its alpha it
    // is written as 255. The last pixel is opaque, so it stays as it was.
    EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.begin() + 4), (std::vector<uint8_t>{ 255, 0, 0, 128 }));
    EXPECT_EQ(std::vector<uint8_t>(decoded.end() - 4, decoded.end()), (std::vector<uint8_t>{ 0, 255, 0, 255 }));
    Texture invalid;
    EXPECT_FALSE(PNGImageFormat::writeTextureToPng(renderer(), File(path), invalid));

    // The operations hand back the pass's output, or nothing.
    const TextureRef white = upload(solid(EDGE, EDGE, { 255, 255, 255, 255 }));
    const TextureRef blackMask = upload(halves({ 0, 0, 0, 0 }, { 0, 0, 0, 255 }));
    // Acts like the layer mask: white survives under the transparent half and is cleared under
    // opaque black.
    const Image masked = readBack(Texture::applyMask(renderer(), white, blackMask));
    ASSERT_EQ(masked.width, EDGE);
    EXPECT_EQ(masked.at(0, 0), (Rgba{ 255, 255, 255, 255 }));
    EXPECT_EQ(masked.at(EDGE - 1, 0), (Rgba{ 0, 0, 0, 0 }));
    const Image alphaOnly = readBack(Texture::redToAlpha(renderer(), texture));
    ASSERT_EQ(alphaOnly.width, EDGE);
    // The stored, premultiplied red of 128 becomes the alpha; straight red would have given 255.
    EXPECT_EQ(alphaOnly.at(0, 0), (Rgba{ 0, 0, 0, 128 }));
    // White is the pass's first input: colour of the texture (straight red), alpha of white.
    float channels[4] = { 1, 1, 1, 0 };
    const Image merged = readBack(Texture::mergeChannels(renderer(), texture, white, channels));
    ASSERT_EQ(merged.width, EDGE);
    // Red 128 at alpha 128 is straight red 255, and white's alpha of 255 leaves it at full
    // strength. Taking the premultiplied colour as it is would give 128.
    EXPECT_TRUE(near(merged.at(0, 0), Rgba{ 255, 0, 0, 255 }, 1)) << text(merged.at(0, 0));
    EXPECT_EQ(Texture::mergeChannels(renderer(), texture, TextureRef(), channels), nullptr);
}

} // namespace
