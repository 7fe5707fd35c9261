#pragma once

#include "animation/modifiers/ZKAnimationInput.h"
#include "core/signals/ZKBroadcaster.h"
#include "core/threads/ZKReadWriteCriticalSection.h"
#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class AnimationBase;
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

// The stages between an animator's phase and the parameter's own animation input (envelopes,
// expanders, jitters), wired output to input; the last drives the target. With no stages the
// values go straight to the target. Structure changes take the lock for writing, passes through
// stages for reading, so a pass never sees a half-wired chain; a pass through no stages takes no
// lock (the audio thread drives one every block), as no structure change touches the target.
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

    // False without a target or for a stage whose input does not take doubles.
    bool appendStage(std::unique_ptr<AnimationBase> stage);
    // False when the stage is not in the chain (listeners are told all the same).
    bool removeStage(const AnimationBase& stage);
    // False for an index outside the chain.
    bool removeStage(size_t index);
    // Nothing (and no notification) on an empty chain.
    void clear(bool notify);
    bool isEmpty() const;
    bool isNotEmpty() const { return !isEmpty(); }
    // 1 with any stage, 0 without: it does not count them.
    size_t numStages() const { return isEmpty() ? 0 : 1; }
    // The stages in chain order (a copy taken under the lock).
    std::vector<std::shared_ptr<AnimationBase>> getStages() const;

    // The power of two n (up to 2^30) for which a beat of milliseconds / n lies in 80..160 BPM; 4
    // when none does.
    static int getBestNumberOfBeats(double milliseconds);

    void animate(const AnimationContext& context, const std::vector<double>& values) override;

    void broadcastUpdated();

    void pathChanged() override;
    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

private:
    bool setFirstTarget(AnimationBase& stage);
    void onAnimationChanged();

    mutable ReadWriteCriticalSection lock{ false, "AnimationChain lock" };
    std::vector<std::shared_ptr<AnimationBase>> stages;
    AnimationInputBase* target = nullptr;
    // The target as the input of doubles that passes drive, found once with it.
    AnimationInput<double>* doubleTarget = nullptr;
    Delegate<> stageChanged{ this, &AnimationChain::onAnimationChanged, TTM_IMMEDIATE };
    // Atomic so that asking whether the chain is empty (every parameter read does) takes no lock.
    std::atomic<AnimationInput<double>*> firstInput{ nullptr };
};

} // namespace zk
