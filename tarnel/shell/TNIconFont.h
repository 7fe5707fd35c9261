#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarnel {

// The font of the application's icons: each of the letters A to N, V, W, X and y draws one icon;
// the space and the other letters draw nothing, and nothing else is mapped. A copy of one
// process-wide font, made on first use from the font file built into the program; the caller sets
// its copy's height. Any thread.
juce::Font getIconFont();

} // namespace tarnel
