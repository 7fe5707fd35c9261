// The crop pass and the texture comparison mixer on a real renderer: rectangles copied texel for
// texel, and differing pixels counted between uploaded textures.

#include "tarnel/coreext/passes/ZKAreTexturesEqualMixer.h"
#include "tarnel/coreext/passes/ZKCropTexture.h"

#include "renderpass/tests/PassTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zk::AreTexturesEqualMixer;
using zk::CropTexture;
using zktest::Image;
using zktest::Rgba;

class PassesTest : public zktest::PassFixture
{
protected:
    // Every texel its own colour: a crop from the wrong place or at the wrong scale shows.
    static Rgba coordinateColour(int x, int y)
    {
        // Red and green repeat every 256 texels, so blue carries the tile: its column times 16
        // plus its row. Texel (960, 540) gives 192, 28 and 3 * 16 + 2 = 50. No two texels share a
        // colour while both sides stay within 4096.
        return { uint8_t(x % 256), uint8_t(y % 256), uint8_t((x / 256) * 16 + y / 256), 255 };
    }

    static Image coordinates(int width, int height)
    {
        Image image{ width, height, {} };
        // Rows are the outer loop, so texel (x, y) lies at y * width + x.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.pixels.push_back(coordinateColour(x, y));
        return image;
    }
};

TEST_F(PassesTest, CropCopiesItsRectangle)
{
    const zk::TextureRef input = upload(coordinates(1920, 1080));
    ASSERT_TRUE(input);
    const struct
    {
        // The whole image, then a quarter that reaches its far corner, then a small rectangle at
        // unaligned numbers, where a slip of one texel or a rounded size would show.
        int x, y, w, h;
    } cases[] = { { 0, 0, 1920, 1080 }, { 960, 540, 960, 540 }, { 7, 300, 101, 33 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.w) + ", " +
                     std::to_string(c.h));
        CropTexture crop;
        crop.setCrop(c.x, c.y, c.w, c.h);
        // Set before the frame is produced, because the output is read back after produceFrame has
        // returned.
        crop.retainOutput(true);
        const Image out = readBack(crop.produceFrame(renderer(), input));
        // A wrong size ends the test here, before the loops index the image by the expected size.
        ASSERT_EQ(out.width, c.w);
        ASSERT_EQ(out.height, c.h);
        int wrong = 0;
        std::string first;
        // An output texel's source is the same texel moved by the crop's origin: output (0, 0) of
        // the third case must be source (7, 300), colour 7, 44, 1. Every mismatch counts, but only
        // the first is described.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (out.at(x, y) != coordinateColour(c.x + x, c.y + y) && wrong++ == 0)
                    first = "at " + std::to_string(x) + ", " + std::to_string(y) + ": " + text(out.at(x, y));
        EXPECT_EQ(wrong, 0) << first;
        crop.release();
    }

    // Without an input the pass must refuse to render and still leave no render target pushed.
    CropTexture crop;
    crop.setCrop(0, 0, 16, 16);
    EXPECT_FALSE(crop.render(renderer()));
    EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    crop.release();
}

TEST_F(PassesTest, ComparisonCountsDifferingPixels)
{
    Image oneOff = solid(4, 4, { 10, 20, 30, 255 });
    // Index 5 is row 1, column 1 of the 4-wide image; its blue goes from 30 to 31, the smallest
    // step 8 bits can hold.
    oneOff.pixels[5][2] = 31;
    const zk::TextureRef grey16 = upload(solid(16, 16, { 90, 90, 90, 255 }));
    const zk::TextureRef grey16Again = upload(solid(16, 16, { 90, 90, 90, 255 }));
    const zk::TextureRef grey16x8 = upload(solid(16, 8, { 90, 90, 90, 255 }));
    const zk::TextureRef plain4 = upload(solid(4, 4, { 10, 20, 30, 255 }));
    const zk::TextureRef changed4 = upload(oneOff);
    const zk::TextureRef half = upload(quadrants(32));
    const zk::TextureRef halfFlipped = upload([] {
        Image image = quadrants(32);
        // Only the first 16 rows are walked: each pass settles two rows, and going on to 31 would
        // turn them back.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                std::swap(image.pixels[size_t(y) * 32 + x], image.pixels[size_t(31 - y) * 32 + x]);
        return image;
    }());
    const struct
    {
        const char* name;
        zk::TextureRef a, b;
        bool rendered;
        // For inputs of unequal size this is the NOT_COMPARABLE marker and not a number of pixels.
        uint32_t count;
    } cases[] = {
        { "identical", grey16, grey16Again, true, 0 },
        { "itself", grey16, grey16, true, 0 },
        { "16 x 16 against 16 x 8", grey16, grey16x8, false, AreTexturesEqualMixer::NOT_COMPARABLE },
        { "one channel of one pixel", plain4, changed4, true, 1 },
        { "rows turned over", half, halfFlipped, true, 32 * 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AreTexturesEqualMixer mixer;
        mixer.setSize(int(c.a->getWidth()), int(c.a->getHeight()));
        mixer.setInput(0, c.a);
        mixer.setInput(1, c.b);
        EXPECT_EQ(mixer.render(renderer()), c.rendered);
        EXPECT_EQ(mixer.getNumDifferentPixels(), c.count);
        EXPECT_EQ(mixer.areEqual(), c.count == 0);
        // The difference is a verdict and not a share: one differing pixel in 16 gives 1.0, as
        // 1024 in 1024 do.
        EXPECT_EQ(mixer.getDifference(), c.count == 0 ? 0.0f : 1.0f);
        EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);

        // Without a second input nothing is compared and the last verdict stands.
        mixer.setInput(1, zk::TextureRef());
        EXPECT_FALSE(mixer.render(renderer()));
        EXPECT_EQ(mixer.getNumDifferentPixels(), c.count);
        mixer.release();
        // Unlike a refused render, release clears the count.
        EXPECT_EQ(mixer.getNumDifferentPixels(), 0u);
    }

    // Driven as passes are, through a frame of two inputs.
    AreTexturesEqualMixer mixer;
    mixer.setSize(4, 4);
    mixer.produceFrame(renderer(), std::vector<zk::TextureRef>{ plain4, changed4 });
    EXPECT_EQ(mixer.getNumDifferentPixels(), 1u);
    EXPECT_EQ(mixer.getClassType(), "AreTexturesEqualMixer");
    mixer.release();
}

} // namespace
