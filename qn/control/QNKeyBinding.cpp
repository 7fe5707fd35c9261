/*
 * Lets a key run a function by way of the keyboard manager's reserved shortcuts. A binding builds
 * a delegate shortcut for its key and adds it to the manager's reserved collection; input reaching
 * that shortcut calls the function instead of changing a parameter. The binding keeps its
 * shortcuts so that its destructor can take them out again, which means the manager must outlive
 * the binding.
 */
#include "qn/control/QNKeyBinding.h"

#include "qn/control/QNShortcutManagers.h"

namespace qn {

DelegateKeyboardShortcut::DelegateKeyboardShortcut(const Path& inputPath, const juce::KeyPress& key,
                                                   std::function<void()> a)
    : KeyboardShortcut(inputPath, RawInputMessage(key, 1.0, 0.0), zk::Subtarget(), "None"), action(std::move(a)),
      keyText(key.getTextDescription().toStdString())
{
}

DelegateKeyboardShortcut::DelegateKeyboardShortcut(const Path& inputPath, const juce::KeyPress& key,
                                                   std::function<void(bool)> handler)
    : KeyboardShortcut(inputPath, RawInputMessage(key, 1.0, 0.0), zk::Subtarget(), "None"),
      pressHandler(std::move(handler)), keyText(key.getTextDescription().toStdString())
{
}

// The copy holds its own copies of the functions, but anything they capture by reference or
// pointer is shared with the original.
std::shared_ptr<Shortcut> DelegateKeyboardShortcut::clone() const
{
    return std::make_shared<DelegateKeyboardShortcut>(*this);
}

void DelegateKeyboardShortcut::handleInput(const RawInputMessage& message)
{
    // Keyboard input is 1.0 for down and 0.0 for up, so 0.5 parts the two. A press handler takes
    // precedence over an action.
    const bool pressed = message.getValue() >= 0.5;
    if (pressHandler)
        pressHandler(pressed);
    else if (pressed && action)
        action();
}

KeyBinding::KeyBinding(KeyboardShortcutManager* m, std::function<void()> a) : manager(m), action(std::move(a)) {}

KeyBinding::KeyBinding(KeyboardShortcutManager* m, const juce::KeyPress& key, std::function<void()> a)
    : manager(m), action(std::move(a))
{
    registerKey(key);
}

KeyBinding::KeyBinding(KeyboardShortcutManager* m, const juce::KeyPress& key, std::function<void(bool)> handler)
    : manager(m), pressHandler(std::move(handler))
{
    registerKey(key);
}

// Without this the collection could still run a function whose captured objects are gone.
KeyBinding::~KeyBinding()
{
    if (manager)
        for (const auto& s : shortcuts)
            manager->getReservedCollection().remove(s, true);
    shortcuts.clear();
}

// Reads pressHandler and action, so the constructors must set those before calling it.
void KeyBinding::registerKey(const juce::KeyPress& key)
{
    auto shortcut = pressHandler ? std::make_shared<DelegateKeyboardShortcut>(Path(), key, pressHandler)
                                 : std::make_shared<DelegateKeyboardShortcut>(Path(), key, action);
    // Refused on a taken key; kept all the same, so that it is removed with the binding.
    if (manager)
        manager->getReservedCollection().add(shortcut, true, true);
    shortcuts.push_back(std::move(shortcut));
}

// Does nothing for a binding made with a press handler, which has no action.
void KeyBinding::invoke() const
{
    if (action)
        action();
}

std::string KeyBinding::getKeyText() const
{
    return shortcuts.empty() ? std::string() : shortcuts.front()->getKeyText();
}

} // namespace qn
