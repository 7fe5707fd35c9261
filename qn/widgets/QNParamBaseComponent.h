#pragma once

#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qn {

// Releases the parameters of the component's direct children that are parameter containers,
// telling each.
void releaseChildParamContainers(juce::Component& component);

// A widget made of parameter widgets: it stores one parameter and hands it to its children in
// its hook. Message thread only.
class ParamBaseComponent : public juce::Component
{
public:
    explicit ParamBaseComponent(const juce::String& componentName = {});
    ~ParamBaseComponent() override;

    // A null parameter clears; another one is stored, then the hook runs.
    void setParam(std::shared_ptr<zk::ParamBase> param);
    std::shared_ptr<zk::ParamBase> getParam() const { return param; }
    virtual void paramSet() {}
    virtual void clearParam();
    virtual void setView(const zk::ParamView& view);
    const zk::ParamView& getView() const { return paramView; }

private:
    std::shared_ptr<zk::ParamBase> param;
    zk::ParamView paramView;
};

} // namespace qn
