/*
 * Draws small slider and timeline-style markers as plain shapes, leaving the given colour set on
 * the Graphics.
 */
#include "qn/look/QNMarkers.h"

namespace qn {

void drawPositionMarker(juce::Graphics& g, juce::Colour colour, float x, float y, float size)
{
    const float h = size * 0.5f;
    juce::Path p;
    // The tip is at (x, y) and the body reaches up to 0: for y = 20 and size = 8 the shoulders are
    // at 16.
    p.startNewSubPath(x, y);
    p.lineTo(x + h, y - h);
    p.lineTo(x + h, 0.0f);
    p.lineTo(x - h, 0.0f);
    p.lineTo(x - h, y - h);
    p.closeSubPath();
    g.setColour(colour);
    g.fillPath(p);
}

void drawVerticalMarkerLine(juce::Graphics& g, juce::Colour colour, float x, float y, float height)
{
    g.setColour(colour);
    g.drawLine(x, y, x, y + height);
}

void drawRangeStartMarker(juce::Graphics& g, juce::Colour colour, float pos, float height, float top, float size)
{
    juce::Path p;
    p.startNewSubPath(pos, top + height);
    p.lineTo(pos, top);
    // The slanted top falls away from pos, so the straight edge marks the exact position.
    p.lineTo(pos - size, top + size);
    p.lineTo(pos - size, top + height);
    p.closeSubPath();
    g.setColour(colour);
    g.fillPath(p);
}

void drawRangeEndMarker(juce::Graphics& g, juce::Colour colour, float pos, float height, float top, float size)
{
    juce::Path p;
    // Mirrors the start marker: its body lies right of pos.
    p.startNewSubPath(pos + size, top + height);
    p.lineTo(pos + size, top + size);
    p.lineTo(pos, top);
    p.lineTo(pos, top + height);
    p.closeSubPath();
    g.setColour(colour);
    g.fillPath(p);
}

} // namespace qn
