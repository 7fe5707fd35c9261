#include "params/parameters/ZKDirtyFlaggable.h"

#include <algorithm>

namespace zk {

DirtyFlaggable::DirtyFlaggable() = default;

DirtyFlaggable::~DirtyFlaggable()
{
    // The subscriptions go before the signals (member order): a child flagging now reaches
    // either a whole object or nothing.
    childLinks.clear();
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
    // One link per child: linking again replaces the earlier one.
    ChildLink& link = childLinks[&child];
    link = ChildLink{};
    link.flagged = std::make_unique<Delegate<DirtyFlaggable&>>(this, &DirtyFlaggable::childFlaggedDirty, TTM_IMMEDIATE);
    link.alwaysDirty =
        std::make_unique<Delegate<DirtyFlaggable&, bool>>(this, &DirtyFlaggable::childIsAlwaysDirty, TTM_IMMEDIATE);
    child.flaggedDirtySignal.attachDelegate(link.flagged.get());
    child.alwaysDirtySignal.attachDelegate(link.alwaysDirty.get());
    if (childLinks.size() >= pruneChildLinksAt)
        pruneChildLinks();
    // The child's effective state: a parameter is always dirty through its phase source too.
    if (child.getEffectivelyAlwaysDirty())
        anyChildAlwaysDirty.store(true, std::memory_order_release);
}

void DirtyFlaggable::detachFromChild(DirtyFlaggable& child)
{
    // Both links go: a detached child that turns always dirty must not make this object so.
    childLinks.erase(&child);
    refreshAnyChildAlwaysDirty();
}

void DirtyFlaggable::pruneChildLinks()
{
    for (auto it = childLinks.begin(); it != childLinks.end();)
        it = it->second.flagged->getNumConnections() == 0 ? childLinks.erase(it) : std::next(it);
    pruneChildLinksAt = std::max<size_t>(64, 2 * childLinks.size());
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
