#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The time of the input event being handled, in milliseconds on the library's tick clock: now
// less the event's age. The event is passed in; JUCE stamps it when it arrives.
double getCurrentEventTime(const juce::MouseEvent& event);

} // namespace qn
