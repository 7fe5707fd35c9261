#pragma once

#include <memory>

namespace qn {

class RawInputMessage;
class Shortcut;

// What an input manager asks of its paired feedback manager: to follow the shortcuts it indexes
// and to send the old control's off value and the new control's current value when a shortcut
// learns another input. The feedback kinds build on this.
class OutputShortcutManager
{
public:
    virtual ~OutputShortcutManager() = default;
    virtual void addShortcut(std::shared_ptr<Shortcut> shortcut) {}
    virtual bool removeShortcut(std::shared_ptr<Shortcut> shortcut) { return false; }
    virtual void sendOffValue(const std::shared_ptr<Shortcut>& shortcut, const RawInputMessage& oldInput) {}
    virtual void sendCurrentValue(const std::shared_ptr<Shortcut>& shortcut) {}
};

} // namespace qn
