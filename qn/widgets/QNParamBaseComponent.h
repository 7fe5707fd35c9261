#pragma once

#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamView.h"
#include "qn/widgets/QNComponentStrategy.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qn {

class ParamHighLightComponent;

// Releases the parameters of the component's direct children that are parameter containers,
// telling each.
void releaseChildParamContainers(juce::Component& component);

// Links a dragged parameter to the one it was dropped on; the result is not used.
struct ParamDashboardLinkStrategy
{
    using Signature = bool(std::shared_ptr<zk::ParamBase> dragged, std::shared_ptr<zk::ParamBase> target);
};

// The base view of editors that present one parameter as one widget: it holds the parameter and
// its view description, and takes parameter editors dropped on it, lighting its overlay while one
// hovers, and hands them to the nearest link strategy. Message thread only.
class ParamBaseComponent : public View, public juce::DragAndDropTarget, public juce::ActionBroadcaster
{
public:
    ParamBaseComponent();
    ~ParamBaseComponent() override;

    // An empty parameter clears first; a parameter replaces the previous one without clearing,
    // then the hook runs.
    void setParam(std::shared_ptr<zk::ParamBase> param);
    std::shared_ptr<zk::ParamBase> getParam() const { return param; }
    void reattachParam();
    void setAcceptsParamDrops(bool accepts) { acceptsParamDrops = accepts; }
    ParamHighLightComponent& getHighlightComponent() { return *highlight; }
    const zk::ParamView& getParamView() const { return paramView; }
    void detachChildParams();

    virtual void onParamAttached() {}
    virtual void clearParam();
    // Writes the description's style entries into the view's sheet and keeps a copy.
    virtual void setParamView(const zk::ParamView& view);

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void resized() override;

private:
    std::shared_ptr<zk::ParamBase> param;
    zk::ParamView paramView;
    std::unique_ptr<ParamHighLightComponent> highlight;
    bool acceptsParamDrops = false;
};

} // namespace qn
