#pragma once

#include "core/files/ZKFile.h"
#include "math/ZKColor.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace qn {

// Conversions between the core library's value types and JUCE's, and the colours the colour
// pickers derive from one colour. Pure functions, callable from any thread.

// Each channel byte / 255.
zk::Color toZkColor(const juce::Colour& colour);
// Each channel clamped to 0..1 and scaled to a byte as JUCE does.
juce::Colour toJuceColour(const zk::Color& colour);

// Hue + amount, wrapped once into 0..1; saturation, brightness and alpha kept.
juce::Colour shiftHue(const juce::Colour& colour, float amount);

// Two opaque colours: (g, b, r) and (b, r, g) of the input.
std::vector<juce::Colour> getChannelRotations(const juce::Colour& colour);

// The range of one channel around the colour, as drawn behind a colour slider: 0-3 red, green,
// blue, alpha; 4 hue (a rainbow of seven stops); 5 saturation; 6 value; 7 and above flat. The end
// points stay at the origin for the caller to set.
juce::ColourGradient createChannelGradient(unsigned channel, zk::Color colour);

// The path as UTF-8; zk::File normalises its separators.
zk::File toZkFile(const juce::String& path);

} // namespace qn
