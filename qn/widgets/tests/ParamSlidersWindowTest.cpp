// The basic and range parameter sliders in a window: real pointer events through XTest on real
// range parameters of the fixture root, and what the sliders send, as the root's input
// controller applies it.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/SliderWindowFixture.h"
#include "qn/widgets/tests/WidgetFixture.h"
#include "qn/widgets/tests/WindowKit.h"

#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamRangeSliderComponent.h"
#include "qn/widgets/QNParamSliderBase.h"
#include "qn/widgets/QNParamValueEditorComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::pointerOnServer;
using qntest::HeardInput;
using qntest::runLoopUntil;

// X11 button numbers, as XTest takes them: 1 is left and 3 is right, with 2 for the middle button.
constexpr int leftButton = 1;
constexpr int rightButton = 3;

std::vector<std::string> kindsOf(const std::vector<HeardInput>& heard)
{
    return qntest::InputRecorder::kinds(heard);
}

// Used in failure messages. The source is printed as a number, so it can be compared with the
// numbers the tests expect, such as 16 and 20.
std::string listOf(const std::vector<HeardInput>& heard)
{
    std::string text;
    for (const auto& h : heard)
        text += h.what + " (" + std::to_string(int(h.source)) + ", " + std::to_string(h.value) + "); ";
    return text;
}

// The default stays 0 whatever value is passed, so a reset is visible as a jump to 0. On the range
// 0..1 a value and its normalised form are the same number.
std::shared_ptr<zk::ParamRange> makeRange(double value)
{
    auto param = std::make_shared<zk::ParamRange>("Level", 0.0, zk::ValueRange<double>(0.0, 1.0));
    param->setValue(value, zk::ValueChangeInfo());
    return param;
}

// A test shows a slider, drives it with press, dragTo and release, and reads what the input
// controller received with inputs.drain(). The helpers wait on the counters in events, which
// listens to the current slider, so a step returns once its mouse event has arrived or its wait
// has run out.
class ParamSlidersWindowTest : public qntest::SliderWindowFixture<qntest::WidgetFixture>
{
protected:
    ParamSlidersWindowTest() : SliderWindowFixture({ 100, 100, 640, 300 }) {}

    // Buttons and Shift are held on the X server, not in the slider, so a test that stopped
    // halfway would leave them down for the next one. The listener goes before the slider it is
    // attached to, and the slider before its window.
    void TearDown() override
    {
        if (input)
        {
            input->button(leftButton, false);
            input->button(rightButton, false);
            input->key("Shift_L", false);
        }
        if (slider != nullptr)
            slider->removeMouseListener(&events);
        slider = nullptr;
        owned.reset();
        // The value editor is one shared instance, so it is deleted here to keep it from carrying
        // over into the next test.
        qn::ParamValueEditorComponent::deleteInstance();
        window.reset();
        input.reset();
        qntest::flushMessages();
    }

    // Takes ownership of the slider and makes it the target of the other helpers. A test may call
    // it repeatedly; the returned reference is valid until the next call or the end of the test.
    template <typename Slider>
    Slider& show(std::unique_ptr<Slider> made, juce::Rectangle<int> bounds)
    {
        // The old slider is still alive here. It is destroyed only when owned is reassigned below.
        if (slider != nullptr)
            slider->removeMouseListener(&events);
        // waitForWarp compares the drag count with zero, so each slider has to start with fresh
        // counters.
        events.enters = events.moves = events.downs = events.drags = events.ups = 0;
        auto& s = *made;
        s.setBounds(bounds);
        s.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        window->content().addAndMakeVisible(s);
        s.addMouseListener(&events, false);
        slider = &s;
        owned = std::move(made);
        return s;
    }

    // Takes slider coordinates and returns screen coordinates, which the pointer calls need. The
    // rounding can move the point by half a pixel, so pointer checks allow a difference of 1.
    juce::Point<int> onScreen(float x, int y) const
    {
        return slider->localPointToGlobal(juce::Point<int>(juce::roundToInt(x), y));
    }

    // A move to where the pointer already is brings no event, so a timeout here is not a failure:
    // the wait ends after two seconds and the test goes on. Drags count too, because motion with a
    // button held arrives as a drag.
    void hover(juce::Point<int> p)
    {
        const int before = events.moves + events.enters + events.drags;
        input->moveTo(p);
        runLoopUntil([&] { return events.moves + events.enters + events.drags > before; }, std::chrono::seconds(2));
    }

    void press(juce::Point<int> p, int button)
    {
        hover(p);
        // Read before the button goes down, so that the new mouse-down is told apart from earlier
        // ones. ASSERT_TRUE leaves only this helper on failure, not the calling test.
        const int downs = events.downs;
        input->button(button, true);
        ASSERT_TRUE(runLoopUntil([&] { return events.downs > downs; })) << "no mouse-down arrived";
    }

    // Needs a button held and a point other than the current one, since without motion no drag
    // arrives. It waits for the first new drag event, whatever the slider does with it.
    void dragTo(juce::Point<int> p)
    {
        const int drags = events.drags;
        input->moveTo(p);
        ASSERT_TRUE(runLoopUntil([&] { return events.drags > drags; })) << "no drag arrived";
    }

    void release(int button)
    {
        const int before = events.ups;
        input->button(button, false);
        ASSERT_TRUE(runLoopUntil([&] { return events.ups > before; })) << "no mouse-up arrived";
    }

    // The warp onto the thumb comes back as a drag event (swallowed); wait for it.
    void waitForWarp()
    {
        // Any drag since show satisfies this, so it has to come before the first dragTo. Otherwise
        // the returning warp could be mistaken for the test's own movement.
        ASSERT_TRUE(runLoopUntil([&] { return events.drags >= 1; })) << "the warp never came back as a drag";
    }

    std::unique_ptr<juce::Slider> owned;
    // Points to the object in owned and does not own it. It is cleared before the object is
    // destroyed.
    juce::Slider* slider = nullptr;
    qntest::MouseEventCounter events;
};

TEST_F(ParamSlidersWindowTest, BasicSliderClicks)
{
    // A right click resets the parameter and puts the pointer on the thumb; the value moves
    // only by the reset.
    {
        auto param = makeRange(0.6);
        auto& s = show(std::make_unique<qn::ParamBasicSliderComponent>("slider", false), { 20, 20, 400, 24 });
        s.setParam(param);
        ASSERT_NEAR(s.getValue(), 0.6, 1e-12);
        // Taken before the click, while the value is still 0.6. The pointer is expected at this
        // place even though the reset then sends the value to 0.
        const float thumbX = s.getPositionOfValue(0.6);
        press(onScreen(thumbX + 50.0f, 12), rightButton);
        EXPECT_TRUE(runLoopUntil([&] { return std::abs(pointerOnServer().x - onScreen(thumbX, 12).x) <= 1; }))
            << "the pointer is at " << pointerOnServer().x << ", the thumb at " << onScreen(thumbX, 12).x;
        waitForWarp();
        // With the right button still down this movement must send nothing, so the list below
        // holds the reset alone.
        dragTo(onScreen(thumbX + 90.0f, 12));
        release(rightButton);
        const auto heard = inputs.drain();
        ASSERT_EQ(kindsOf(heard), (std::vector<std::string>{ "reset 0" })) << listOf(heard);
        EXPECT_EQ(int(heard[0].source), 20);
        EXPECT_EQ(heard[0].value, 0.0);
        // The reset travels through the input controller and returns to the slider as a parameter
        // change, so the new value has to be waited for.
        EXPECT_TRUE(runLoopUntil([&] { return s.getValue() == 0.0; })) << "the reset never reached the slider";
    }

    // Without a parameter a click and a drag do nothing.
    {
        auto& s = show(std::make_unique<qn::ParamBasicSliderComponent>("slider", false), { 20, 80, 400, 24 });
        s.setValue(0.5, juce::dontSendNotification);
        const float thumbX = s.getPositionOfValue(0.5);
        const auto pointer = onScreen(thumbX + 50.0f, 12);
        // The click is 50 pixels beside the thumb, where a slider that jumps to the click would
        // change its value. Exactly 0.5 must remain.
        press(pointer, leftButton);
        dragTo(onScreen(thumbX + 120.0f, 12));
        release(leftButton);
        EXPECT_EQ(s.getValue(), 0.5);
        EXPECT_TRUE(inputs.drain().empty());
    }

    // A click beside the thumb keeps the value; the drag that follows is one gesture.
    {
        auto param = makeRange(0.3);
        auto& s = show(std::make_unique<qn::ParamBasicSliderComponent>("slider", false), { 20, 140, 400, 24 });
        s.setParam(param);
        const float thumbX = s.getPositionOfValue(0.3);
        press(onScreen(thumbX + 50.0f, 12), leftButton);
        EXPECT_NEAR(s.getValue(), 0.3, 1e-6);
        EXPECT_TRUE(runLoopUntil([&] { return std::abs(pointerOnServer().x - onScreen(thumbX, 12).x) <= 1; }));
        waitForWarp();
        EXPECT_NEAR(s.getValue(), 0.3, 1e-6);
        dragTo(onScreen(thumbX + 40.0f, 12));
        dragTo(onScreen(thumbX + 80.0f, 12));
        release(leftButton);
        // The drag ends 80 pixels from the thumb on a slider 400 pixels wide, about 0.2 of the
        // range. From 0.3 that leads to roughly 0.5, so 0.35 leaves ample room.
        EXPECT_GT(s.getValue(), 0.35);
        const auto heard = inputs.drain();
        ASSERT_GE(heard.size(), 3u) << listOf(heard);
        EXPECT_EQ(heard.front().what, "begin");
        EXPECT_EQ(heard.back().what, "end");
        // Covers the messages between begin and end. The rfind call with position 0 is a prefix
        // test, because the message text may go on after the word.
        for (size_t i = 1; i + 1 < heard.size(); ++i)
        {
            EXPECT_EQ(heard[i].what.rfind("normalised", 0), 0u) << listOf(heard);
            EXPECT_EQ(int(heard[i].source), 16);
        }
    }
}

TEST_F(ParamSlidersWindowTest, BasicSliderBarKeepsTheJumpButSwallowsTheFirstDrag)
{
    auto param = makeRange(0.2);
    auto& s = show(std::make_unique<qn::ParamBasicSliderComponent>("slider", false), { 20, 20, 400, 24 });
    s.setSliderStyle(juce::Slider::LinearBar);
    s.setParam(param);
    // Read after the style and the parameter are set, because the layout and the range both decide
    // where 0.7 lies.
    const float at = s.getPositionOfValue(0.7);
    press(onScreen(at, 12), leftButton);
    const double jumped = s.getValue();
    // One pixel of 400 is 0.0025, so 0.01 allows for rounding the click to whole pixels.
    EXPECT_NEAR(jumped, 0.7, 0.01) << "a bar jumps to the click";
    dragTo(onScreen(at + 40.0f, 12));
    EXPECT_EQ(s.getValue(), jumped) << "the first drag event is swallowed";
    dragTo(onScreen(at + 80.0f, 12));
    // The parameter answers the jump on the message thread once the input thread has applied it;
    // on a busy machine that answer can come after this drag and show the jump again until the
    // drag's own value comes back.
    EXPECT_TRUE(runLoopUntil([&] { return s.getValue() > jumped; })) << "the second drag moved nothing";
    release(leftButton);
    inputs.drain();
}

TEST_F(ParamSlidersWindowTest, BasicSliderEditorAndDetach)
{
    const struct
    {
        const char* name;
        juce::Slider::SliderStyle style;
        bool editorShows;
    } cases[] = {
        { "horizontal", juce::Slider::LinearHorizontal, true },
        { "vertical", juce::Slider::LinearVertical, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto param = makeRange(0.5);
        const bool vertical = c.style == juce::Slider::LinearVertical;
        auto& s = show(std::make_unique<qn::ParamBasicSliderComponent>("slider", true),
                       vertical ? juce::Rectangle<int>(20, 20, 24, 250) : juce::Rectangle<int>(60, 20, 400, 24));
        s.setSliderStyle(c.style);
        s.setParam(param);
        const float thumb = s.getPositionOfValue(0.5);
        // Offsets run along the slider's track: down the screen for the vertical one, to the right
        // for the horizontal one. The 12 is the middle of its 24 pixel thickness.
        auto at = [&](float offset) { return vertical ? onScreen(12, int(thumb + offset)) : onScreen(thumb + offset, 12); };
        press(at(0.0f), leftButton);
        dragTo(at(20.0f));
        dragTo(at(40.0f));
        // Asks for the editor without creating it, so that the check itself cannot bring one into
        // being. The handler comparison ties it to this slider.
        auto* editor = qn::ParamValueEditorComponent::getInstanceWithoutCreating();
        const bool shows = editor != nullptr && editor->getHandler() == &s && editor->isVisible();
        EXPECT_EQ(shows, c.editorShows);

        // Detached mid-drag: range and value stay until the drag is over.
        const double value = s.getValue();
        // The button is still held here, so the exact comparison below shows that detaching does
        // not disturb a running drag.
        s.setParam(nullptr);
        EXPECT_EQ(s.getValue(), value);
        release(leftButton);
        const auto heard = inputs.drain();
        ASSERT_GE(heard.size(), 2u) << listOf(heard);
        EXPECT_EQ(heard.front().what, "begin");
    }

    // Detached otherwise: 0..1 at 0.
    auto param = std::make_shared<zk::ParamRange>("Level", 30.0, zk::ValueRange<double>(0.0, 100.0));
    // This slider is never pressed, so no drag delays the detach. Neither the display range
    // -12..12 nor the parameter's 0..100 at 30 may remain afterwards.
    qn::ParamBasicSliderComponent idle("slider", false);
    idle.setParamView(zk::ParamView());
    idle.setDisplayRange(zk::ValueRange<double>(-12.0, 12.0));
    idle.setParam(param);
    idle.setParam(nullptr);
    EXPECT_EQ(idle.getMinimum(), 0.0);
    EXPECT_EQ(idle.getMaximum(), 1.0);
    EXPECT_EQ(idle.getValue(), 0.0);
}

TEST_F(ParamSlidersWindowTest, DestroyingTheSliderClosesItsEditor)
{
    auto param = makeRange(0.5);
    auto& s = show(std::make_unique<qn::ParamBasicSliderComponent>("slider", true), { 20, 20, 400, 24 });
    s.setParam(param);
    const float thumb = s.getPositionOfValue(0.5);
    press(onScreen(thumb, 12), leftButton);
    dragTo(onScreen(thumb + 20.0f, 12));
    dragTo(onScreen(thumb + 40.0f, 12));
    auto* editor = qn::ParamValueEditorComponent::getInstanceWithoutCreating();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->getHandler(), &s);
    // Does by hand what TearDown would do, because the slider must die while the button is down.
    // With slider set to null, TearDown skips its own removal.
    s.removeMouseListener(&events);
    slider = nullptr;
    owned.reset();
    // The editor outlives the slider, so it must have dropped its handler, or it would keep a
    // pointer to a destroyed object.
    EXPECT_EQ(editor->getHandler(), nullptr);
    EXPECT_FALSE(editor->isOnDesktop());
    // Sent directly and not through release, which would wait for a mouse-up from a listener that
    // is no longer attached.
    input->button(leftButton, false);
    qntest::flushMessages();
    const auto heard = inputs.drain();
    ASSERT_GE(heard.size(), 2u) << listOf(heard);
    EXPECT_EQ(heard.front().what, "begin");
    EXPECT_EQ(heard.back().what, "end");
    // The checks on the first and last message would miss a second end in the middle, so the ends
    // are counted.
    int ends = 0;
    for (const auto& h : heard)
        ends += h.what == "end" ? 1 : 0;
    EXPECT_EQ(ends, 1) << listOf(heard);
}

class RangeSliderWindowTest : public ParamSlidersWindowTest
{
protected:
    // The slider is 200 pixels wide, so 20 pixels are about a tenth of the range. The style gives
    // it three thumbs: start, value and stop.
    qn::ParamRangeSliderComponent& makeRangeSlider(std::shared_ptr<zk::ParamRange> param, int height = 24)
    {
        auto& s = show(std::make_unique<qn::ParamRangeSliderComponent>("paramSliderRange"), { 20, 20, 200, height });
        s.setSliderStyle(juce::Slider::ThreeValueHorizontal);
        s.setParam(param);
        return s;
    }

    // The value stays at 0.5, so with the starts and stops used here it lies inside the range and
    // away from both handles.
    static std::shared_ptr<zk::ParamRange> rangeParam(double start, double stop)
    {
        auto param = makeRange(0.5);
        param->setStartStopRangeNormalized(zk::ValueRange<double>(start, stop), zk::ValueChangeInfo());
        return param;
    }
};

TEST_F(RangeSliderWindowTest, RightClickResetsAHandle)
{
    const struct
    {
        const char* name;
        bool stop;
        std::vector<std::string> kinds;
        double sent;
    } cases[] = {
        { "start", false, { "user state 5", "start", "end" }, 0.0 },
        { "stop", true, { "user state 6", "stop", "end" }, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& s = makeRangeSlider(rangeParam(0.2, 0.8));
        const float x = s.getPositionOfValue(c.stop ? 0.8 : 0.2);
        // At y 21 of 24 the press is in the lower part, which belongs to the handles; the upper
        // part would take the value instead.
        press(onScreen(x, 21), rightButton);
        release(rightButton);
        const auto heard = inputs.drain();
        ASSERT_EQ(kindsOf(heard), c.kinds) << listOf(heard);
        // The middle one of the three messages carries the handle's new place: the start goes from
        // 0.2 to 0, the stop from 0.8 to 1.
        EXPECT_EQ(int(heard[1].source), 20);
        EXPECT_EQ(heard[1].value, c.sent);
    }
}

TEST_F(RangeSliderWindowTest, ShiftDragSendsBothHandles)
{
    auto& s = makeRangeSlider(rangeParam(0.2, 0.6));
    const float x = s.getPositionOfValue(0.6);
    // Shift goes down before the button, so the whole gesture runs with it held.
    input->key("Shift_L", true);
    press(onScreen(x, 21), leftButton);
    dragTo(onScreen(x + 10.0f, 21));
    dragTo(onScreen(x + 20.0f, 21));
    dragTo(onScreen(x + 30.0f, 21));
    release(leftButton);
    input->key("Shift_L", false);
    const auto heard = inputs.drain();
    int pairs = 0;
    // Counts a stop directly followed by a start. Three drags need to give only two such pairs,
    // which leaves room for one that sends none.
    for (size_t i = 0; i + 1 < heard.size(); ++i)
        if (heard[i].what == "stop" && heard[i + 1].what == "start")
            ++pairs;
    EXPECT_GE(pairs, 2) << listOf(heard);
    for (const auto& h : heard)
        EXPECT_TRUE(h.what == "user state 6" || h.what == "end" || h.what == "stop" || h.what == "start")
            << listOf(heard);
}

TEST_F(RangeSliderWindowTest, AnIncomingChangeLeavesTheDraggedHandle)
{
    auto param = rangeParam(0.2, 0.6);
    auto& s = makeRangeSlider(param);
    const float x = s.getPositionOfValue(0.2);
    press(onScreen(x, 21), leftButton);
    dragTo(onScreen(x + 10.0f, 21));
    dragTo(onScreen(x + 20.0f, 21));
    // The reference for the later comparison. It must be above 0.2 first, or an unmoved handle
    // would pass for one that was left alone.
    const double dragged = s.getMinValue();
    ASSERT_GT(dragged, 0.2);
    // The drag's inputs are applied on the input thread: let them land before this thread
    // changes the parameter itself.
    inputs.drain();
    param->setStartStopRangeNormalized(zk::ValueRange<double>(0.05, 0.9), zk::ValueChangeInfo());
    // The stop at 0.9 is the sign that the change has reached the slider. Only then does an
    // unchanged start prove anything, since the same change asked for 0.05.
    EXPECT_TRUE(runLoopUntil([&] { return s.getMaxValue() == 0.9; })) << "the stop handle never followed";
    EXPECT_EQ(s.getMinValue(), dragged);
    release(leftButton);
    inputs.drain();
}

TEST_F(RangeSliderWindowTest, TheUpperPartGrabsTheValue)
{
    // The last row for the value is the height minus 12: y 12 at 24 pixels and y 4 at 16. From the
    // next row down the start handle is taken, so the handles keep the same 11 rows at either
    // height.
    const struct
    {
        int height;
        int y;
        int part; // next to the start handle
    } cases[] = { { 24, 2, 2 }, { 24, 12, 2 }, { 24, 13, 1 }, { 16, 4, 2 }, { 16, 5, 1 }, { 16, 14, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.height) + " px high at y " + std::to_string(c.y));
        auto& s = makeRangeSlider(rangeParam(0.2, 0.8), c.height);
        // One pixel beside the start handle and far from the value at 0.5, so the choice of part
        // depends on y alone.
        hover(onScreen(s.getPositionOfValue(0.2) + 1.0f, c.y));
        EXPECT_TRUE(runLoopUntil([&] { return s.getActivePart() == c.part; })) << "part " << s.getActivePart();
    }

    // A press there drags the value: user state 1 and phases.
    auto& s = makeRangeSlider(rangeParam(0.2, 0.8));
    const float x = s.getPositionOfValue(0.2) + 1.0f;
    // The press is beside the start handle, yet the messages below must be those of a value drag.
    press(onScreen(x, 4), leftButton);
    dragTo(onScreen(x + 20.0f, 4));
    dragTo(onScreen(x + 40.0f, 4));
    release(leftButton);
    const auto heard = inputs.drain();
    ASSERT_GE(heard.size(), 3u) << listOf(heard);
    EXPECT_EQ(heard.front().what, "begin");
    EXPECT_EQ(heard[1].what, "phase");
    EXPECT_EQ(heard.back().what, "end");
}

TEST_F(RangeSliderWindowTest, ValueDragAndTheEditor)
{
    // The editor appears with 7 and not with 5, while the drag itself sends a phase in both cases.
    for (const int parts : { 7, 5 })
    {
        SCOPED_TRACE("editor parts " + std::to_string(parts));
        auto& s = makeRangeSlider(rangeParam(0.2, 0.8));
        s.setEditorParts(parts);
        const float x = s.getPositionOfValue(s.getValue());
        press(onScreen(x, 4), leftButton);
        dragTo(onScreen(x + 20.0f, 4));
        dragTo(onScreen(x + 40.0f, 4));
        auto* editor = qn::ParamValueEditorComponent::getInstanceWithoutCreating();
        EXPECT_EQ(editor != nullptr && editor->getHandler() == &s && editor->isVisible(), parts == 7);
        release(leftButton);
        const auto heard = inputs.drain();
        ASSERT_GE(heard.size(), 3u) << listOf(heard);
        EXPECT_EQ(heard[1].what, "phase") << listOf(heard);
        // A closing editor ends its parameter's user state once more.
        qn::ParamValueEditorComponent::deleteInstance();
        // Takes that additional message out of the recorder, so it does not turn up at the front
        // of the next round's list.
        inputs.drain();
    }
}

TEST_F(RangeSliderWindowTest, AnEmptyRangeSendsNoPhase)
{
    // The range closes while the value is dragged: the value thumb then sits outside it, and the
    // next drag step clamps it onto the closed range.
    auto param = rangeParam(0.2, 0.8);
    auto& s = makeRangeSlider(param);
    const float x = s.getPositionOfValue(s.getValue());
    press(onScreen(x, 4), leftButton);
    dragTo(onScreen(x + 20.0f, 4));
    inputs.drain(); // the drag's inputs land on the input thread before this thread sets the range
    // Start and stop become equal, so the range has no width and a position inside it cannot be
    // expressed as a fraction.
    param->setStartStopRangeNormalized(zk::ValueRange<double>(0.9, 0.9), zk::ValueChangeInfo());
    ASSERT_TRUE(runLoopUntil([&] { return s.getMinValue() == 0.9 && s.getMaxValue() == 0.9; }));
    // Clears what was heard so far, so that the final list holds only messages sent after the
    // range had closed.
    inputs.drain();
    dragTo(onScreen(x + 40.0f, 4));
    dragTo(onScreen(x + 60.0f, 4));
    release(leftButton);
    const auto heard = inputs.drain();
    // Only a phase is ruled out. Other messages, such as the end of the drag, may appear.
    for (const auto& h : heard)
        EXPECT_NE(h.what, "phase") << listOf(heard);
}

} // namespace
