#include "qn/widgets/QNCmd.h"

namespace qn {

Cmd::Cmd(std::vector<juce::KeyPress> presses, std::function<void()> commandAction)
    : keyPresses(std::move(presses)), action(std::move(commandAction))
{
    if (!keyPresses.empty())
        shortcutText = keyPresses.front().getTextDescription().toStdString();
}

void Cmd::addKeyPress(const juce::KeyPress& key)
{
    keyPresses.push_back(key);
    if (keyPresses.size() == 1)
        shortcutText = key.getTextDescription().toStdString();
}

void Cmd::addKeyPress(int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar textCharacter)
{
    addKeyPress(juce::KeyPress(keyCode, modifiers, textCharacter));
}

} // namespace qn
