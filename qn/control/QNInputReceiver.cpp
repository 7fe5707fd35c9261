/*
 * Keeps the set of keys that are down and turns changes in it into input messages for one shared
 * handler. JUCE callbacks note pressed or released key codes in two lists, and process empties
 * both, delivering 1.0 for a new key and 0.0 for a released one. A change of modifiers takes
 * precedence: it releases the held keys and drops what is pending. System queries go through
 * replaceable functions, so the key logic itself does not touch the keyboard, the clock or the
 * console directly. The free functions at the end answer simple questions about modifiers and key
 * combinations.
 */
#include "qn/control/QNInputReceiver.h"

#include "animation/ZKTime.h"
#include "qn/control/QNRawInputMessage.h"
#include "qn/control/QNShortcutManagers.h"
#include "qn/dmx/QNEventTime.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace qn {

namespace {

// Shared by all receivers and not tied to the singleton, so deleteInstance leaves it set.
std::atomic<KeyboardShortcutManager*> inputHandler{ nullptr };

std::unique_ptr<InputReceiver>& instance()
{
    static std::unique_ptr<InputReceiver> receiver;
    return receiver;
}

// JUCE keeps mouse buttons in the same flags as the modifiers. Left in, a click while a key is
// held would look like a modifier change to process and release the key.
juce::ModifierKeys withoutMouseButtons(const juce::ModifierKeys& m)
{
    return m.withoutMouseButtons();
}

} // namespace

InputReceiver::Seams InputReceiver::systemSeams()
{
    return { [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); },
             [](int code) { return juce::KeyPress::isKeyCurrentlyDown(code); },
             [](const std::string& line) {
                 std::fputs(line.c_str(), stdout);
                 std::fflush(stdout);
             },
             [] { return getCurrentEventTime(); } };
}

InputReceiver::InputReceiver() : InputReceiver(systemSeams()) {}

InputReceiver::InputReceiver(Seams s) : seams(std::move(s))
{
    // JUCE's own codes here: Tab, forward Delete and Backspace, each without modifiers.
    for (int code : { juce::KeyPress::tabKey, juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
        ignoredKeys.emplace(code, 0);
}

InputReceiver& InputReceiver::getInstance()
{
    if (!instance())
        instance() = std::make_unique<InputReceiver>();
    return *instance();
}

// A later getInstance makes a fresh receiver with no keys down.
void InputReceiver::deleteInstance()
{
    instance().reset();
}

void InputReceiver::setInputHandler(KeyboardShortcutManager* handler)
{
    inputHandler.store(handler);
}

KeyboardShortcutManager* InputReceiver::getInputHandler()
{
    return inputHandler.load();
}

bool InputReceiver::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // The flags must match too: plain Tab is ignored, while shift+Tab goes on to process.
    // Returning false leaves the key to JUCE's other handlers.
    if (ignoredKeys.count({ key.getKeyCode(), key.getModifiers().getRawFlags() }) != 0)
        return false;
    newKeysDown.push_front(key.getKeyCode());
    return process(seams.eventTime());
}

bool InputReceiver::keyStateChanged(bool isKeyDown, juce::Component*)
{
    // JUCE does not say here which key changed. A press arrives with its code in keyPressed, so
    // the down case just lets process notice a modifier change; for a release, each held key is
    // polled.
    const double time = seams.eventTime();
    if (isKeyDown)
    {
        process(time);
        return false;
    }
    for (int32_t code : keysDown)
        if (!seams.isKeyDown(code))
            keysReleased.push_front(code);
    return process(time);
}

void InputReceiver::mouseMove(const juce::MouseEvent&)
{
    KeyboardShortcutManager* handler = getInputHandler();
    if (keysDown.empty() || !handler)
        return;
    // Held keys are sent again at full value, with the modifiers seen by the last process call and
    // the current tick count as their time.
    std::vector<RawInputMessage> held;
    for (int32_t code : keysDown)
        held.emplace_back(juce::KeyPress(code, modifiers, 0), 1.0, zk::getTickCount());
    handler->handleHeldKeys(held);
}

// False without a handler, so the key counts as not consumed.
bool InputReceiver::deliver(int32_t code, const juce::ModifierKeys& mods, double value, double time)
{
    KeyboardShortcutManager* handler = getInputHandler();
    if (!handler)
        return false;
    return handler->handleInput(RawInputMessage(juce::KeyPress(code, mods, 0), value, time));
}

// Both pending lists are empty again on every return, so no event is handled twice. The result
// tells JUCE whether a shortcut took the key.
bool InputReceiver::process(double time)
{
    bool consumed = false;
    previousModifiers = modifiers;
    modifiers = withoutMouseButtons(seams.currentModifiers());
    if (modifiers != previousModifiers)
    {
        // The releases carry the old modifiers, to match the presses. Here and below deliver
        // stands left of ||, as otherwise a consumed key would stop the later ones from being
        // delivered.
        for (int32_t code : keysDown)
            consumed = deliver(code, previousModifiers, 0.0, time) || consumed;
        keysReleased.clear();
        newKeysDown.clear();
        keysDown.clear();
        keysHandled.clear();
        return consumed;
    }
    if (keysReleased.empty() && newKeysDown.empty())
        return false;
    for (int32_t code : keysReleased)
    {
        // A key that is not in keysDown gets no release, as when a modifier change has already
        // released it.
        if (keysDown.erase(code) != 0)
            consumed = deliver(code, modifiers, 0.0, time) || consumed;
        keysHandled.erase(code);
    }
    keysReleased.clear();
    for (int32_t code : newKeysDown)
    {
        // Auto-repeat sends the same code again: the first event delivers 1.0 and enters keysDown,
        // the repeats deliver nothing.
        if (keysDown.count(code) == 0)
        {
            const juce::KeyPress key(code, modifiers, 0);
            seams.writeLine("New key down, keycode: " + std::to_string(code) + " (ASCII: " +
                            std::string(1, static_cast<char>(code & 0xFF)) + ")" +
                            ", description: " + key.getTextDescription().toStdString() + "\n");
            consumed = deliver(code, modifiers, 1.0, time) || consumed;
            keysDown.insert(code);
            if (consumed)
                keysHandled.insert(code);
        }
        else if (keysHandled.count(code) != 0)
        {
            consumed = true;
        }
    }
    newKeysDown.clear();
    return consumed;
}

bool isCommandDown()
{
    return juce::ModifierKeys::getCurrentModifiers().isCommandDown();
}

bool isCtrlDown()
{
    return juce::ModifierKeys::getCurrentModifiers().isCtrlDown();
}

bool isAltDown()
{
    return juce::ModifierKeys::getCurrentModifiers().isAltDown();
}

bool isOptionDown()
{
    return isAltDown();
}

bool isShiftDown()
{
    return juce::ModifierKeys::getCurrentModifiers().isShiftDown();
}

// Asks the system for the present state, where isShiftDown uses the state JUCE last recorded from
// its events.
bool isShiftDownRealtime()
{
    return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
}

// JUCE compares the modifier flags exactly, so with shift held this is not undo but redo. Letter
// case does not matter.
bool isUndoKey(const juce::KeyPress& key)
{
    return key == juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0);
}

bool isRedoKey(const juce::KeyPress& key)
{
    return key == juce::KeyPress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
}

// The parts come in a fixed order whatever was pressed first: command with alt gives "CMD +
// OPTION".
std::string getModifierText(const juce::ModifierKeys& m)
{
    std::string text;
    const auto append = [&text](const char* part) {
        if (!text.empty())
            text += " + ";
        text += part;
    };
    if (m.isCommandDown())
        append("CMD");
    if (m.isShiftDown())
        append("SHIFT ");
    // On Linux command is ctrl: it is named once.
    if (m.isCtrlDown() && juce::ModifierKeys::commandModifier != juce::ModifierKeys::ctrlModifier)
        append("CTRL");
    if (m.isAltDown())
        append("OPTION");
    return text.empty() ? "NOTHING!" : text;
}

} // namespace qn
