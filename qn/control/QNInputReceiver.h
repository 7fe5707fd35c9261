#pragma once

#include "core/signals/ZKBroadcaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <utility>

namespace qn {

class KeyboardShortcutManager;

// Turns the windows' key events into keyboard inputs for the process's keyboard shortcut manager:
// 1 when a key goes down, 0 when it comes up, each press matched by one release. A change of the
// modifiers releases every held key. Held keys whose press a shortcut consumed have their
// auto-repeats consumed too. Message thread only.
class InputReceiver : public juce::KeyListener,
                      public juce::MouseListener,
                      public zk::Broadcaster<juce::KeyListener, 64, 64>
{
public:
    // What the receiver asks of the system, and where its key-down lines go.
    struct Seams
    {
        std::function<juce::ModifierKeys()> currentModifiers;
        std::function<bool(int keyCode)> isKeyDown;
        std::function<void(const std::string& line)> writeLine;
        std::function<double()> eventTime;
    };
    // JUCE's realtime queries, standard output and the event clock.
    static Seams systemSeams();

    InputReceiver();
    explicit InputReceiver(Seams seams);
    ~InputReceiver() override = default;

    // Made on first use.
    static InputReceiver& getInstance();
    static void deleteInstance();
    // Not owned; null delivers nothing.
    static void setInputHandler(KeyboardShortcutManager* handler);
    static KeyboardShortcutManager* getInputHandler();

    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;
    void mouseMove(const juce::MouseEvent& event) override;

    std::set<int32_t> getKeysDown() const { return keysDown; }

private:
    bool process(double time);
    bool deliver(int32_t code, const juce::ModifierKeys& mods, double value, double time);

    Seams seams;
    std::set<std::pair<int, int>> ignoredKeys;
    std::list<int32_t> newKeysDown;
    std::list<int32_t> keysReleased;
    std::set<int32_t> keysDown;
    std::set<int32_t> keysHandled;
    juce::ModifierKeys modifiers;
    juce::ModifierKeys previousModifiers;
};

bool isCommandDown();
bool isCtrlDown();
bool isAltDown();
bool isOptionDown();
bool isShiftDown();
bool isShiftDownRealtime();
// Command is JUCE's command modifier: ctrl here.
bool isUndoKey(const juce::KeyPress& key);
bool isRedoKey(const juce::KeyPress& key);
std::string getModifierText(const juce::ModifierKeys& modifiers);

} // namespace qn
