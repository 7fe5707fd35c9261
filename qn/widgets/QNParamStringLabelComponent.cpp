#include "widgets/QNParamStringLabelComponent.h"

namespace qn {

ParamStringLabelComponent::ParamStringLabelComponent(const juce::String& componentName, const juce::String& initialText)
    : juce::Label(componentName, initialText)
{
    setComponent(this);
}

ParamStringLabelComponent::~ParamStringLabelComponent()
{
    releaseParam(false);
}

void ParamStringLabelComponent::setNameMode(bool shouldShowName)
{
    nameMode = shouldShowName;
    showName();
}

void ParamStringLabelComponent::showName()
{
    if (!nameMode)
        return;
    if (auto p = getParam())
        setText(juce::String::fromUTF8(p->getName().c_str()),
                notifyTextChanges ? juce::sendNotificationAsync : juce::dontSendNotification);
}

void ParamStringLabelComponent::paramAttached()
{
    showName();
}

void ParamStringLabelComponent::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    showName();
}

} // namespace qn
