/*
 * Draws the cross fader and the composition master slider, and sets the text box font for the
 * SMPTE slider. The two fader methods paint back to front: ground, value bar, then thumb, with the
 * state colours taken from the helpers in sliderlook. The cross fader's bar grows from the centre
 * and the master's from the left edge.
 */
#include "qn/look/QNSliderLooks.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNSliderLookState.h"
#include "qn/widgets/QNParamSliderBase.h"

namespace qn {

using sliderlook::isHovered;
using sliderlook::thumbColourOf;
using sliderlook::trackColourOf;

CrossFaderSliderLookAndFeel::~CrossFaderSliderLookAndFeel() = default;

void CrossFaderSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float, float, juce::Slider::SliderStyle,
                                                   juce::Slider& slider)
{
    // The ground spans the whole component, whatever the slider area says.
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRect(0, 0, slider.getWidth(), height);

    double value = slider.getValue();
    float p = sliderPos;
    // A parameter slider keeps two numbers apart: the display value, whose sign picks the side of
    // the bar, and the normalized value, which gives the position on the slider.
    if (auto* param = dynamic_cast<ParamSliderBase*>(&slider))
    {
        value = param->getDisplayValue();
        p = float(slider.getPositionOfValue(param->getNormalizedValue()));
    }
    // The 2 pixel extensions cancel out, so this is x + width / 2: x = 10 and width = 100 give 60.
    const float centre = float(x - 2) + float(width + 4) * 0.5f;
    g.setColour(trackColourOf(slider));
    // The branches keep the bar's width from going negative: with the centre at 60, p = 85 fills
    // 60 to 85 and p = 40 fills 40 to 60.
    if (value >= 0.0)
        g.fillRoundedRectangle(centre, float(y), p - centre, float(height), 2.4f);
    else
        g.fillRoundedRectangle(p, float(y), centre - p, float(height), 2.4f);

    g.setColour(slider.isEnabled() && isHovered(slider) ? colours::accent : thumbColourOf(slider));
    g.fillRect(int(p) - 6, y, 12, height);
}

CompositionMasterSliderLookAndFeel::~CompositionMasterSliderLookAndFeel() = default;

void CompositionMasterSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int, int, int, int height,
                                                          float sliderPos, float, float, juce::Slider::SliderStyle,
                                                          juce::Slider& slider)
{
    const float h = float(height);
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, float(slider.getWidth()), h, 2.4f);
    g.setColour(trackColourOf(slider));
    g.fillRoundedRectangle(0.0f, 0.0f, sliderPos, h, 2.4f);

    const bool hovered = isHovered(slider);
    g.setColour(hovered ? slider.findColour(valueHighlightColourId, true) : thumbColourOf(slider));
    juce::Path tab;
    // The four flags round the bottom corners only, so the tab's top stays square against the
    // component's edge.
    tab.addRoundedRectangle(sliderPos - 9.0f, 0.0f, 18.0f, h, 2.4f, 2.4f, false, false, true, true);
    g.fillPath(tab);

    g.setColour(hovered ? juce::Colours::black : juce::Colours::white);
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain));
    const juce::String letter = slider.getProperties().getWithDefault("Label", "M").toString();
    // The letter's box is 10 wide around sliderPos and starts at a fixed y of 5, so it follows the
    // tab sideways but ignores the slider's height.
    g.drawText(letter, juce::Rectangle<int>(int(sliderPos - 5.0f), 5, 10, 10), juce::Justification::centred, true);
}

SMPTESliderLookAndFeel::~SMPTESliderLookAndFeel() = default;

juce::NumericLabel* SMPTESliderLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The base builds the label; setting the font on the label itself leaves its other settings as
    // they were.
    auto* label = KestrovaLookAndFeelInstance::createSliderTextBox(slider);
    label->setFont(juce::Font(11.0f));
    return label;
}

} // namespace qn
