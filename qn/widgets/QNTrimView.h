#pragma once

#include "core/signals/ZKUsePtr.h"
#include "params/parameters/ZKParamBase.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/QNTimestampView.h"

#include <memory>

namespace qn {

// The player's in/out editor: "Start" and "End" time-stamp fields side by side. The item views
// own the fields; the trim controller reaches them through the weak handles, which give null
// once a field is gone. Message thread only.
class TrimView : public View, public zk::ParamListener
{
public:
    TrimView();

    // Both fields that are still alive; the view's alpha 1 when enabled, 0.5 when not.
    void setEditorsEnabled(bool enabled);

    void paint(juce::Graphics& g) override;
    void resized() override;

    zk::use_ptr<TimestampView> startStamp;
    zk::use_ptr<TimestampView> endStamp;
    std::shared_ptr<ItemView> startItem;
    std::shared_ptr<ItemView> endItem;
};

} // namespace qn
