// The floating value editor on the screen: its close check with the pointer placed through
// juce::Desktop, its steps and typed text as the input messages the engine's controller hears,
// its fit and the pointer's return onto the pressed arrow, and a screenshot.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/MessageRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "tarnel/coreext/ZKParamInputSenders.h"
#include "params/messaging/ZKInputController.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamText.h"
#include "params/parameters/ZKParamTrigger.h"
#include "qn/widgets/QNParamValueEditorComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qntest::Heard;
using qntest::MessageRecorder;
using qntest::runLoopUntil;
using qntest::whats;

// A slider as the editor sees it: an anchor the test moves, a step of one display unit (ten when
// large) and texts of the value with two decimals.
struct FakeHandler : qn::DingetjeHandler
{
    std::shared_ptr<zk::RangedParamInterface> getRangedParam() const override { return ranged; }
    const zk::StyleSheet& getStyleSheet() const override { return sheet; }
    juce::Colour getColour() const override { return colour; }
    juce::Point<int> getValueEditorPosition(int) const override { return anchor; }
    int proportionToPixels(double p) const override { return int(p * 100.0); }
    double getIncrement(bool increase, bool large) const override { return (increase ? 1.0 : -1.0) * (large ? 10.0 : 1.0); }
    double toDisplayValue(double) const override
    {
        const auto it = sheet.find(style::value_multiplier::id);
        const double m = it == sheet.end() ? 1.0 : zk::fromStyleValue<double>(it->second.getValue()).value_or(1.0);
        return range ? range->getValue() * m : 0.0;
    }
    juce::String getValueText(double n) const override
    {
        return range ? juce::String(range->denormalizeValue(n), 2) : juce::String(n, 2);
    }
    std::string getDisplaySuffix() const override { return ""; }

    std::shared_ptr<zk::ParamRange> range;
    std::shared_ptr<zk::RangedParamInterface> ranged;
    zk::StyleSheet sheet;
    juce::Colour colour{ juce::Colours::red };
    juce::Point<int> anchor{ 400, 300 };
};

std::shared_ptr<zk::ParamRange> makeRange(double min, double max, double value, double start, double stop)
{
    auto p = std::make_shared<zk::ParamRange>("Level", value, zk::ValueRange<double>(min, max));
    p->setStartStopRange(zk::ValueRange<double>(start, stop));
    p->setValue(value, zk::ValueChangeInfo());
    return p;
}

class ValueEditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        engine = std::make_unique<qntest::EngineRoot>(0x04 | 0x20);
        ASSERT_TRUE(engine->isSetUp());
        controller = engine->get()->getInputController();
        ASSERT_NE(controller, nullptr);
        controller->addListener(recorder, false);
        handler.range = makeRange(0.0, 10.0, 5.0, 2.0, 8.0);
        handler.ranged = handler.range;
        editor = qn::ParamValueEditorComponent::getInstance();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(qn::ParamValueEditorComponent::getInstance(), editor) << "one for the process";
    }

    void TearDown() override
    {
        qn::ParamValueEditorComponent::deleteInstance();
        if (controller)
            controller->removeListener(recorder);
        engine.reset();
        input.reset();
    }

    std::vector<std::string> drain() { return whats(recorder.drain(marker)); }

    void pointerAt(juce::Point<int> p)
    {
        juce::Desktop::setMousePosition(p);
        ASSERT_TRUE(runLoopUntil([&] { return juce::Desktop::getMousePosition() == p; })) << "the pointer did not move";
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::EngineRoot> engine;
    zk::InputController* controller = nullptr;
    MessageRecorder recorder;
    std::shared_ptr<zk::ParamTrigger> marker = std::make_shared<zk::ParamTrigger>("Marker");
    FakeHandler handler;
    qn::ParamValueEditorComponent* editor = nullptr;
};

TEST_F(ValueEditorWindowTest, CloseCheck)
{
    // Checks until it closes, with the pointer at a distance from the centre (outside the box):
    // d' = d - 100 beyond 100 pixels, and each check takes d'^2 + 100 of the 1500 ms.
    const struct
    {
        juce::Point<int> offset;
        int checks;
    } cases[] = { { { 0, 60 }, 15 }, { { 110, 0 }, 8 }, { { 300, 0 }, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.offset.toString());
        editor->showFor(&handler, 2);
        ASSERT_TRUE(editor->isOnDesktop());
        EXPECT_EQ(editor->getScreenBounds().getCentre(), handler.anchor);
        editor->keepOpenFor(&handler);
        EXPECT_EQ(editor->getGraceMillis(), 1500);
        pointerAt(editor->getScreenBounds().getCentre() + c.offset);
        drain();
        int checks = 0;
        while (editor->getHandler() != nullptr && checks < 100)
        {
            editor->timerCallback();
            ++checks;
        }
        EXPECT_EQ(checks, c.checks);
        EXPECT_FALSE(editor->isOnDesktop());
        const auto heard = recorder.drain(marker);
        ASSERT_EQ(whats(heard), std::vector<std::string>{ "user 0" }) << "closing ends the edit";
        EXPECT_EQ(heard[0].source, zk::ChangeSource::GUI);
    }

    // Inside the box the grace runs out, but the editor stays.
    editor->showFor(&handler, 2);
    pointerAt(editor->getScreenBounds().getCentre());
    for (int i = 0; i < 30; ++i)
        editor->timerCallback();
    EXPECT_EQ(editor->getGraceMillis(), 0);
    EXPECT_NE(editor->getHandler(), nullptr);

    // While the label is edited it never closes on its own.
    pointerAt(editor->getScreenBounds().getCentre() + juce::Point<int>(400, 0));
    editor->getLabel().showEditor();
    ASSERT_TRUE(editor->getLabel().isBeingEdited());
    for (int i = 0; i < 30; ++i)
        editor->timerCallback();
    EXPECT_NE(editor->getHandler(), nullptr);
    editor->getLabel().hideEditor(true);
    editor->timerCallback();
    EXPECT_EQ(editor->getHandler(), nullptr);

    // Escape closes it.
    editor->showFor(&handler, 2);
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(editor->getHandler(), nullptr);
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('a')));
    drain();

    // Opening for another slider ends the previous one's edit, on its parameter.
    FakeHandler other;
    other.range = makeRange(0.0, 1.0, 0.5, 0.0, 1.0);
    other.ranged = other.range;
    editor->showFor(&handler, 2);
    editor->showFor(&other, 2);
    const auto heard = recorder.drain(marker);
    ASSERT_EQ(whats(heard), std::vector<std::string>{ "user 0" });
    EXPECT_EQ(heard[0].target, dynamic_cast<const void*>(handler.range.get()));
    EXPECT_EQ(editor->getHandler(), &other);
    editor->close();
    drain();
}

TEST_F(ValueEditorWindowTest, Steps)
{
    // 0..10 with start/stop 2..8 and the value 5; a step is one unit, ten when large.
    const struct
    {
        const char* name;
        int mode;
        bool up, large;
        std::vector<std::string> sent;
    } cases[] = {
        { "start past the maximum", 1, true, true, { "user 5", "start 1.000" } },
        { "start down", 1, false, false, { "user 5", "start 0.100" } },
        { "stop", 4, true, false, { "user 6", "stop 0.900" } },
        // (0.6 - 0.2) / (0.8 - 0.2)
        { "value", 2, true, false, { "user 1", "phase 0.667" } },
        { "value below the sub-range", 2, false, true, { "user 1", "phase 0.000" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The applied messages move the parameter: each case starts from a fresh one.
        handler.range = makeRange(0.0, 10.0, 5.0, 2.0, 8.0);
        handler.ranged = handler.range;
        editor->showFor(&handler, c.mode);
        drain();
        EXPECT_TRUE(editor->step(c.up, c.large));
        EXPECT_EQ(drain(), c.sent);
        EXPECT_EQ(editor->getGraceMillis(), 1500);
        EXPECT_TRUE(editor->isTimerRunning());
    }

    // The multiplier scales the step back into parameter units.
    handler.sheet[style::value_multiplier::id] = 10.0;
    handler.range = makeRange(0.0, 10.0, 5.0, 2.0, 8.0);
    handler.ranged = handler.range;
    editor->showFor(&handler, 4);
    drain();
    EXPECT_TRUE(editor->step(false, false));
    EXPECT_EQ(drain(), (std::vector<std::string>{ "user 6", "stop 0.790" }));
    handler.sheet[style::value_multiplier::id] = 1.0;

    // A parameter that is not ranged: nothing is sent.
    FakeHandler text;
    editor->showFor(&text, 2);
    drain();
    EXPECT_FALSE(editor->step(true, false));
    EXPECT_TRUE(drain().empty());
    editor->close();

    // The arrow pressed with the real pointer: the press ends the edit before the step.
    handler.range = makeRange(0.0, 10.0, 5.0, 2.0, 8.0);
    handler.ranged = handler.range;
    editor->showFor(&handler, 2);
    runLoopUntil([&] { return editor->isShowing(); });
    drain();
    const auto arrow = editor->getIncrementButton().getScreenBounds().getCentre();
    input->moveTo(arrow);
    ASSERT_TRUE(runLoopUntil([&] { return editor->getIncrementButton().isOver(); })) << "the pointer never reached the arrow";
    EXPECT_EQ(drain(), std::vector<std::string>{ "user 0" }) << "hovering is a state change too";
    input->button(1, true);
    ASSERT_TRUE(runLoopUntil([&] { return editor->getIncrementButton().isDown(); }));
    input->button(1, false);
    ASSERT_TRUE(runLoopUntil([&] { return !editor->getIncrementButton().isDown(); }));
    const auto sent = drain();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "user 0");
    EXPECT_EQ(sent[1], "user 1");
    EXPECT_EQ(sent[2], "phase 0.667");
    editor->close();
    input->moveTo({ 1400, 880 });
    drain();
}

TEST_F(ValueEditorWindowTest, TypedText)
{
    auto& label = editor->getLabel();
    const auto type = [&](const char* text) { label.setText(text, juce::sendNotificationSync); };

    // Not a number, or not a time with a frame rate: the label comes back and nothing is sent.
    editor->showFor(&handler, 2);
    const auto shown = label.getText();
    EXPECT_EQ(shown, "5.00");
    drain();
    type("abc");
    EXPECT_EQ(label.getText(), shown);
    EXPECT_TRUE(drain().empty());
    handler.sheet[style::frame_rate::id] = zk::FrameRate::forMilliseconds();
    editor->showFor(&handler, 2);
    drain();
    type("1:xx");
    EXPECT_EQ(label.getText(), shown);
    EXPECT_TRUE(drain().empty());
    handler.sheet[style::frame_rate::id] = zk::FrameRate(); // invalid: plain numbers

    // Outside the start/stop range in mode 2: the nearest end, and the label rewritten.
    editor->showFor(&handler, 2);
    drain();
    type("9.5");
    EXPECT_EQ(drain(), (std::vector<std::string>{ "user 1", "phase 1.000" }));
    EXPECT_EQ(label.getText(), "8.00");
    type("1");
    EXPECT_EQ(drain(), (std::vector<std::string>{ "user 1", "phase 0.000" }));
    EXPECT_EQ(label.getText(), "2.00");

    // Whole display units: 12.6 is 13.
    FakeHandler percent;
    percent.range = makeRange(0.0, 100.0, 50.0, 0.0, 100.0);
    percent.ranged = percent.range;
    percent.sheet[style::display_units::id] = 1;
    editor->showFor(&percent, 2);
    drain();
    type("12.6");
    EXPECT_EQ(drain(), (std::vector<std::string>{ "user 1", "phase 0.130" }));

    // A start below the minimum with a multiplier of 0.001: its display value (0.005) is below
    // the minimum too. It is tried once; then the label comes back and nothing is sent.
    FakeHandler small;
    small.range = makeRange(2.0, 10.0, 5.0, 2.0, 10.0);
    small.ranged = small.range;
    small.sheet[style::value_multiplier::id] = 0.001;
    editor->showFor(&small, 1);
    const auto startText = label.getText();
    drain();
    type("1");
    EXPECT_EQ(label.getText(), startText);
    EXPECT_TRUE(drain().empty());
    // Not below the minimum it is taken in parameter units: 4 / 0.001 is past the maximum.
    type("4");
    EXPECT_EQ(drain(), (std::vector<std::string>{ "user 5", "start 1.000" }));
    editor->close();
    drain();
}

TEST_F(ValueEditorWindowTest, FitPointerAndScreenshot)
{
    qntest::TestWindow window({ 300, 300, 400, 200 });
    ASSERT_TRUE(window.shown()) << "the test window never showed";
    struct Slider : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
    } slider;
    slider.setBounds(50, 100, 300, 20);
    window.content().addAndMakeVisible(slider);
    handler.anchor = slider.getScreenPosition() + juce::Point<int>(150, -20);
    handler.colour = juce::Colours::red;

    editor->showFor(&handler, 2);
    auto& label = editor->getLabel();
    // Width: the text's width + 13 + (editor width - label width), the centre kept.
    const auto font = label.getFont();
    EXPECT_EQ(editor->getWidth(), font.getStringWidth(label.getText()) + 13 + 24);
    EXPECT_EQ(editor->getScreenBounds().getCentre(), handler.anchor);
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(12, 0, editor->getWidth() - 24, 22));
    EXPECT_EQ(editor->getHeight(), 28);

    // After a step that moves the thumb, the pointer is put back on the pressed arrow.
    ASSERT_TRUE(runLoopUntil([&] { return editor->isShowing(); }));
    pointerAt({ 1400, 880 });
    editor->followAnchor();
    ASSERT_TRUE(editor->step(true, false));
    handler.anchor.x += 30;
    editor->followAnchor();
    auto b = editor->getScreenBounds();
    EXPECT_EQ(juce::Desktop::getMousePosition(), juce::Point<int>(b.getRight() - 7, b.getY() + 9));
    ASSERT_TRUE(editor->step(false, false));
    handler.anchor.x -= 30;
    editor->followAnchor();
    b = editor->getScreenBounds();
    EXPECT_EQ(juce::Desktop::getMousePosition(), juce::Point<int>(b.getX() + 7, b.getY() + 9));
    // A step that leaves the anchor where it is leaves the pointer too. It rests on the editor's
    // triangle, as a user's would: away from the editor a step's timer closes it at its first
    // tick, which on a busy machine can come before the screenshot below.
    const auto rest = juce::Point<int>(editor->getScreenBounds().getCentreX(), editor->getScreenY() + 25);
    pointerAt(rest);
    ASSERT_TRUE(editor->step(true, false));
    editor->followAnchor();
    EXPECT_EQ(juce::Desktop::getMousePosition(), rest);

    ASSERT_TRUE(qntest::flushMessages());
    ASSERT_TRUE(qntest::repaintAndWait(window.content())) << "never painted";
    ASSERT_TRUE(qntest::repaintAndWait(*editor)) << "the editor never painted";
    const auto shot = qntest::takeScreenshot("widgets", "value-editor");
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    const auto o = editor->getScreenPosition();
    const int w = editor->getWidth();
    const auto at = [&](int x, int y) { return shot.getPixelAt(o.x + x, o.y + y); };
    EXPECT_EQ(at(w / 2, 1), juce::Colours::red) << "the box";
    EXPECT_EQ(at(w / 2, 24), juce::Colours::red) << "the triangle";
    EXPECT_NE(at(w / 2 - 6, 26), juce::Colours::red) << "beside the triangle";
    // The label's text in white inside (12, 0, w - 24, 22).
    int white = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 12; x < w - 12; ++x)
            white += at(x, y).getBrightness() > 0.9f && at(x, y).getSaturation() < 0.2f ? 1 : 0;
    EXPECT_GT(white, 5);
    // The arrows darken the box where their triangles are: 20 x 20 at (-3, 1) and (w - 17, 1).
    EXPECT_LT(at(-3 + 11, 11).getRed(), 128);
    EXPECT_LT(at(w - 17 + 9, 11).getRed(), 128);
    editor->close();
    drain();
}

} // namespace

namespace {

// Another window's text field holds the keyboard focus while the editor is open: Escape and the
// arrows typed there reach the editor while the pointer rests on it, and stay the field's
// otherwise. The keys go through XTest to the X server's focus.
TEST_F(ValueEditorWindowTest, KeysOfAnotherFocusedComponentWhileThePointerRestsOnIt)
{
    qntest::TestWindow other({ 700, 500, 300, 100 });
    ASSERT_TRUE(other.shown()) << "the other window never showed";
    juce::TextEditor field;
    field.setBounds(10, 10, 200, 24);
    field.setText("0123456789", false);
    other.content().addAndMakeVisible(field);
    qntest::KeyRecorder reachedField;
    field.addKeyListener(&reachedField);

    struct Case
    {
        const char* name;
        const char* keysym;
        bool pointerOnEditor;
        std::vector<std::string> sent;
        bool closes;
    };
    const Case cases[] = {
        { "right arrow on the editor steps up", "Right", true, { "user 1", "phase 0.667" }, false },
        { "left arrow on the editor steps down", "Left", true, { "user 1", "phase 0.333" }, false },
        { "escape on the editor closes it", "Escape", true, { "user 0" }, true },
        { "right arrow away from the editor stays the field's", "Right", false, {}, false },
        { "escape away from the editor stays the field's", "Escape", false, {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        handler.range = makeRange(0.0, 10.0, 5.0, 2.0, 8.0);
        handler.ranged = handler.range;
        editor->showFor(&handler, 2);
        ASSERT_TRUE(editor->isOnDesktop());
        field.grabKeyboardFocus();
        ASSERT_TRUE(runLoopUntil([&] {
            auto* peer = field.getPeer();
            return field.hasKeyboardFocus(true) && peer != nullptr && peer->isFocused();
        })) << "the field never took the focus";
        pointerAt(c.pointerOnEditor ? editor->getScreenBounds().getCentre() + juce::Point<int>(0, -6)
                                    : juce::Point<int>(1400, 880));
        drain();
        const int fieldKeys = reachedField.keys.size();
        input->key(c.keysym, true);
        input->key(c.keysym, false);
        if (c.pointerOnEditor)
        {
            if (c.closes)
                EXPECT_TRUE(runLoopUntil([&] { return editor->getHandler() == nullptr; }));
            else
                EXPECT_TRUE(runLoopUntil([&] { return editor->isTimerRunning(); })) << "no step came";
            EXPECT_EQ(reachedField.keys.size(), fieldKeys) << "the field heard the editor's key";
        }
        else
        {
            EXPECT_TRUE(runLoopUntil([&] { return reachedField.keys.size() > fieldKeys; }))
                << "the key never reached the field";
            EXPECT_NE(editor->getHandler(), nullptr);
        }
        EXPECT_EQ(drain(), c.sent);
        editor->close();
        drain();
    }
    field.removeKeyListener(&reachedField);
}

} // namespace
