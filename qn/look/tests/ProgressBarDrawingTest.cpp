// The progress bar routine drawn into images (no display): the bar, the clamped fill, the label
// and the two-colour percentage, probed pixel by pixel.
#include "qn/look/tests/BaseLookKit.h"

#include "qn/look/QNProgressBarDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const juce::Colour ground{ 0xff101010u };
const juce::Colour empty{ 0xff404040u };
const juce::Colour fill{ 0xff2060a0u };
const juce::Colour textOne{ 0xffff0000u };
const juce::Colour textTwo{ 0xff00ff00u };

struct Painted
{
    juce::Image image;
    int imagesDrawn = 0;
    std::vector<looktest::RecordingContext::Glyph> glyphs;
};

// One bar on an opaque ground of 300 x 40, painted through a counting renderer.
Painted paint(juce::Rectangle<int> area, float progress, int labelWidth, const std::string& label, bool percent,
              zk::optional<float> barHeight = {})
{
    Painted painted{ juce::Image(juce::Image::ARGB, 300, 40, true), 0, {} };
    looktest::RecordingContext context(painted.image);
    {
        juce::Graphics g(context);
        g.fillAll(ground);
        qn::ProgressPercentText text;
        if (percent)
            text.colours = std::make_pair(textOne, textTwo);
        qn::drawProgressBar(g, area, empty, fill, barHeight, labelWidth, 12.0f, progress, label, text);
    }
    painted.imagesDrawn = context.imagesDrawn;
    painted.glyphs = context.glyphs;
    return painted;
}

// Pixels of a region near the colour (the anti-aliased text edges fall short of it).
int count(const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance = 40)
{
    int n = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (looktest::colourDistance(image.getPixelAt(x, y), colour) <= tolerance)
                ++n;
    return n;
}

bool sameRegion(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
{
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST(ProgressBarDrawingTest, PercentTextFormats)
{
    const struct
    {
        float progress;
        int decimals;
        const char* text;
    } cases[] = { { 0.0f, 2, "0.00 %" },   { 0.425f, 2, "42.50 %" }, { 1.0f, 0, "100 %" },
                  { 2.0f, 1, "200.0 %" },  { -0.5f, 2, "-50.00 %" }, { 0.12345f, 3, "12.345 %" } };
    for (const auto& c : cases)
        EXPECT_EQ(qn::formatProgressPercent(c.progress, c.decimals), c.text) << c.progress << " " << c.decimals;
}

TEST(ProgressBarDrawingTest, FillAndTwoColourPercent)
{
    // Bar from x 20 to 220 (label 60 from 220 to 280), rows 5 to 35.
    const juce::Rectangle<int> area(20, 5, 260, 30);
    const juce::Rectangle<int> bar(20, 5, 200, 30);
    const struct
    {
        const char* name;
        float progress;
        int fillEnd;   // x where the fill stops
    } cases[] = { { "0", 0.0f, 20 }, { "0.5", 0.5f, 120 }, { "1", 1.0f, 220 }, { "2 clamped", 2.0f, 220 },
                  { "-0.5 clamped", -0.5f, 20 } };
    const auto full = paint(area, 1.0f, 60, "Label", true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto painted = paint(area, c.progress, 60, "Label", true);
        const auto& image = painted.image;
        // Fill and background along a row the text does not reach.
        for (int x = bar.getX() + 3; x < bar.getRight() - 3; x += 7)
            EXPECT_EQ(image.getPixelAt(x, 7), x < c.fillEnd ? fill : empty) << x;
        // Nothing left of the bar; the label's pixels as they are with a full bar.
        for (int y = 0; y < 40; ++y)
            EXPECT_EQ(image.getPixelAt(19, y), ground) << y;
        EXPECT_TRUE(sameRegion(image, full.image, { 222, 0, 78, 40 })) << "the fill reached the label";
        EXPECT_GT(count(image, { 222, 5, 78, 30 }, fill), 5) << "no label";

        // The percentage: first colour right of the fill's edge, second left of it.
        const juce::Rectangle<int> left(bar.getX(), bar.getY(), c.fillEnd - bar.getX(), bar.getHeight());
        const juce::Rectangle<int> right(c.fillEnd, bar.getY(), bar.getRight() - c.fillEnd, bar.getHeight());
        EXPECT_EQ(count(image, left, textOne), 0);
        EXPECT_EQ(count(image, right, textTwo), 0);
        if (c.fillEnd > bar.getX())
        {
            EXPECT_GT(count(image, left, textTwo), 0);
        }
        if (c.fillEnd < bar.getRight())
        {
            EXPECT_GT(count(image, right, textOne), 0);
        }
    }
    // Half way, the text shows on both sides of the edge.
    const auto half = paint(area, 0.5f, 60, "", true);
    EXPECT_GT(count(half.image, { 20, 5, 100, 30 }, textTwo), 10);
    EXPECT_GT(count(half.image, { 120, 5, 100, 30 }, textOne), 10);
}

TEST(ProgressBarDrawingTest, TranslucentFillOverTheBar)
{
    // Translucent colours, as the queue's rows have them: over the fill the ground shows through
    // the bar and the fill, beside it through the bar alone, on every row of the bar and for fills
    // of any width.
    const juce::Colour bar(0x4c5ad9ecu), over(0xb35ad9ecu);
    const auto filled = ground.overlaidWith(bar).overlaidWith(over), bare = ground.overlaidWith(bar);
    for (const float progress : { 0.02f, 0.05f, 0.3f, 0.5f, 0.777f, 0.999f, 1.0f })
    {
        SCOPED_TRACE(progress);
        juce::Image image(juce::Image::ARGB, 300, 40, true);
        {
            juce::Graphics g(image);
            g.fillAll(ground);
            qn::drawProgressBar(g, { 20, 5, 200, 30 }, bar, over, {}, 0, 12.0f, progress, "", {});
        }
        const float edge = 20.0f + 200.0f * progress;
        int wrong = 0;
        for (int x = 22; x < 218; ++x)
        {
            // The fill's rounded end.
            if (float(x) + 1.0f > edge - 2.0f && float(x) < edge)
                continue;
            const auto expected = float(x) < edge ? filled : bare;
            for (const int y : { 5, 6, 20, 33, 34 })
                wrong += looktest::colourDistance(image.getPixelAt(x, y), expected) > 2 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(image.getPixelAt(19, 20), ground);
        EXPECT_EQ(image.getPixelAt(220, 20), ground);
    }
}

TEST(ProgressBarDrawingTest, EachGlyphDrawnInOneColourUnlessAcrossTheEdge)
{
    // The text, centred on a bar from x 20 to 220, spans about x 100 to 140: a glyph wholly beside
    // the fill is drawn once in the first colour, wholly over it once in the second; only a glyph
    // the fill's edge crosses is drawn in both.
    const struct
    {
        float progress;
        int glyphs; // of the text, without its blank
        int firstColour, secondColour; // draws at least; at most one more each across the edge
        bool acrossTheEdge;
    } cases[] = { { 0.0f, 5, 5, 0, false },  { 0.2f, 6, 6, 0, false }, { 0.5f, 6, 3, 3, true },
                  { 0.8f, 6, 0, 6, false },  { 1.0f, 7, 0, 7, false }, { 2.0f, 7, 0, 7, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.progress);
        const auto painted = paint({ 20, 5, 260, 30 }, c.progress, 60, "", true);
        int first = 0, second = 0;
        for (const auto& glyph : painted.glyphs)
        {
            first += glyph.colour == textOne ? 1 : 0;
            second += glyph.colour == textTwo ? 1 : 0;
        }
        EXPECT_EQ(first + second, int(painted.glyphs.size())) << "a glyph in neither colour";
        const int slack = c.acrossTheEdge ? 2 : 0;
        EXPECT_GE(first, c.firstColour - slack);
        EXPECT_GE(second, c.secondColour - slack);
        EXPECT_GE(first + second, c.glyphs);
        EXPECT_LE(first + second, c.glyphs + slack) << "glyphs drawn twice";
    }
}

TEST(ProgressBarDrawingTest, GeometryAndWhatIsLeftOut)
{
    // Bar 6 high in an area 20 high at y 10: rows 17 to 22.
    const auto thin = paint({ 10, 10, 200, 20 }, 1.0f, 0, "", false, 6.0f);
    for (int y = 8; y < 32; ++y)
        EXPECT_EQ(thin.image.getPixelAt(100, y), y >= 17 && y < 23 ? fill : ground) << y;

    // A label wider than the area: no bar, the label alone right-aligned in the whole width.
    const auto labelOnly = paint({ 10, 5, 120, 30 }, 0.5f, 500, "Label", false);
    EXPECT_EQ(count(labelOnly.image, { 10, 5, 120, 30 }, empty, 0), 0);
    int rightmost = -1, leftmost = 300;
    for (int y = 5; y < 35; ++y)
        for (int x = 0; x < 300; ++x)
            if (looktest::colourDistance(labelOnly.image.getPixelAt(x, y), fill) <= 40)
            {
                rightmost = std::max(rightmost, x);
                leftmost = std::min(leftmost, x);
            }
    EXPECT_GE(rightmost, 125);
    EXPECT_LT(rightmost, 130);
    EXPECT_GT(leftmost, 60) << "the label is not right-aligned";

    // The second colour is drawn through a clip, never an off-screen image: none is made, also
    // for a bar without a whole pixel of width or height (an empty image, which JUCE asserts on).
    const struct
    {
        const char* name;
        int labelWidth;
        zk::optional<float> barHeight;
        bool secondColour;
    } passes[] = { { "whole bar", 0, {}, true },
                   { "half a pixel high", 0, 0.5f, false },
                   { "no width", 200, {}, false } };
    for (const auto& p : passes)
    {
        SCOPED_TRACE(p.name);
        const auto painted = paint({ 10, 5, 200, 30 }, 0.5f, p.labelWidth, "", true, p.barHeight);
        EXPECT_EQ(painted.imagesDrawn, 0);
        EXPECT_EQ(count(painted.image, { 10, 0, 200, 40 }, textTwo) > 0, p.secondColour);
    }
}

} // namespace
