// The parameter time label: elapsed and remaining text from a time parameter, a shared toggle
// flipped by a click, and the text cleared on release. No display needed.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamTimeLabelComponent.h"
#include "qn/widgets/QNTimeText.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using qntest::runLoopUntil;

struct TextChanges : juce::Label::Listener
{
    void labelTextChanged(juce::Label*) override { ++count; }
    int count = 0;
};

class TimeLabelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<qntest::EngineRoot>(0x04, true);
        ASSERT_TRUE(engine->isSetUp());
        // Milliseconds 0 to 120 s with the stop at 60 s.
        time = std::make_shared<zk::ParamRange>("Time", 0.0, zk::ValueRange<double>(0.0, 120000.0));
        time->setStartStopRange(zk::ValueRange<double>(0.0, 60000.0));
    }
    void TearDown() override
    {
        time.reset();
        engine.reset();
    }

    // Sets the value and waits for the label's text to follow.
    bool showFor(qn::ParamTimeLabelComponent& label, double ms, const juce::String& expected)
    {
        time->setValue(ms, zk::ValueChangeInfo(zk::ChangeType_AlwaysNotify));
        return runLoopUntil([&] { return label.getText() == expected; });
    }

    std::unique_ptr<qntest::EngineRoot> engine;
    std::shared_ptr<zk::ParamRange> time;
    const zk::FrameRate ms = zk::FrameRate::forMilliseconds();
};

TEST_F(TimeLabelTest, ElapsedAndRemaining)
{
    qn::ParamTimeLabelComponent label("time", "");
    label.setParam(time);
    // Elapsed leaves out the zero hours.
    const auto elapsed = qn::formatTimeText(ms, true, 10000.0);
    EXPECT_NE(elapsed, qn::formatTimeText(ms, false, 10000.0));
    EXPECT_TRUE(showFor(label, 10000.0, elapsed)) << label.getText();

    // Remaining: 50 s to the stop, led by "-"; at the stop still "-".
    label.setShowRemaining(true);
    EXPECT_TRUE(showFor(label, 10000.0, "-" + qn::formatTimeText(ms, false, 50000.0))) << label.getText();
    const auto atStop = "-" + qn::formatTimeText(ms, false, 0.0);
    EXPECT_TRUE(showFor(label, 60000.0, atStop)) << label.getText();
    EXPECT_EQ(label.getText().substring(0, 2), "-0");
    // Past the stop the remaining time is held at zero.
    EXPECT_TRUE(showFor(label, 70000.0, atStop)) << label.getText();

    // Released: the text goes, without notification.
    TextChanges changes;
    label.addListener(&changes);
    label.releaseParam(true);
    EXPECT_TRUE(label.getText().isEmpty());
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(changes.count, 0);
    label.removeListener(&changes);
}

TEST_F(TimeLabelTest, ClickFlipsASharedToggle)
{
    auto toggle = std::make_shared<zk::Param<bool>>("Remaining", false);
    qn::ParamTimeLabelComponent first("first", ""), second("second", "");
    for (auto* label : { &first, &second })
    {
        label->setToggleParam(toggle);
        label->setParam(time);
    }
    const auto elapsed = qn::formatTimeText(ms, true, 10000.0);
    const auto remaining = "-" + qn::formatTimeText(ms, false, 50000.0);
    time->setValue(10000.0, zk::ValueChangeInfo(zk::ChangeType_AlwaysNotify));
    ASSERT_TRUE(runLoopUntil([&] { return first.getText() == elapsed && second.getText() == elapsed; }));

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    first.mouseUp(juce::MouseEvent(source, {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &first, &first, now, {}, now, 1, false));
    EXPECT_TRUE(toggle->getValue());
    EXPECT_TRUE(runLoopUntil([&] { return first.getText() == remaining && second.getText() == remaining; }))
        << first.getText() << " / " << second.getText();

    for (auto* label : { &first, &second })
    {
        label->releaseParam(false);
        label->setToggleParam(nullptr);
    }
}

} // namespace
