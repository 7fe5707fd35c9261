/*
 * Drives a floating editor that turns arrow steps and typed text into input messages for the
 * parameter behind a slider's handler. showFor opens it on a handler and a mode; the follow timer
 * then keeps text and place in line with that handler, while a second timer, started by step or
 * keepOpenFor, uses up a grace time and closes it. Steps and typed text are divided by the display
 * multiplier and sent as a user state followed by the new value. close ends the edit and undoes
 * what showFor registered; a null handler means closed, and edits then do nothing.
 */
#include "qn/widgets/QNParamValueEditorComponent.h"

#include "qn/app/QNExpression.h"
#include "qn/app/QNJuceZenkitApp.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "params/parameters/ZKParamRange.h"
#include "params/style/ZKStyleConcepts.h"
#include "qn/widgets/QNParamSliderSteps.h"
#include "qn/widgets/QNTimeText.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qn {

namespace {

std::atomic<ParamValueEditorComponent*> editorInstance{ nullptr };
// Guarded by editorCreationLock(). That lock is re-entrant, so a nested getInstance() on the same
// thread passes it, and this flag is what stops the recursion.
bool creatingEditor = false;

juce::CriticalSection& editorCreationLock()
{
    static juce::CriticalSection lock;
    return lock;
}

template <typename T>
zk::optional<T> styleOf(const zk::StyleSheet& sheet, const std::string& key)
{
    return getViewValue<T>(sheet, key);
}

std::shared_ptr<zk::ParamBase> baseOf(const std::shared_ptr<zk::RangedParamInterface>& ranged)
{
    return std::dynamic_pointer_cast<zk::ParamBase>(ranged);
}

// State codes used here: 1 goes before a new value, 5 before a new range start, 6 before a new
// range stop, and 0 ends the edit.
void sendUserState(const std::shared_ptr<zk::ParamBase>& param, int state)
{
    zk::sendParamInput<zk::ParamUserStateChange>(static_cast<zk::ParamUserState>(state), param, zk::ChangeSource::GUI);
}

// Places a normalised value inside the start-stop span as 0 to 1. With start 0.2 and stop 0.8, n =
// 0.5 gives 0.3 / 0.6 = 0.5, and n = 0.9 is clamped to 1. A span of zero gives 1 instead of a
// division by zero.
double phaseIn(double n, const zk::ValueRange<double>& startStop)
{
    const double span = startStop.max - startStop.min;
    const double phase = span == 0.0 ? 1.0 : (n - startStop.min) / span;
    return std::clamp(phase, 0.0, 1.0);
}

} // namespace

ParamValueEditorComponent* ParamValueEditorComponent::getInstance()
{
    if (auto* existing = editorInstance.load())
        return existing;
    const juce::ScopedLock lock(editorCreationLock());
    if (editorInstance.load() == nullptr && !creatingEditor)
    {
        // A constructor that asks for the editor again gets null rather than a second one.
        creatingEditor = true;
        editorInstance.store(new ParamValueEditorComponent());
        creatingEditor = false;
    }
    return editorInstance.load();
}

ParamValueEditorComponent* ParamValueEditorComponent::getInstanceWithoutCreating()
{
    return editorInstance.load();
}

void ParamValueEditorComponent::deleteInstance()
{
    delete editorInstance.load();
}

ParamValueEditorComponent::ParamValueEditorComponent()
    : juce::Component("ParamValueEditorComponent"), followTimer([this] { followAnchor(); }),
      label("new label", {}), decrementButton("decrementButton")
{
    label.setFont(juce::Font(13.0f));
    label.setJustificationType(juce::Justification::centred);
    label.setEditable(true, true, false);
    label.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    label.addListener(this);
    label.setWantsKeyboardFocus(false);
    labelFont = label.getFont();
    addAndMakeVisible(label);

    incrementButton.setName("incrementButton");
    decrementButton.setButtonText("<");
    incrementButton.setButtonText(">");
    for (juce::Button* b : { static_cast<juce::Button*>(&decrementButton), static_cast<juce::Button*>(&incrementButton) })
    {
        b->setWantsKeyboardFocus(false);
        // Steps fire on the press, so buttonClicked runs before the release that ends the edit in
        // buttonStateChanged.
        b->setTriggeredOnMouseDown(true);
        b->addListener(this);
        addAndMakeVisible(*b);
    }
    // The application's shortcut receiver, when there is one.
    if (JuceZenkitApp::instance != nullptr)
    {
        globalKeyListener = JuceZenkitApp::instance;
        addKeyListener(globalKeyListener);
        addedKeyListener = true;
    }
    setWantsKeyboardFocus(true);
    setSize(74, 28);
}

ParamValueEditorComponent::~ParamValueEditorComponent()
{
    // Goes first, while the handler is still set, so that an edit in progress gets its closing
    // state.
    close();
    if (addedKeyListener)
        removeKeyListener(globalKeyListener);
    label.removeListener(this);
    decrementButton.removeListener(this);
    incrementButton.removeListener(this);
    editorInstance.store(nullptr);
}

// Factor from stored to displayed value, 1 without a style. Callers divide by it: 50 typed with a
// multiplier of 100 becomes 0.5.
double ParamValueEditorComponent::getMultiplier() const
{
    if (handler == nullptr)
        return 1.0;
    return styleOf<double>(handler->getStyleSheet(), style::value_multiplier::id).value_or(1.0);
}

void ParamValueEditorComponent::endEditOf(DingetjeHandler* edited)
{
    if (edited == nullptr)
        return;
    if (auto param = baseOf(edited->getRangedParam()))
        sendUserState(param, 0);
}

void ParamValueEditorComponent::showFor(DingetjeHandler* newHandler, int newMode)
{
    movedByStep = false;
    // Showing the same handler again, for instance in another mode, keeps its edit going. When the
    // new handler is null, the old one is ended here and close() finds nothing left to end.
    if (handler != nullptr && handler != newHandler)
        endEditOf(handler);
    handler = newHandler;
    mode = newMode;
    if (handler == nullptr || mode == 0)
    {
        close();
        return;
    }
    frameRate = styleOf<zk::FrameRate>(handler->getStyleSheet(), style::frame_rate::id).value_or(zk::FrameRate());
    setLabelText(getValueText());
    setCentrePosition(handler->getValueEditorPosition(mode));
    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setAlwaysOnTop(true);
    setVisible(true);
    toFront(true);
    // Whoever holds the focus now or takes it while the editor is open.
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    juce::Desktop::getInstance().addFocusChangeListener(this);
    watchKeysOf(juce::Component::getCurrentlyFocusedComponent());
    // Forgets the last anchor so that the next followAnchor() sees a move. The close check stays
    // off until step() or keepOpenFor() starts it.
    lastCentreX = -1;
    stopTimer();
    graceMillis = 2000;
    followTimer.startTimer(30);
}

void ParamValueEditorComponent::keepOpenFor(DingetjeHandler* edited)
{
    if (edited == nullptr || edited != handler)
        return;
    graceMillis = 1500;
    startTimer(100);
}

void ParamValueEditorComponent::close()
{
    followTimer.stopTimer();
    stopTimer();
    // Must precede the reset of handler, which leads to the parameter that gets state 0. A second
    // close() finds null and sends nothing.
    endEditOf(handler);
    handler = nullptr;
    graceMillis = 0;
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    watchKeysOf(nullptr);
    if (isOnDesktop())
        removeFromDesktop();
}

void ParamValueEditorComponent::globalFocusChanged(juce::Component* focused)
{
    watchKeysOf(focused);
}

// Keeps pointerKeys on at most one component. keysWatched is a SafePointer, so a component deleted
// meanwhile reads as null and is not touched.
void ParamValueEditorComponent::watchKeysOf(juce::Component* focused)
{
    // The editor and its children hear their keys themselves.
    if (focused != nullptr && (focused == this || isParentOf(focused)))
        focused = nullptr;
    if (keysWatched.getComponent() == focused)
        return;
    if (auto* before = keysWatched.getComponent())
        before->removeKeyListener(&pointerKeys);
    keysWatched = focused;
    if (focused != nullptr)
        focused->addKeyListener(&pointerKeys);
}

// Returning false lets the key go on to the component it was typed into. isKeyCode ignores
// modifiers, so Shift with an arrow is taken too and gives a large step in the editor's
// keyPressed.
bool ParamValueEditorComponent::PointerKeys::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const bool ours = key.isKeyCode(juce::KeyPress::escapeKey) || key.isKeyCode(juce::KeyPress::leftKey) ||
                      key.isKeyCode(juce::KeyPress::rightKey);
    if (!ours || editor.handler == nullptr || !editor.isShowing())
        return false;
    if (!editor.getScreenBounds().contains(juce::Desktop::getMousePosition()))
        return false;
    return editor.keyPressed(key);
}

// Formats the normalised number the mode selects: start for 1, stop for 4, otherwise the current
// value, which a range supplies itself and another parameter gives as its phase.
juce::String ParamValueEditorComponent::getValueText() const
{
    if (handler == nullptr)
        return {};
    const auto ranged = handler->getRangedParam();
    if (!ranged)
        return {};
    const auto& startStop = ranged->getStartStopRangeNormalized();
    if (auto* range = dynamic_cast<zk::ParamRange*>(ranged.get()))
    {
        if (mode == 1)
            return handler->getValueText(startStop.min);
        if (mode == 4)
            return handler->getValueText(startStop.max);
        return handler->getValueText(range->getValueNormalizedMinMax());
    }
    if (mode == 1)
        return handler->getValueText(startStop.min);
    if (mode == 4)
        return handler->getValueText(startStop.max);
    const auto base = baseOf(ranged);
    return handler->getValueText(base ? base->getPhaseSourcePhase() : 0.0);
}

void ParamValueEditorComponent::setLabelText(const juce::String& text)
{
    if (text == label.getText())
        return;
    // Text width plus 13 pixels of room plus the part of the editor outside the label, which
    // resized() makes 24: a 40 pixel text gives 77.
    const int width = labelFont.getStringWidth(text) + 13 + (getWidth() - label.getWidth());
    const auto centre = getBounds().getCentre();
    // setSize keeps the top left corner, so the old centre is put back to keep the pointer on its
    // anchor.
    setSize(width, getHeight());
    setCentrePosition(centre);
    // Silent, because a notification would come back through labelTextChanged as if the user had
    // typed it.
    label.setText(text, juce::dontSendNotification);
}

void ParamValueEditorComponent::followAnchor()
{
    if (handler == nullptr)
        return;
    const auto anchor = handler->getValueEditorPosition(mode);
    if (!label.isBeingEdited())
        setLabelText(getValueText());
    if (anchor.x != lastCentreX)
    {
        setAlwaysOnTop(true);
        setCentrePosition(anchor);
        // A step moved the anchor and the arrow with it, so the mouse is set onto the arrow used
        // last and further clicks keep hitting it. The offsets fall inside the buttons laid out in
        // resized().
        if (movedByStep)
        {
            const auto b = getScreenBounds();
            const juce::Point<int> onArrow = lastStepUp ? juce::Point<int>(b.getRight() - 7, b.getY() + 9)
                                                        : juce::Point<int>(b.getX() + 7, b.getY() + 9);
            juce::Desktop::setMousePosition(onArrow);
            movedByStep = false;
        }
    }
    lastCentreX = anchor.x;
    repaint();
}

void ParamValueEditorComponent::timerCallback()
{
    const auto mouse = juce::Desktop::getMousePosition();
    if (graceMillis > 0)
    {
        // The grace shrinks by 100 a tick within 100 pixels of the centre and by the square of the
        // excess on top beyond that. At 130 pixels a tick costs 30 * 30 + 100 = 1000, so 1500
        // falls to 500 and then, capped by min, to 0. Near the editor the same 1500 lasts 15
        // ticks.
        const double d = mouse.getDistanceFrom(getScreenBounds().getCentre());
        const long long beyond = d < 100.0 ? 0 : static_cast<long long>(d - 100.0);
        graceMillis -= static_cast<int>(std::min<long long>(beyond * beyond + 100, graceMillis));
    }
    if (getScreenBounds().contains(mouse))
        return;
    if (!label.isBeingEdited() && graceMillis == 0)
        close();
}

bool ParamValueEditorComponent::step(bool up, bool large)
{
    if (handler == nullptr)
        return false;
    const auto ranged = handler->getRangedParam();
    const auto param = baseOf(ranged);
    if (!ranged || !param)
        return false;
    const double m = getMultiplier();
    // Increment in display units brought back to parameter units. It is added in both directions,
    // so the sign for a step down comes from getIncrement.
    const double delta = handler->getIncrement(up, large) / m;
    const auto& startStop = ranged->getStartStopRangeNormalized();
    if (auto* range = dynamic_cast<zk::ParamRange*>(ranged.get()))
    {
        const auto valueRange = range->getStartStopRange();
        if (mode == 1)
        {
            sendUserState(param, 5);
            zk::sendParamInput<zk::ParamRangeStartInput>(range->normalizeValue(valueRange.min + delta), param,
                                                         zk::ChangeSource::GUI);
        }
        else if (mode == 4)
        {
            sendUserState(param, 6);
            zk::sendParamInput<zk::ParamRangeStopInput>(range->normalizeValue(valueRange.max + delta), param,
                                                        zk::ChangeSource::GUI);
        }
        else
        {
            const double n = range->normalizeValue(range->getValue() + delta);
            sendUserState(param, 1);
            zk::sendParamInput<zk::ParamPhaseInput>(phaseIn(n, startStop), param, zk::ChangeSource::GUI);
        }
    }
    else
    {
        // Already normalised values; not clamped.
        if (mode == 1)
        {
            sendUserState(param, 5);
            zk::sendParamInput<zk::ParamRangeStartInput>(startStop.min + delta, param, zk::ChangeSource::GUI);
        }
        else if (mode == 4)
        {
            sendUserState(param, 6);
            zk::sendParamInput<zk::ParamRangeStopInput>(startStop.max + delta, param, zk::ChangeSource::GUI);
        }
        else
        {
            sendUserState(param, 1);
            zk::sendParamInput<zk::ParamPhaseInput>(param->getPhaseSourcePhase() + delta, param,
                                                    zk::ChangeSource::GUI);
        }
    }
    movedByStep = true;
    lastStepUp = up ? 1 : 0;
    graceMillis = 1500;
    startTimer(100);
    return true;
}

void ParamValueEditorComponent::labelTextChanged(juce::Label* changed)
{
    if (changed != &label)
        return;
    handleTypedText(label.getText(), true);
}

void ParamValueEditorComponent::handleTypedText(const juce::String& text, bool mayReplace)
{
    if (handler == nullptr)
        return;
    const auto ranged = handler->getRangedParam();
    const auto param = baseOf(ranged);
    if (!ranged || !param)
        return;
    const auto restore = [this] { label.setText(getValueText(), juce::dontSendNotification); };

    double number = 0.0;
    if (frameRate.isInvalid())
    {
        if (!parseValueText(text, juce::String(handler->getDisplaySuffix()), number))
            return restore();
    }
    else
    {
        const auto [ok, milliseconds] = parseTimeText(frameRate, text);
        if (!ok)
            return restore();
        number = milliseconds;
    }
    const auto& sheet = handler->getStyleSheet();
    // Rounding comes before the multiplier is divided out, so it applies to the displayed number:
    // 12.6 with a multiplier of 10 becomes 13 and then 1.3.
    if (styleOf<long long>(sheet, style::display_units::id).value_or(-1) == 1)
        number = std::round(number);
    const double v = number / getMultiplier();
    const auto startStop = ranged->getStartStopRangeNormalized();

    if (auto* range = dynamic_cast<zk::ParamRange*>(ranged.get()))
    {
        if (mode == 2)
        {
            const double n = std::clamp(range->normalizeValue(v), startStop.min, startStop.max);
            const double phase = phaseIn(n, startStop);
            if (phase != param->getPhaseSourcePhase())
            {
                sendUserState(param, 1);
                zk::sendParamInput<zk::ParamPhaseInput>(phase, param, zk::ChangeSource::GUI);
            }
            // Text outside the span was clamped above, so the label is corrected to the value in
            // effect. With a span of 0.2 to 0.8, text normalising to 0.9 sends phase 1 and shows
            // the text for 0.8.
            const auto valueRange = range->getStartStopRange();
            if (v < valueRange.min || v > valueRange.max)
                label.setText(handler->getValueText(n), juce::dontSendNotification);
        }
        else if (mode == 4)
        {
            const double n = range->normalizeValue(v);
            if (n != startStop.max)
            {
                sendUserState(param, 6);
                zk::sendParamInput<zk::ParamRangeStopInput>(n, param, zk::ChangeSource::GUI);
            }
        }
        else if (mode == 1)
        {
            if (number < range->getMinMaxRange().min)
            {
                // The display value takes the typed text's place once: with a multiplier below 1
                // it can lie below the minimum itself, and handling it again would never end.
                if (!mayReplace)
                    return restore();
                const int decimals =
                    static_cast<int>(styleOf<long long>(sheet, style::num_decimals::id).value_or(2));
                const auto replacement = juce::String(handler->toDisplayValue(startStop.min), decimals);
                label.setText(replacement, juce::dontSendNotification);
                // If the display value is 15 and the minimum 20, this second pass comes back to
                // the test above with mayReplace false and ends in restore().
                handleTypedText(replacement, false);
                return;
            }
            const double n = range->normalizeValue(v);
            if (n != startStop.min)
            {
                sendUserState(param, 5);
                zk::sendParamInput<zk::ParamRangeStartInput>(n, param, zk::ChangeSource::GUI);
            }
        }
        return;
    }

    // From here v is itself normalised, so it is sent without normalizeValue or phaseIn. With
    // start 0.1, stop 0.6 and a multiplier of 100, typed 80 gives 0.8, is clamped to 0.6 and the
    // label is rewritten.
    if (mode == 2)
    {
        const double n = std::clamp(v, startStop.min, startStop.max);
        if (n != param->getPhaseSourcePhase())
        {
            sendUserState(param, 1);
            zk::sendParamInput<zk::ParamPhaseInput>(n, param, zk::ChangeSource::GUI);
        }
        if (n != v)
            label.setText(handler->getValueText(n), juce::dontSendNotification);
    }
    else if (mode == 4 || mode == 1)
    {
        const double n = std::clamp(v, 0.0, 1.0);
        if (n != (mode == 4 ? startStop.max : startStop.min))
        {
            sendUserState(param, mode == 4 ? 6 : 5);
            if (mode == 4)
                zk::sendParamInput<zk::ParamRangeStopInput>(n, param, zk::ChangeSource::GUI);
            else
                zk::sendParamInput<zk::ParamRangeStartInput>(n, param, zk::ChangeSource::GUI);
        }
    }
}

void ParamValueEditorComponent::buttonClicked(juce::Button* button)
{
    const bool large = juce::ModifierKeys::currentModifiers.isShiftDown();
    if (button == &incrementButton)
        step(true, large);
    else if (button == &decrementButton)
        step(false, large);
    else
        return;
    followAnchor();
}

// JUCE calls this for hover, press and release. A press arrives here before its click, so state 0
// precedes the state sent by step(), and the release then ends that edit.
void ParamValueEditorComponent::buttonStateChanged(juce::Button* button)
{
    if (handler == nullptr || button->getToggleState())
        return;
    if (auto param = baseOf(handler->getRangedParam()))
        sendUserState(param, 0);
}

void ParamValueEditorComponent::paint(juce::Graphics& g)
{
    g.setColour(handler != nullptr ? handler->getColour() : juce::Colour(0xff236372));
    g.fillRect(0, 0, getWidth(), 22);
    g.fillPath(pointerPath);
}

// The arrows count as handled even when step() sent nothing. Escape closes without taking back
// values already sent.
bool ParamValueEditorComponent::keyPressed(const juce::KeyPress& key)
{
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        close();
        return true;
    }
    if (key.isKeyCode(juce::KeyPress::leftKey) || key.isKeyCode(juce::KeyPress::rightKey))
    {
        step(key.isKeyCode(juce::KeyPress::rightKey), key.getModifiers().isShiftDown());
        return true;
    }
    return false;
}

void ParamValueEditorComponent::resized()
{
    // The pointer's tip follows the width: at 74 wide it sits at x 37, with its base from 31 to
    // 43. The arrows overhang the sides by 3 pixels.
    const int w = getWidth();
    label.setBounds(12, 0, w - 24, 22);
    decrementButton.setBounds(-3, 1, 20, 20);
    incrementButton.setBounds(w - 17, 1, 20, 20);
    pointerPath.clear();
    pointerPath.startNewSubPath(float(w / 2), 28.0f);
    pointerPath.lineTo(float(w / 2 + 6), 22.0f);
    pointerPath.lineTo(float(w / 2 - 6), 22.0f);
    pointerPath.closeSubPath();
}

} // namespace qn
