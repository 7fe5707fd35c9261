#include "qn/widgets/QNArrowButtons.h"

#include "qn/look/QNColours.h"

namespace qn {

namespace {

// One closed triangle of (x, y) proportions of the size, each corner rounded to whole pixels.
juce::Path triangle(const juce::Component& c, float x0, float x1, float x2)
{
    const float w = float(c.getWidth());
    const float h = float(c.getHeight());
    const auto px = [w](float p) { return float(juce::roundToInt(p * w)); };
    const auto py = [h](float p) { return float(juce::roundToInt(p * h)); };
    juce::Path p;
    p.addTriangle(px(x0), py(0.3f), px(x1), py(0.5f), px(x2), py(0.7f));
    return p;
}

void paintArrow(juce::Graphics& g, const juce::Path& normal, const juce::Path& over, const juce::Path& down,
                bool isOver, bool isDown)
{
    if (isDown)
    {
        g.setColour(colours::accent);
        g.fillPath(down);
    }
    else if (isOver)
    {
        g.setColour(juce::Colour(0xd7ffffff));
        g.fillPath(over);
    }
    else
    {
        g.setColour(juce::Colour(0xd7000000));
        g.fillPath(normal);
    }
}

} // namespace

ArrowDarkLeftButton::ArrowDarkLeftButton(const juce::String& buttonName) : juce::Button(buttonName)
{
    setSize(20, 20);
}

void ArrowDarkLeftButton::resized()
{
    normalShape = overShape = downShape = triangle(*this, 0.65f, 0.45f, 0.65f);
}

void ArrowDarkLeftButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    paintArrow(g, normalShape, overShape, downShape, over, down);
}

ArrowDarkRightButton::ArrowDarkRightButton() : juce::Button({})
{
    setSize(20, 20);
}

void ArrowDarkRightButton::resized()
{
    normalShape = overShape = downShape = triangle(*this, 0.35f, 0.55f, 0.35f);
}

void ArrowDarkRightButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    paintArrow(g, normalShape, overShape, downShape, over, down);
}

} // namespace qn
