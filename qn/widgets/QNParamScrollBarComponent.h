#pragma once

#include "qn/widgets/QNParamContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// A scroll bar whose start follows a double parameter: moving the bar sets the parameter
// silently (its listeners are not told), a change of the parameter moves the bar and keeps its
// size. Other parameter kinds are ignored. Message thread only.
class ParamScrollBarComponent : public juce::ScrollBar, public ParamContainer, public juce::ScrollBar::Listener
{
public:
    explicit ParamScrollBarComponent(bool isVertical);
    ~ParamScrollBarComponent() override;

    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
};

} // namespace qn
