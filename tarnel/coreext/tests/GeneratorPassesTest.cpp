/*
 * Draws the generator passes and the UV map effect on a real renderer and compares the pixels read
 * back with values worked out on the CPU. GeneratorPassesTest supplies the affector context and
 * generate, which draws a pass without inputs; UVMapTest adds a 64 x 64 source of four coloured
 * quadrants. The UV map gets its map either as an upstream texture, through apply, or from its own
 * image parameter, through applyImage. Most tests count the wrong pixels and report the first one,
 * so that a bad frame gives one message and not thousands.
 */
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "core/tests/LogCapture.h"
#include "tarnel/coreext/passes/ZKAffectableUVTexture.h"
#include "tarnel/coreext/passes/ZKCheckerBoard.h"
#include "tarnel/coreext/passes/ZKUVMap.h"
#include "tarnel/coreext/passes/ZKWaves.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/texture/ZKTextureManager.h"
#include "params/parameters/ZKParamPixels.h"
#include "renderpass/tests/PassTestSupport.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace zk;
using zktest::Image;
using zktest::Rgba;

constexpr int EDGE = 64;
constexpr Rgba clear{ 0, 0, 0, 0 };
constexpr Rgba red{ 255, 0, 0, 255 };
constexpr Rgba blue{ 0, 0, 255, 255 };
constexpr Rgba white{ 255, 255, 255, 255 };

// Flattens the image to four bytes per pixel, row after row without padding; 8 x 8 pixels give 256
// bytes.
std::shared_ptr<Pixels> pixelsOf(const Image& image)
{
    std::vector<uint8_t> bytes;
    for (const Rgba& p : image.pixels)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return std::make_shared<Pixels>(uint32_t(image.width), uint32_t(image.height), uint16_t(4), std::move(bytes));
}

// The cosine palette of the waves, as the shader computes it.
Rgba paletteAt(float t)
{
    // At t = 0 red is 0, since cos(π) = -1, and green is 167. Blue has the factor 0 and so keeps
    // one level over the whole height.
    const float c[3] = { 2.0f, 1.0f, 0.0f }, d[3] = { 0.5f, 0.2f, 0.25f };
    Rgba p{ 0, 0, 0, 255 };
    for (int i = 0; i < 3; ++i)
        p[size_t(i)] = uint8_t(std::lround(255.0f * (0.5f + 0.5f * std::cos(6.28318f * (c[i] * t + d[i])))));
    return p;
}

class GeneratorPassesTest : public zktest::PassFixture
{
protected:
    // The base set-up comes first, as the extension needs its renderer. Without this extension
    // UVMap::affect refuses to run, which the last test checks with an empty context.
    void SetUp() override
    {
        PassFixture::SetUp();
        context.addExtension(std::make_unique<ContextExtensionGFX>(renderer()));
    }

    Image generate(RenderPass& pass) { return readBack(pass.produceFrame(renderer(), std::vector<TextureRef>{})); }

    AffectorContext context;
};

TEST_F(GeneratorPassesTest, CheckerBoardTilesEightPixelSquaresInBothModes)
{
    CheckerBoard board;
    board.setSize(100, 30);
    // This first frame is drawn before the names of the two patterns are noted, so the later
    // comparison covers the mode switches only.
    const Image dark = generate(board);
    ASSERT_EQ(dark.width, 100);
    ASSERT_EQ(dark.height, 30);

    // The two grey levels of each mode; a is the level of the square at the origin.
    const struct
    {
        int mode;
        uint8_t a;
        uint8_t b;
    } modes[] = { { CheckerBoard::Dark, 0, 56 }, { CheckerBoard::Light, 204, 255 } };
    const uint32_t names[2] = { board.getPattern(0).getGLName(), board.getPattern(1).getGLName() };
    for (const auto& m : modes)
    {
        SCOPED_TRACE(m.mode);
        board.getModeParam()->setValue(m.mode, ValueChangeInfo());
        const Image out = generate(board);
        ASSERT_EQ(out.width, 100);
        // The pattern texture itself, texel for texel.
        Texture& pattern = const_cast<Texture&>(board.getPattern(m.mode));
        const std::vector<uint8_t> texels = pattern.getPixels();
        // Rows are stepped by the hardware width, which need not be the 16 texels looked at here.
        const size_t stride = size_t(pattern.getHardwareWidth()) * 4;
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const uint8_t* p = texels.data() + size_t(y) * stride + size_t(x) * 4;
                // Squares on the diagonal share level a: (3, 3) and (10, 12) have it, (10, 3) has
                // b.
                const bool first = (x < 8) == (y < 8);
                const uint8_t level = first ? m.a : m.b;
                wrong += p[0] != level || p[1] != level || p[2] != level || p[3] != 255;
            }
        EXPECT_EQ(wrong, 0);
        // The output repeats it with one texel per pixel, over the whole of 100 x 30.
        wrong = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
            {
                // Bit 8 of x ^ y is set when exactly one coordinate lies in an odd square. Pixel
                // (99, 29) lies in square 12 across and 3 down, so it takes b. As 100 and 30 are
                // no multiples of 16, the last tiles must be cut and not squeezed to fit.
                const uint8_t level = ((x ^ y) & 8) == 0 ? m.a : m.b;
                wrong += !near(out.at(x, y), Rgba{ level, level, level, 255 }, 1);
            }
        EXPECT_EQ(wrong, 0) << text(out.at(0, 0)) << " " << text(out.at(8, 0)) << " " << text(out.at(99, 29));
        EXPECT_EQ(out.at(16, 0), out.at(0, 0));
        EXPECT_EQ(out.at(24, 0), out.at(8, 0));
        // Without this a frame of one flat colour would still pass the two equalities above.
        EXPECT_NE(out.at(8, 0), out.at(0, 0));
    }
    // The mode switch draws the other pattern; neither was made again.
    EXPECT_EQ(board.getPattern(0).getGLName(), names[0]);
    EXPECT_EQ(board.getPattern(1).getGLName(), names[1]);
}

TEST_F(GeneratorPassesTest, WavesDrawOneColumnBarsAsHighAsTheirPeakInThePalette)
{
    constexpr int W = 120, H = 60;
    Waves waves;
    waves.setSize(W, H);

    // Before any data: a cleared target and false.
    EXPECT_FALSE(waves.render(renderer()));
    const Image before = readBack(waves.getOutput());
    ASSERT_EQ(before.width, W);
    for (const Rgba& p : before.pixels)
        ASSERT_EQ(p, clear);

    // A bar fills 2 · peak · H rows around the middle line, cut to the frame. Peak 0.25 gives 30
    // rows, 15 to 44; 0.1 gives 12 rows, 24 to 35; 0.75 would give 90 and is cut to all 60.
    const struct
    {
        float peak;
        int spacing;
        int firstRow; // the rows a bar fills, or firstRow > lastRow for none
        int lastRow;
    } cases[] = {
        { 0.5f, 12, 0, H - 1 }, { 0.75f, 12, 0, H - 1 }, { 0.25f, 12, 15, 44 },
        { 0.0f, 12, 1, 0 },     { 0.5f, 5, 0, H - 1 },  { 0.1f, 24, 24, 35 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("peak " + std::to_string(c.peak) + " spacing " + std::to_string(c.spacing));
        waves.getSpacingParam()->setValue(c.spacing, ValueChangeInfo());
        // All 64 values are the same, so the expected height does not depend on which value a bar
        // reads.
        waves.setFftData(renderer().getTextureManager(), std::vector<float>(64, c.peak));
        const Image out = generate(waves);
        ASSERT_EQ(out.width, W);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                // Bars are one pixel wide and start at column 0; spacing 12 puts ten of them in
                // 120 columns, the last at 108.
                const bool bar = x % c.spacing == 0 && y >= c.firstRow && y <= c.lastRow;
                // The colour follows the row's centre in the frame and not the height of the bar:
                // row 15 takes the palette at 15.5 / 60, whatever the peak.
                const Rgba want = bar ? paletteAt((float(y) + 0.5f) / float(H)) : clear;
                if (!near(out.at(x, y), want, 1))
                {
                    if (wrong++ == 0)
                        first = std::to_string(x) + ", " + std::to_string(y) + ": " + text(out.at(x, y)) +
                                " wanted " + text(want);
                }
            }
        EXPECT_EQ(wrong, 0) << first;
    }

    // A peak of 0 on an odd height: at most the row whose centre lies on the middle line.
    waves.setSize(W, 61);
    waves.getSpacingParam()->setValue(12, ValueChangeInfo());
    waves.setFftData(renderer().getTextureManager(), std::vector<float>(64, 0.0f));
    const Image odd = generate(waves);
    ASSERT_EQ(odd.height, 61);
    // Row 30 has its centre at 30.5, which is 61 / 2. With the 60 rows used before, the middle
    // fell between rows 29 and 30, so a peak of 0 could touch no centre at all.
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < W; ++x)
            if (odd.at(x, y) != clear)
            {
                EXPECT_EQ(y, 30) << x;
            }
}

TEST_F(GeneratorPassesTest, WavesKeepTheirTextureForTheSameCountOnly)
{
    Waves waves;
    waves.setSize(24, 8);
    TextureManager& manager = renderer().getTextureManager();
    // The steps run in order and each builds on the one before. A repeated count keeps the
    // texture, a changed one replaces it, and both 0 and the refused 70000 leave none, so 16 after
    // 0 has to make a new one.
    const struct
    {
        size_t count;
        bool same; // as the texture before
        bool has;
    } steps[] = {
        { 64, false, true }, { 64, true, true }, { 32, false, true }, { 32, true, true },
        { 0, false, false }, { 16, false, true }, { 70000, false, false },
    };
    zktest::LogCapture log; // the oversized texture is refused with an error line
    // Held here, so that a texture acquired anew cannot be the same object again.
    TextureRef last;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.count);
        waves.setFftData(manager, std::vector<float>(s.count, 0.5f));
        const TextureRef now = waves.getFftTexture();
        EXPECT_EQ(now != nullptr, s.has);
        if (s.has)
        {
            EXPECT_EQ(now->getWidth(), s.count);
            EXPECT_EQ(now == last, s.same);
        }
        // Without data the generator draws nothing and says so.
        EXPECT_EQ(waves.render(renderer()), s.has);
        // Updated only after the comparison. After the step with 0 it is null.
        last = now;
    }
}

class UVMapTest : public GeneratorPassesTest
{
protected:
    // The source is uploaded afresh for each test, so a test may point source at another texture
    // without touching the next one.
    void SetUp() override
    {
        GeneratorPassesTest::SetUp();
        map.setSize(EDGE, EDGE);
        source = upload(quadrants(EDGE));
    }

    // The effect over the source with the UV map as an upstream texture (or with none).
    Image apply(const TextureRef& uv) { return readBack(applyAffectorWithUVTexture(map, renderer(), source, uv)); }
    // The group holds only the video texture, so the effect has to fall back on its own image or,
    // without one, on the no-UV action.
    Image applyImage()
    {
        AffectableGroup group;
        group.addNewAffectable<AffectableVideoTexture>(source);
        EXPECT_TRUE(map.affect(context, group));
        return readBack(GetFirstVideoTexture(group).getTexture());
    }

    static int countOff(const Image& out, const std::function<Rgba(int, int)>& want, std::string& first)
    {
        int wrong = 0;
        // wrong++ runs only for a pixel that is off by more than 2, because && stops before it
        // otherwise. It counts each such pixel, while the text is built for the first alone.
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                if (!near(out.at(x, y), want(x, y), 2) && wrong++ == 0)
                    first = std::to_string(x) + ", " + std::to_string(y) + ": " + text(out.at(x, y)) + " wanted " +
                            text(want(x, y));
        return wrong;
    }

    UVMap map;
    TextureRef source;
};

TEST_F(UVMapTest, WithoutAUVMapTheChosenActionFillsOrPassesTheInput)
{
    const struct
    {
        int action;
        Rgba fill;
    } cases[] = { { UVMap::Transparent, clear }, { UVMap::Black, { 0, 0, 0, 255 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.action);
        map.getNoUVActionParam()->setValue(c.action, ValueChangeInfo());
        const Image out = applyImage();
        ASSERT_EQ(out.width, EDGE);
        std::string first;
        EXPECT_EQ(countOff(out, [&](int, int) { return c.fill; }, first), 0) << first;
    }
    map.getNoUVActionParam()->setValue(UVMap::Ignore, ValueChangeInfo());
    AffectableGroup group;
    group.addNewAffectable<AffectableVideoTexture>(source);
    EXPECT_TRUE(map.affect(context, group));
    // Ignore hands on the very same texture object, not a drawn copy, and affect still reports
    // success.
    EXPECT_EQ(GetFirstVideoTexture(group).getTexture(), source);
}

TEST_F(UVMapTest, EachUVPixelSamplesTheSourceWhereItsRedAndGreenPoint)
{
    // The source's quadrants: red top-left, green top-right, blue bottom-left, white bottom-right
    // (rows from v = 0). Its top-left quadrant made transparent, or half-transparent red.
    Image holed = quadrants(EDGE);
    Image halfRed = quadrants(EDGE);
    for (int y = 0; y < EDGE / 2; ++y)
        for (int x = 0; x < EDGE / 2; ++x)
        {
            holed.pixels[size_t(y) * EDGE + x] = clear;
            // The colour is already multiplied by its alpha: full red at half opacity is 128 in
            // both channels. The last case expects exactly this to come out again.
            halfRed.pixels[size_t(y) * EDGE + x] = { 128, 0, 0, 128 };
        }
    const TextureRef holedSource = upload(holed);
    const TextureRef halfRedSource = upload(halfRed);
    // Keeps the quadrant texture, since the loop below overwrites source with the texture of each
    // case.
    const TextureRef plain = source;

    // Red divided by 255 is u and green is v, so 64 stands for about 0.25 and 191 for 0.75. (64,
    // 191) points into the bottom-left quadrant, blue; flipping V moves it to v = 0.25, red, and
    // flipping U to u = 0.75, white. An offset of 0.5 takes 0.75 to 1.25, which wraps to 0.25.
    const struct
    {
        const char* name;
        Rgba uv;
        bool flipU, flipV, blackIsTransparent;
        float offsetX, offsetY;
        const TextureRef* from;
        Rgba want;
    } cases[] = {
        { "(0.25, 0.75)", { 64, 191, 77, 255 }, false, false, false, 0, 0, &plain, blue },
        { "flip V", { 64, 191, 0, 255 }, false, true, false, 0, 0, &plain, red },
        { "flip U", { 64, 191, 0, 255 }, true, false, false, 0, 0, &plain, white },
        { "(0.75, 0.75)", { 191, 191, 0, 255 }, false, false, false, 0, 0, &plain, white },
        { "offset X wraps 0.75 to 0.25", { 191, 191, 0, 255 }, false, false, false, 0.5f, 0, &plain, blue },
        { "offset Y wraps 0.75 to 0.25", { 64, 191, 0, 255 }, false, false, false, 0, 0.5f, &plain, red },
        { "black samples (0, 0)", { 0, 0, 0, 255 }, false, false, false, 0, 0, &plain, red },
        { "black is transparent", { 0, 0, 0, 255 }, false, false, true, 0, 0, &plain, clear },
        { "near black is transparent", { 5, 3, 0, 255 }, false, false, true, 0, 0, &plain, clear },
        { "other colours stay", { 64, 191, 0, 255 }, false, false, true, 0, 0, &plain, blue },
        { "transparent UV pixel", { 64, 191, 0, 0 }, false, false, false, 0, 0, &plain, clear },
        { "transparent source pixel", { 64, 64, 0, 255 }, false, false, false, 0, 0, &holedSource, clear },
        { "half-transparent source pixel", { 64, 64, 0, 255 }, false, false, false, 0, 0, &halfRedSource,
          { 128, 0, 0, 128 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case sets all five parameters, so no value carries over from the case before it.
        map.getFlipUParam()->setValue(c.flipU, ValueChangeInfo());
        map.getFlipVParam()->setValue(c.flipV, ValueChangeInfo());
        map.getBlackIsTransparentParam()->setValue(c.blackIsTransparent, ValueChangeInfo());
        map.getOffsetXParam()->setValue(c.offsetX, ValueChangeInfo());
        map.getOffsetYParam()->setValue(c.offsetY, ValueChangeInfo());
        source = *c.from;
        // A map of one colour sends every output pixel to the same source point, so the whole
        // frame must have one colour.
        const Image out = apply(upload(solid(16, 16, c.uv)));
        ASSERT_EQ(out.width, EDGE);
        std::string first;
        EXPECT_EQ(countOff(out, [&](int, int) { return c.want; }, first), 0) << first;
    }
}

TEST_F(UVMapTest, TheEdgeFilterColoursOnlyTheHardAlphaEdgesOfTheMap)
{
    // Left half opaque and sampling blue, right half transparent.
    Image uv = solid(EDGE, EDGE, { 64, 191, 0, 255 });
    // Columns 32 to 63 become transparent, which puts the hard alpha edge between columns 31 and
    // 32.
    for (int y = 0; y < EDGE; ++y)
        for (int x = EDGE / 2; x < EDGE; ++x)
            uv.pixels[size_t(y) * EDGE + x] = clear;
    const TextureRef uvTexture = upload(uv);
    const TextureRef plain = source;
    const TextureRef transparent = upload(solid(EDGE, EDGE, clear));
    // Inside is expected left of the edge and edge in its last opaque column. The strengths 1 and
    // 0.25 both replace that column completely; 0 leaves it as it is.
    const struct
    {
        const char* name;
        float strength;
        Color colour;
        const TextureRef* from;
        Rgba inside;
        Rgba edge;
    } cases[] = {
        { "red edge", 1.0f, Color(1, 0, 0, 1), &plain, blue, red },
        { "no colour: the edge fades out", 0.25f, Color(0, 0, 0, 0), &plain, blue, clear },
        { "off", 0.0f, Color(1, 0, 0, 1), &plain, blue, blue },
        // A transparent source still takes the edge colour: its colour is not divided by 0.
        { "red edge over nothing", 1.0f, Color(1, 0, 0, 1), &transparent, clear, red },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        map.getFilterStrengthParam()->setValue(c.strength, ValueChangeInfo());
        map.getFilterColorParam()->setValue(c.colour, ValueChangeInfo());
        source = *c.from;
        const Image out = apply(uvTexture);
        ASSERT_EQ(out.width, EDGE);
        std::string first;
        const int wrong = countOff(
            out,
            [&](int x, int) {
                // The map is as large as the output, so the edge is one pixel wide: columns 0 to
                // 30 are inside, 31 is the edge, and from 32 on the frame is clear.
                return x < EDGE / 2 - 1 ? c.inside : x == EDGE / 2 - 1 ? c.edge : clear;
            },
            first);
        EXPECT_EQ(wrong, 0) << first;
    }
}

TEST_F(UVMapTest, TheImageIsUploadedOncePerChangeAndAnUpstreamMapEmptiesIt)
{
    map.getImageParam()->setValue(pixelsOf(solid(8, 8, { 64, 191, 0, 255 })), ValueChangeInfo());
    // Setting the parameter uploads nothing yet; the texture appears with the first frame that
    // needs it.
    EXPECT_FALSE(map.getOwnUVTexture());
    std::string first;
    EXPECT_EQ(countOff(applyImage(), [](int, int) { return blue; }, first), 0) << first;
    const TextureRef made = map.getOwnUVTexture();
    ASSERT_TRUE(made);
    EXPECT_EQ(countOff(applyImage(), [](int, int) { return blue; }, first), 0) << first;
    // The same object after a second frame shows that the unchanged image was not uploaded again.
    EXPECT_EQ(map.getOwnUVTexture(), made);

    // A new image shows on the next frame.
    map.getImageParam()->setValue(pixelsOf(solid(8, 8, { 191, 191, 0, 255 })), ValueChangeInfo());
    EXPECT_EQ(countOff(applyImage(), [](int, int) { return white; }, first), 0) << first;
    // made still holds the old texture here, so the new one cannot turn out to be the same object
    // by reuse.
    const TextureRef remade = map.getOwnUVTexture();
    EXPECT_NE(remade, made);
    applyImage();
    EXPECT_EQ(map.getOwnUVTexture(), remade);

    // A UV map in the group wins and empties the image.
    EXPECT_EQ(countOff(apply(upload(solid(8, 8, { 64, 64, 0, 255 }))), [](int, int) { return red; }, first), 0)
        << first;
    // The upstream map clears the parameter as well as the texture, so the image does not come
    // back once that map is gone.
    EXPECT_FALSE(map.getImageParam()->getValue());
    EXPECT_FALSE(map.getOwnUVTexture());
    // And without one the no-UV action applies again.
    EXPECT_EQ(countOff(applyImage(), [](int, int) { return clear; }, first), 0) << first;
}

TEST_F(UVMapTest, AffectNeedsAGraphicsContextAndLeavesTheGroupWhenBypassed)
{
    // The parameters in their order, after the pass's own.
    const std::vector<std::string> names = { "Image",         "No UV Action",    "Flip U",
                                             "Flip V",        "Offset X",        "Offset Y",
                                             "Filter Strength", "Filter Color", "Black Is Transparent" };
    const auto& params = *map.getParams();
    // Checked before the subtraction, which is unsigned and would wrap to a huge index with too
    // few parameters.
    ASSERT_GE(params.getNumParams(), names.size());
    const size_t first = params.getNumParams() - names.size();
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(params.getParam(first + i)->getName(), names[i]);
    EXPECT_EQ(map.getFilterStrengthParam()->getAltName(), "Strength");
    EXPECT_EQ(map.getFilterColorParam()->getAltName(), "Color");
    EXPECT_EQ(map.getClassType(), "UVMap");
    EXPECT_EQ(map.getClassDisplayStr(), "UV Map");
    EXPECT_EQ(map.getDescription(), "UV Map");

    AffectableGroup group;
    group.addNewAffectable<AffectableVideoTexture>(source);
    // With a map in the group the effect has work to do, so an unchanged texture below comes from
    // the refusal or the bypass and not from a missing map.
    group.addNewAffectable<AffectableUVTexture>(upload(solid(8, 8, { 64, 64, 0, 255 })));
    {
        zktest::LogCapture log;
        AffectorContext empty;
        EXPECT_FALSE(map.affect(empty, group));
        EXPECT_TRUE(log.containsText("Escaped from error in affect(285): Cannot affect without a GFX context."));
    }
    // The refused call must leave the group as it was, so that its texture can still be used.
    EXPECT_EQ(GetFirstVideoTexture(group).getTexture(), source);
    map.getBypassParam()->setValue(true, ValueChangeInfo());
    // A bypass counts as success, unlike the missing context, though both leave the texture alone.
    EXPECT_TRUE(map.affect(context, group));
    EXPECT_EQ(GetFirstVideoTexture(group).getTexture(), source);
    map.getBypassParam()->setValue(false, ValueChangeInfo());
    EXPECT_TRUE(map.affect(context, group));
    // Once the bypass is off, the same group gets a newly drawn texture in place of the source,
    // which shows that the earlier calls had left its inputs usable.
    EXPECT_NE(GetFirstVideoTexture(group).getTexture(), source);
}

} // namespace
