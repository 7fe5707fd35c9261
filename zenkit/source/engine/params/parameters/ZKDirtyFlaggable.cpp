#include "params/parameters/ZKDirtyFlaggable.h"

namespace zk {

DirtyFlaggable::DirtyFlaggable() = default;

DirtyFlaggable::~DirtyFlaggable()
{
    // The subscriptions go before the signals (member order): a child flagging now reaches
    // either a whole object or nothing.
    childSubscriptions.clear();
}

void DirtyFlaggable::flagDirty()
{
    dirty.exchange(true, std::memory_order_acq_rel);
    flaggedDirtySignal(*this);
}

bool DirtyFlaggable::isDirty() const
{
    return getEffectivelyAlwaysDirty() || dirty.load(std::memory_order_acquire);
}

bool DirtyFlaggable::consumeIsDirty() const
{
    if (getEffectivelyAlwaysDirty())
        return true;
    return dirty.exchange(false, std::memory_order_acq_rel);
}

bool DirtyFlaggable::setAlwaysDirty(bool b)
{
    // One exchange decides: two threads setting the same value cannot both report a change.
    if (alwaysDirty.exchange(b, std::memory_order_acq_rel) == b)
        return false;
    alwaysDirtySignal(*this, b || anyChildAlwaysDirty.load(std::memory_order_acquire));
    return true;
}

bool DirtyFlaggable::getEffectivelyAlwaysDirty() const
{
    return alwaysDirty.load(std::memory_order_acquire) || anyChildAlwaysDirty.load(std::memory_order_acquire);
}

void DirtyFlaggable::attachToChild(DirtyFlaggable& child)
{
    childSubscriptions.when(child.flaggedDirtySignal).callMember(&DirtyFlaggable::childFlaggedDirty).onThread(TTM_IMMEDIATE);
    childSubscriptions.when(child.alwaysDirtySignal).callMember(&DirtyFlaggable::childIsAlwaysDirty).onThread(TTM_IMMEDIATE);
    if (child.getAlwaysDirty())
        anyChildAlwaysDirty.store(true, std::memory_order_release);
}

void DirtyFlaggable::detachFromChild(DirtyFlaggable& child)
{
    childSubscriptions.when(child.flaggedDirtySignal).doNothing();
    refreshAnyChildAlwaysDirty();
}

void DirtyFlaggable::childFlaggedDirty(DirtyFlaggable& origin)
{
    dirty.exchange(true, std::memory_order_acq_rel);
    flaggedDirtySignal(origin);
}

void DirtyFlaggable::childIsAlwaysDirty(DirtyFlaggable&, bool state)
{
    if (state)
        anyChildAlwaysDirty.store(true, std::memory_order_release);
    else
        refreshAnyChildAlwaysDirty();
    alwaysDirtySignal(*this, getEffectivelyAlwaysDirty());
}

void DirtyFlaggable::refreshAnyChildAlwaysDirty()
{
    anyChildAlwaysDirty.store(isAnyChildAlwaysDirty(), std::memory_order_release);
}

} // namespace zk
