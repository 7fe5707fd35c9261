#pragma once

namespace qn {

// The time of the input event being handled, on the library's millisecond clock. JUCE on X11
// hands no time stamp with a key event, so the event counts as happening now.
double getCurrentEventTime();

} // namespace qn
