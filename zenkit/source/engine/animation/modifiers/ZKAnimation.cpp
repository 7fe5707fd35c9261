/*
 * Links animation stages so that one call on an input runs on through the stages behind it. An
 * input computes into its own stage's output buffer and then calls the targets with it, so
 * downstream stages run nested inside the upstream buffer visit. Descriptions travel the other
 * way: a change in a target reaches the stage's delegate and is published again through
 * targetDescription. The connect functions rewire an output to a single target.
 */
#include "animation/modifiers/ZKAnimation.h"

#include "animation/ZKTime.h"

#include <string>

namespace zk {

namespace {

uint64_t nextUniqueId()
{
    // Seeded from the time of day so ids differ between runs.
    static uint64_t counter = static_cast<uint64_t>(getTimeOfDay());
    return ++counter;
}

} // namespace

AnimationBase::AnimationBase(const std::string& name) : XmlCapable(name, ""), uniqueId(nextUniqueId())
{
    setAltName(name);
}

AnimationBase::~AnimationBase() = default;

XmlNode* AnimationBase::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    // Prepended so that the id comes before any attribute the element already has.
    element->prepend_attribute(createAttribute(pool, "uniqueId", uniqueId));
    if (XmlNode* settings = params.writeState(pool, force))
        element->append_node(settings);
    return element;
}

void AnimationBase::readStateDerived(const XmlNode* node)
{
    uint64_t id = 0;
    // Without a readable attribute the id given at construction stays.
    if (node && readAttribute(node->first_attribute("uniqueId"), &id))
        uniqueId = id;
    params.findAndRead(node);
}

Animation<double, double>::Animation(const std::string& name) : AnimationBase(name)
{
    observer.when(output.targetAdded).callMember(&Animation<double, double>::onTargetAdded);
    observer.when(output.targetRemoved).callMember(&Animation<double, double>::onTargetRemoved);
}

Animation<double, double>::~Animation()
{
    // The connections are cut while all members still exist, so these handlers cannot run on a
    // partly destroyed stage.
    observer.clear();
    descriptionDelegate.detach();
}

void Animation<double, double>::Input::animate(const AnimationContext& context, const std::vector<double>& values)
{
    AnimationOutput<double>& out = animation.output;
    // When a stage's animate returns early without writing, the targets still receive whatever the
    // buffer held before.
    out.visitBuffer([&](std::vector<double>& buffer) {
        animation.animate(context, values, buffer);
        out.forEachTarget([&](AnimationInput<double>& target) { target.animate(context, buffer); });
    });
}

void Animation<double, double>::Input::connectedOutputChannelCountUpdated(size_t channels)
{
    animation.connectedOutputChannelCountUpdated(channels);
}

std::shared_ptr<const AnimationTargetDescription> Animation<double, double>::getTargetDescription() const
{
    std::shared_ptr<const AnimationTargetDescription> description;
    const_cast<AnimationOutput<double>&>(output).visitFirstTarget(
        [&](AnimationInput<double>& target) { description = target.getDescription(); });
    return description;
}

void Animation<double, double>::onTargetAdded(AnimationInput<double>* target)
{
    if (output.getNumTargets() == 0 || !target)
        return;
    // The same delegate is attached to each added target, so it cannot tell which one changed; its
    // handler reads the first target's description again.
    target->descriptionChanged.attachDelegate(&descriptionDelegate);
    targetDescription(target->getDescription());
}

void Animation<double, double>::onTargetRemoved(const AnimationInput<double>* target)
{
    if (target)
        const_cast<AnimationInput<double>*>(target)->descriptionChanged.detachDelegate(&descriptionDelegate);
    // A removal is published only when no target is left, and then as an empty pointer.
    if (output.getNumTargets() == 0)
        targetDescription(nullptr);
}

void Animation<double, double>::onTargetDescriptionUpdated()
{
    targetDescription(getTargetDescription());
}

bool connect(AnimationBase& from, AnimationInputBase& to)
{
    AnimationOutputBase* out = from.getOutput();
    // Checked before clearing, so a refused input leaves the existing targets connected.
    if (!out || !out->canTarget(to))
        return false;
    out->clearTargets();
    out->addTarget(to);
    return true;
}

bool connect(AnimationBase& from, AnimationBase& to)
{
    AnimationInputBase* in = to.getInput();
    if (!in)
        return false;
    // Set before canTarget is asked, so that a stage able to change its output type can match the
    // input first.
    from.setOutputType(in->getType());
    return connect(from, *in);
}

} // namespace zk
