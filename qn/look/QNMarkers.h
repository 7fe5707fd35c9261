#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qn {

// The slider looks' markers. Each sets the colour it is given on g and fills or draws in it.

// A pentagon hanging from the top edge down to the point (x, y), size wide.
void drawPositionMarker(juce::Graphics& g, juce::Colour colour, float x, float y, float size);
// A line of thickness 1 from (x, y) down to (x, y + height).
void drawVerticalMarkerLine(juce::Graphics& g, juce::Colour colour, float x, float y, float height);
// A flag size wide left of pos from top to top + height, its top-left corner cut off.
void drawRangeStartMarker(juce::Graphics& g, juce::Colour colour, float pos, float height, float top, float size);
// Its mirror image right of pos.
void drawRangeEndMarker(juce::Graphics& g, juce::Colour colour, float pos, float height, float top, float size);

} // namespace qn
