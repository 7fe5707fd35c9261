/*
 * Holds one shared parameter for an editor widget and handles the dropping of other parameter
 * editors on it. A drag is first checked for interest, then lights the overlay on entry, and on a
 * drop both parameters go to the link strategy found for this component. Replacing or clearing the
 * parameter goes through setParam and the virtual clearParam, which releases child containers
 * before the parameter itself.
 */
#include "qn/widgets/QNParamBaseComponent.h"

#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"
#include "qn/widgets/QNParamComponent.h"
#include "qn/widgets/QNParamContainer.h"
#include "qn/widgets/QNParamHighLightComponent.h"

namespace qn {

namespace {

const juce::String dragDescription = "ParamComponent";
const std::string linkSuffix = "/dashboard/link1";

// The dragged parameter editor's parameter, when the drag is one.
std::shared_ptr<zk::ParamBase> draggedParam(const juce::DragAndDropTarget::SourceDetails& details)
{
    // The description is checked first, then the source's type; a source that has since been
    // deleted casts to null and gives no parameter.
    if (details.description.toString() != dragDescription)
        return {};
    auto* source = dynamic_cast<ParamComponent*>(details.sourceComponent.get());
    return source != nullptr ? source->getParam() : nullptr;
}

zk::ParamCollection* rootCollection()
{
    auto* root = zk::Zenkit::getInstanceWithoutCreating();
    return root != nullptr ? root->getParamCollection() : nullptr;
}

} // namespace

void releaseChildParamContainers(juce::Component& component)
{
    for (auto* child : component.getChildren())
        if (auto* container = dynamic_cast<ParamContainer*>(child))
            container->releaseParam(true);
}

ParamBaseComponent::ParamBaseComponent() : View()
{
    setName("paramBaseComponent");
    highlight = std::make_unique<ParamHighLightComponent>();
    addAndMakeVisible(*highlight, -1);
    // The overlay lies in front of the other children, so it must let clicks through to them.
    highlight->setInterceptsMouseClicks(false, true);
    highlight->setHighlightColour(juce::Colour(0xff5ad9ecu));
    acceptsParamDrops = false;
    // This comes last because a size change calls resized, which dereferences the overlay.
    setSize(256, 24);
}

ParamBaseComponent::~ParamBaseComponent()
{
    releaseChildParamContainers(*this);
    param.reset();
    highlight.reset();
}

void ParamBaseComponent::setParam(std::shared_ptr<zk::ParamBase> newParam)
{
    if (!newParam)
        clearParam();
    // After an empty parameter this stores null again and the hook is skipped.
    param = std::move(newParam);
    if (param)
        onParamAttached();
}

void ParamBaseComponent::reattachParam()
{
    // The local copy keeps the parameter alive while clearParam drops the member.
    auto same = param;
    clearParam();
    setParam(std::move(same));
}

void ParamBaseComponent::detachChildParams()
{
    releaseChildParamContainers(*this);
}

void ParamBaseComponent::clearParam()
{
    detachChildParams();
    param.reset();
}

void ParamBaseComponent::setParamView(const zk::ParamView& view)
{
    // Entries are merged into the style: keys set by an earlier view and absent from this one
    // stay.
    for (const auto& [id, property] : view)
        style[id] = property.getValue();
    paramView = view;
}

void ParamBaseComponent::resized()
{
    highlight->setBounds(0, 0, proportionOfWidth(1.0f), proportionOfHeight(1.0f));
}

bool ParamBaseComponent::isInterestedInDragSource(const SourceDetails& details)
{
    if (!param || !acceptsParamDrops)
        return false;
    const auto dragged = draggedParam(details);
    if (!dragged)
        return false;
    auto* collection = rootCollection();
    // Without a root collection there are no link parameters to compare, so the drag is accepted.
    if (collection == nullptr)
        return true;
    // Only editors under the same link parameter (or both under none) take each other.
    return collection->findParamUpstream(dragged->getPath(), linkSuffix) ==
           collection->findParamUpstream(param->getPath(), linkSuffix);
}

void ParamBaseComponent::itemDragEnter(const SourceDetails&)
{
    highlight->setBounds(0, 0, proportionOfWidth(1.0f), proportionOfHeight(1.0f));
    highlight->setHighlighted(true);
}

void ParamBaseComponent::itemDragExit(const SourceDetails&)
{
    highlight->setHighlighted(false);
}

void ParamBaseComponent::itemDropped(const SourceDetails& details)
{
    highlight->setHighlighted(false);
    // The parameter may have been cleared since the drag was accepted, so it is tested again; the
    // overlay is switched off before any early return.
    if (!param)
        return;
    const auto dragged = draggedParam(details);
    if (!dragged)
        return;
    if (auto* link = ui_strategy::findStrategy<ParamDashboardLinkStrategy>(*this, true))
        (*link)(dragged, param);
}

} // namespace qn
