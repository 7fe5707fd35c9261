#pragma once

#include "params/parameters/ZKParamBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qn {

// The parameter a widget edits, walking up from the component: the first parameter holder, then
// the first base parameter component, then an editing value editor's handler. Empty when none.
std::shared_ptr<zk::ParamBase> getParamOfComponent(const juce::Component* component);

// Icon-font glyphs: "h", "i", "I", "j", "k" for 0 to 4 and "l", "m", "n" for the small ones 0 to
// 2; empty for any other index.
juce::String iconGlyphForIndex(int index);
juce::String iconGlyphForSmallIndex(int index);

// The last mouse click a button-like widget took, to time-stamp the input it sends and to tell
// popup-menu clicks apart.
class MouseClickInfo
{
public:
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
