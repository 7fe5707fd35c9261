#pragma once

#include "qn/app/QNNativeWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The rest of the native window styling; view is the native handle of a component's peer (an X
// window here). The window level is app/QNNativeWindow's.

// X windows are drawn when the toolkit draws them: nothing to suspend.
void setWindowAutodisplay(void* view, bool suspend);
// An X window has no title bar appearance of its own; the window manager draws the frame.
void applyDarkTitleBar(void* view);
// There are no full-screen spaces for a window to join on X.
void setFullScreenAuxiliary(void* view);
// The frame's buttons belong to the window manager on X.
void setWindowButtonsAlpha(void* view, bool visible, bool animate, float seconds);
// Sets the peer's full-screen flag; on: window level type 2 and the given bounds, off: level 0.
void setFullScreenLevel(juce::Component& component, bool on, juce::Rectangle<int> bounds);

} // namespace qn
