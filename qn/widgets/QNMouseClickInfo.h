#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The last mouse click a button-like widget took, to time-stamp the input it sends and to tell
// popup-menu clicks apart.
class MouseClickInfo
{
public:
    // The event's own time on the library's tick clock, so messages stamped with it carry the
    // moment of the press even when it is handled late.
    void update(const juce::MouseEvent& event);
    void resetTime();
    // The recorded time, or now when none was recorded.
    double getTime() const;
    // The right button or ctrl, as on macOS.
    bool isPopupMenu() const;
    bool isShiftDown() const { return modifiers.isShiftDown(); }
    juce::ModifierKeys getModifiers() const { return modifiers; }

private:
    double time = -1.0;
    juce::ModifierKeys modifiers;
};

} // namespace qn
