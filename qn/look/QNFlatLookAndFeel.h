#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The library's flat look. This form is JUCE's V3 look; the dark scheme and the flat drawing
// come with the base look. Looks of single widgets derive from it and replace a few drawings.
class FlatLookAndFeel : public juce::LookAndFeel_V3
{
public:
    FlatLookAndFeel() = default;
};

} // namespace qn
