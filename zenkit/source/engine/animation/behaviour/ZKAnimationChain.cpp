/*
 * Keeps an ordered list of animation stages wired output to input, with the last one driving the
 * target, and passes values through them. Changes to the list rewire the neighbours under the
 * write lock and then tell the listeners. firstInput is the entry point of a pass and also the
 * test for emptiness, so it has to be updated with every change to the list. The XML code saves
 * the stages in chain order and rebuilds them through appendStage.
 */
#include "animation/behaviour/ZKAnimationChain.h"

#include "animation/modifiers/ZKAnimation.h"
#include "animation/modifiers/ZKAnimationModifiers.h"
#include "animation/modifiers/ZKEnvelope.h"
#include "animation/time/ZKTempoInfo.h"
#include "core/ZKLogger.h"

#include <algorithm>
#include <cstring>

namespace zk {

AnimationChain::AnimationChain() : XmlCapable("BehaviourDouble", "") {}

AnimationChain::~AnimationChain()
{
    clear(true);
    stageChanged.detach();
}

void AnimationChain::setTarget(AnimationInputBase& newTarget)
{
    if (!stages.empty())
        connect(*stages.back(), newTarget);
    target = &newTarget;
    // Null when the target does not take doubles; a pass through an empty chain then does nothing.
    doubleTarget = dynamic_cast<AnimationInput<double>*>(&newTarget);
}

bool AnimationChain::setFirstTarget(AnimationBase& stage)
{
    auto* input = dynamic_cast<AnimationInput<double>*>(stage.getInput());
    // Published before the stage is wired to the target. A pass that sees it must still take the
    // read lock, so it waits for the writer to finish the wiring.
    firstInput.store(input, std::memory_order_release);
    if (!input)
        return false;
    input->connectedOutputChannelCountUpdated(1);
    return true;
}

bool AnimationChain::appendStage(std::unique_ptr<AnimationBase> stage)
{
    if (!stage)
        return false;
    {
        ScopedWriteLock write(lock);
        stage->changed.attachDelegate(&stageChanged);
        if (!target)
            return false;
        // The stage takes over the target's type before any connection is made.
        stage->setOutputType(target->getType());
        if (!stages.empty())
        {
            AnimationInputBase* input = stage->getInput();
            if (!input || !connect(*stages.back(), *input))
                return false;
        }
        else if (!setFirstTarget(*stage))
            return false;
        // The new stage takes the target over from the one before it: A to target becomes A to B
        // to target.
        connect(*stage, *target);
        stages.push_back(std::shared_ptr<AnimationBase>(std::move(stage)));
    }
    // The block above has given up its own hold on the lock, because a listener may animate the
    // chain at once and that pass takes the read lock.
    broadcastUpdated();
    return true;
}

bool AnimationChain::removeStage(const AnimationBase& stage)
{
    bool found = false;
    std::shared_ptr<AnimationBase> removed; // destroyed after the lock is released
    {
        ScopedWriteLock write(lock);
        auto it = std::find_if(stages.begin(), stages.end(), [&](const auto& s) { return s.get() == &stage; });
        if (it != stages.end())
        {
            found = true;
            removed = *it;
            removed->changed.detachDelegate(&stageChanged);
            // Closes the gap around the stage. In A, B, C, removing B connects A to C, and
            // removing C connects B to the target. Removing A needs no new connection, only a new
            // first input, set after the erase.
            if (it != stages.begin())
            {
                AnimationBase& previous = **(it - 1);
                if (it + 1 == stages.end())
                {
                    if (target)
                        connect(previous, *target);
                }
                else if (AnimationInputBase* next = (*(it + 1))->getInput())
                    connect(previous, *next);
            }
            stages.erase(it);
            if (stages.empty())
                firstInput.store(nullptr, std::memory_order_release);
            else
                setFirstTarget(*stages.front());
        }
    }
    broadcastUpdated();
    return found;
}

bool AnimationChain::removeStage(size_t index)
{
    // The shared pointer keeps the stage alive once the read lock is released, which must happen
    // before the other overload asks for the write lock. If another thread removes the stage in
    // between, that overload returns false.
    std::shared_ptr<AnimationBase> stage;
    {
        ScopedReadLock read(lock);
        if (index >= stages.size())
        {
            logPrint(WARNING, "AnimationChain: no stage at index %zu of %zu.", index, stages.size());
            return false;
        }
        stage = stages[index];
    }
    return removeStage(*stage);
}

void AnimationChain::clear(bool notify)
{
    if (isEmpty())
        return;
    {
        ScopedWriteLock write(lock);
        for (auto& stage : stages)
            stage->changed.detachDelegate(&stageChanged);
        // Cleared before the stages go, so new passes take the direct route to the target. The
        // stages are then released from last to first.
        firstInput.store(nullptr, std::memory_order_release);
        while (!stages.empty())
            stages.pop_back();
    }
    if (notify)
        broadcastUpdated();
}

bool AnimationChain::isEmpty() const
{
    return firstInput.load(std::memory_order_acquire) == nullptr;
}

std::vector<std::shared_ptr<AnimationBase>> AnimationChain::getStages() const
{
    ScopedReadLock read(lock);
    return stages;
}

int AnimationChain::getBestNumberOfBeats(double milliseconds)
{
    for (int n = 1; n > 0 && n <= (1 << 30); n *= 2)
    {
        // 2000 ms is 30 BPM for n = 1, 60 for 2 and 120 for 4, so the result is 4. The range spans
        // a factor of two, so doubling cannot step over it. A length already above 160 BPM at n =
        // 1 only gets faster and falls through to the default.
        const double tempo = TempoInfo::millisecondsToTempo(milliseconds / n);
        if (tempo >= 80.0 && tempo <= 160.0)
            return n;
        // Leaves before n is doubled past 2^30, which would overflow an int.
        if (n == (1 << 30))
            break;
    }
    return 4;
}

void AnimationChain::animate(const AnimationContext& context, const std::vector<double>& values)
{
    // Without stages the values go straight to the target: appending or removing stages rewires
    // only the stages, so this pass needs no lock, and waits for no change in progress.
    if (!firstInput.load(std::memory_order_acquire))
    {
        if (doubleTarget)
            doubleTarget->animate(context, values);
        return;
    }
    ScopedReadLock read(lock);
    // Looked up again under the lock, since the chain may have been emptied or given another first
    // stage after the first check.
    if (AnimationInput<double>* first = firstInput.load(std::memory_order_acquire))
        first->animate(context, values);
    else if (doubleTarget)
        doubleTarget->animate(context, values);
}

void AnimationChain::onAnimationChanged()
{
    broadcast(CallType::standard, &AnimationChainListener::animationChanged);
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

XmlNode* AnimationChain::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    for (const auto& stage : stages)
    {
        // Each stage gets its own wrapper, in chain order. One whose stage writes nothing stays
        // empty and is skipped on reading.
        XmlNode* modifier = pool.allocate_node(rapidxml::node_element, "Modifier");
        if (XmlNode* own = stage->writeState(pool, force))
            modifier->append_node(own);
        element->append_node(modifier);
    }
    return element;
}

namespace {

std::unique_ptr<AnimationBase> makeStage(const XmlNode& element)
{
    // The length is passed along because rapidxml names need not be zero-terminated. A name not
    // listed here gives null, and the reader leaves that stage out.
    const std::string name(element.name(), element.name_size());
    if (name == "ModifierEnvelope")
        return std::make_unique<Envelope>();
    if (name == "Expander")
        return std::make_unique<AnimationExpander>();
    if (name == "Jitter")
        return std::make_unique<AnimationJitter>();
    return nullptr;
}

} // namespace

void AnimationChain::readStateDerived(const XmlNode* node)
{
    // Old stages go without a notification; a null node therefore leaves the chain empty and tells
    // nobody.
    clear(false);
    if (!node)
        return;
    {
        ScopedWriteLock write(lock); // re-entrant for appendStage
        for (const XmlNode* modifier = node->first_node("Modifier"); modifier;
             modifier = modifier->next_sibling("Modifier"))
        {
            // The first child may be text or a comment, so the loop moves on to the first real
            // element.
            const XmlNode* element = modifier->first_node();
            while (element && element->type() != rapidxml::node_element)
                element = element->next_sibling();
            if (!element)
                continue;
            std::unique_ptr<AnimationBase> stage = makeStage(*element);
            if (!stage)
                continue;
            stage->changed.attachDelegate(&stageChanged);
            stage->readState(element, false);
            // Attached only while the settings are read; appendStage attaches the delegate itself.
            stage->changed.detachDelegate(&stageChanged);
            appendStage(std::move(stage));
        }
    }
    broadcastUpdated();
}

} // namespace zk
