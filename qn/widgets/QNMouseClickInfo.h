#pragma once

#include "animation/ZKTime.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The time and modifier keys of the last mouse press a widget took.
struct MouseClickInfo
{
    // The press time on the library's tick clock (milliseconds): now, less the event's age, so
    // messages stamped with it carry the moment of the press. -1: none.
    double time = -1.0;
    juce::ModifierKeys mods;

    void update(const juce::MouseEvent& e)
    {
        const double age = double(juce::Time::getCurrentTime().toMilliseconds() - e.eventTime.toMilliseconds());
        time = zk::getTickCount() - std::max(0.0, age);
        mods = e.mods;
    }

    // The right button or control (modifier mask 0x22).
    bool isPopupMenu() const { return (mods.getRawFlags() & 0x22) != 0; }
    bool isShiftDown() const { return mods.isShiftDown(); }
};

} // namespace qn
