#pragma once

#include "qn/widgets/QNHighLightComponent.h"
#include "qn/widgets/QNParamContainer.h"

namespace qn {

// A highlight frame lit while a bool or event parameter is on, or while a state parameter is at
// the state index. Other parameter kinds leave it as it is. Message thread only.
class ParamHighLightComponent : public HighLightComponent, public ParamContainer
{
public:
    ParamHighLightComponent();
    ~ParamHighLightComponent() override;

    // Re-evaluated at once when a parameter is bound.
    void setStateIndex(int index);
    int getStateIndex() const { return stateIndex; }

    void paramAttached() override;
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;

private:
    void evaluate(zk::ParamBase& param);

    int stateIndex = 0;
};

} // namespace qn
