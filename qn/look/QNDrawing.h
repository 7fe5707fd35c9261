#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qn {

// Drawing helpers shared by the looks and a few widgets. Message thread, like all drawing.

// The icon font (its letters are pictograms: "V" a folder, "W" a document, "C" the menu icon) at
// JUCE's default height, parsed once per process; callers set the height with withHeight.
juce::Font getIconFont();

// The text in the icon font, centred in an ARGB image as wide as the text and height pixels high
// (truncated); a null image for a height or text width of 0 or less.
juce::Image renderIconGlyph(const juce::String& text, juce::Colour colour, float height);

// The corner marks of a frame with outer box (x, y, width, height) and bars thickness pixels thick,
// in g's current colour; the arms are min(width / 3, height / 3, 12) long. Nothing without corners.
void drawHighlightFrame(juce::Graphics& g, int width, int height, int x, int y, int thickness, bool leftCorners = true,
                        bool rightCorners = true);
void drawHighlightFrameLeft(juce::Graphics& g, int width, int height, int x, int y, int thickness);
void drawHighlightFrameRight(juce::Graphics& g, int width, int height, int x, int y, int thickness);

// A line along one edge of the area in g's current colour: vertical at left + 1 or right - thickness,
// horizontal at top + thickness / 2 or bottom - thickness / 2.
void drawEdgeLine(juce::Graphics& g, juce::Rectangle<int> area, bool atStart, bool vertical, float thickness);

// Multiplies B, G and R of each pixel in the region (clipped to the image; -1 for the image's width
// or height) by the colour's channels / 255, alpha kept. Only images of 4 bytes a pixel.
void multiplyImageByColour(juce::Image& image, juce::Colour colour, int x = 0, int y = 0, int w = -1, int h = -1);

// An 8 x 8 RGB tile: a in the top-right and bottom-left 4 x 4 cells, b in the other two. JUCE 7's
// juce::Image is final, so the tile holds its image and converts to it.
class CheckerboardImage
{
public:
    CheckerboardImage(juce::Colour a, juce::Colour b);

    const juce::Image& getImage() const { return image; }
    operator const juce::Image&() const { return image; }

private:
    juce::Image image;
};

} // namespace qn
