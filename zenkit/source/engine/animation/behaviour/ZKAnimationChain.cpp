#include "animation/behaviour/ZKAnimationChain.h"

namespace zk {

AnimationChain::AnimationChain() : XmlCapable("BehaviourDouble", "") {}

AnimationChain::~AnimationChain()
{
    clear(true);
}

void AnimationChain::setTarget(AnimationInputBase& newTarget)
{
    target = &newTarget;
}

void AnimationChain::clear(bool notify)
{
    if (isEmpty())
        return;
    {
        ScopedWriteLock write(lock);
        firstInput.store(nullptr, std::memory_order_release);
    }
    if (notify)
        broadcastUpdated();
}

bool AnimationChain::isEmpty() const
{
    return firstInput.load(std::memory_order_acquire) == nullptr;
}

void AnimationChain::animate(const AnimationContext& context, const std::vector<double>& values)
{
    ScopedReadLock read(lock);
    if (AnimationInput<double>* first = firstInput.load(std::memory_order_acquire))
        first->animate(context, values);
    else if (auto* input = dynamic_cast<AnimationInput<double>*>(target))
        input->animate(context, values);
}

void AnimationChain::broadcastUpdated()
{
    callListeners(&AnimationChainListener::animationChainUpdated, *this, CallType::standard);
}

void AnimationChain::pathChanged()
{
    const std::string path = getPath();
    broadcast(CallType::standard, &AnimationChainListener::animationChainPathChanged, path);
}

bool AnimationChain::needsToWriteStateDerived()
{
    return isNotEmpty();
}

XmlNode* AnimationChain::writeStateDerived(XmlPool& pool, bool)
{
    return createElement(pool);
}

void AnimationChain::readStateDerived(const XmlNode*)
{
    clear(false);
}

} // namespace zk
