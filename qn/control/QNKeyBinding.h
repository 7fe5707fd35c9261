#pragma once

#include "qn/control/QNShortcut.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class KeyboardShortcutManager;

// A keyboard shortcut that runs code instead of driving a parameter.
class DelegateKeyboardShortcut : public KeyboardShortcut
{
public:
    DelegateKeyboardShortcut(const Path& inputPath, const juce::KeyPress& key, std::function<void()> action);
    DelegateKeyboardShortcut(const Path& inputPath, const juce::KeyPress& key, std::function<void(bool)> pressHandler);
    DelegateKeyboardShortcut(const DelegateKeyboardShortcut& other) = default;

    std::shared_ptr<Shortcut> clone() const override;
    // A press handler hears every press (true) and release; an action runs on presses only.
    // Nothing reaches a parameter.
    void handleInput(const RawInputMessage& message) override;
    const std::string& getKeyText() const { return keyText; }

private:
    std::function<void()> action;
    std::function<void(bool)> pressHandler;
    std::string keyText;
};

// Ties a key to code through a reserved shortcut of the keyboard manager, which keeps working
// while the user maps shortcuts; the binding takes it out again when it goes. A key some shortcut
// already holds does nothing through the binding.
class KeyBinding
{
public:
    KeyBinding(KeyboardShortcutManager* manager, std::function<void()> action);
    KeyBinding(KeyboardShortcutManager* manager, const juce::KeyPress& key, std::function<void()> action);
    KeyBinding(KeyboardShortcutManager* manager, const juce::KeyPress& key, std::function<void(bool)> pressHandler);
    ~KeyBinding();
    KeyBinding(const KeyBinding&) = delete;
    KeyBinding& operator=(const KeyBinding&) = delete;

    void invoke() const;
    // Empty without a key.
    std::string getKeyText() const;
    std::function<void()> getAction() const { return action; }

private:
    void registerKey(const juce::KeyPress& key);

    KeyboardShortcutManager* manager;
    std::function<void()> action;
    std::function<void(bool)> pressHandler;
    std::vector<std::shared_ptr<DelegateKeyboardShortcut>> shortcuts;
};

} // namespace qn
