#include "qn/widgets/QNFontButton.h"

#include "qn/look/QNColourIds.h"

#include <algorithm>

namespace qn {

FontButton::FontButton(const juce::String& buttonName) : QNTextButton(buttonName) {}

void FontButton::setFont(const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void FontButton::setTextOffset(int x, int y)
{
    textOffset = { x, y };
    repaint();
}

void FontButton::setBackgroundStyle(int style)
{
    backgroundStyle = style;
    repaint();
}

void FontButton::colourChanged()
{
    repaint();
}

void FontButton::drawEdgeLines(juce::Graphics& g) const
{
    g.setColour(juce::Colours::black);
    const int w = getWidth();
    const int h = getHeight();
    if (isConnectedOnLeft())
        g.fillRect(0, 0, 1, h);
    if (isConnectedOnRight())
        g.fillRect(w - 1, 0, 1, h);
    if (isConnectedOnTop())
        g.fillRect(0, 0, w, 1);
    if (isConnectedOnBottom())
        g.fillRect(0, h - 1, w, 1);
}

void FontButton::paintButton(juce::Graphics& g, bool over, bool down)
{
    const bool on = getToggleState() || down;
    const int w = getWidth();
    const int h = getHeight();

    juce::Colour face;
    if (on && isEnabled())
        face = findColour(buttonDownColourId);
    else if (over)
        face = findColour(buttonHoverColourId);
    else
        face = backgroundStyle == 3 ? juce::Colours::transparentBlack : findColour(juce::TextButton::buttonColourId);

    switch (backgroundStyle)
    {
    case 0:
        if (w > 0 && h > 0)
        {
            const bool left = isConnectedOnLeft();
            const bool right = isConnectedOnRight();
            const bool top = isConnectedOnTop();
            const bool bottom = isConnectedOnBottom();
            juce::Path p;
            p.addRoundedRectangle(0.0f, 0.0f, float(w), float(h), 3.0f, 3.0f, !(left || top), !(right || top),
                                  !(left || bottom), !(right || bottom));
            g.setColour(face);
            g.fillPath(p);
        }
        break;
    case 1:
        g.setColour(face);
        g.fillAll();
        drawEdgeLines(g);
        break;
    case 2:
        drawEdgeLines(g);
        break;
    case 3:
        g.setColour(face);
        g.drawRect(getLocalBounds().toFloat(), 1.5f);
        break;
    case 4:
        g.setColour(findColour(over || down ? buttonOutlineHoverColourId : buttonOutlineColourId));
        g.drawRoundedRectangle(1.0f, 1.0f, float(std::max(0, w - 2)), float(std::max(0, h - 2)), 2.0f, 2.0f);
        break;
    default:
        break;
    }

    const bool ownColours = backgroundStyle == 0 || backgroundStyle == 4;
    juce::Colour text;
    if (on)
        text = findColour(juce::TextButton::textColourOnId);
    else if (!ownColours && over)
        text = findColour(buttonTextHoverColourId);
    else
        text = isEnabled() ? findColour(juce::TextButton::textColourOffId) : juce::Colour(0xff161514);

    g.setFont(font);
    g.setColour(text);
    const int right = ownColours && maxTextWidth != -1 ? maxTextWidth : w;
    const juce::Rectangle<int> area(textOffset.x, textOffset.y, right - textOffset.x, h - textOffset.y);
    if (ownColours && fitText)
        g.drawFittedText(getButtonText(), area, getJustification(), 10);
    else
        g.drawText(getButtonText(), area, getJustification(), false);
}

} // namespace qn
