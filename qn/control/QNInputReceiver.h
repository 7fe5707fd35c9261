#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The application's key input: windows and overlays hand it their key presses and key-state
// changes. This form only counts the key-state changes it takes; the shortcut machinery that
// turns them into input messages comes with the keyboard input. Message thread only.
class InputReceiver : public juce::KeyListener
{
public:
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* originatingComponent) override;

    int getNumKeyStateChanges() const { return keyStateChanges; }
    juce::Component* getLastOriginator() const { return lastOriginator; }

private:
    int keyStateChanges = 0;
    juce::Component* lastOriginator = nullptr;
};

// The one receiver of the process, made on first use.
InputReceiver& getInputReceiver();

} // namespace qn
