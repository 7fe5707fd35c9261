#pragma once

#include "qn/look/QNKestrovaLookAndFeelInstance.h"

namespace qn {

// Combo boxes and their menus in the icon font at height 28: each letter shows as its pictogram.
class FontChoiceComboboxLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
};

// A linear slider as a bare progress fill: one rectangle in the thumb colour from the slider's
// left edge to its position, nothing behind it.
class ClipProgressBarLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
};

// Tabs that share the bar's width equally, one-pixel gaps between them, rounded at the top only.
// A tab's "bgColour" property (ARGB text) forces its fill; "ignorebuttontext" leaves out its text.
class TabbedPropertyPanelComponentLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    int getTabButtonOverlap(int tabDepth) override;
    int getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth) override;
    void drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabButtonText(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton(juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h) override;
};

} // namespace qn
