#pragma once

namespace qn {

// Native window styling on X11. The view is a peer's native handle
// (juce::ComponentPeer::getNativeHandle, the X window).

// Window level = base + offset; base 1000 for type 2, 24 for type 1, 0 otherwise (type 3, the
// shielding level, has no X11 counterpart and counts as 0 too). The window manager knows no levels:
// a level above 0 asks for _NET_WM_STATE_ABOVE, 0 or below takes it away. A null view does nothing.
void setWindowLevel(void* view, int type, int offset);

// The last call that reached the window manager, for tests.
struct WindowLevelCall
{
    void* view = nullptr;
    int type = 0;
    int offset = 0;
    int level = 0;
};
WindowLevelCall getLastWindowLevelCall();

} // namespace qn
