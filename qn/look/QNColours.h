#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qn::colours {

// Palette constants of the library's looks.
inline const juce::Colour accent{ 0xff5ad9ec };
inline const juce::Colour accentDark{ 0xff236372 };

} // namespace qn::colours
