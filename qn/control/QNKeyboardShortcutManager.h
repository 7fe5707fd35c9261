#pragma once

#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutManagers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

// A command that keys call: its name, its callback and the keyboard shortcuts bound to it.
struct KeyboardCommand
{
    std::string name;
    std::function<void()> callback;
    std::vector<std::shared_ptr<KeyboardShortcut>> shortcuts;

    // The key description of the first shortcut; empty without one.
    std::string getFirstShortcutDescription() const;
};

} // namespace qn
