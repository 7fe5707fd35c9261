// The drawing helpers, probed pixel by pixel in images.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/look/QNDrawing.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Fully opaque red, so a pixel the stroke covers only in part blends to another value and fails
// the exact comparisons below.
const juce::Colour mark{ 0xffff0000u };

// Pixels of an ARGB image cleared to transparent, after draw.
juce::Image drawn(int w, int h, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    // The colour is set before the callback because the frame and edge-line helpers take no colour
    // argument; they paint with whatever the context holds.
    g.setColour(mark);
    draw(g);
    return image;
}

bool isMarked(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y) == mark;
}

// How far the mark runs along the top edge from the top-left corner, and down the left edge.
int runRight(const juce::Image& image, int x0, int y)
{
    // Zero when the starting pixel itself is unmarked. The count ends at the first gap, so it
    // measures one unbroken mark and not the marked pixels of the whole row.
    int n = 0;
    while (x0 + n < image.getWidth() && isMarked(image, x0 + n, y))
        ++n;
    return n;
}

int runDown(const juce::Image& image, int x, int y0)
{
    int n = 0;
    while (y0 + n < image.getHeight() && isMarked(image, x, y0 + n))
        ++n;
    return n;
}

TEST(DrawingTest, IconGlyphs)
{
    // The pixel height is the font height with its fraction dropped: 31.9 gives 31, and 0.5 gives
    // 0, which yields no image even though the text and the height are both usable. Empty text
    // yields none at any height.
    const struct
    {
        const char* text;
        float height;
        bool valid;
        int pixelHeight;
    } cases[] = {
        { "V", 0.0f, false, 0 },  { "V", -1.0f, false, 0 }, { "", 20.0f, false, 0 },
        { "V", 31.9f, true, 31 }, { "W", 32.0f, true, 32 }, { "CV", 0.5f, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.height));
        const juce::Image image = qn::renderIconGlyph(c.text, juce::Colours::white, c.height);
        // Fatal on a mismatch, since the size and pixel checks below mean nothing without an
        // image.
        ASSERT_EQ(image.isValid(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(image.getHeight(), c.pixelHeight);
        // The width is measured at the unrounded height, so for 31.9 it comes from a 31.9 font
        // although the image is 31 high.
        EXPECT_EQ(image.getWidth(), qn::getIconFont().withHeight(c.height).getStringWidth(c.text));
        // The pictogram is drawn: some pixel is opaque white.
        bool drawnPixel = false;
        for (int y = 0; y < image.getHeight() && !drawnPixel; ++y)
            for (int x = 0; x < image.getWidth() && !drawnPixel; ++x)
                drawnPixel = image.getPixelAt(x, y) == juce::Colours::white;
        EXPECT_TRUE(drawnPixel);
    }
    // The font's metrics: ascent 1000 and descent 200 in 1000 units per em.
    const juce::Font font = qn::getIconFont().withHeight(120.0f);
    EXPECT_NEAR(font.getAscent(), 100.0f, 0.5f);
    EXPECT_NEAR(font.getDescent(), 20.0f, 0.5f);
}

TEST(DrawingTest, HighlightFrameMarks)
{
    // The mark length does not depend on orientation: 30 x 90 and 90 x 30 both give 10.
    const struct
    {
        int w, h;
        int markLength;
    } cases[] = { { 30, 90, 10 }, { 60, 90, 12 }, { 5, 5, 1 }, { 90, 30, 10 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // Drawn at (3, 4) in a larger image, thickness 1: the marks sit at the box's corners.
        const int x = 3, y = 4;
        // The 10 spare pixels leave 3 columns and 4 rows before the box and 7 columns and 6 rows
        // after it, so a mark that overshoots still lands in the image and lengthens the run.
        const juce::Image both = drawn(c.w + 10, c.h + 10, [&](juce::Graphics& g) {
            qn::drawHighlightFrame(g, c.w, c.h, x, y, 1, true, true);
            // The origin is back where it was.
            g.fillRect(0, 0, 1, 1);
        });
        // Had the helper left its origin shifted to (3, 4), this pixel would have landed on the
        // frame's own corner and (0, 0) would be empty.
        EXPECT_TRUE(isMarked(both, 0, 0));
        EXPECT_EQ(runRight(both, x, y), c.markLength);
        EXPECT_EQ(runDown(both, x, y), c.markLength);
        EXPECT_EQ(runRight(both, x + c.w - c.markLength, y + c.h - 1), c.markLength);
        EXPECT_TRUE(isMarked(both, x + c.w - 1, y));
        EXPECT_FALSE(isMarked(both, x - 1, y));
        EXPECT_FALSE(isMarked(both, x + c.w, y));

        const juce::Image left = drawn(c.w + 10, c.h + 10, [&](juce::Graphics& g) {
            qn::drawHighlightFrameLeft(g, c.w, c.h, x, y, 1);
        });
        EXPECT_EQ(runRight(left, x, y), c.markLength);
        EXPECT_EQ(runRight(left, x, y + c.h - 1), c.markLength);
        EXPECT_FALSE(isMarked(left, x + c.w - 1, y));

        const juce::Image right = drawn(c.w + 10, c.h + 10, [&](juce::Graphics& g) {
            qn::drawHighlightFrameRight(g, c.w, c.h, x, y, 1);
        });
        EXPECT_FALSE(isMarked(right, x, y));
        EXPECT_EQ(runRight(right, x + c.w - c.markLength, y), c.markLength);
        EXPECT_EQ(runDown(right, x + c.w - 1, y + c.h - c.markLength), c.markLength);
    }
    const juce::Image none = drawn(20, 20, [](juce::Graphics& g) {
        qn::drawHighlightFrame(g, 12, 12, 2, 2, 2, false, false);
        g.fillRect(0, 0, 1, 1);
    });
    // With both sides off the box's corner at (2, 2) stays empty, while the pixel at (0, 0) shows
    // the context still draws at its old origin.
    EXPECT_TRUE(isMarked(none, 0, 0));
    EXPECT_FALSE(isMarked(none, 2, 2));
}

TEST(DrawingTest, EdgeLines)
{
    const juce::Rectangle<int> area(2, 3, 10, 8);
    const struct
    {
        bool atStart, vertical;
        int x, y;       // a pixel on the line
        int offX, offY; // a pixel beside it
    } cases[] = {
        { true, true, 3, 5, 4, 5 },   // x' = left + 1 = 3: columns 2 and 3
        { false, true, 10, 5, 8, 5 }, // x' = right - thickness = 10: columns 9 and 10
        { true, false, 5, 3, 5, 5 },  // y' = top + 1 = 4: rows 3 and 4
        { false, false, 5, 9, 5, 8 }, // y' = bottom - 1 = 10: rows 9 and 10
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.atStart) + std::to_string(c.vertical));
        const juce::Image image =
            drawn(20, 20, [&](juce::Graphics& g) { qn::drawEdgeLine(g, area, c.atStart, c.vertical, 2.0f); });
        EXPECT_TRUE(isMarked(image, c.x, c.y));
        // Alpha must be exactly 0: a blurred edge would also differ from the mark colour, so
        // testing for that alone would let it pass.
        EXPECT_EQ(image.getPixelAt(c.offX, c.offY).getAlpha(), 0);
    }
}

TEST(DrawingTest, MultiplyByColour)
{
    // No colour channel is ever 0 (red runs 7 to 207, green 3 to 183, blue 155 to 200), so
    // darkening changes every pixel it reaches. Each call builds a new image, because copies of a
    // juce::Image share their pixels.
    const auto filled = [](juce::Image::PixelFormat format) {
        juce::Image image(format, 6, 4, true);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                image.setPixelAt(x, y, juce::Colour(uint8_t(40 * x + 7), uint8_t(60 * y + 3), uint8_t(200 - 9 * x),
                                                    uint8_t(255)));
        return image;
    };
    // Only width times pixel stride is copied from each row, which keeps any padding at the row's
    // end out of the comparison.
    const auto bytes = [](juce::Image& image) {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
        std::vector<uint8_t> all;
        for (int y = 0; y < image.getHeight(); ++y)
            all.insert(all.end(), data.getLinePointer(y), data.getLinePointer(y) + image.getWidth() * data.pixelStride);
        return all;
    };

    juce::Image white = filled(juce::Image::ARGB);
    const auto before = bytes(white);
    qn::multiplyImageByColour(white, juce::Colours::white);
    EXPECT_EQ(bytes(white), before);

    juce::Image black = filled(juce::Image::ARGB);
    qn::multiplyImageByColour(black, juce::Colours::black);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(black.getPixelAt(x, y).getARGB(), 0xff000000u) << x << "," << y;

    // A region half outside: only the inside changes; a channel product rounds to nearest.
    juce::Image partly = filled(juce::Image::ARGB);
    const juce::Colour before33 = partly.getPixelAt(4, 3);
    // The region runs to (14, 12) on a 6 x 4 image, so just the four pixels with x 4 to 5 and y 2
    // to 3 may change.
    qn::multiplyImageByColour(partly, juce::Colour(0xff808080u), 4, 2, 10, 10);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
        {
            const juce::Colour original = filled(juce::Image::ARGB).getPixelAt(x, y);
            const bool inside = x >= 4 && y >= 2;
            EXPECT_EQ(partly.getPixelAt(x, y) == original, !inside) << x << "," << y;
        }
    const juce::Colour after33 = partly.getPixelAt(4, 3);
    // Red is 40 * 4 + 7 = 167, and 167 * 128 / 255 = 83.8 gives 84 where truncation would give 83.
    // Blue is 164, and 82.3 gives 82.
    EXPECT_EQ(after33.getRed(), uint8_t(std::nearbyint(float(before33.getRed()) * 128.0f / 255.0f)));
    EXPECT_EQ(after33.getBlue(), uint8_t(std::nearbyint(float(before33.getBlue()) * 128.0f / 255.0f)));
    EXPECT_EQ(after33.getAlpha(), 255);

    // Three bytes a pixel: untouched.
    juce::Image rgb = filled(juce::Image::RGB);
    const auto rgbBefore = bytes(rgb);
    qn::multiplyImageByColour(rgb, juce::Colours::black);
    EXPECT_EQ(bytes(rgb), rgbBefore);

    // A null image has no pixel data to lock; the call has to return and leave it null.
    juce::Image null;
    qn::multiplyImageByColour(null, juce::Colours::black);
    EXPECT_FALSE(null.isValid());
}

TEST(DrawingTest, Checkerboard)
{
    const juce::Colour a(0xff383838u), b(0xff000000u);
    const qn::CheckerboardImage board(a, b);
    const juce::Image& tile = board;
    ASSERT_EQ(tile.getWidth(), 8);
    ASSERT_EQ(tile.getHeight(), 8);
    EXPECT_EQ(tile.getFormat(), juce::Image::RGB);
    // The tile holds squares of 4 pixels. The first colour shows where exactly one of x / 4 and y
    // / 4 is odd: (7, 3) gives 1 and 0, so it is the first; (7, 7) gives 1 and 1, so it is the
    // second.
    const struct
    {
        int x, y;
        bool isA;
    } cases[] = { { 0, 0, false }, { 4, 0, true }, { 0, 4, true }, { 7, 7, false }, { 3, 3, false }, { 7, 3, true } };
    for (const auto& c : cases)
        EXPECT_EQ(tile.getPixelAt(c.x, c.y), c.isA ? a : b) << c.x << "," << c.y;
}

} // namespace
