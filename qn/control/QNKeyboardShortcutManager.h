#pragma once

#include "control/QNPath.h"
#include "control/QNShortcut.h"
#include "core/threads/ZKCriticalSection.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

// The shortcuts of one kind of input, searched by path and choice option under its lock. This
// is the least of it that the popup menus use: adding and finding.
class ShortcutCollection
{
public:
    void addShortcut(std::shared_ptr<Shortcut> shortcut);

    // The first shortcut whose output path matches the path and whose subtarget's option index
    // is the choice option; empty when none does.
    std::shared_ptr<Shortcut> findShortcut(const Path& path, int choiceOption) const;

private:
    mutable zk::CriticalSection lock{ false, "ShortcutCollection" };
    std::vector<std::shared_ptr<Shortcut>> shortcuts;
};

// A command that keys call: its name, its callback and the keyboard shortcuts bound to it.
struct KeyboardCommand
{
    std::string name;
    std::function<void()> callback;
    std::vector<std::shared_ptr<KeyboardShortcut>> shortcuts;

    // The key description of the first shortcut; empty without one.
    std::string getFirstShortcutDescription() const;
};

// The keyboard shortcut manager: its collection of keyboard shortcuts. Message thread only, but
// for the collection, which locks.
class KeyboardShortcutManager
{
public:
    ShortcutCollection& getShortcutCollection() { return collection; }
    const ShortcutCollection& getShortcutCollection() const { return collection; }

private:
    ShortcutCollection collection;
};

} // namespace qn
