/*
 * Turns parameter values into the lit state of a frame. Attaching, a value change and a new state
 * index all end in evaluate, which tests for a bool first and then for a state.
 */
#include "qn/widgets/QNParamHighLightComponent.h"

#include "tarnel/coreext/ZKParamState.h"
#include "params/parameters/ZKRangedParam.h"

namespace qn {

ParamHighLightComponent::ParamHighLightComponent()
{
    setComponent(this);
}

ParamHighLightComponent::~ParamHighLightComponent()
{
    releaseParam(false);
}

void ParamHighLightComponent::setStateIndex(int index)
{
    // Stored first because evaluate compares against it: with index 2, a state parameter lights
    // the frame at value 2 only.
    stateIndex = index;
    if (auto p = getParam())
        evaluate(*p);
}

void ParamHighLightComponent::paramAttached()
{
    if (auto p = getParam())
        evaluate(*p);
}

void ParamHighLightComponent::valueChanged(zk::ParamBase& changed, zk::ChangeInfo)
{
    evaluate(changed);
}

void ParamHighLightComponent::evaluate(zk::ParamBase& param)
{
    // An event is a bool parameter too.
    if (auto* flag = dynamic_cast<zk::Param<bool>*>(&param))
        setHighlighted(flag->getValue());
    else if (auto* state = dynamic_cast<zk::ParamState*>(&param))
        setHighlighted(state->getValue() == static_cast<unsigned int>(stateIndex));
}

} // namespace qn
