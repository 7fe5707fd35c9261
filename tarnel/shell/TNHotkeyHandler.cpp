/*
 * Keeps copied command actions in a map ordered by each key's description text, so adding and
 * looking up treat two presses with the same description as one entry.
 */
#include "tarnel/shell/TNHotkeyHandler.h"

bool HotkeyHandler::KeyPressOrder::operator()(const juce::KeyPress& a, const juce::KeyPress& b) const
{
    return a.getTextDescription().compare(b.getTextDescription()) < 0;
}

HotkeyHandler::HotkeyHandler() = default;
HotkeyHandler::~HotkeyHandler() = default;

void HotkeyHandler::addCommand(const qn::Cmd& command)
{
    for (const auto& key : command.getKeyPresses())
        commands[key] = command.getAction();
}

bool HotkeyHandler::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    juce::PopupMenu::dismissAllActiveMenus();
    const auto found = commands.find(key);
    if (found == commands.end())
        return false;
    // A copy: the action may add commands and so replace the entry it runs from.
    const auto action = found->second;
    // A command without an action still consumes its key; it just runs nothing.
    if (action)
        action();
    return true;
}
