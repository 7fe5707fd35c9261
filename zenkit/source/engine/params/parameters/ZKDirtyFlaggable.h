#pragma once

#include "core/signals/ZKSignal.h"

#include <atomic>
#include <memory>
#include <unordered_map>

namespace zk {

// Lets a tree of objects (phase source -> parameter -> containers) report upward that something
// needs the next update pass. Links are made at run time with attachToChild; a flag set anywhere
// marks every ancestor, and each ancestor's signal carries the object where the flagging began.
// An object may also be always dirty: it and its ancestors then report dirty on every query.
//
// Any thread may flag, query, consume and change the always-dirty setting; the handlers run at
// once on the flagging thread. attachToChild and detachFromChild belong to the thread that builds
// the tree (a container does it under its own lock).
class DirtyFlaggable
{
public:
    DirtyFlaggable();
    virtual ~DirtyFlaggable();

    DirtyFlaggable(const DirtyFlaggable&) = delete;
    DirtyFlaggable& operator=(const DirtyFlaggable&) = delete;

    // Whether one of the current children is effectively always dirty; false in the base.
    virtual bool isAnyChildAlwaysDirty() const { return false; }

    void flagDirty();
    bool isDirty() const;
    // Returns the one-shot flag and clears it, unless the object is effectively always dirty:
    // then true, and the pending flag stays for later.
    bool consumeIsDirty() const;

    // False, and nothing happens, when the setting is unchanged.
    bool setAlwaysDirty(bool alwaysDirty);
    bool getAlwaysDirty() const { return alwaysDirty.load(std::memory_order_acquire); }
    bool getEffectivelyAlwaysDirty() const;

    void attachToChild(DirtyFlaggable& child);
    // Stops the child's one-shot flags and always-dirty changes reaching this object.
    void detachFromChild(DirtyFlaggable& child);

    // Fired with the object where the flagging began.
    Signal<DirtyFlaggable&> flaggedDirtySignal{ TTM_IMMEDIATE };
    // Fired with this object and its effective always-dirty state.
    Signal<DirtyFlaggable&, bool> alwaysDirtySignal{ TTM_IMMEDIATE };

protected:
    void childFlaggedDirty(DirtyFlaggable& origin);
    void childIsAlwaysDirty(DirtyFlaggable& child, bool state);
    // Recomputes the children's part of the always-dirty state from isAnyChildAlwaysDirty().
    void refreshAnyChildAlwaysDirty();

private:
    // The two subscriptions to one child's signals. Kept per child, so that linking and
    // unlinking cost the same whatever the number of children (a container may hold thousands).
    struct ChildLink
    {
        std::unique_ptr<Delegate<DirtyFlaggable&>> flagged;
        std::unique_ptr<Delegate<DirtyFlaggable&, bool>> alwaysDirty;
    };
    // Drops the links of destroyed children (their signals let go of the delegates).
    void pruneChildLinks();

    std::unordered_map<const DirtyFlaggable*, ChildLink> childLinks;
    size_t pruneChildLinksAt = 64;
    // Atomic: several threads may change the setting or tell of a child's.
    std::atomic<bool> alwaysDirty{ false };
    std::atomic<bool> anyChildAlwaysDirty{ false };
    mutable std::atomic<bool> dirty{ false };
};

} // namespace zk
