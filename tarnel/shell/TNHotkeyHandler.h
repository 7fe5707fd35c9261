#pragma once

#include "qn/widgets/QNCmd.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

// Turns the keys typed in the main window into command calls. It keeps copies of the commands'
// actions, so it must go before the objects those actions call. Message thread only.
class HotkeyHandler : public juce::KeyListener
{
public:
    // Keys are told apart by their descriptions: JUCE describes a letter in upper case and
    // leaves the text character out, so "A" typed with or without shift-lock is one key.
    struct KeyPressOrder
    {
        bool operator()(const juce::KeyPress& a, const juce::KeyPress& b) const;
    };

    HotkeyHandler();
    ~HotkeyHandler() override;

    // Each of the command's keys runs a copy of its action from now on, replacing what the key
    // ran before.
    void addCommand(const qn::Cmd& command);
    template <typename... Commands>
    void addCommands(const Commands&... commands)
    {
        (addCommand(commands), ...);
    }

    // Closes every open popup menu, whatever the key; then runs the key's command and consumes
    // the key, or leaves a key no command uses to the next listener.
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

    bool hasCommandFor(const juce::KeyPress& key) const { return commands.count(key) != 0; }
    size_t getNumKeys() const { return commands.size(); }

private:
    std::map<juce::KeyPress, std::function<void()>, KeyPressOrder> commands;
};
