/*
 * Paints linear sliders in layers, later ones over earlier ones, at the pixel positions JUCE
 * passes in; shared helpers turn the enabled and pointer state into colours. The range look draws
 * a band with handles for any slider, and adds part highlights, beats and the animated value only
 * for a ParamRangeSliderComponent.
 */
#include "qn/look/QNSliderLooks.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNMarkers.h"
#include "qn/widgets/QNParamRangeSliderComponent.h"

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

const juce::Colour disabledTrack{ 0xff2e2e2eu };
const juce::Colour disabledLabel{ 0xff161514u };

// False for a disabled slider even under the pointer; the pointer over a child component does not
// count.
bool isActive(juce::Slider& slider)
{
    return slider.isEnabled() && (slider.isMouseButtonDown() || slider.isMouseOver(false));
}

juce::Colour valueColourOf(juce::Slider& slider)
{
    return slider.isEnabled() ? slider.findColour(valueColourId, true) : colours::control;
}

juce::Colour trackColourOf(juce::Slider& slider)
{
    return slider.isEnabled() ? slider.findColour(juce::Slider::trackColourId) : disabledTrack;
}

} // namespace

LabeledSliderLookAndFeel::LabeledSliderLookAndFeel()
{
    setColour(labelTextColourId, juce::Colours::white);
    setColour(tabHoverColourId, juce::Colours::black);
}

LabeledSliderLookAndFeel::~LabeledSliderLookAndFeel() = default;

void LabeledSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int, int, int, int, float p, float, float,
                                                juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool horizontal = slider.getSliderStyle() == juce::Slider::LinearHorizontal;
    const bool active = isActive(slider);
    const float w = float(slider.getWidth()), h = float(slider.getHeight());

    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 2.4f);

    g.setColour(trackColourOf(slider));
    // Vertical positions count down from the top, so that fill runs from p to the bottom: p = 30
    // in a height of 100 fills 30 to 100.
    if (horizontal)
        g.fillRoundedRectangle(0.0f, 0.0f, p, h, 2.4f);
    else
        g.fillRoundedRectangle(0.0f, p, w, h - p, 2.4f);

    // p is the thumb's centre: p = 50 puts the 18 px thumb from 41 to 59.
    const float t = p - 9.0f;
    g.setColour(active ? slider.findColour(valueHighlightColourId, true) : valueColourOf(slider));
    if (horizontal)
        g.fillRoundedRectangle(t, 0.0f, 18.0f, h, 2.4f);
    else
        g.fillRoundedRectangle(0.0f, t, w, 18.0f, 2.4f);

    const juce::String label = slider.getProperties().getWithDefault("Label", juce::String()).toString();
    if (label.isEmpty())
        return;
    const bool ignoreState = slider.getProperties().getWithDefault("IgnoreSliderStateForTextColor", false);
    // Disabled is tested first, so the property has no effect on a disabled slider's label.
    juce::Colour text;
    if (!slider.isEnabled())
        text = disabledLabel;
    else if (active && !ignoreState)
        text = slider.findColour(tabHoverColourId, true);
    else
        text = slider.findColour(labelTextColourId, true);
    g.setColour(text);
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::plain));
    const auto area = horizontal ? juce::Rectangle<int>(int(t), 0, 18, slider.getHeight())
                                 : juce::Rectangle<int>(0, int(t), slider.getWidth(), 18);
    g.drawText(label, area, juce::Justification::centred, true);
}

RangeSliderLookAndFeel::~RangeSliderLookAndFeel() = default;

void RangeSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int, int width, int height, float p,
                                              float pMin, float pMax, juce::Slider::SliderStyle style,
                                              juce::Slider& slider)
{
    // The lower limit of 1 keeps the band's size positive in a tiny slider.
    const int iw = std::max(1, width - 4);
    const int ih = std::max(1, height - 4);
    const float left = float(x + 2);
    float top = 0.0f, bh = float(ih);
    // Other styles keep room above the band for the position marker, whose tip touches the band's
    // top. A height of 24 gives ih = 20 and a band from 14 to 20.
    if (style != juce::Slider::TwoValueHorizontal)
    {
        top = ih >= 17 ? 0.7f * float(ih) : 0.5f * float(ih);
        bh = ih >= 17 ? 0.3f * float(ih) : 0.5f * float(ih);
    }
    const bool threeValue = style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;

    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRect(left, top, float(iw), bh);
    g.setColour(trackColourOf(slider));
    g.fillRect(pMin, top, pMax - pMin, bh);

    const auto value = valueColourOf(slider);
    auto* range = dynamic_cast<ParamRangeSliderComponent*>(&slider);
    if (range == nullptr)
    {
        if (threeValue)
            drawPositionMarker(g, value, p, top, 12.0f);
        drawRangeStartMarker(g, value, pMin, bh, top, 6.0f);
        drawRangeEndMarker(g, value, pMax, bh, top, 6.0f);
        return;
    }

    // Part 1 lights the start handle, 2 the position marker and the animated line, 4 the end
    // handle.
    const int part = range->getActivePart();
    const auto hover = slider.findColour(valueHighlightColourId, true);
    if (threeValue)
        drawPositionMarker(g, part == 2 ? hover : value, p, top, 12.0f);

    if (slider.getProperties().getWithDefault("drawBeats", false))
    {
        int n = int(std::ceil(range->getBeatCount()));
        if (n > 0)
        {
            const float span = pMax - pMin;
            float spacing = span / float(n);
            bool draw = true;
            // Lines closer than 2 px merge: halve the count until they do not.
            while (spacing < 2.0f)
            {
                // One line still under 2 px means the band itself is that narrow, so none is
                // drawn. Otherwise 16 beats over 10 px go from 0.625 to 1.25 to 2.5 px, leaving 4
                // lines.
                if (n <= 1)
                {
                    draw = false;
                    break;
                }
                n /= 2;
                spacing = span / float(n);
            }
            // Flooring and adding 0.5 centres each 1 px line on a pixel column when pMin is whole.
            if (draw)
                for (int i = 0; i < n; ++i)
                    drawVerticalMarkerLine(g, value, std::floor(float(i) * spacing) + pMin + 0.5f, top, bh);
        }
    }

    // The animated value is a fraction of the full track, not of the band: 0.25 with iw = 96 and
    // left = 2 lands at 26.
    if (const auto animated = range->getAnimatedValue())
        drawVerticalMarkerLine(g, part == 2 ? hover : value, float(double(iw) * *animated + double(left)), top, bh);

    // Drawn last, so the handles stay on top of the beat and animated lines.
    drawRangeStartMarker(g, part == 1 ? hover : value, pMin, bh, top, 6.0f);
    drawRangeEndMarker(g, part == 4 ? hover : value, pMax, bh, top, 6.0f);
}

} // namespace qn
