#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qntest {

// Tests with windows on the X display of the test run (Xvfb under scripts/test). Pointer and keys
// go through XTest on a connection of our own; after each event the display is flushed and the
// JUCE loop runs until the test's condition holds. Tests using it carry the CTest lock
// "x-display" (their names contain "Window"), so no two windows meet on one screen.
class XTestInput
{
public:
    // Empty when there is no display or no XTest; why is in error().
    static std::unique_ptr<XTestInput> open();
    ~XTestInput();

    static const std::string& error();

    void moveTo(juce::Point<int> screenPosition);
    void button(int xButton, bool down);
    void key(const char* keysymName, bool down);
    void typeText(const std::string& text); // plain characters and '.', each pressed and released

private:
    XTestInput() = default;
    void flush();
    void* display = nullptr;
};

// The pointer as the X server has it, in screen coordinates; (-1, -1) without a display.
juce::Point<int> pointerOnServer();

// Makes X errors non-fatal for the process: a bare JUCE window under Xvfb raises BadAtom errors,
// and Xlib's default handler would exit.
void ignoreXErrors();

// A top-level window at a fixed place on the screen, shown and mapped before the constructor
// returns (or failed: shown() is false).
class TestWindow
{
public:
    explicit TestWindow(juce::Rectangle<int> screenBounds);
    ~TestWindow();

    juce::Component& content() { return *component; }
    bool shown() const { return isShown; }

private:
    std::unique_ptr<juce::Component> component;
    bool isShown = false;
};

// Counts the mouse events a component receives, so that a test knows JUCE has dispatched each
// event it sent.
struct MouseEventCounter : juce::MouseListener
{
    void mouseEnter(const juce::MouseEvent&) override { ++enters; }
    void mouseMove(const juce::MouseEvent&) override { ++moves; }
    void mouseDown(const juce::MouseEvent&) override { ++downs; }
    void mouseDrag(const juce::MouseEvent&) override { ++drags; }
    void mouseUp(const juce::MouseEvent&) override { ++ups; }
    int enters = 0, moves = 0, downs = 0, drags = 0, ups = 0;
};

// A filled child over the whole content of a test window, on which tests place what they draw.
struct Backdrop : juce::Component
{
    explicit Backdrop(juce::Colour fill) : colour(fill) {}
    void paint(juce::Graphics& g) override { g.fillAll(colour); }
    juce::Colour colour;
};

// Every key press that reaches it: those the focused component left unconsumed.
struct KeyRecorder : juce::KeyListener
{
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        keys.add(key);
        return false;
    }
    juce::Array<juce::KeyPress> keys;
};

// What most window tests set up: XTest input with the real pointer parked away, a window at a
// fixed place and a backdrop over its content. Skips without a display. Subclasses that add to
// SetUp return when it skipped or failed (IsSkipped, HasFatalFailure).
class BackdropWindowTest : public ::testing::Test
{
protected:
    BackdropWindowTest(juce::Rectangle<int> screenBounds, juce::Colour fill) : bounds(screenBounds), backdrop(fill) {}

    void SetUp() override;
    void TearDown() override;

    juce::Rectangle<int> bounds;
    std::unique_ptr<XTestInput> input;
    std::unique_ptr<TestWindow> window;
    Backdrop backdrop;
};

// Repaints the component on the screen and waits until that paint is done: a probe child that
// paints nothing is painted after the component itself, in the same pass. False at the deadline.
bool repaintAndWait(juce::Component& component, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Takes a screenshot of the whole screen with ImageMagick's import into
// <build>/test-output/<label>/<name>.png and reads it back; an invalid image when that failed.
juce::Image takeScreenshot(const std::string& label, const std::string& name);

// Takes screenshots, the JUCE loop running between them, until one satisfies the predicate or
// the deadline passes; returns the last one (the one kept on disk). What a component painted
// reaches the X server some time after the paint, so a test looks until it is there.
juce::Image takeScreenshotWhen(const std::string& label, const std::string& name,
                               const std::function<bool(const juce::Image&)>& shows,
                               std::chrono::milliseconds deadline = std::chrono::seconds(20));

} // namespace qntest
