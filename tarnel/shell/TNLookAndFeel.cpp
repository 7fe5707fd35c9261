/*
 * Gives the process one juce look, coloured from two constants shared by the constructor's colour
 * table and the scrollbar painting. Callers reach it through getInstance(), which makes the object
 * on first use. JUCE then calls the two overrides while it paints scrollbars and text buttons.
 */
#include "tarnel/shell/TNLookAndFeel.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNOnceSingleton.h"

#include <algorithm>

namespace tarnel {

namespace {

const juce::Colour primary(0xff236372);
const juce::Colour primaryHighlight(0xff5ad9ec);

} // namespace

LookAndFeel::LookAndFeel()
{
    setColour(qn::valueColourId, primary);
    setColour(qn::valueHighlightColourId, primaryHighlight);
    setColour(qn::frontTabColourId, juce::Colour(0xff2a2a2a));
    setColour(qn::buttonDownColourId, primaryHighlight);
    setColour(juce::TextButton::textColourOnId, juce::Colours::black);
    setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    setColour(juce::TextButton::buttonColourId, primary);
    // The same brighter(0.2f) colours a hovered scrollbar thumb in drawScrollbar(), so change both
    // to keep hover looks equal.
    setColour(qn::buttonHoverColourId, primary.brighter(0.2f));
    setColour(qn::buttonTextHoverColourId, juce::Colours::white);
    setColour(juce::ComboBox::arrowColourId, juce::Colour(0xa8ffffff));
    // The combo box colours are literals of their own: a new value for primary leaves them as they
    // are.
    setColour(juce::ComboBox::buttonColourId, juce::Colour(0xff1f6373));
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff1f6373));
}

LookAndFeel::~LookAndFeel() = default;

LookAndFeel* LookAndFeel::getInstance()
{
    // Never destroyed: the look is in use until the process ends.
    static qn::OnceSingleton<LookAndFeel>* instance = new qn::OnceSingleton<LookAndFeel>();
    return instance->get();
}

void LookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    g.fillAll(juce::Colour(0xff1e1e1e));
    const juce::Colour thumb = mouseDown ? primaryHighlight : mouseOver ? primary.brighter(0.2f) : primary;
    // JUCE passes the track's length without its end buttons, but the black edge line runs the
    // bar's full length. With 16 pixel buttons and a 200 pixel track it is 232 long.
    const int buttons = 2 * getScrollbarButtonSize(bar);
    g.setColour(juce::Colours::black);
    if (vertical)
    {
        g.fillRect(0, 0, 1, height + buttons);
        if (thumbSize > 0)
        {
            g.setColour(thumb);
            g.fillRect(x + 1, thumbStart, width - 1, thumbSize);
        }
    }
    else
    {
        g.fillRect(0, 0, width + buttons, 1);
        if (thumbSize > 0)
        {
            g.setColour(thumb);
            g.fillRect(thumbStart, y + 1, thumbSize, height - 1);
        }
    }
}

juce::Font LookAndFeel::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    // Text takes 60 percent of the button's height up to 13: a 20 pixel button gets 12, a 30 pixel
    // one 13 instead of 18.
    const float height = std::min(float(buttonHeight) * 0.6f, 13.0f);
    return juce::Font(height, button.getButtonText() == "Download" ? juce::Font::bold : juce::Font::plain);
}

} // namespace tarnel
