#pragma once

namespace looktest {

// Whether the X window (a peer's native handle) carries _NET_WM_STATE_ABOVE. Kept apart from the
// JUCE sources: Xlib's macros (KeyPress among them) clash with JUCE's names.
bool hasAboveState(void* nativeHandle);

} // namespace looktest
