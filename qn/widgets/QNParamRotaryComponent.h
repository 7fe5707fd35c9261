#pragma once

#include "qn/widgets/QNParamBaseComponent.h"
#include "qn/widgets/QNParamSliderBase.h"
#include "qn/widgets/QNParamStringLabelComponent.h"

namespace qn {

// A 45 x 45 knob with its parameter's name under it and a hidden link-count badge. Only a range
// binds it; other parameters leave "untitled" and an unbound knob. Message thread only.
class ParamRotaryComponent : public ParamBaseComponent
{
public:
    ParamRotaryComponent();
    ~ParamRotaryComponent() override;

    void resized() override;
    void onParamAttached() override;
    void clearParam() override;
    void setParamView(const zk::ParamView& view) override;

    ParamBasicSliderComponent& getSlider() { return slider; }
    ParamStringLabelComponent& getNameLabel() { return nameLabel; }
    ParamStringLabelComponent& getLinkCountLabel() { return linkCountLabel; }

private:
    ParamBasicSliderComponent slider;
    ParamStringLabelComponent nameLabel;
    ParamStringLabelComponent linkCountLabel;
};

} // namespace qn
