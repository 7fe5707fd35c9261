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

// Time as text, "-" leading for negative times: with the millisecond rate hours, minutes and
// seconds with three fraction digits; with an invalid rate the number as "%.02f"; otherwise SMPTE
// time code at the rate. With leaveOutZeroHours a zero hours field is left out.
juce::String formatTimeText(double milliseconds, const zk::FrameRate& frameRate, bool leaveOutZeroHours);

} // namespace qn
