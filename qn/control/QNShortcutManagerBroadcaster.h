#pragma once

#include "qn/control/QNPath.h"
#include "qn/control/ZKSubtarget.h"
#include "core/threads/ZKCriticalSection.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace qn {

class Shortcut;

using ShortcutSet = std::set<std::shared_ptr<Shortcut>>;
// Each shortcut with the path it had before it moved; ordered by path text, then shortcut.
struct PathChangeLess
{
    bool operator()(const std::pair<Path, std::shared_ptr<Shortcut>>& a,
                    const std::pair<Path, std::shared_ptr<Shortcut>>& b) const
    {
        if (a.first.getPath() != b.first.getPath())
            return a.first.getPath() < b.first.getPath();
        if (a.first.getTranslationType() != b.first.getTranslationType())
            return a.first.getTranslationType() < b.first.getTranslationType();
        return a.second < b.second;
    }
};
using ShortcutPathChanges = std::set<std::pair<Path, std::shared_ptr<Shortcut>>, PathChangeLess>;
using ShortcutSubtargetChanges = std::vector<std::pair<zk::Subtarget, std::shared_ptr<Shortcut>>>;

// Told on the message thread what happened to the shortcuts and the mapping state. Every callback
// does nothing unless overridden.
class ShortcutManagerListener
{
public:
    virtual ~ShortcutManagerListener() = default;
    virtual void mappingModeChanged(int mode) {}
    virtual void selectionChanged() {}
    virtual void shortcutsAdded(int type, const ShortcutSet& shortcuts) {}
    virtual void shortcutsRemoved(int type, const ShortcutSet& shortcuts) {}
    virtual void shortcutsChanged(int type, const ShortcutSet& shortcuts) {}
    virtual void descriptionsChanged(int type) {}
    virtual void oscSendOptionChanged(int type, int value) {}
    virtual void shortcutPathsChanged(int type, const ShortcutPathChanges& changes) {}
    virtual void shortcutSubtargetsChanged(int type, const ShortcutSubtargetChanges& changes) {}
};

// Queues notifications posted on any thread and delivers each, in posting order, on the message
// thread to the listeners in registration order. A change notification whose shortcuts all wait
// in the change notification queued last is dropped.
class ShortcutManagerBroadcaster : private juce::AsyncUpdater
{
public:
    enum Type : int32_t
    {
        MappingModeChanged = 1,
        SelectionChanged = 2,
        ShortcutsAdded = 4,
        ShortcutsRemoved = 8,
        DescriptionsChanged = 16,
        ShortcutsChanged = 32,
        ShortcutPathsChanged = 64,
        ShortcutSubtargetsChanged = 128,
        OscSendOptionChanged = 256,
    };

    struct Info
    {
        Info(int32_t t, int32_t manager) : type(t), managerType(manager) {}
        virtual ~Info() = default;
        int32_t type;
        // The poster's shortcut type; for a mapping-mode change, the new mode.
        int32_t managerType;
    };

    // A copy of the poster's container, taken when it posts.
    template <typename T>
    struct InfoWith : Info
    {
        InfoWith(int32_t t, int32_t manager, T v) : Info(t, manager), value(std::move(v)) {}
        T value;
    };

    ShortcutManagerBroadcaster();
    // Queued notifications reach nobody.
    ~ShortcutManagerBroadcaster() override;

    bool addListener(ShortcutManagerListener* listener);
    bool removeListener(ShortcutManagerListener* listener);

    void notifyMappingModeChanged(int mode);
    void notifySelectionChanged();
    // These post nothing for shortcut type 0.
    void notifyShortcutsAdded(int type, const ShortcutSet& shortcuts);
    void notifyShortcutsRemoved(int type, const ShortcutSet& shortcuts);
    void notifyDescriptionsChanged(int type);
    void notifyShortcutsChanged(int type, const ShortcutSet& shortcuts);
    void notifyShortcutPathsChanged(int type, const ShortcutPathChanges& changes);
    void notifyShortcutSubtargetsChanged(int type, const ShortcutSubtargetChanges& changes);
    void notifyOscSendOptionChanged(int value);

private:
    void handleAsyncUpdate() override;
    void post(std::shared_ptr<Info> info);
    static void deliver(const Info& info, ShortcutManagerListener& listener);

    zk::CriticalSection callbackLock{ false, "ShortcutManagerBroadcaster.callbackLock" };
    zk::CriticalSection listenerLock{ false, "ShortcutManagerBroadcaster.listenerLock" };
    std::deque<std::shared_ptr<Info>> queue;
    std::vector<ShortcutManagerListener*> listeners;
};

} // namespace qn
