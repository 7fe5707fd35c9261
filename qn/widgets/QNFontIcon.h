#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qn {

// An icon drawn as text: the font (the icon font, usually) and the glyph's text.
struct FontIcon
{
    juce::Font font;
    juce::String text;
};

} // namespace qn
