#include "widgets/QNParamSliderBase.h"

#include "widgets/QNParamValueEditorComponent.h"

namespace qn {

ParamSliderBase::ParamSliderBase(const juce::String& componentName, bool valueEditorEnabled)
    : juce::Slider(componentName), valueEditor(valueEditorEnabled)
{
    setComponent(this);
    setRange(0.0, 1.0);
}

ParamSliderBase::~ParamSliderBase()
{
    if (auto* editor = ParamValueEditorComponent::getInstanceWithoutCreating())
        if (editor->getHandler() == this)
            editor->close();
    releaseParam(false);
}

std::shared_ptr<zk::RangedParamInterface> ParamSliderBase::getRangedParam() const
{
    return std::dynamic_pointer_cast<zk::RangedParamInterface>(getParam());
}

void ParamSliderBase::takeValue()
{
    if (auto ranged = getRangedParam())
        setValue(ranged->getValueNormalized(), juce::dontSendNotification);
    valueUpdated();
}

void ParamSliderBase::paramAttached()
{
    takeValue();
}

void ParamSliderBase::paramDetached()
{
    paramDetachedHook();
}

void ParamSliderBase::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    takeValue();
}

juce::Point<int> ParamSliderBase::getValueEditorPosition(int thumb) const
{
    const double p = thumb == 1 ? getMinValue() : thumb == 4 ? getMaxValue() : getValue();
    const auto origin = getScreenPosition();
    return { origin.x + proportionToPixels(p), origin.y };
}

void ParamSliderBase::mouseEnter(const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter(e);
    if (valueEditor && getParam())
        if (auto* editor = ParamValueEditorComponent::getInstance())
            editor->showFor(this, 2);
}

void ParamSliderBase::mouseExit(const juce::MouseEvent& e)
{
    juce::Slider::mouseExit(e);
    if (valueEditor)
        if (auto* editor = ParamValueEditorComponent::getInstanceWithoutCreating())
            editor->keepOpenFor(this);
}

} // namespace qn
