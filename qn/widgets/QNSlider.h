#pragma once

#include "widgets/QNStyleTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace qn {

// The library's plain slider. Only its layout type is here so far, for the style bindings that
// store it; the slider's behaviour comes with the slider views.
class QNSlider : public juce::Slider, public StyleTarget
{
public:
    // Stored as a 64-bit integer in the slider's "Type".
    enum class Type : int32_t
    {
        Single = 0,
        ThreeValue = 1,
    };
};

} // namespace qn
