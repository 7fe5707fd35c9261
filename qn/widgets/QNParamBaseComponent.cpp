#include "widgets/QNParamBaseComponent.h"

#include "widgets/QNParamContainer.h"

namespace qn {

void releaseChildParamContainers(juce::Component& component)
{
    for (auto* child : component.getChildren())
        if (auto* container = dynamic_cast<ParamContainer*>(child))
            container->releaseParam(true);
}

ParamBaseComponent::ParamBaseComponent(const juce::String& componentName) : juce::Component(componentName) {}

ParamBaseComponent::~ParamBaseComponent()
{
    releaseChildParamContainers(*this);
}

void ParamBaseComponent::setParam(std::shared_ptr<zk::ParamBase> newParam)
{
    if (!newParam)
    {
        clearParam();
        return;
    }
    param = std::move(newParam);
    paramSet();
}

void ParamBaseComponent::clearParam()
{
    releaseChildParamContainers(*this);
    param.reset();
}

void ParamBaseComponent::setView(const zk::ParamView& view)
{
    paramView = view;
}

} // namespace qn
