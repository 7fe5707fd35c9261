#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qn {

// Drawing helpers the widgets share. Both draw with the graphics context's current colour.

// A frame of `thickness` around (x, y, width, height). With a corner flag only L-shaped marks
// remain at the corners, their arms min(width / 3, height / 3, 12) long: cornersA the left
// corners, cornersB the right ones.
void drawHighlightFrame(juce::Graphics& g, int width, int height, int x, int y, int thickness, bool cornersA,
                        bool cornersB);

// One line of `thickness`: vertical lines over r's height at x = r.x + 1 (atStart) or
// r.right - thickness, horizontal ones over r's width at y = r.y + thickness / 2 or
// r.bottom - thickness / 2.
void drawInsertionLine(juce::Graphics& g, const juce::Rectangle<int>& r, bool atStart, bool vertical,
                       float thickness);

} // namespace qn
