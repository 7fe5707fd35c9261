/*
 * Paints colour sliders, linear and rotary, over a gradient that the slider itself supplies. Both
 * methods first cast the slider to ParamColorSliderComponent and pass any other slider to the base
 * look unchanged. The linear one paints in layers, from checkerboard and ramp up to the animated
 * marker and the thumb, so the order of the calls decides what stays visible. The rotary one
 * paints a ring and a pointer, without an animated marker.
 */
#include "qn/look/QNSliderLooks.h"

#include "qn/look/QNColours.h"
#include "qn/look/QNMarkers.h"
#include "qn/look/QNSliderLookState.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamColorSliderComponent.h"

#include <algorithm>

namespace qn {

namespace {

using sliderlook::isHovered;
using sliderlook::thumbColourOf;

// Literals: JUCE 7's withAlpha(0.7f) rounds to 0xb2.
const juce::Colour darkMarker{ 0xb3000000u };
const juce::Colour lightMarker{ 0xb3ffffffu };
const juce::Colour disabledPointer{ 0xff212121u };

// Black on a light part of the ramp, white on a dark or transparent one.
juce::Colour markerOn(juce::Colour c)
{
    // Opaque white scores 1 and gets the dark marker; white at alpha 0.4 scores 0.4 and gets the
    // light one, because mostly the ground behind it shows.
    return c.getPerceivedBrightness() * c.getFloatAlpha() > 0.5f ? darkMarker : lightMarker;
}

// The hover colour is found by exact match on the resting thumb colour, so a thumb with a colour
// other than these two turns controlLight under the mouse.
juce::Colour litThumb(juce::Colour c)
{
    if (c == colours::greenDark)
        return colours::green;
    if (c == colours::accentDark)
        return colours::accent;
    return colours::controlLight;
}

} // namespace

ColorSliderLookAndFeel::ColorSliderLookAndFeel() : checkerboard(juce::Colour(0xff383838u), juce::Colours::black) {}

ColorSliderLookAndFeel::~ColorSliderLookAndFeel() = default;

void ColorSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPos, float minSliderPos, float maxSliderPos,
                                              juce::Slider::SliderStyle style, juce::Slider& slider)
{
    auto* colourSlider = dynamic_cast<ParamColorSliderComponent*>(&slider);
    if (colourSlider == nullptr)
    {
        KestrovaLookAndFeelInstance::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                      style, slider);
        return;
    }
    const int margin = slider.getProperties().getWithDefault("vMargin", 0);
    // The track reaches 2 pixels past the slider area on both sides: x = 10 and width = 100 give 8
    // to 112. vMargin comes off the top and the bottom.
    const juce::Rectangle<int> track(x - 2, y + margin, width + 4, height - 2 * margin);
    if (colourSlider->isAlphaChannel())
    {
        // Has to come before the ramp, whose transparent parts let the tiles show through.
        g.setTiledImageFill(checkerboard, 0, 0, 1.0f);
        g.fillRect(track);
    }
    // A copy, so moving its end points leaves the slider's own gradient alone. Equal y values make
    // the ramp run straight from left to right.
    auto ramp = colourSlider->getGradientInfo();
    const float midY = float(track.getY()) + float(track.getHeight()) / 2.0f;
    ramp.point1 = { float(track.getX()), midY };
    ramp.point2 = { float(x + width + 2), midY };
    g.setGradientFill(ramp);
    g.fillRect(track);

    const auto animated = colourSlider->getAnimatedValue();
    const float top = float(track.getY()), h = float(track.getHeight());
    // In this mode the track colour covers the ramp left of the thumb, and the thumb is a solid
    // bar painted over the animated marker.
    if (colourSlider->getFillsTrack())
    {
        g.setColour(slider.findColour(juce::Slider::trackColourId));
        g.fillRect(track.getX(), track.getY(), int(sliderPos) - track.getX(), track.getHeight());
        const auto thumb = thumbColourOf(slider);
        if (animated)
            drawVerticalMarkerLine(g, thumb, float(slider.getPositionOfValue(*animated)), top, h);
        g.setColour(slider.isEnabled() && isHovered(slider) ? litThumb(thumb) : thumb);
        g.fillRect(int(sliderPos) - 2, track.getY(), 4, track.getHeight());
        return;
    }
    if (animated)
        drawVerticalMarkerLine(g, markerOn(ramp.getColourAtPosition(*animated)),
                               float(slider.getPositionOfValue(*animated)), top, h);
    // Without a range parameter the outline follows the slider's own proportion.
    const auto range = colourSlider->getParamRange();
    const double normalized =
        range ? range->getValueNormalized() : slider.valueToProportionOfLength(slider.getValue());
    g.setColour(markerOn(ramp.getColourAtPosition(normalized)));
    // A hollow box, 6 wide with a 1 pixel border, so the ramp colour at the value stays visible
    // inside it.
    g.drawRect(int(sliderPos) - 3, track.getY(), 6, track.getHeight(), 1);
}

void ColorSliderLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float rotaryStartAngle,
                                              float rotaryEndAngle, juce::Slider& slider)
{
    auto* colourSlider = dynamic_cast<ParamColorSliderComponent*>(&slider);
    if (colourSlider == nullptr)
    {
        KestrovaLookAndFeelInstance::drawRotarySlider(g, x, y, width, height, sliderPosProportional,
                                                      rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }
    const int r = std::min(width / 2, height / 2) - 2;
    const float radius = float(r);
    // This is the inner radius as a share of the outer one, not the ring's width: a 40 x 40 dial
    // has r = 18 and a ring from 12.6 to 18. Dials with r below 10 get a slightly thicker ring in
    // proportion.
    const float thickness = r < 10 ? 0.65f : 0.7f;
    const float cx = float(x) + float(width) * 0.5f, cy = float(y) + float(height) * 0.5f;

    auto ramp = colourSlider->getGradientInfo();
    ramp.point1 = { 0.0f, 0.0f };
    // The gradient is linear and does not bend with the arc. Its horizontal length is sweep *
    // radius / 2: a sweep of 4.712 with radius 18 gives about 42.4 pixels, counted from the origin
    // of g.
    ramp.point2 = { (rotaryEndAngle - rotaryStartAngle) / 6.283184f * (3.141592f * radius), thickness };
    g.setGradientFill(ramp);
    juce::Path arc;
    arc.addPieSegment(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, rotaryStartAngle, rotaryEndAngle,
                      thickness);
    arc.closeSubPath();
    g.fillPath(arc);

    const float u = 0.2f * radius;
    juce::Path pointer;
    // Built around the origin pointing up, which is angle 0 for JUCE's arcs too. The tip lies at
    // 0.77 of the radius (0.7 * 1.1), just inside the ring.
    pointer.addTriangle(-u, 0.0f, 0.0f, -(thickness * radius * 1.1f), u, 0.0f);
    pointer.addEllipse(-u, -u, 2.0f * u, 2.0f * u);
    g.setColour(slider.isEnabled() ? slider.findColour(juce::Slider::thumbColourId) : disabledPointer);
    // The rotation must come before the translation; the other way round the pointer would swing
    // about the origin of g instead of the dial's centre.
    g.fillPath(pointer, juce::AffineTransform::rotation(rotaryStartAngle + sliderPosProportional *
                                                                                (rotaryEndAngle - rotaryStartAngle))
                            .translated(cx, cy));
}

} // namespace qn
