// The parameter slider base on real parameters of the fixture root: what a gesture sends, how the
// range follows the parameter, and the texts and steps the slider gives.
#include "animation/phasesources/ZKPhaseSource.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamView.h"
#include "qn/widgets/QNParamSliderBase.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WidgetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::HeardInput;

// A phase source that stays where it is put: the parameter counts as animated.
class HeldPhase : public zk::PhaseSource
{
public:
    // The null and the flag go straight to the base; only the phase differs between instances.
    explicit HeldPhase(double phase) : zk::PhaseSource(nullptr, phase, true) {}
    // Reports no change and writes to neither output, so time passing never moves the phase.
    bool updateAndApply(const zk::TimeInfo&, double*, int*) override { return false; }
};

using Sheet = std::vector<std::pair<std::string, zk::StyleValue>>;

// Turns a list of key and value pairs into a view. A key given twice keeps its last value, and an
// empty list gives an empty view.
zk::ParamView viewOf(const Sheet& entries)
{
    zk::ParamView view;
    for (const auto& [key, value] : entries)
        view[key] = value;
    return view;
}

// Types into the slider's own text box and presses return, as a user does.
void type(juce::Slider& slider, const juce::String& text)
{
    // Only direct children are searched, and the last numeric label found is taken as the text
    // box.
    juce::NumericLabel* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::NumericLabel*>(child))
            box = label;
    // A failed assertion returns from this helper only; the calling case goes on and fails its own
    // checks as well.
    ASSERT_NE(box, nullptr) << "the slider has no text box";
    box->showEditor();
    // Stays null when the box refused to open an editor, as a read-only one does, hence the check
    // before use.
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr) << "the text box is not editable";
    editor->setText(text, true);
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The editor hands the return key on through a posted message.
    ASSERT_TRUE(qntest::flushMessages());
}

// One input a case should send. The source is a plain int so the tables can give it as a number,
// and the group is left out because expectInputs wants Single for every input.
struct Expected
{
    std::string what;
    int source;
    double value;
};

class ParamSliderBaseTest : public qntest::WidgetFixture
{
protected:
    // Compares everything heard since the last drain, in order. Draining also empties the record,
    // so the next case starts with none.
    void expectInputs(const std::vector<Expected>& expected)
    {
        const auto heard = inputs.drain();
        // Must be fatal: the loop indexes both lists with the same counter, and a shorter expected
        // list would be read past its end.
        ASSERT_EQ(heard.size(), expected.size()) << describe(heard);
        for (size_t i = 0; i < heard.size(); ++i)
        {
            SCOPED_TRACE("input " + std::to_string(i));
            EXPECT_EQ(heard[i].what, expected[i].what);
            EXPECT_EQ(int(heard[i].source), expected[i].source);
            EXPECT_EQ(heard[i].group, zk::MessageGroup::Single);
            EXPECT_NEAR(heard[i].value, expected[i].value, 1e-9);
        }
    }

    static std::string describe(const std::vector<HeardInput>& heard)
    {
        std::string text;
        for (const auto& h : heard)
            text += h.what + " (" + std::to_string(int(h.source)) + ", " + std::to_string(h.value) + "); ";
        return text;
    }
};

// Each case attaches a slider, performs one act and compares the inputs sent. A typed value is
// expected with source 21 between a begin and an end, a plain change as a single input with source
// 16.
TEST_F(ParamSliderBaseTest, GesturesSendInputs)
{
    const struct
    {
        const char* name;
        // Changes the parameter before the slider attaches; null where the defaults will do.
        std::function<void(zk::ParamRange&)> prepare;
        double sliderAtAttach;
        std::function<void(qn::ParamBasicSliderComponent&)> act;
        std::vector<Expected> sent;
        double sliderAfter;
    } cases[] = {
        { "a typed value is one normalised value between user states 1 and 0", nullptr, 0.25,
          [](auto& s) { type(s, "0.3"); },
          { { "begin", 16, 1.0 }, { "normalised 0.3", 21, 0.3 }, { "end", 16, 0.0 } }, 0.3 },
        { "an animated start/stop range sends the phase within it",
          [](zk::ParamRange& p) {
              // Phase 0.5 within 0.2 to 0.6 puts the slider at 0.2 + 0.5 * 0.4 = 0.4 on attaching.
              // Moving it to 0.5 then sends the phase (0.5 - 0.2) / 0.4 = 0.75.
              p.setStartStopRangeNormalized(zk::ValueRange<double>(0.2, 0.6), zk::ValueChangeInfo());
              // This makes the parameter animated. With the phase source it starts with, a change
              // is sent as a normalised value instead, as the next case shows.
              p.getAnimator().setPhaseSource(std::make_shared<HeldPhase>(0.5));
          },
          0.4, [](auto& s) { s.setValue(0.5, juce::sendNotificationSync); }, { { "phase", 16, 0.75 } }, 0.5 },
        { "the static phase source without a chain sends the normalised value", nullptr, 0.25,
          [](auto& s) { s.setValue(0.5, juce::sendNotificationSync); }, { { "normalised 0.5", 16, 0.5 } }, 0.5 },
        { "an invalid typed text leaves the next drag step a drag", nullptr, 0.25,
          [](auto& s) {
              // The text yields no number, so nothing is sent. Were the slider still in its typing
              // state afterwards, the step to 0.6 would arrive with source 21 between a begin and
              // an end.
              type(s, "abc");
              s.setValue(0.6, juce::sendNotificationSync);
          },
          { { "normalised 0.6", 16, 0.6 } }, 0.6 },
        { "an unchanged typed value leaves the next drag step a drag", nullptr, 0.25,
          [](auto& s) {
              // Reads as 0.25, the value the slider already has, so there is no change to send and
              // the typing state must end without one.
              type(s, "0.250");
              s.setValue(0.6, juce::sendNotificationSync);
          },
          { { "normalised 0.6", 16, 0.6 } }, 0.6 },
        { "a typed value out of range sends the end it is clamped to", nullptr, 0.25,
          [](auto& s) { type(s, "7"); }, { { "begin", 16, 1.0 }, { "normalised 1", 21, 1.0 }, { "end", 16, 0.0 } },
          1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto param = std::make_shared<zk::ParamRange>("Level", 0.25, zk::ValueRange<double>(0.0, 1.0));
        // Calling an empty std::function throws, so the cases without preparation are skipped
        // here.
        if (c.prepare)
            c.prepare(*param);
        qn::ParamBasicSliderComponent slider("slider", false);
        // The gesture cases that type need this editable box; type() finds it among the slider's
        // children.
        slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 50, 20);
        slider.setBounds(0, 0, 200, 20);
        slider.setParam(param);
        // The inputs are not drained between attaching and acting, so the comparison at the end
        // also proves that attaching sends nothing.
        EXPECT_NEAR(slider.getValue(), c.sliderAtAttach, 1e-12);
        c.act(slider);
        EXPECT_NEAR(slider.getValue(), c.sliderAfter, 1e-12);
        // Typed or set, accepted or refused, no act may leave a gesture open.
        EXPECT_FALSE(slider.isGestureActive());
        expectInputs(c.sent);
    }
}

// Disables and enables the parameter under a slider that follows that state and one that does not.
// The second must stay enabled and editable throughout, although it still follows the value.
TEST_F(ParamSliderBaseTest, FollowsTheParameterEnabledState)
{
    for (const bool follow : { true, false })
    {
        SCOPED_TRACE(follow ? "following" : "not following");
        auto param = std::make_shared<zk::ParamRange>("Level", 0.25, zk::ValueRange<double>(0.0, 1.0));
        qn::ParamBasicSliderComponent slider("slider", false);
        slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 50, 20);
        slider.setFollowParamEnabled(follow);
        slider.setParam(param);
        ASSERT_TRUE(slider.isEnabled());
        ASSERT_TRUE(slider.isTextBoxEditable());

        // The state has to change before the value: the wait below watches only the value, and in
        // the reverse order it could end before the state was heard.
        param->setEnabled(false);
        // The value change comes after the state change on the same list, so once the slider
        // shows it, the state change has been heard too.
        param->setValue(0.75, zk::ValueChangeInfo());
        ASSERT_TRUE(qntest::runLoopUntil([&] { return std::abs(slider.getValue() - 0.75) < 1e-12; }));
        EXPECT_EQ(slider.isEnabled(), !follow);
        EXPECT_EQ(slider.isTextBoxEditable(), !follow);

        // The same order again, now to 0.5, a value the slider does not show yet, so the wait
        // cannot end early.
        param->setEnabled(true);
        param->setValue(0.5, zk::ValueChangeInfo());
        ASSERT_TRUE(qntest::runLoopUntil([&] { return std::abs(slider.getValue() - 0.5) < 1e-12; }));
        EXPECT_TRUE(slider.isEnabled());
        EXPECT_TRUE(slider.isTextBoxEditable());
    }
}

TEST_F(ParamSliderBaseTest, RangeAndDisplayHandlers)
{
    const struct
    {
        double min, max;
        // The numbers fit twice the span, held between 200 and 1073741823. A span of 1000 gives
        // 2000, spans of 50 and 10 are raised to 200, and 1e12, whose double would not fit an int,
        // is cut to the upper limit.
        int sensitivity;
    } ranges[] = { { 0.0, 50.0, 200 }, { 0.0, 1000.0, 2000 }, { -5.0, 5.0, 200 }, { 0.0, 1.0e12, 1073741823 } };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE(r.max - r.min);
        auto param = std::make_shared<zk::ParamRange>("Level", r.min, zk::ValueRange<double>(r.min, r.max));
        qn::ParamBasicSliderComponent slider("slider", false);
        slider.setParam(param);
        EXPECT_EQ(slider.getMouseDragSensitivity(), r.sensitivity);
        // The slider itself runs from 0 to 1 whatever the parameter's range; only the sensitivity
        // depends on the span.
        EXPECT_EQ(slider.getMinimum(), 0.0);
        EXPECT_EQ(slider.getMaximum(), 1.0);
        // A range change of the parameter reaches the slider's sensitivity.
        param->setMinMaxRange(zk::ValueRange<double>(0.0, 5000.0), true);
        // The change arrives through the message loop, so it has to be waited for. The new span of
        // 5000 gives 2 * 5000 = 10000 in each case.
        EXPECT_TRUE(qntest::runLoopUntil([&] { return slider.getMouseDragSensitivity() == 10000; }));
    }

    auto param = std::make_shared<zk::ParamRange>("Level", 25.0, zk::ValueRange<double>(0.0, 100.0));
    // The start/stop range, not the full 0 to 100, is what the parameter's handler maps positions
    // onto.
    param->setStartStopRange(zk::ValueRange<double>(20.0, 60.0));
    const qn::ParamRangeDisplayValueHandler byParam(param);
    const qn::ValueRangeDisplayValueHandler byRange(zk::ValueRange<double>(0.0, 100.0));
    // 20 + 0.5 * 40 = 40. The other way, 150 is cut to 60 and gives 1, while 0 is raised to 20 and
    // gives 0.
    EXPECT_NEAR(byParam.toDisplay(0.5), 40.0, 1e-9);
    EXPECT_NEAR(byParam.fromDisplay(150.0), 1.0, 1e-12);
    EXPECT_NEAR(byParam.fromDisplay(0.0), 0.0, 1e-12);
    // Position 0.5 shows 40; ten more is 50, and (50 - 20) / 40 = 0.75.
    EXPECT_NEAR(byParam.offset(0.5, 10.0), 0.75, 1e-9);
    // Unlike the parameter's handler, this one does not clamp when converting from a display
    // value: 150 / 100 stays 1.5 and -50 / 100 stays -0.5.
    EXPECT_NEAR(byRange.fromDisplay(150.0), 1.5, 1e-12);
    EXPECT_NEAR(byRange.fromDisplay(-50.0), -0.5, 1e-12);
    // An offset is clamped, though: 0.9 + 50 / 100 = 1.4 ends at 1.
    EXPECT_NEAR(byRange.offset(0.9, 50.0), 1.0, 1e-12);

    // A display range on a range parameter leaves the slider at the normalised position.
    qn::ParamBasicSliderComponent slider("slider", false);
    slider.setParam(param);
    const double before = slider.getValue();
    slider.setDisplayRange(zk::ValueRange<double>(-12.0, 12.0));
    EXPECT_EQ(slider.getValue(), before);
    EXPECT_EQ(slider.getDisplayRange().min, -12.0);
    EXPECT_EQ(slider.getDisplayRange().max, 12.0);
    // Either span gives 200: 2 * 100 for the parameter, and 2 * 24 = 48 raised to the lower limit
    // for the display range.
    EXPECT_EQ(slider.getMouseDragSensitivity(), 200);
}

TEST_F(ParamSliderBaseTest, TextsAndSteps)
{
    // The value comes first, then the limits.
    auto range = [](double value, double min, double max) {
        return std::make_shared<zk::ParamRange>("Level", value, zk::ValueRange<double>(min, max));
    };
    enum Check
    {
        Text,       // the slider's text of its value
        EditorText, // the text box's edit text
        ValueText,  // the value editor's text of the normalised value
        // The four steps are signed distances from the current value in display units, not the
        // value they lead to: from 1/2 down to 1/3 is 1/3 - 1/2, about -0.167.
        SmallUp,
        LargeUp,
        SmallDown,
        LargeDown,
        Typed, // the slider value the text gives
    };
    // Each row fills only the expectation its check reads; the unused one is left as an empty text
    // or 0.
    const struct
    {
        const char* name;
        std::shared_ptr<zk::ParamBase> param;
        Sheet view;
        Check check;
        std::string text; // typed for Typed, else expected
        double number;    // expected for steps and Typed
    } cases[] = {
        { "a quarter", range(0.25, -1.0, 2.0), { { "displayunits", 9LL } }, Text, "1/4", 0 },
        { "minus a quarter", range(-0.25, -1.0, 2.0), { { "displayunits", 9LL } }, Text, "-1/4", 0 },
        // The lookup is exact: 0.3 is 3/10's double, a sum that prints as 0.3 is no key.
        { "no fraction for a near key", range(0.1 + 0.2, -1.0, 2.0), { { "displayunits", 9LL } }, Text, "0.30", 0 },
        { "no fraction above 1", range(1.5, -1.0, 2.0), { { "displayunits", 9LL } }, Text, "1.50", 0 },
        { "fraction editor text", range(0.75, -1.0, 2.0), { { "displayunits", 9LL } }, EditorText, "3/4", 0 },
        { "at 1/2 up to 1/1", range(0.5, -1.0, 2.0), { { "displayunits", 9LL } }, SmallUp, "", 0.5 },
        { "at 1/2 down to 1/3", range(0.5, -1.0, 2.0), { { "displayunits", 9LL } }, SmallDown, "", 1.0 / 3 - 0.5 },
        { "just below 1 up to 2", range(0.999, -1.0, 2.0), { { "displayunits", 9LL } }, SmallUp, "", 2.0 - 0.999 },
        { "minus a half goes up", range(-0.5, -1.0, 2.0), { { "displayunits", 9LL } }, SmallUp, "", 1.0 / 6 },
        { "0..200", range(0.0, 0.0, 200.0), {}, SmallUp, "", 2.0 },
        { "0..200 large", range(0.0, 0.0, 200.0), {}, LargeUp, "", 20.0 },
        { "value increment", range(0.0, 0.0, 200.0), { { "valueincrement", 5.0 } }, LargeUp, "", 5.0 },
        { "one decimal", range(0.0, 0.0, 200.0), { { "valuemultiplier", 1.1725 }, { "numdecimals", 1LL } }, SmallUp,
          "", 2.34 },
        { "one decimal down", range(0.0, 0.0, 200.0), { { "valuemultiplier", 1.1725 }, { "numdecimals", 1LL } },
          SmallDown, "", -2.34 },
        { "a small range at 2 decimals", range(0.0, 0.0, 0.1), { { "numdecimals", 2LL } }, SmallUp, "", 0.01 },
        { "25 frames", range(0.0, 0.0, 200.0), { { "framerate", zk::FrameRate(25, 1) } }, SmallUp, "", 40.0 },
        { "25 frames large", range(0.0, 0.0, 200.0), { { "framerate", zk::FrameRate(25, 1) } }, LargeDown, "", -1000.0 },
        { "milliseconds", range(0.0, 0.0, 200.0), { { "framerate", zk::FrameRate::forMilliseconds() } }, SmallUp, "",
          10.0 },
        { "milliseconds large", range(0.0, 0.0, 200.0), { { "framerate", zk::FrameRate::forMilliseconds() } },
          LargeUp, "", 1000.0 },
        { "time text", range(90500.0, 0.0, 100000.0), { { "framerate", zk::FrameRate::forMilliseconds() } }, Text,
          "01:30.500", 0 },
        { "time editor text", range(90500.0, 0.0, 100000.0), { { "framerate", zk::FrameRate::forMilliseconds() } },
          EditorText, "01:30.500", 0 },
        { "value editor text of a position", range(0.0, 0.0, 200.0), { { "valuemultiplier", 0.5 } }, ValueText,
          "31.25", 0.3125 },
        { "suffix", range(0.5, 0.0, 1.0), { { "displayunits", 2LL } }, Text, "0.50 %", 0 },
        { "trailing zeroes off", range(2.0, 0.0, 10.0), {}, Text, "2", 0 },
        { "trailing zeroes on", range(2.0, 0.0, 10.0), { { "displaytrailingzeroes", true } }, Text, "2.00", 0 },
        { "typed value over a multiplier", range(0.0, 0.0, 200.0), { { "valuemultiplier", 2.0 } }, Typed, "100",
          0.25 },
        { "100 typed characters keep the value", range(50.0, 0.0, 200.0), {}, Typed, std::string(100, '1'), 0.25 },
        { "99 typed characters are read", range(50.0, 0.0, 200.0), {}, Typed, std::string(99, '1'), 1.0 },
        // Another parameter's slider holds display units: typed and shown once.
        { "typed into a number", std::make_shared<zk::Param<double>>("Gain", 1.0), { { "valuemultiplier", 2.0 } },
          Typed, "3.5", 3.5 },
        { "a number's text", std::make_shared<zk::Param<double>>("Gain", 1.75), { { "valuemultiplier", 2.0 } }, Text,
          "3.50", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::ParamBasicSliderComponent slider("slider", false);
        // The view goes in before the parameter, so the slider already has its units, multiplier
        // and frame rate when it attaches.
        slider.setParamView(viewOf(c.view));
        slider.setParam(c.param);
        switch (c.check)
        {
        // The slider's value is a normalised position for a range, yet the text shows the
        // parameter's value: 0.25 on -1 to 2 sits at 1.25 / 3 and still reads 1/4.
        case Text: EXPECT_EQ(slider.getTextFromValue(slider.getValue()).toStdString(), c.text); break;
        case EditorText: EXPECT_EQ(slider.getEditorTextFromValue(slider.getValue()).toStdString(), c.text); break;
        // Here the number is the input: position 0.3125 on 0 to 200 is 62.5, and the multiplier
        // 0.5 makes it 31.25.
        case ValueText: EXPECT_EQ(slider.getValueText(c.number).toStdString(), c.text); break;
        // Without special units a small step is a hundredth of the span, 2 on 0 to 200. A span of
        // 0.1 would give 0.001, but with two decimals the step is 0.01. At 25 frames it is one
        // frame, 1000 / 25 = 40 ms.
        case SmallUp: EXPECT_NEAR(slider.getIncrement(true, false), c.number, 1e-12); break;
        // A tenth of the span, 20 on 0 to 200, unless the view sets an increment: 5 then holds for
        // large steps too. In milliseconds a large step is one second.
        case LargeUp: EXPECT_NEAR(slider.getIncrement(true, true), c.number, 1e-12); break;
        case SmallDown: EXPECT_NEAR(slider.getIncrement(false, false), c.number, 1e-12); break;
        case LargeDown: EXPECT_NEAR(slider.getIncrement(false, true), c.number, 1e-12); break;
        // Typed text is in display units: 100 over the multiplier 2 is 50, and 50 / 200 = 0.25. A
        // text of 100 characters is refused and leaves the position, while 99 ones are read and
        // clamped to 1.
        case Typed: EXPECT_NEAR(slider.getValueFromText(juce::String(c.text)), c.number, 1e-12); break;
        }
    }

    // An owner's parser that finds nothing keeps the value.
    auto param = range(50.0, 0.0, 200.0);
    qn::ParamBasicSliderComponent slider("slider", false);
    slider.setParam(param);
    // The slider stays at 50 / 200 = 0.25; reading the text itself would have given 120 / 200 =
    // 0.6.
    slider.valueParser = [](const juce::String&, const juce::String&, double) { return zk::optional<double>(); };
    EXPECT_EQ(slider.getValueFromText("120"), 0.25);
    slider.valueParser = [](const juce::String& text, const juce::String&, double) {
        // The parser's result is a value on the parameter's scale, which the slider still
        // normalises: 50 * 2 = 100, and 100 / 200 = 0.5.
        return zk::optional<double>(text.getDoubleValue() * 2.0);
    };
    EXPECT_NEAR(slider.getValueFromText("50"), 0.5, 1e-12);
}

} // namespace
