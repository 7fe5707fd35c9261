/*
 * Keeps a scroll bar and a double parameter in step by listening to both.
 */
#include "qn/widgets/QNParamScrollBarComponent.h"

#include "params/parameters/ZKParameter.h"

namespace qn {

ParamScrollBarComponent::ParamScrollBarComponent(bool isVertical) : juce::ScrollBar(isVertical)
{
    setComponent(this);
    addListener(this);
}

ParamScrollBarComponent::~ParamScrollBarComponent()
{
    removeListener(this);
    releaseParam(false);
}

void ParamScrollBarComponent::scrollBarMoved(juce::ScrollBar*, double newRangeStart)
{
    if (auto* value = dynamic_cast<zk::Param<double>*>(getParam().get()))
        value->setValue(newRangeStart, zk::ValueChangeInfo(zk::ChangeType_Silent));
}

void ParamScrollBarComponent::valueChanged(zk::ParamBase& changed, zk::ChangeInfo)
{
    // The asynchronous notification returns through scrollBarMoved(), whose set is silent, so the
    // two do not chase each other. The cast skips other parameter kinds.
    if (auto* value = dynamic_cast<zk::Param<double>*>(&changed))
        setCurrentRangeStart(value->getValue(), juce::sendNotificationAsync);
}

} // namespace qn
