#pragma once

#include "animation/time/ZKFrameRate.h"

#include <juce_core/juce_core.h>

namespace qn {

struct TimeTextResult
{
    bool success = false;
    double milliseconds = 0.0;
};

// Typed time. With the millisecond rate "[[h:]m:]s[.fraction]"; with a frame rate SMPTE time code
// "[[[h:]m:]s:]f" at that rate; a leading "-" negates. Anything else, or an invalid rate, fails.
// This form reads only those; the full time text comes with the parameter sliders' text.
TimeTextResult parseTimeText(const zk::FrameRate& frameRate, const juce::String& text);

} // namespace qn
