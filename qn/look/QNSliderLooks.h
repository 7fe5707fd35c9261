#pragma once

#include "qn/look/QNDrawing.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"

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

// Draws a colour-channel slider (ParamColorSliderComponent): the channel's ramp as the track, over
// a checkerboard for alpha, and either a level bar up to a 4 px thumb or a 6 px thumb outline in
// black or white, whichever shows on the ramp there. "vMargin" insets the track top and bottom.
// A rotary one carries the ramp along its whole arc. Other sliders get the base look's drawing.
class ColorSliderLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    ColorSliderLookAndFeel();
    ~ColorSliderLookAndFeel() override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    CheckerboardImage checkerboard;
};

// A bipolar bar from the track's centre towards the thumb, and a 12 px thumb.
class CrossFaderSliderLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    ~CrossFaderSliderLookAndFeel() override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
};

// A rounded bar from the left edge to an 18 px thumb tab carrying a letter: the component
// property "Label", "M" without one.
class CompositionMasterSliderLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    ~CompositionMasterSliderLookAndFeel() override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
};

// The base look's text box with an 11 px font, for time code.
class SMPTESliderLookAndFeel : public KestrovaLookAndFeelInstance
{
public:
    ~SMPTESliderLookAndFeel() override;

    juce::NumericLabel* createSliderTextBox(juce::Slider& slider) override;
};

} // namespace qn
