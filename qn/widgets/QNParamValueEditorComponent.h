#pragma once

#include "animation/time/ZKFrameRate.h"
#include "qn/widgets/QNArrowButtons.h"
#include "qn/widgets/QNDingetjeHandler.h"
#include "qn/widgets/QNTimedCallback.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The floating box over a parameter slider: the value (or a range's start or stop) between two
// arrows; the arrows and arrow keys step it, typed text sets it, and it closes once the pointer
// has been away long enough. One for the process. It changes parameters only through input
// messages (source GUI), so edits reach them on their own thread. Modes: 1 a range's start,
// 2 the value, 4 a range's stop. Message thread only.
//
// Keys: the application's global key listener, when one is installed, is added to the editor, so
// shortcuts keep working while it has the focus. While it is open and the pointer rests on it,
// Escape and the arrow keys typed into whichever component has the focus reach the editor first.
class ParamValueEditorComponent : public juce::Component,
                                  public juce::Timer,
                                  public juce::Label::Listener,
                                  public juce::Button::Listener,
                                  private juce::FocusChangeListener
{
public:
    // Made on first use, under a lock.
    static ParamValueEditorComponent* getInstance();
    static ParamValueEditorComponent* getInstanceWithoutCreating();
    static void deleteInstance();

    ~ParamValueEditorComponent() override;

    // A null handler or mode 0 closes the editor. Ends the edit of a previous handler.
    void showFor(DingetjeHandler* handler, int mode);
    // For the handler being edited: 1500 ms of grace, checked every 100 ms.
    void keepOpenFor(DingetjeHandler* handler);
    void close();
    DingetjeHandler* getHandler() const { return handler; }
    int getMode() const { return mode; }
    // One arrow step; false when nothing was sent.
    bool step(bool up, bool large);

    // The close check.
    void timerCallback() override;
    // Moves the editor onto the handler's anchor; the follow timer calls it every 30 ms.
    void followAnchor();

    void labelTextChanged(juce::Label* changed) override;
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button* button) override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    juce::Label& getLabel() { return label; }
    juce::Button& getDecrementButton() { return decrementButton; }
    juce::Button& getIncrementButton() { return incrementButton; }
    int getGraceMillis() const { return graceMillis; }
    bool isFollowing() const { return followTimer.isTimerRunning(); }
    bool hasAddedGlobalKeyListener() const { return addedKeyListener; }

private:
    ParamValueEditorComponent();

    juce::String getValueText() const;
    void setLabelText(const juce::String& text);
    void endEditOf(DingetjeHandler* edited);
    // Typed text; a mode-1 value below the minimum is replaced once by the display value.
    void handleTypedText(const juce::String& text, bool mayReplace);
    double getMultiplier() const;
    void globalFocusChanged(juce::Component* focused) override;
    // Puts the pointer's keys on the focused component (none: nothing), off the one before.
    void watchKeysOf(juce::Component* focused);

    // Escape and the arrows of another component, taken while the pointer rests on the editor.
    struct PointerKeys : juce::KeyListener
    {
        explicit PointerKeys(ParamValueEditorComponent& e) : editor(e) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
        ParamValueEditorComponent& editor;
    };

    DingetjeHandler* handler = nullptr;
    int mode = 2;
    zk::FrameRate frameRate = zk::FrameRate::forMilliseconds();
    juce::Font labelFont;
    TimedCallback followTimer;
    int graceMillis = 2000;
    int lastCentreX = -1;
    bool movedByStep = false;
    int lastStepUp = 0;
    juce::Label label;
    ArrowDarkLeftButton decrementButton;
    ArrowDarkRightButton incrementButton;
    juce::Path pointerPath;
    bool addedKeyListener = false;
    juce::KeyListener* globalKeyListener = nullptr;
    PointerKeys pointerKeys{ *this };
    juce::Component::SafePointer<juce::Component> keysWatched;
};

} // namespace qn
