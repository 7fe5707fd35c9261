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
    // The keys alone; the action comes later.
    explicit Cmd(std::vector<juce::KeyPress> keyPresses) : Cmd(std::move(keyPresses), {}) {}
    // No keys: the action calls the member on the object, which must outlive every copy.
    template <typename Owner>
    Cmd(Owner* owner, void (Owner::*member)()) : action([owner, member] { (owner->*member)(); })
    {
    }

    // Appends a key; the first key a command gets gives its shortcut text, later ones do not.
    void addKeyPress(const juce::KeyPress& key);
    void addKeyPress(int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar textCharacter);
    void setAction(std::function<void()> newAction) { action = std::move(newAction); }

    const std::vector<juce::KeyPress>& getKeyPresses() const { return keyPresses; }
    const std::string& getShortcutText() const { return shortcutText; }
    const std::function<void()>& getAction() const { return action; }

private:
    std::vector<juce::KeyPress> keyPresses;
    std::string shortcutText;
    std::function<void()> action;
};

} // namespace qn
