/*
 * Draws a checkerboard, a remapped frame, wave bars and a timing graph into one 640 x 360 canvas
 * and compares chosen pixels with colours worked out by hand. The first three are rendered to
 * textures beforehand; the canvas callback then lays them down back to front, and the graph
 * renders itself last. The result goes through a PNG file, and the checks read the pixels loaded
 * back from it. Since the upper layers are partly transparent, their expected colours are built on
 * the checkerboard's value at the same pixel.
 */
#include "animation/ZKTime.h"
#include "tarnel/coreext/ZKTimGraph.h"
#include "tarnel/coreext/passes/ZKCheckerBoard.h"
#include "tarnel/coreext/passes/ZKUVMap.h"
#include "tarnel/coreext/passes/ZKWaves.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/tests/CanvasTestSupport.h"
#include "gfx/texture/ZKTextureManager.h"
#include "params/parameters/ZKParamPixels.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zk;
using Pixel = zktest::Canvas::Pixel;

constexpr int kWidth = 640, kHeight = 360;

std::string describe(const Pixel& p)
{
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]) + ")";
}

// The tolerance is inclusive and applies to each channel by itself: with the default of 2,
// anything from 54 to 58 passes for 56, and 0 asks for an exact match.
bool near(const Pixel& p, int r, int g, int b, int tolerance = 2)
{
    // Alpha is left out: straight blending (the graph's backdrop) over the opaque canvas leaves it
    // below 1.
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// The dark checkerboard's grey at a pixel of the backdrop.
int checker(int x, int y)
{
    // Bit 3 of x ^ y is set when the 8-pixel column and row differ in parity. For (300, 340) the
    // column is 37 and the row 42; 300 ^ 340 is 120, which has bit 3 set, so the result is 56.
    return ((x ^ y) & 8) == 0 ? 0 : 56;
}

// Kept for review in the build's test output; the pixels checked are the file's.
std::vector<uint8_t> savePNG(const std::vector<uint8_t>& rgba, const std::string& name)
{
    const fs::path folder = fs::path(ZK_TEST_OUTPUT_DIR) / "coreext";
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string path = (folder / (name + ".png")).string();
    EXPECT_NE(stbi_write_png(path.c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4), 0) << path;
    int width = 0, height = 0, channels = 0;
    // Asking for 4 channels makes the buffer RGBA whatever the file stores, so its layout matches
    // rgba.
    stbi_uc* loaded = stbi_load(path.c_str(), &width, &height, &channels, 4);
    // The size must be checked before the copy below, which takes rgba.size() bytes from the
    // loaded buffer.
    if (!loaded || width != kWidth || height != kHeight)
    {
        // Freeing null does nothing, so this branch serves a failed load as well as a wrong size.
        // Returning the drawn pixels leaves the caller a full image to index.
        stbi_image_free(loaded);
        ADD_FAILURE() << "cannot read back " << path;
        return rgba;
    }
    std::vector<uint8_t> saved(loaded, loaded + rgba.size());
    stbi_image_free(loaded);
    return saved;
}

class GeneratorsCompositeTest : public zktest::FontRendererFixture
{
};

TEST_F(GeneratorsCompositeTest, BackdropRemappedFrameWavesAndTimingGraphInOnePicture)
{
    zktest::Canvas canvas(renderer(), kWidth, kHeight);
    ASSERT_TRUE(canvas.ok());

    CheckerBoard board;
    board.setSize(kWidth, kHeight);
    const TextureRef backdrop = board.produceFrame(renderer(), std::vector<TextureRef>{});

    // A 64 x 64 frame of four quadrants at half opacity (premultiplied), remapped through an
    // identity UV map of 160 x 160: the frame scaled up.
    const uint8_t frameColours[4][4] = { { 128, 0, 0, 128 }, { 0, 128, 0, 128 }, { 0, 0, 128, 128 }, { 128, 128, 128, 128 } };
    std::vector<uint8_t> frame;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // The lower half adds 2 and the right half adds 1: pixel (40, 10) picks entry 1,
            // green.
            const uint8_t* c = frameColours[(y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0)];
            frame.insert(frame.end(), c, c + 4);
        }
    const TextureRef source = renderer().getTextureManager().textureFromData(frame.data(), 64, 64, 4);
    std::vector<uint8_t> identity;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
        {
            // The pixel's centre, scaled to a byte: red carries u and green v. Columns 79 and 80
            // give 127 and 128, either side of one half, so the quadrants meet in the middle of
            // the map.
            identity.push_back(uint8_t(std::lround((x + 0.5) / 160.0 * 255.0)));
            identity.push_back(uint8_t(std::lround((y + 0.5) / 160.0 * 255.0)));
            identity.push_back(0);
            identity.push_back(255);
        }
    UVMap map;
    map.setSize(160, 160);
    map.getImageParam()->setValue(std::make_shared<Pixels>(160u, 160u, uint16_t(4), std::move(identity)),
                                  ValueChangeInfo());
    const TextureRef remapped = map.produceFrame(renderer(), source);

    Waves waves;
    waves.setSize(240, 120);
    waves.setFftData(renderer().getTextureManager(), std::vector<float>(48, 0.5f));
    const TextureRef bars = waves.produceFrame(renderer(), std::vector<TextureRef>{});

    // The graph's clock stands still at 100 seconds, so the samples below carry the times 99.1,
    // 99.4, 99.7 and 100.0, oldest first. The graph's callback holds this variable by reference,
    // so it has to outlive the graph.
    double nowMs = 100000.0;
    FrameClock frames;
    TimGraph graph(1.0f, [&] { return nowMs; }, &frames);
    graph.setRange(0.0f, 100.0f);
    for (const double age : { 0.9, 0.6, 0.3, 0.0 })
        graph.addSample(age == 0.3 ? "seek" : nullptr, 50.0f, nowMs * 0.001 - age);

    ASSERT_TRUE(backdrop && remapped && bars);
    ASSERT_EQ(remapped->getWidth(), 160u);
    const std::vector<uint8_t> drawn = canvas.draw([&] {
        renderer().drawTexture(*backdrop, 0, 0, kWidth, kHeight, SamplerState::getZKNoFilter());
        // The frame's colours already contain their alpha, so they are added to what the backdrop
        // has left. The state is popped before the graph, which must not be drawn under it.
        renderer().pushRenderState(RenderState::getPremultiplied2D());
        renderer().drawTexture(*remapped, 40, 40, 160, 160, SamplerState::getZKNoFilter());
        renderer().drawTexture(*bars, 360, 20, 240, 120, SamplerState::getZKNoFilter());
        renderer().popRenderState();
        graph.render(renderer(), 360, 200, 240, 120);
    });
    const std::vector<uint8_t> image = savePNG(drawn, "generators");
    auto at = [&](int x, int y) { return canvas.at(image, x, y); };

    // The backdrop repeats 8-pixel squares of 0 and 56.
    EXPECT_TRUE(near(at(0, 0), 0, 0, 0, 0)) << describe(at(0, 0));
    EXPECT_TRUE(near(at(8, 0), 56, 56, 56, 0)) << describe(at(8, 0));
    EXPECT_EQ(at(16, 0), at(0, 0));
    EXPECT_EQ(at(24, 0), at(8, 0));
    EXPECT_TRUE(near(at(300, 340), checker(300, 340), checker(300, 340), checker(300, 340), 0));

    // The remapped frame: each quadrant half over the backdrop.
    const struct
    {
        int x, y;
        int r, g, b; // the frame's premultiplied colour
    } frameSpots[] = { { 80, 80, 128, 0, 0 },   { 88, 80, 128, 0, 0 },     { 160, 80, 0, 128, 0 },
                       { 80, 160, 0, 0, 128 }, { 168, 168, 128, 128, 128 } };
    for (const auto& s : frameSpots)
    {
        // Alpha 128 lets about half the backdrop through. At (88, 80) the checker is 56, so 28 is
        // added to each channel and the red quadrant should read (156, 28, 28).
        const int grey = checker(s.x, s.y) / 2;
        EXPECT_TRUE(near(at(s.x, s.y), s.r + grey, s.g + grey, s.b + grey, 3))
            << s.x << ", " << s.y << ": " << describe(at(s.x, s.y));
    }

    // Waves: bars every 12 columns in the palette, the backdrop between them.
    for (const int y : { 20, 80, 139 })
    {
        const float t = (float(y - 20) + 0.5f) / 120.0f;
        // A cosine palette evaluated at the row's centre. At y = 80, t is about 0.504 and the
        // colour (0, 91, 128); blue has no t term and stays at 128.
        const int r = int(std::lround(255.0 * (0.5 + 0.5 * std::cos(6.28318 * (2.0 * t + 0.5)))));
        const int g = int(std::lround(255.0 * (0.5 + 0.5 * std::cos(6.28318 * (1.0 * t + 0.2)))));
        const int b = int(std::lround(255.0 * (0.5 + 0.5 * std::cos(6.28318 * (0.0 * t + 0.25)))));
        EXPECT_TRUE(near(at(360 + 24, y), r, g, b)) << y << ": " << describe(at(384, y));
        const int grey = checker(360 + 30, y);
        EXPECT_TRUE(near(at(390, y), grey, grey, grey, 0)) << y << ": " << describe(at(390, y));
    }

    // The timing graph: the 0.7 backdrop, the samples of 50 on the middle row in the line's grey.
    const int backX = 590, backY = 310;
    // A black layer of alpha 0.7 leaves 0.3 of the checker: 56 * 0.3 = 16.8, rounded to 17.
    const int dimmed = int(std::lround(checker(backX, backY) * 0.3));
    EXPECT_TRUE(near(at(backX, backY), dimmed, dimmed, dimmed, 2)) << describe(at(backX, backY));
    // The graph starts at row 200 and is 120 high, so 50 in a range of 0 to 100 falls on row 260.
    // Ten rows higher the dimmed backdrop must show again.
    EXPECT_TRUE(near(at(560, 260), 179, 179, 179, 2)) << describe(at(560, 260));
    const int above = int(std::lround(checker(560, 250) * 0.3));
    EXPECT_TRUE(near(at(560, 250), above, above, above, 2)) << describe(at(560, 250));
}

} // namespace
