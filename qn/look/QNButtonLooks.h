#pragma once

#include "qn/look/QNFlatLookAndFeel.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"

namespace qn {

// Looks for text buttons whose text is pictogram letters. Each sizes the font from the button's
// width (not its height) with a glyph scale measured once, at construction, on "B" of its font:
// 128 / width of "B" at height 128, times the look's factor.

// The base look's button, in the icon font (factor 0.5).
class IconTextButtonLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    IconTextButtonLookAndFeel();
    ~IconTextButtonLookAndFeel() override;

    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;

    const float glyphScale;
    const juce::Font font;
};

// No face, black separators on the left and right connected edges, the icon font (factor 0.33):
// accent when on or down, white when off, 0xff161514 when disabled (the on state tested first).
class FlatIconTextButtonLookAndFeel : public FlatLookAndFeel
{
public:
    FlatIconTextButtonLookAndFeel();
    ~FlatIconTextButtonLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                        bool isButtonDown) override;

    const float glyphScale;
    const juce::Font font;
};

// Glyphs of the font its creator passes (factor 1.0), raised by a sixth of the height, no face:
// 0xff161514 when disabled (tested first), accent when on or down, the hover colour under the
// mouse (0xff477d89 unless the button sets its own), accentDark otherwise.
class ABCButtonLookAndFeel : public FlatLookAndFeel
{
public:
    explicit ABCButtonLookAndFeel(juce::Font glyphFont);
    ~ABCButtonLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                        bool isButtonDown) override;

    const float glyphScale;
    const juce::Font font;
};

} // namespace qn
