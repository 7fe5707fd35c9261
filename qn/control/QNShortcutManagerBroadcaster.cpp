/*
 * Carries notifications from whichever thread posts them to listeners on the message thread. The
 * notify methods wrap their arguments in an Info record, post queues it and triggers the JUCE
 * async update, and handleAsyncUpdate drains the queue, with deliver turning each record back into
 * a typed callback. One lock guards the queue and another the listener list. Where both are held,
 * the listener lock is taken first.
 */
#include "qn/control/QNShortcutManagerBroadcaster.h"

#include "core/threads/ZKScopedLock.h"

#include <algorithm>

namespace qn {

namespace {

using Lock = zk::ScopedLockT<zk::CriticalSection>;


} // namespace

ShortcutManagerBroadcaster::ShortcutManagerBroadcaster() = default;

ShortcutManagerBroadcaster::~ShortcutManagerBroadcaster()
{
    // Cancelled before the members go, because an update arriving later would use a queue and
    // listener list that no longer exist.
    cancelPendingUpdate();
    Lock holdListeners(listenerLock);
    listeners.clear();
    // Nested in the same order as when a callback posts during delivery; the reverse order could
    // deadlock.
    Lock holdQueue(callbackLock);
    queue.clear();
}

// Refuses null and duplicates with false, so a listener gets each notification once. The pointer
// is not owned: a listener must be removed before it is destroyed.
bool ShortcutManagerBroadcaster::addListener(ShortcutManagerListener* listener)
{
    Lock hold(listenerLock);
    if (!listener || std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
        return false;
    listeners.push_back(listener);
    return true;
}

// Delivery holds the same lock, so a removal from another thread waits until the current
// notification has reached the listeners.
bool ShortcutManagerBroadcaster::removeListener(ShortcutManagerListener* listener)
{
    Lock hold(listenerLock);
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end())
        return false;
    listeners.erase(it);
    return true;
}

void ShortcutManagerBroadcaster::notifyMappingModeChanged(int mode)
{
    // Mode 0 is posted too, unlike shortcut type 0 in the methods below.
    post(std::make_shared<Info>(MappingModeChanged, mode));
}

void ShortcutManagerBroadcaster::notifySelectionChanged()
{
    post(std::make_shared<Info>(SelectionChanged, 0));
}

void ShortcutManagerBroadcaster::notifyShortcutsAdded(int type, const ShortcutSet& shortcuts)
{
    if (type != 0)
        post(std::make_shared<InfoWith<ShortcutSet>>(ShortcutsAdded, type, shortcuts));
}

void ShortcutManagerBroadcaster::notifyShortcutsRemoved(int type, const ShortcutSet& shortcuts)
{
    if (type != 0)
        post(std::make_shared<InfoWith<ShortcutSet>>(ShortcutsRemoved, type, shortcuts));
}

void ShortcutManagerBroadcaster::notifyDescriptionsChanged(int type)
{
    if (type != 0)
        post(std::make_shared<Info>(DescriptionsChanged, type));
}

void ShortcutManagerBroadcaster::notifyShortcutsChanged(int type, const ShortcutSet& shortcuts)
{
    if (type != 0)
        post(std::make_shared<InfoWith<ShortcutSet>>(ShortcutsChanged, type, shortcuts));
}

void ShortcutManagerBroadcaster::notifyShortcutPathsChanged(int type, const ShortcutPathChanges& changes)
{
    if (type != 0)
        post(std::make_shared<InfoWith<ShortcutPathChanges>>(ShortcutPathsChanged, type, changes));
}

void ShortcutManagerBroadcaster::notifyShortcutSubtargetsChanged(int type, const ShortcutSubtargetChanges& changes)
{
    if (type != 0)
        post(std::make_shared<InfoWith<ShortcutSubtargetChanges>>(ShortcutSubtargetsChanged, type, changes));
}

void ShortcutManagerBroadcaster::notifyOscSendOptionChanged(int value)
{
    // The 4 is the OSC shortcut type, fixed here since the option concerns no other kind.
    post(std::make_shared<InfoWith<int>>(OscSendOptionChanged, 4, value));
}

void ShortcutManagerBroadcaster::post(std::shared_ptr<Info> info)
{
    {
        Lock hold(callbackLock);
        // Only the last entry is compared, so a change posted after an add or removal keeps its
        // place behind it. With {A, B} waiting, {B} is dropped, while {B, C} is queued whole.
        if (info->type == ShortcutsChanged && !queue.empty() && queue.back()->type == ShortcutsChanged)
        {
            const auto& waiting = static_cast<const InfoWith<ShortcutSet>&>(*queue.back()).value;
            const auto& posted = static_cast<const InfoWith<ShortcutSet>&>(*info).value;
            const bool anyNew = std::any_of(posted.begin(), posted.end(),
                                            [&](const auto& s) { return waiting.count(s) == 0; });
            if (!anyNew)
                return;
        }
        queue.push_back(std::move(info));
    }
    triggerAsyncUpdate();
}

void ShortcutManagerBroadcaster::handleAsyncUpdate()
{
    // JUCE may merge several triggers into one call, so this runs until the queue is empty,
    // including what callbacks post meanwhile.
    for (;;)
    {
        std::shared_ptr<Info> info;
        {
            // Released before delivery, so other threads can go on posting while listeners run.
            Lock hold(callbackLock);
            if (queue.empty())
                return;
            info = std::move(queue.front());
            queue.pop_front();
        }
        Lock hold(listenerLock);
        // A copy: a callback may add or remove listeners; one removed meanwhile is skipped.
        const std::vector<ShortcutManagerListener*> current = listeners;
        for (ShortcutManagerListener* listener : current)
            if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
                deliver(*info, *listener);
    }
}

// The casts are unchecked: each type must be posted with the payload its case expects.
void ShortcutManagerBroadcaster::deliver(const Info& info, ShortcutManagerListener& listener)
{
    const auto set = [&]() -> const ShortcutSet& { return static_cast<const InfoWith<ShortcutSet>&>(info).value; };
    switch (info.type)
    {
    case MappingModeChanged:
        listener.mappingModeChanged(info.managerType);
        break;
    case SelectionChanged:
        listener.selectionChanged();
        break;
    case ShortcutsAdded:
        listener.shortcutsAdded(info.managerType, set());
        break;
    case ShortcutsRemoved:
        listener.shortcutsRemoved(info.managerType, set());
        break;
    case DescriptionsChanged:
        listener.descriptionsChanged(info.managerType);
        break;
    case ShortcutsChanged:
        listener.shortcutsChanged(info.managerType, set());
        break;
    case ShortcutPathsChanged:
        listener.shortcutPathsChanged(info.managerType,
                                      static_cast<const InfoWith<ShortcutPathChanges>&>(info).value);
        break;
    case ShortcutSubtargetsChanged:
        listener.shortcutSubtargetsChanged(info.managerType,
                                           static_cast<const InfoWith<ShortcutSubtargetChanges>&>(info).value);
        break;
    case OscSendOptionChanged:
        listener.oscSendOptionChanged(info.managerType, static_cast<const InfoWith<int>&>(info).value);
        break;
    default:
        break;
    }
}

} // namespace qn
