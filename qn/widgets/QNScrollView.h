#pragma once

#include "core/signals/ZKSignal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// A viewport that reports the part of its content that is visible. Message thread only.
class ScrollView : public juce::Viewport
{
public:
    ScrollView();

    void visibleAreaChanged(const juce::Rectangle<int>& area) override;

    zk::Signal<const juce::Rectangle<int>&> visibleAreaChangedSignal{ zk::TTM_IMMEDIATE };
    juce::Rectangle<int> visibleArea;
};

} // namespace qn
