#include "look/QNDrawing.h"

#include <algorithm>

namespace qn {

namespace {

// The two arms of a corner mark: one along the horizontal edge, one along the vertical edge.
void fillCorner(juce::Graphics& g, int cornerX, int cornerY, int dirX, int dirY, int arm, int thickness)
{
    const int hx = dirX > 0 ? cornerX : cornerX - arm;
    const int hy = dirY > 0 ? cornerY : cornerY - thickness;
    g.fillRect(hx, hy, arm, thickness);
    const int vx = dirX > 0 ? cornerX : cornerX - thickness;
    const int vy = dirY > 0 ? cornerY : cornerY - arm;
    g.fillRect(vx, vy, thickness, arm);
}

} // namespace

void drawHighlightFrame(juce::Graphics& g, int width, int height, int x, int y, int thickness, bool cornersA,
                        bool cornersB)
{
    if (width <= 0 || height <= 0 || thickness <= 0)
        return;
    if (!cornersA && !cornersB)
    {
        g.drawRect(x, y, width, height, thickness);
        return;
    }
    const int arm = std::min({ width / 3, height / 3, 12 });
    const int right = x + width;
    const int bottom = y + height;
    if (cornersA)
    {
        fillCorner(g, x, y, 1, 1, arm, thickness);
        fillCorner(g, x, bottom, 1, -1, arm, thickness);
    }
    if (cornersB)
    {
        fillCorner(g, right, y, -1, 1, arm, thickness);
        fillCorner(g, right, bottom, -1, -1, arm, thickness);
    }
}

void drawInsertionLine(juce::Graphics& g, const juce::Rectangle<int>& r, bool atStart, bool vertical,
                       float thickness)
{
    if (vertical)
    {
        const float x = atStart ? float(r.getX() + 1) : float(r.getRight()) - thickness;
        g.fillRect(x, float(r.getY()), thickness, float(r.getHeight()));
    }
    else
    {
        const float y = atStart ? float(r.getY()) + thickness / 2.0f : float(r.getBottom()) - thickness / 2.0f;
        g.drawLine(float(r.getX()), y, float(r.getRight()), y, thickness);
    }
}

} // namespace qn
