/*
 * Gives slider drawing its hover state and its thumb and track colours; while a slider is disabled
 * neither colour is looked up on it, so colours set there do not show.
 */
#pragma once

#include "qn/look/QNColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn::sliderlook {

// Hovered: under the pointer or held, enabled or not.
inline bool isHovered(juce::Slider& slider)
{
    return slider.isMouseButtonDown() || slider.isMouseOver(false);
}

inline juce::Colour thumbColourOf(juce::Slider& slider)
{
    return slider.isEnabled() ? slider.findColour(juce::Slider::thumbColourId) : colours::control;
}

inline juce::Colour trackColourOf(juce::Slider& slider)
{
    return slider.isEnabled() ? slider.findColour(juce::Slider::trackColourId) : juce::Colour(0xff2e2e2eu);
}

} // namespace qn::sliderlook
