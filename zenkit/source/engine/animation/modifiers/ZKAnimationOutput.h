/*
 * Holds the values a stage has computed, one per channel, and the list of inputs that are to
 * receive them. Callers connect through the untyped base, which matches the value type by a
 * dynamic cast, while code that knows the type reaches the buffer and the targets through
 * callbacks run under the matching lock. An input is told the channel count when it joins and
 * again whenever setNumChannels runs. Targets are plain pointers the output does not own, so an
 * input has to be removed before it is destroyed.
 */
#pragma once

#include "animation/modifiers/ZKAnimationInput.h"
#include "core/threads/ZKSpinLock.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace zk {

// The polymorphic root of the sending ends of animation stages.
class AnimationOutputBase
{
public:
    virtual ~AnimationOutputBase() = default;
    virtual AnimationInputBase* addTarget(AnimationInputBase& input) = 0;
    virtual void removeTarget(const AnimationInputBase& input) = 0;
    virtual bool canTarget(const AnimationInputBase& input) const = 0;
    virtual void clearTargets() = 0;
    virtual AnimationType getType() const = 0;
};

// The sending end of a stage: a buffer of one value per channel and the inputs it drives. The
// buffer and the target list each have their own spin lock; a pass holds the buffer lock while
// the targets compute.
template <typename T>
class AnimationOutput : public AnimationOutputBase
{
public:
    // Only inputs of the same value type; null (and nothing added) for any other.
    AnimationInputBase* addTarget(AnimationInputBase& input) override
    {
        auto* typed = dynamic_cast<AnimationInput<T>*>(&input);
        if (!typed)
            return nullptr;
        // The cast pointer makes the typed overload an exact match; passing input itself would
        // call this same method again without end.
        addTarget(*typed);
        return typed;
    }

    void addTarget(AnimationInput<T>& input)
    {
        size_t count;
        {
            ScopedLockT<SpinLock> lock(targetLock);
            targets.push_back(&input);
            // Counted under the lock, so that when two threads add to an empty list at once only
            // one of them sees 1 and fires targetAdded.
            count = targets.size();
        }
        if (count == 1)
            targetAdded(&input);
        // getNumChannels takes the buffer lock, so it is called after the target lock is released:
        // a pass already holds the buffer lock when it turns to the targets, and the reverse order
        // here could deadlock with it.
        input.connectedOutputChannelCountUpdated(getNumChannels());
    }

    void removeTarget(const AnimationInputBase& input) override
    {
        const auto* typed = dynamic_cast<const AnimationInput<T>*>(&input);
        if (!typed)
            return;
        {
            ScopedLockT<SpinLock> lock(targetLock);
            auto it = std::find(targets.begin(), targets.end(), typed);
            // Erases one entry only: an input that was added twice stays connected once.
            if (it != targets.end())
                targets.erase(it);
        }
        targetRemoved(typed);
    }

    bool canTarget(const AnimationInputBase& input) const override
    {
        return dynamic_cast<const AnimationInput<T>*>(&input) != nullptr;
    }

    void clearTargets() override
    {
        ScopedLockT<SpinLock> lock(targetLock);
        targets.clear();
    }

    AnimationType getType() const override { return get_animation_type<T>(); }

    size_t getNumTargets() const
    {
        ScopedLockT<SpinLock> lock(targetLock);
        return targets.size();
    }

    size_t getNumChannels() const
    {
        ScopedLockT<SpinLock> lock(bufferLock);
        return buffer.size();
    }

    void setNumChannels(size_t n)
    {
        {
            ScopedLockT<SpinLock> lock(bufferLock);
            // Resets every value to T(), also when n equals the old count.
            buffer.assign(n, T());
        }
        // The buffer lock is released by now, so a target may ask for the channel count from its
        // callback.
        ScopedLockT<SpinLock> lock(targetLock);
        for (AnimationInput<T>* target : targets)
            target->connectedOutputChannelCountUpdated(n);
    }

    void visitBuffer(const std::function<void(std::vector<T>&)>& fn)
    {
        ScopedLockT<SpinLock> lock(bufferLock);
        // The callback gets the vector itself. Resizing it there would skip the notice that
        // setNumChannels sends to the targets.
        fn(buffer);
    }

    void forEachTarget(const std::function<void(AnimationInput<T>&)>& fn)
    {
        ScopedLockT<SpinLock> lock(targetLock);
        for (AnimationInput<T>* target : targets)
            fn(*target);
    }

    void visitFirstTarget(const std::function<void(AnimationInput<T>&)>& fn)
    {
        ScopedLockT<SpinLock> lock(targetLock);
        if (!targets.empty())
            fn(*targets.front());
    }

    Signal<AnimationInput<T>*> targetAdded{ TTM_IMMEDIATE };
    Signal<const AnimationInput<T>*> targetRemoved{ TTM_IMMEDIATE };

private:
    std::vector<AnimationInput<T>*> targets;
    mutable SpinLock targetLock{ false, "AnimationOutput::targetLock" };
    std::vector<T> buffer;
    mutable SpinLock bufferLock{ false, "AnimationOutput::bufferLock" };
};

} // namespace zk
