#pragma once

#include "animation/time/ZKFrameRate.h"
#include "params/parameters/ZKParameter.h"
#include "qn/widgets/QNParamContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace qn {

// A label showing a time parameter as elapsed or remaining time; a click switches between the
// two, through a toggle parameter that several labels may share. The text is always rebuilt on
// the message thread. Remaining time always leads with "-", also at zero.
class ParamTimeLabelComponent : public juce::Label, public ParamContainer, public juce::AsyncUpdater
{
public:
    ParamTimeLabelComponent(const juce::String& componentName, const juce::String& initialText);
    ~ParamTimeLabelComponent() override;

    // Taken only while a parameter is bound and when it differs.
    void setFrameRate(const zk::FrameRate& rate);
    zk::FrameRate getFrameRate() const { return frameRate; }
    void setClickThrough(bool through);
    void setTextNotification(bool notify) { textNotification = notify; }
    void setShowRemaining(bool remaining);
    void setToggleParam(std::shared_ptr<zk::Parameter<bool>> toggle);

    void mouseUp(const juce::MouseEvent& e) override;
    void paramDetached() override;
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void stateChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void handleAsyncUpdate() override;

private:
    bool clickThrough = false;
    bool textNotification = false;
    int64_t stopMillis = 0;
    bool showRemaining = false;
    zk::FrameRate frameRate = zk::FrameRate::forMilliseconds();
    std::shared_ptr<zk::Parameter<bool>> toggleParam;
};

} // namespace qn
