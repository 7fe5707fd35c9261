#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace qn {

// A menu command as the shell fills it: its key presses, the shortcut text of the first one and
// its action, for the hotkey handler and the popup buttons. A plain value.
class Cmd
{
public:
    Cmd() = default;
    // The shortcut text is the first key press's description, empty without key presses.
    Cmd(std::vector<juce::KeyPress> keyPresses, std::function<void()> action);

    const std::vector<juce::KeyPress>& getKeyPresses() const { return keyPresses; }
    const std::string& getShortcutText() const { return shortcutText; }
    const std::function<void()>& getAction() const { return action; }

private:
    std::vector<juce::KeyPress> keyPresses;
    std::string shortcutText;
    std::function<void()> action;
};

} // namespace qn
