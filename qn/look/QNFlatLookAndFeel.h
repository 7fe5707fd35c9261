#pragma once

#include "qn/look/QNKestrovaLookAndFeelInstance.h"

namespace qn {

// Flat drawing of text buttons, combo boxes, popup-menu item sizes and linear sliders: plain
// filled rectangles, a small arrow, centred text; only a button's connected edges get a one-pixel
// black separator. Reads the "Font Size" style of buttons that are style targets and the
// "vMargin" property of sliders.
class FlatLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    FlatLookAndFeel();
    // The popup menus drawn with this look use the font (a choice submenu's own font).
    explicit FlatLookAndFeel(const juce::Font& menuFont);
    ~FlatLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                        bool isButtonDown) override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    // Every slider style alike; a range symmetric about zero fills from the centre.
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    // Transparent "+" and "-" buttons on the slider's own look.
    juce::Button* createSliderButton(juce::Slider& slider, bool isIncrement) override;
    void drawButtonTextWithOffset(juce::Graphics& g, juce::Button& button, juce::Point<int> offset,
                                  bool isMouseOverButton, bool isButtonDown) override;

protected:
    // The button's on colour when toggled on or down, its off colour when enabled, else the one
    // given; looked up on the button alone.
    static juce::Colour buttonTextColour(juce::Button& button, bool isButtonDown, juce::Colour whenDisabled);

private:
    void setFlatColours();
};

} // namespace qn
