/*
 * Draws textures, bitmap-font text and atlas text through the renderer onto a small canvas and
 * judges the result by the pixels read back. Expected images come from computed rectangles, from
 * the source texels themselves, or from a second drawing that must match byte for byte. The atlas
 * tests also need the zk::Zenkit root, because drawing by font name finds its font manager there;
 * their fixture creates it after the GL context and deletes it before. Tests call expectCleanState
 * after drawing, so a draw call that leaves state behind fails too.
 */
#include "core/files/ZKFile.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/fonts/ZKFont.h"
#include "gfx/fonts/ZKFont2.h"
#include "gfx/fonts/ZKFontManager.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/fonts/ZKTextLayout.h"
#include "gfx/tests/CanvasTestSupport.h"
#include "gfx/tests/FontTestSupport.h"
#include "math/ZKRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Points = std::set<std::pair<int, int>>;
using zk::Color;
using zk::Renderer;
using zk::SamplerState;
using zk::Texture;
using zk::TextureRef;
using zk::TVec2;

const Color white(1, 1, 1, 1);
const Color red(1, 0, 0, 1);

class RendererTexturesTest : public zktest::FontRendererFixture
{
protected:
    // The raw pointer carries no length, so the caller must supply width * height * 4 bytes, first
    // row first: 100 x 50 texels take 20000 bytes.
    TextureRef textureOf(const Bytes& rgba, uint64_t width, uint64_t height)
    {
        return renderer().getTextureManager().textureFromData(rgba.data(), width, height, 4);
    }
};

// The shown part is the requested size cut to the texture's size, drawn unscaled: asking for 40 x
// 80 of a 100 x 50 texture shows 40 x 50 pixels.
TEST_F(RendererTexturesTest, ClippedTexturesShowTheirTopLeftPartOneTexelPerUnit)
{
    const uint64_t W = 100, H = 50;
    Bytes texels(W * H * 4);
    // The fixed seed gives the same texels in every run, so a failure can be repeated. With noise,
    // a shift, a flip or scaling shows up as wrong pixels.
    std::mt19937 random(5);
    for (uint8_t& b : texels)
        b = uint8_t(random());
    const TextureRef texture = textureOf(texels, W, H);
    ASSERT_TRUE(texture);
    zktest::Canvas canvas(renderer(), 128, 64);
    ASSERT_TRUE(canvas.ok());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 7.5 units show 7 columns: the centre of column 7 lies at 7.5, right on the edge, and is
    // expected unlit. Zero, negative and NaN sizes show nothing; NaN has its own case because
    // every ordered comparison with it is false, so a test such as width <= 0 does not catch it.
    const struct
    {
        float width, height;
        int shownWidth, shownHeight;
    } cases[] = {
        { 40, 80, 40, 50 }, { 200, 20, 100, 20 }, { 100, 50, 100, 50 }, { 7.5f, 3, 7, 3 },
        { 0, 10, 0, 0 },    { -5, 10, 0, 0 },     { nan, 10, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        // Without filtering a pixel takes a single texel unblended, which the exact comparison of
        // all four channels depends on.
        const Bytes image = canvas.draw(
            [&] { renderer().drawTextureClipped(*texture, c.width, c.height, white, SamplerState::getZKNoFilter()); });
        const Points lit = canvas.lit(image);
        // Mismatches are counted and reported once, not pixel by pixel. For an empty expected area
        // the loops do not run, and the check of the lit pixels below does all the work.
        size_t wrong = 0;
        for (int y = 0; y < c.shownHeight; ++y)
            for (int x = 0; x < c.shownWidth; ++x)
            {
                // Texels lie row by row, four bytes each: (3, 2) starts at (2 * 100 + 3) * 4 =
                // 812.
                const uint8_t* t = &texels[(size_t(y) * W + size_t(x)) * 4];
                wrong += canvas.at(image, x, y) != zktest::Canvas::Pixel{ t[0], t[1], t[2], t[3] };
            }
        EXPECT_EQ(wrong, 0u);
        // The loop above proves the shown part right; this one proves that nothing outside it was
        // touched.
        for (const auto& [x, y] : lit)
            EXPECT_TRUE(x < c.shownWidth && y < c.shownHeight) << x << ", " << y;
        expectCleanState();
    }
}

TEST_F(RendererTexturesTest, TexturedQuadsCoverTheirRectanglesAndLeaveNothingBound)
{
    // Four texels: red, green / blue, white (first row first).
    const Bytes quadrants = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
    const TextureRef texture = textureOf(quadrants, 2, 2);
    const TextureRef plain = textureOf(Bytes(4 * 4, 255), 2, 2);
    ASSERT_TRUE(texture && plain);
    zktest::Canvas canvas(renderer(), 64, 64);
    ASSERT_TRUE(canvas.ok());
    const SamplerState nearest = SamplerState::getZKNoFilter();
    const Color green(0, 1, 0, 1);
    // Right and bottom are exclusive: rect(2, 3, 6, 9) covers columns 2 to 5 and rows 3 to 8,
    // while filled takes inclusive corners.
    auto rect = [](float l, float t, float r, float b) { return zk::OrientedRect(zk::RectT<float>(l, t, r, b)); };
    // drawTexture takes x, y, width and height, so 5, 7, 8, 6 covers columns 5 to 12 and rows 7 to
    // 12. Over the all-white texture the pixel colour is the tint itself. The oriented overload
    // gets green and still expects white: that argument does not tint the covered pixels.
    const struct
    {
        const char* name;
        std::function<void()> draw;
        Points covered;
        Color colour; // of every covered pixel; transparent: not checked
    } cases[] = {
        { "plain", [&] { renderer().drawTexture(*plain, 5, 7, 8, 6, nearest); }, filled(5, 7, 12, 12), white },
        { "tinted", [&] { renderer().drawTexture(*plain, 5, 7, 8, 6, green, nearest); }, filled(5, 7, 12, 12), green },
        { "oriented, untinted", [&] { renderer().drawTexture(*plain, rect(2, 3, 6, 9), green, nearest); },
          filled(2, 3, 5, 8), white },
        { "several oriented",
          [&] { renderer().drawTextures(*plain, { rect(0, 0, 4, 4), rect(10, 20, 12, 30) }, nearest); },
          [] {
              Points p = filled(0, 0, 3, 3), q = filled(10, 20, 11, 29);
              p.insert(q.begin(), q.end());
              return p;
          }(),
          white },
        { "none oriented", [&] { renderer().drawTextures(*plain, {}, nearest); }, {}, white },
        { "one program for two quads",
          [&] {
              Renderer& r = renderer();
              ASSERT_TRUE(r.beginTextureDraw());
              // The settings are made once and hold for both quads; only the world matrix changes
              // between the two draws. The push and pop around it keep the changes from reaching
              // the next case.
              r.setTextureDrawSettings(*plain, red, Color(0, 0, 0, 0), plain->buildScrollVector(0, 0), nearest);
              r.pushMatrix();
              r.setWorldMatrix(plain->buildMatrix(1, 1, 2, 2));
              r.doTextureDraw();
              r.setWorldMatrix(plain->buildMatrix(20, 1, 3, 2));
              r.doTextureDraw();
              r.popMatrix();
              r.endTextureDraw();
          },
          [] {
              Points p = filled(1, 1, 2, 2), q = filled(20, 1, 22, 2);
              p.insert(q.begin(), q.end());
              return p;
          }(),
          red },
        { "textured fan",
          [&] {
              renderer().drawTrianglesFanTextured({ { 30, 30 }, { 40, 30 }, { 40, 36 }, { 30, 36 } },
                                                  { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, red, *plain);
          },
          filled(30, 30, 39, 35), red },
        { "fan short of coordinates",
          [&] {
              renderer().drawTrianglesFanTextured({ { 30, 30 }, { 40, 30 }, { 40, 36 } }, { { 0, 0 }, { 1, 0 } },
                                                  red, *plain);
          },
          {}, red },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes image = canvas.draw(c.draw);
        EXPECT_EQ(canvas.lit(image), c.covered);
        if (!c.covered.empty())
        {
            EXPECT_EQ(canvas.where(image, zktest::Canvas::is(c.colour)), c.covered);
        }
        expectCleanState();
    }

    // The texture's first row lies at the rectangle's top: y grows with the rows.
    const Bytes image = canvas.draw([&] { renderer().drawTexture(*texture, 0, 0, 8, 8, nearest); });
    // Each texel covers 4 x 4 pixels, and 1 and 6 lie inside a texel away from the borders: x = 6
    // samples at 6.5 / 8 = 0.81, in the second column.
    EXPECT_EQ(canvas.at(image, 1, 1), (zktest::Canvas::Pixel{ 255, 0, 0, 255 }));
    EXPECT_EQ(canvas.at(image, 6, 1), (zktest::Canvas::Pixel{ 0, 255, 0, 255 }));
    EXPECT_EQ(canvas.at(image, 1, 6), (zktest::Canvas::Pixel{ 0, 0, 255, 255 }));
    EXPECT_EQ(canvas.at(image, 6, 6), (zktest::Canvas::Pixel{ 255, 255, 255, 255 }));
}

TEST_F(RendererTexturesTest, BitmapTextTakesAQuadPerDrawnCharacter)
{
    zk::Font& font = zk::Fonts::small14;
    // Without a texture drawText draws nothing, and the cases that compare two texts would pass on
    // two empty images.
    ASSERT_NE(font.getTexture(), nullptr);
    // Digits only: no 'A' and no '?' to stand in for it.
    const Bytes dejaVu = zktest::readBytes(zktest::dejaVuSans);
    zk::Font digits(dejaVu.data(), dejaVu.size(), 14.0f, "12");
    // This call makes the font's texture; the untextured font below is built alike but never gets
    // it.
    digits.createGLData();
    ASSERT_NE(digits.getTexture(), nullptr);
    zk::Font untextured(dejaVu.data(), dejaVu.size(), 14.0f, "12");

    zktest::Canvas canvas(renderer(), 96, 64);
    ASSERT_TRUE(canvas.ok());
    Renderer& r = renderer();
    auto text = [&](const zk::Font& f, float x, float y, const std::string& s) {
        return canvas.draw([&] { r.drawText(f, x, y, 20.0f, red, s); });
    };
    const std::string longText(3000, 'x');
    // The images are drawn while the table is initialised, from top to bottom, so the loop only
    // compares. In "x\x80y" the escape ends before the y, as y is no hex digit; a letter from a to
    // f there would become part of the number.
    const struct
    {
        const char* name;
        Bytes drawn;
        Bytes expected;
    } cases[] = {
        { "a line end: the next line one line height on, at the start",
          text(font, 10, 20, "a\nb"),
          canvas.draw([&] {
              // The reference sets each line by itself: the second starts at the same x and at 20
              // + 20 = 40.
              r.drawText(font, 10, 20, 20.0f, red, "a");
              r.drawText(font, 10, 40, 20.0f, red, "b");
          }) },
        { "no glyph and no '?': no quad, no gap", text(digits, 5, 30, "1A2"), text(digits, 5, 30, "12") },
        { "no glyph: the '?'", text(font, 5, 30, "x\x80y"), text(font, 5, 30, "x?y") },
        { "the font's size as line height", canvas.draw([&] { r.drawText(font, 3, 20, red, std::string("a\nb")); }),
          canvas.draw([&] { r.drawText(font, 3, 20, font.getSize(), red, "a\nb"); }) },
        { "printf style", canvas.draw([&] { r.drawText(font, 2, 20, red, "%d-%s", 12, "ab"); }),
          text(font, 2, 20, "12-ab") },
        { "printf style, cut at 2047 bytes", canvas.draw([&] { r.drawText(font, 2, 20, red, "%s", longText.c_str()); }),
          text(font, 2, 20, longText.substr(0, 2047)) },
        { "nothing to draw", text(font, 5, 30, ""), canvas.draw([] {}) },
        { "a font without texture", text(untextured, 5, 30, "12"), canvas.draw([] {}) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.drawn, c.expected);
        expectCleanState();
    }
    // Glyphs cover their interior in the colour, and both lines of "a\nb" are lit.
    const Bytes ab = text(font, 10, 20, "a\nb");
    const Points lit = canvas.lit(ab);
    EXPECT_FALSE(canvas.where(ab, zktest::Canvas::is(red)).empty());
    EXPECT_TRUE(std::any_of(lit.begin(), lit.end(), [](auto p) { return p.second <= 20; }));
    EXPECT_TRUE(std::any_of(lit.begin(), lit.end(), [](auto p) { return p.second > 25; }));
    // The second line must begin at the start again: the lit columns may span only 10 to 21.
    EXPECT_TRUE(std::all_of(lit.begin(), lit.end(), [](auto p) { return p.first >= 10 && p.first < 22; }));
    digits.release();
}

// Atlas text through the root's font manager.
class RendererAtlasTextTest : public zktest::FontRendererFixture
{
protected:
    void SetUp() override
    {
        FontRendererFixture::SetUp();
        root = zk::Zenkit::create(0);
        ASSERT_TRUE(root->setup());
    }
    // Also runs when a test has already shut the root down and set the pointer to null, hence the
    // check.
    void TearDown() override
    {
        if (root)
            root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        FontRendererFixture::TearDown();
    }
    zk::FontManager& fonts() const { return *root->getFontManager(); }
    // Not part of SetUp, because TextWithNoFontDrawsNothing starts with a font manager that knows
    // no fonts.
    void enumerate() const
    {
        ASSERT_TRUE(fonts().enumerateFonts(zk::File(zk::File(zktest::dejaVuSans).getParentDirectory())));
    }

    // Owned by zk::Zenkit and freed by deleteInstance; a test that deletes the instance early must
    // reset this to null.
    zk::Zenkit* root = nullptr;
};

TEST_F(RendererAtlasTextTest, TextByFontNameLiesInItsLayoutAndDrawsTheSameEveryTime)
{
    enumerate();
    zktest::Canvas canvas(renderer(), 96, 64);
    ASSERT_TRUE(canvas.ok());
    Renderer& r = renderer();
    const std::string text = "Hig\nok";
    const Bytes first = canvas.draw([&] { r.drawText(text, "DejaVu Sans Book", 14, 5, 10, white); });
    const Points lit = canvas.lit(first);
    // Guards the loop below, which would pass on an empty image.
    ASSERT_GT(lit.size(), 40u);

    zk::Font2* font = fonts().getFont("DejaVu Sans Book", "", 14, zk::Font2::BITMAP);
    ASSERT_NE(font, nullptr);
    zk::TextLayout layout(*font);
    layout.setText(text, 10000, 1, 0, 0, zk::WRAP_ON_CHARACTERS, zk::TextLayout::LEFT);
    // The bounds are relative to the text's origin, here (5, 10); floor and ceil allow for partly
    // covered pixels at the edges.
    const zk::TextRect& b = layout.getBounds();
    for (const auto& [x, y] : lit)
    {
        EXPECT_GE(x, 5 + int(std::floor(b.x0))) << x << ", " << y;
        EXPECT_LE(x, 5 + int(std::ceil(b.x1))) << x << ", " << y;
        EXPECT_GE(y, 10) << x << ", " << y;
        EXPECT_LE(y, 10 + int(std::ceil(b.getHeight()))) << x << ", " << y;
    }
    // Both lines.
    EXPECT_TRUE(std::any_of(lit.begin(), lit.end(), [&](auto p) { return p.second > 10 + b.getHeight() / 2 + 2; }));
    expectCleanState();

    // Every entry must reproduce the first image byte for byte. The default font is set in the
    // last one and stays set.
    const struct
    {
        const char* name;
        std::function<void()> draw;
    } same[] = {
        { "again", [&] { r.drawText(text, "DejaVu Sans Book", 14, 5, 10, white); } },
        // In a render target the size is not in points: the output scale does not enlarge it.
        { "with an output scale",
          [&] {
              r.setupBackbufferInfo(r.getBackbufferSize(), 2.0f);
              r.drawText(text, "DejaVu Sans Book", 14, 5, 10, white);
              // Puts the scale back, since later cases draw with the same renderer.
              r.setupBackbufferInfo(r.getBackbufferSize(), 1.0f);
          } },
        { "a laid-out text", [&] { r.drawText(layout, 5, 10, white); } },
        { "the default font for an unknown name",
          [&] {
              fonts().setDefaultFont("DejaVu Sans", "Book");
              r.drawText(text, "Arial", 14, 5, 10, white);
          } },
    };
    for (const auto& c : same)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canvas.draw(c.draw), first);
        expectCleanState();
    }
}

TEST_F(RendererAtlasTextTest, GlyphsOnLaterAtlasPagesDrawAsOnTheFirst)
{
    // The same font with 64-pixel pages (its glyphs spread over several) and with one big page.
    zk::AtlasManager smallPages(64), onePage(1024);
    // The fonts are declared after the managers they point to and before the layouts made from
    // them, so destruction in reverse order ends each user before what it uses.
    zk::Font2 spread(zktest::dejaVuSans, 14, zk::Font2::BITMAP, &smallPages);
    zk::Font2 whole(zktest::dejaVuSans, 14, zk::Font2::BITMAP, &onePage);
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\nabcdefghijklmnopqrstuvwxyz\n0123456789!?";
    zk::TextLayout a(spread), b(whole);
    a.setText(text, 10000, 1, 0, 0, zk::WRAP_ON_CHARACTERS, zk::TextLayout::LEFT);
    b.setText(text, 10000, 1, 0, 0, zk::WRAP_ON_CHARACTERS, zk::TextLayout::LEFT);
    // Without several pages on one side and a single one on the other, the comparison would prove
    // nothing.
    ASSERT_GE(spread.getAtlas()->getNumPages(), 2u);
    ASSERT_EQ(whole.getAtlas()->getNumPages(), 1u);

    zktest::Canvas canvas(renderer(), 256, 64);
    ASSERT_TRUE(canvas.ok());
    const Bytes drawnSpread = canvas.draw([&] { renderer().drawText(a, 4, 4, white); });
    const Bytes drawnWhole = canvas.draw([&] { renderer().drawText(b, 4, 4, white); });
    const size_t lit = canvas.lit(drawnWhole).size();
    ASSERT_GT(lit, 300u);
    // Glyphs at fractional pen positions blend in the texels beside them, which are other glyphs in
    // one atlas and empty in the other: a few edge pixels differ. A glyph read from the wrong page
    // differs all over.
    size_t differing = 0;
    for (size_t i = 0; i < drawnWhole.size(); i += 4)
    {
        int most = 0;
        for (size_t c = 0; c < 4; ++c)
            most = std::max(most, std::abs(int(drawnSpread[i + c]) - int(drawnWhole[i + c])));
        // Adds one per pixel whose worst channel is off by more than 16.
        differing += most > 16;
    }
    // Integer division: with 310 lit pixels up to 14 may differ (310 / 20 = 15).
    EXPECT_LT(differing, lit / 20) << differing << " of " << lit;
    expectCleanState();
}

TEST_F(RendererAtlasTextTest, DistanceFieldTextKeepsTheGlyphsOutlineAndColour)
{
    enumerate();
    zk::Font2* bitmap = fonts().getFont("DejaVu Sans Book", "", 24, zk::Font2::BITMAP);
    zk::Font2* field = fonts().getFont("DejaVu Sans Book", "", 24, zk::Font2::SDF);
    ASSERT_TRUE(bitmap && field);
    zktest::Canvas canvas(renderer(), 160, 48);
    ASSERT_TRUE(canvas.ok());
    // The box of the pixels at least half covered, and whether any is fully covered in white.
    struct Look
    {
        // Starts inverted, so the first pixel replaces all four values; with no pixel the maxima
        // stay -1, which the assertion on the bitmap's box catches.
        std::array<int, 4> box{ 1000, 1000, -1, -1 };
        bool solid = false;
    };
    auto look = [&](zk::Font2& font) {
        zk::TextLayout layout(font);
        layout.setText("HIxo", 10000, 1, 0, 0, zk::NO_WRAPPING, zk::TextLayout::LEFT);
        const Bytes image = canvas.draw([&] { renderer().drawText(layout, 10, 8, white); });
        Look l;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
            {
                const auto p = canvas.at(image, x, y);
                l.solid = l.solid || p == zktest::Canvas::Pixel{ 255, 255, 255, 255 };
                // Half coverage marks the outline in both renderings, whose soft edges may differ.
                if (p[3] >= 128)
                    l.box = { std::min(l.box[0], x), std::min(l.box[1], y), std::max(l.box[2], x),
                              std::max(l.box[3], y) };
            }
        return l;
    };
    const Look drawnBitmap = look(*bitmap), drawnField = look(*field);
    ASSERT_GE(drawnBitmap.box[2], 0);
    EXPECT_TRUE(drawnBitmap.solid);
    EXPECT_TRUE(drawnField.solid);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(drawnField.box[i], drawnBitmap.box[i], 1) << i;
    expectCleanState();
}

TEST_F(RendererAtlasTextTest, TextWithNoFontDrawsNothing)
{
    zktest::Canvas canvas(renderer(), 64, 64);
    ASSERT_TRUE(canvas.ok());
    Renderer& r = renderer();
    const Bytes empty = canvas.draw([] {});
    // No fonts known and no default; then a size the font manager refuses; then no root at all.
    EXPECT_EQ(canvas.draw([&] { r.drawText("Hig", "DejaVu Sans Book", 14, 5, 10, white); }), empty);
    expectCleanState();
    // From here on fonts are known, so the next two draws fail for their size and their name.
    enumerate();
    EXPECT_EQ(canvas.draw([&] { r.drawText("Hig", "DejaVu Sans Book", 0, 5, 10, white); }), empty);
    EXPECT_EQ(canvas.draw([&] { r.drawCentratedText("Nowhere Sans", 20, "Hig", 30, 30, white, 0.0f); }), empty);
    expectCleanState();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    // Keeps TearDown from shutting down the deleted root.
    root = nullptr;
    EXPECT_EQ(canvas.draw([&] { r.drawText("Hig", "DejaVu Sans Book", 14, 5, 10, white); }), empty);
    expectCleanState();
}

TEST_F(RendererAtlasTextTest, CentredTextTurnsAboutItsCentre)
{
    enumerate();
    zktest::Canvas canvas(renderer(), 96, 96);
    ASSERT_TRUE(canvas.ok());
    // The lit pixels' bounding box: (x0, y0, x1, y1).
    auto box = [&](float angle) {
        const Points lit = canvas.lit(
            canvas.draw([&] { renderer().drawCentratedText("DejaVu Sans Book", 24, "HHHH", 48, 48, white, angle); }));
        std::array<int, 4> b{ 1000, 1000, -1, -1 };
        for (const auto& [x, y] : lit)
            b = { std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y) };
        return b;
    };
    // A quarter turn swaps the box's width and height, whichever way it turns.
    const auto level = box(0.0f), turned = box(float(M_PI / 2));
    ASSERT_GE(level[2], 0);
    ASSERT_GE(turned[2], 0);
    const int width = level[2] - level[0], height = level[3] - level[1];
    // Needed for the swap to be visible below.
    EXPECT_GT(width, height);
    for (const auto& b : { level, turned })
    {
        EXPECT_NEAR((b[0] + b[2]) / 2.0, 48.0, 3.0);
        EXPECT_NEAR((b[1] + b[3]) / 2.0, 48.0, 3.0);
    }
    EXPECT_NEAR(turned[2] - turned[0], height, 3);
    EXPECT_NEAR(turned[3] - turned[1], width, 3);
    expectCleanState();
}

} // namespace
