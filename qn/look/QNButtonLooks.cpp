/*
 * Draws text buttons whose text is a pictogram, with the glyph scaled to the button's width. Each
 * constructor measures its font once through measureGlyphScale; at paint time getTextButtonFont
 * hands the stored scale to fontForWidth, and the drawButtonText overrides set that font before
 * drawing. IconTextButtonLookAndFeel supplies just the font, while the other two replace
 * background and text as well.
 */
#include "qn/look/QNButtonLooks.h"

#include "qn/look/QNDrawing.h"

namespace qn {

namespace {

const juce::Colour disabledTextColour{ 0xff161514u };

// The factor is the share of the button's width that a "B" fills. If "B" is 64 wide at height 128,
// factor 0.5 gives a scale of 1, so a button 40 wide gets a font 40 high and a "B" about 20 wide.
// A "B" without width gives 0 instead of a division by zero.
float measureGlyphScale(const juce::Font& font, float factor)
{
    const int width = font.withHeight(128.0f).getStringWidth("B");
    return width > 0 ? 128.0f / float(width) * factor : 0.0f;
}

juce::Font fontForWidth(const juce::Font& font, float glyphScale, const juce::Button& button)
{
    return font.withHeight(float(button.getWidth()) * glyphScale);
}

} // namespace

IconTextButtonLookAndFeel::IconTextButtonLookAndFeel()
    : glyphScale(measureGlyphScale(getIconFont(), 0.5f)), font(getIconFont())
{
}

IconTextButtonLookAndFeel::~IconTextButtonLookAndFeel() = default;

juce::Font IconTextButtonLookAndFeel::getTextButtonFont(juce::TextButton& button, int)
{
    return fontForWidth(font, glyphScale, button);
}

FlatIconTextButtonLookAndFeel::FlatIconTextButtonLookAndFeel()
    : glyphScale(measureGlyphScale(getIconFont(), 0.33f)), font(getIconFont())
{
    setColour(juce::TextButton::textColourOnId, colours::accent);
    setColour(juce::TextButton::textColourOffId, juce::Colours::white);
}

FlatIconTextButtonLookAndFeel::~FlatIconTextButtonLookAndFeel() = default;

void FlatIconTextButtonLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                         bool, bool)
{
    g.setColour(juce::Colours::black);
    if (button.isConnectedOnLeft())
        g.fillRect(0, 0, 1, button.getHeight());
    if (button.isConnectedOnRight())
        g.fillRect(button.getWidth() - 1, 0, 1, button.getHeight());
}

juce::Font FlatIconTextButtonLookAndFeel::getTextButtonFont(juce::TextButton& button, int)
{
    return fontForWidth(font, glyphScale, button);
}

void FlatIconTextButtonLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool,
                                                   bool isButtonDown)
{
    g.setColour(buttonTextColour(button, isButtonDown, disabledTextColour));
    g.setFont(getTextButtonFont(button, button.getHeight()));
    g.drawText(button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
               false);
}

// glyphScale is declared before font, so it is measured before glyphFont is moved from; swapping
// the members would measure a moved-from font.
ABCButtonLookAndFeel::ABCButtonLookAndFeel(juce::Font glyphFont)
    : glyphScale(measureGlyphScale(glyphFont, 1.0f)), font(std::move(glyphFont))
{
    setColour(juce::TextButton::textColourOnId, colours::accent);
    setColour(juce::TextButton::textColourOffId, colours::accentDark);
    // brighter(0.2f) takes each channel a sixth of the way to 255: red 0x23 becomes 0x47.
    setColour(buttonHoverColourId, colours::accentDark.brighter(0.2f));
}

ABCButtonLookAndFeel::~ABCButtonLookAndFeel() = default;

// Empty, so that the base's fill and separators are not painted.
void ABCButtonLookAndFeel::drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
}

juce::Font ABCButtonLookAndFeel::getTextButtonFont(juce::TextButton& button, int)
{
    return fontForWidth(font, glyphScale, button);
}

void ABCButtonLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                                          bool isButtonDown)
{
    if (!button.isEnabled())
        g.setColour(disabledTextColour);
    else if (button.getToggleState() || isButtonDown)
        g.setColour(button.findColour(juce::TextButton::textColourOnId));
    else if (isMouseOverButton)
        g.setColour(button.findColour(buttonHoverColourId));
    else
        g.setColour(button.findColour(juce::TextButton::textColourOffId));
    g.setFont(getTextButtonFont(button, button.getHeight()));
    // A sixth of the height above the centre.
    const int y = int(-float(button.getHeight()) / 6.0f);
    // The box keeps its full height and moves up as a whole: a height of 32 gives y = -5, as the
    // cast drops the fraction.
    g.drawText(button.getButtonText(), 0, y, button.getWidth(), button.getHeight(), juce::Justification::centred,
               false);
}

} // namespace qn
