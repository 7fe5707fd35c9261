/*
 * Supplies the drawing primitives that the looks share: the embedded icon font and images made
 * from its glyphs, corner marks, edge lines, an image tint and a checkerboard tile. The functions
 * that take a Graphics paint in its current colour, so the caller sets that first. Two things are
 * built on first use and then kept: the icon font, and the multiplication table behind
 * multiplyImageByColour.
 */
#include "qn/look/QNDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qn {

namespace detail {
extern const unsigned char iconFontData[];
extern const std::size_t iconFontSize;
} // namespace detail

juce::Font getIconFont()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor(detail::iconFontData, detail::iconFontSize);
    static const juce::Font font(typeface);
    return font;
}

juce::Image renderIconGlyph(const juce::String& text, juce::Colour colour, float height)
{
    // Written as a negated test so that NaN is turned away too, before it reaches the font or the
    // cast to int.
    if (!(height > 0.0f))
        return {};
    const juce::Font font = getIconFont().withHeight(height);
    const int width = font.getStringWidth(text);
    // A height such as 0.5 passes the first test but truncates to 0 rows, hence the second test
    // below.
    const int pixelHeight = static_cast<int>(height);
    if (width <= 0 || pixelHeight <= 0)
        return {};
    juce::Image image(juce::Image::ARGB, width, pixelHeight, true);
    juce::Graphics g(image);
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, 0, 0, width, pixelHeight, juce::Justification::centred, true);
    return image;
}

void drawHighlightFrame(juce::Graphics& g, int width, int height, int x, int y, int thickness, bool leftCorners,
                        bool rightCorners)
{
    if (!leftCorners && !rightCorners)
        return;
    // setOrigin is relative to the current origin, so the call at the end with -x, -y undoes this
    // one. A return between the two would leave g shifted for the caller.
    g.setOrigin(x, y);
    // The marks are what is left of the full box after cutting out the interior, a middle column
    // band and a middle row band. For 60 x 30 with thickness 2, m is 10: the cuts take x 10 to 50
    // and y 10 to 20, leaving four L shapes with arms of 10. The list's rectangles do not overlap,
    // so a translucent colour is not laid on twice at a corner.
    juce::RectangleList<int> marks(juce::Rectangle<int>(0, 0, width, height));
    marks.subtract(juce::Rectangle<int>(thickness, thickness, width - 2 * thickness, height - 2 * thickness));
    const int m = std::min({ width / 3, height / 3, 12 });
    if (leftCorners && rightCorners)
        marks.subtract(juce::Rectangle<int>(m, 0, width - 2 * m, height));
    else if (leftCorners)
        marks.subtract(juce::Rectangle<int>(m, 0, width - m, height));
    else
        marks.subtract(juce::Rectangle<int>(0, 0, width - m, height));
    marks.subtract(juce::Rectangle<int>(0, m, width, height - 2 * m));
    for (int i = marks.getNumRectangles(); --i >= 0;)
        g.fillRect(marks.getRectangle(i));
    g.setOrigin(-x, -y);
}

void drawHighlightFrameLeft(juce::Graphics& g, int width, int height, int x, int y, int thickness)
{
    drawHighlightFrame(g, width, height, x, y, thickness, true, false);
}

void drawHighlightFrameRight(juce::Graphics& g, int width, int height, int x, int y, int thickness)
{
    drawHighlightFrame(g, width, height, x, y, thickness, false, true);
}

void drawEdgeLine(juce::Graphics& g, juce::Rectangle<int> area, bool atStart, bool vertical, float thickness)
{
    if (vertical)
    {
        const float x = atStart ? float(area.getX() + 1) : float(area.getRight()) - thickness;
        g.drawLine(x, float(area.getY()), x, float(area.getBottom()), thickness);
    }
    else
    {
        // drawLine centres its stroke on the line, so half a thickness of inset keeps it inside
        // the area: thickness 2 at top 0 puts y at 1 and covers 0 to 2.
        const float y = atStart ? float(area.getY()) + thickness / 2.0f : float(area.getBottom()) - thickness / 2.0f;
        g.drawLine(float(area.getX()), y, float(area.getRight()), y, thickness);
    }
}

namespace {

// [v][c] = v * c / 255 to nearest, ties to even, in single precision. Built on the first tint; a
// plain flag, since drawing runs on the message thread alone.
std::array<uint8_t, 256 * 256> multiplyTable;
bool multiplyTableBuilt = false;

void buildMultiplyTable()
{
    // The row is the pixel value and the column the colour channel: 200 and 128 give 25600 / 255 =
    // 100.39, stored as 100. Column 255 returns the value unchanged.
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 256; ++c)
            multiplyTable[size_t(v * 256 + c)] = uint8_t(std::nearbyint(float(v) * float(c) / 255.0f));
    multiplyTableBuilt = true;
}

} // namespace

void multiplyImageByColour(juce::Image& image, juce::Colour colour, int x, int y, int w, int h)
{
    if (!multiplyTableBuilt)
        buildMultiplyTable();
    if (!image.isValid())
        return;
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    if (data.pixelStride != 4)
        return;
    if (w == -1)
        w = image.getWidth();
    if (h == -1)
        h = image.getHeight();
    // Clipping keeps the pixel pointer inside the bitmap: x = -5 and w = 20 leave columns 0 to 14.
    // A region wholly outside comes out empty and the loops do not run.
    const auto region = juce::Rectangle<int>(x, y, w, h).getIntersection(image.getBounds());
    const size_t blue = colour.getBlue(), green = colour.getGreen(), red = colour.getRed();
    for (int py = region.getY(); py < region.getBottom(); ++py)
    {
        uint8_t* p = data.getPixelPointer(region.getX(), py);
        for (int px = region.getX(); px < region.getRight(); ++px, p += 4)
        {
            // JUCE keeps its 4-byte pixels as B, G, R, A in memory on little-endian machines.
            p[0] = multiplyTable[size_t(p[0]) * 256 + blue];
            p[1] = multiplyTable[size_t(p[1]) * 256 + green];
            // p[3] stays as it is. JUCE's ARGB pixels are premultiplied, and since a product never
            // exceeds the old channel, no channel can rise above its alpha. The tint colour's own
            // alpha plays no part.
            p[2] = multiplyTable[size_t(p[2]) * 256 + red];
        }
    }
}

CheckerboardImage::CheckerboardImage(juce::Colour a, juce::Colour b) : image(juce::Image::RGB, 8, 8, true)
{
    // At (0, 0) the two tests differ and give b; at (5, 0) both are false and give a. Copies laid
    // side by side continue the pattern without a seam.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixelAt(x, y, (x < 4) == (y >= 4) ? a : b);
}

} // namespace qn
