#include "qn/widgets/QNParamTimeLabelComponent.h"

#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNTimeText.h"

#include <algorithm>

namespace qn {

ParamTimeLabelComponent::ParamTimeLabelComponent(const juce::String& componentName, const juce::String& initialText)
    : juce::Label(componentName, initialText)
{
    setWantsKeyboardFocus(true);
    setComponent(this);
}

ParamTimeLabelComponent::~ParamTimeLabelComponent()
{
    if (toggleParam)
        toggleParam->removeListener(*this);
    cancelPendingUpdate();
    releaseParam(false);
}

void ParamTimeLabelComponent::setFrameRate(const zk::FrameRate& rate)
{
    if (getParam() && !(rate == frameRate))
        frameRate = rate;
}

void ParamTimeLabelComponent::setClickThrough(bool through)
{
    clickThrough = through;
    setInterceptsMouseClicks(!through, true);
}

void ParamTimeLabelComponent::setShowRemaining(bool remaining)
{
    showRemaining = remaining;
    if (toggleParam)
        toggleParam->setValue(remaining, zk::ValueChangeInfo(zk::ChangeSource::GUILeftMouse));
}

void ParamTimeLabelComponent::setToggleParam(std::shared_ptr<zk::Parameter<bool>> toggle)
{
    if (toggle == toggleParam)
        return;
    if (toggleParam)
    {
        toggleParam->removeListener(*this);
        showRemaining = toggleParam->getValue();
    }
    toggleParam = std::move(toggle);
    if (toggleParam)
        toggleParam->addListener(*this, true);
}

void ParamTimeLabelComponent::mouseUp(const juce::MouseEvent& e)
{
    juce::Label::mouseUp(e);
    if (toggleParam)
        toggleParam->setValue(!toggleParam->getValue(), zk::ValueChangeInfo(zk::ChangeSource::GUILeftMouse));
    else
        showRemaining = !showRemaining;
}

void ParamTimeLabelComponent::paramDetached()
{
    setText({}, juce::dontSendNotification);
}

void ParamTimeLabelComponent::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    triggerAsyncUpdate();
}

void ParamTimeLabelComponent::stateChanged(zk::ParamBase&, zk::ChangeInfo)
{
    triggerAsyncUpdate();
}

void ParamTimeLabelComponent::handleAsyncUpdate()
{
    const auto param = getParam();
    if (!param)
        return;
    if (toggleParam)
        showRemaining = toggleParam->getValue();
    double value = 0.0;
    bool isTime = true;
    if (auto* range = dynamic_cast<zk::ParamRange*>(param.get()))
    {
        value = range->getValue();
        stopMillis = static_cast<int64_t>(range->getStartStopRange().max);
    }
    else if (auto* plain = dynamic_cast<zk::Param<double>*>(param.get()))
        value = plain->getValue();
    else
        isTime = false;
    if (isTime)
    {
        juce::String text;
        if (!showRemaining)
            text = formatTimeText(frameRate, true, value);
        else
        {
            const double remaining = std::min(value - static_cast<double>(stopMillis), -0.0);
            text = formatTimeText(frameRate, false, remaining);
            if (!text.startsWithChar('-'))
                text = "-" + text;
        }
        setText(text, textNotification ? juce::sendNotificationAsync : juce::dontSendNotification);
    }
    setEnabled(param->isEnabled());
}

} // namespace qn
