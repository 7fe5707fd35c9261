#pragma once

#include "look/QNKestrovaLookAndFeelInstance.h"

namespace qn {

// A linear slider as a rounded bar filled up to an 18 px thumb that may carry a short text: the
// component property "Label"; "IgnoreSliderStateForTextColor" keeps the label in
// labelTextColourId (white here) while the slider is active, where it otherwise takes
// tabHoverColourId (black here). Every style but LinearHorizontal is drawn vertically.
class LabeledSliderLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    LabeledSliderLookAndFeel();
    ~LabeledSliderLookAndFeel() override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
};

// A slider showing a range: a band between the minimum and maximum with a handle at each end,
// a value marker above the band (three-value styles), and for a range parameter slider its
// beats ("drawBeats") and a line at its animated value, lit by the part under the pointer.
class RangeSliderLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    ~RangeSliderLookAndFeel() override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
};

} // namespace qn
