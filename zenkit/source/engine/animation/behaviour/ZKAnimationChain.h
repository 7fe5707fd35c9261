#pragma once

#include "animation/modifiers/ZKAnimationInput.h"
#include "core/ZKBroadcaster.h"
#include "core/ZKReadWriteCriticalSection.h"
#include "core/ZKXmlCapable.h"

#include <atomic>
#include <string>
#include <vector>

namespace zk {

class AnimationChain;

// Hears of a chain's changes: a stage's settings, the stage list, the chain's path.
class AnimationChainListener
{
public:
    virtual void animationChanged() {}
    virtual void animationChainUpdated(AnimationChain& chain) {}
    virtual void animationChainPathChanged(const std::string& path) {}
    virtual ~AnimationChainListener() = default;
};

// The stages between an animator's phase and the parameter's own animation input. With no stages
// the values go straight to the target. The stages themselves (envelopes, expanders, jitters)
// arrive with the animation stages; this chain holds none yet and hands every pass to its target.
class AnimationChain : public XmlCapable,
                       public AnimationInput<double>,
                       public Broadcaster<AnimationChainListener, 64ul, 64ul>
{
public:
    AnimationChain();
    ~AnimationChain() override;

    // Set once while the owner is built; takes no lock.
    void setTarget(AnimationInputBase& target);
    bool hasTarget() const { return target != nullptr; }

    // Nothing (and no notification) on an empty chain.
    void clear(bool notify);
    bool isEmpty() const;
    bool isNotEmpty() const { return !isEmpty(); }
    size_t numStages() const { return isEmpty() ? 0 : 1; }

    void animate(const AnimationContext& context, const std::vector<double>& values) override;

    void broadcastUpdated();

    void pathChanged() override;
    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

private:
    mutable ReadWriteCriticalSection lock{ false, "AnimationChain lock" };
    AnimationInputBase* target = nullptr;
    // Atomic so that asking whether the chain is empty (every parameter read does) takes no lock.
    std::atomic<AnimationInput<double>*> firstInput{ nullptr };
};

} // namespace zk
