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

} // namespace qn
