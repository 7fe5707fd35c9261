/*
 * Checks the stepping, stopping and retargeting of a timer-driven value animation, and a component
 * fade built on it. Most tests call timerCallback() themselves instead of running the message
 * loop, which makes the number of ticks and each reported value exact. One test leaves the ticks
 * to the real loop and therefore checks only where the animation ends. The fade test compares
 * snapshots of a parent with its child faded out and fully visible.
 */
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/QNUIAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(UIAnimationTest, TicksStepLinearlyAndStopAfterPassingTheTarget)
{
    // A tick advances the value by 25 ms worth of the way: 1.0 * 25 / 100 = 0.25, and -1.0 * 25 /
    // 200 = -0.125. These fractions are exact in binary, so doubles can be compared for equality.
    // The target appears twice because reaching it does not stop the timer; the next tick would
    // pass it, is held at the target and stops.
    const struct
    {
        const char* name;
        double from, to, durationMs;
        double step; // 0: not checked (infinite)
        std::vector<double> updates; // one per tick; the last tick stops the timer
    } cases[] = {
        { "up in 100 ms", 0.0, 1.0, 100.0, 0.25, { 0.25, 0.5, 0.75, 1.0, 1.0 } },
        { "down in 200 ms", 1.0, 0.0, 200.0, -0.125, { 0.875, 0.75, 0.625, 0.5, 0.375, 0.25, 0.125, 0.0, 0.0 } },
        { "no duration", 0.0, 1.0, 0.0, 0.0, { 1.0 } },
        { "negative duration", 0.0, 1.0, -50.0, 0.0, { 1.0 } },
        { "negative duration downwards", 1.0, 0.0, -50.0, 0.0, { 0.0 } },
        { "duration not a number", 0.0, 1.0, std::nan(""), 0.0, { 1.0 } },
        { "endless duration", 1.0, 0.0, std::numeric_limits<double>::infinity(), 0.0, { 0.0 } },
        { "step too small to move the value", 1e10, 0.0, 1e300, 0.0, { 0.0 } },
    };
    // The rows with a single update have no usable step. In the last one, 1e10 plus a step near
    // -2.5e-289 is still 1e10, so stepping would never end; the first tick goes straight to the
    // target instead.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<double> seen;
        qn::UIAnimation animation(c.from, [&](double v) { seen.push_back(v); });
        animation.animateTo(c.to, c.durationMs);
        if (c.step != 0.0)
        {
            EXPECT_EQ(animation.getStep(), c.step);
        }
        for (size_t tick = 1; tick <= c.updates.size(); ++tick)
        {
            // Asserted before each tick, so an animation that stops too early fails here, while
            // one that runs on fails after the loop.
            ASSERT_TRUE(animation.isTimerRunning()) << "before tick " << tick;
            animation.timerCallback();
        }
        EXPECT_EQ(seen, c.updates);
        EXPECT_FALSE(animation.isTimerRunning());
        EXPECT_EQ(animation.getStep(), 0.0);
        EXPECT_EQ(animation.getValue(), c.to);
    }
}

TEST(UIAnimationTest, RetargetFinishAndJump)
{
    std::vector<double> seen;
    qn::UIAnimation animation(0.0, [&](double v) { seen.push_back(v); });

    animation.finish();
    EXPECT_EQ(seen, std::vector<double>{ 0.0 }) << "finish when idle updates once with the target";

    seen.clear();
    animation.animateTo(1.0, 100.0);
    animation.timerCallback();
    // The value is 0.25 by now. Neither the target nor the step may change, so the 500 ms are
    // ignored as well.
    animation.animateTo(animation.getValue(), 500.0);
    EXPECT_EQ(animation.getTarget(), 1.0) << "the current value as target keeps the running fade";
    EXPECT_EQ(animation.getStep(), 0.25);
    EXPECT_TRUE(animation.isTimerRunning());

    animation.animateTo(std::nan(""), 100.0);
    EXPECT_EQ(animation.getTarget(), 1.0) << "a target that is not a number is ignored";
    EXPECT_EQ(animation.getStep(), 0.25);

    animation.jumpTo(0.5);
    // One update from the tick and one from jumpTo(); the two ignored animateTo() calls reported
    // nothing.
    EXPECT_EQ(seen, (std::vector<double>{ 0.25, 0.5 }));
    EXPECT_FALSE(animation.isTimerRunning());
    EXPECT_EQ(animation.getTarget(), 0.5);
}

TEST(UIAnimationTest, RunsOnTheMessageLoopToItsTarget)
{
    std::vector<double> seen;
    qn::UIAnimation animation(0.0, [&](double v) { seen.push_back(v); });
    animation.animateTo(1.0, 100.0);
    ASSERT_TRUE(qntest::runLoopUntil([&] { return !animation.isTimerRunning(); }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_EQ(animation.getValue(), 1.0);
}

TEST(UIAnimationTest, AlphaFadeToZeroHidesTheComponentAtOnce)
{
    struct Filled : juce::Component
    {
        explicit Filled(juce::Colour c) : colour(c) {}
        void paint(juce::Graphics& g) override { g.fillAll(colour); }
        juce::Colour colour;
    };
    const juce::Colour background(0xff203040);
    Filled parent(background);
    Filled child(juce::Colours::white);
    parent.setBounds(0, 0, 20, 20);
    parent.addAndMakeVisible(child);
    child.setBounds(5, 5, 10, 10);

    // Creating the animation already applies the alpha of 0, without a tick. It goes on acting on
    // the child, so it is declared after it and destroyed first.
    qn::UIAnimation fade = qn::createAlphaFadeAnimation(child, 0.0);
    EXPECT_EQ(child.getAlpha(), 0.0f);
    // The child covers 5 to 15 on both axes, so the pixel at (10, 10) shows the parent's colour
    // only if the child is not drawn.
    const juce::Image snapshot = parent.createComponentSnapshot(parent.getLocalBounds());
    EXPECT_EQ(snapshot.getPixelAt(10, 10), background);

    fade.jumpTo(1.0);
    EXPECT_EQ(parent.createComponentSnapshot(parent.getLocalBounds()).getPixelAt(10, 10), juce::Colours::white)
        << "the snapshot shows the child when it is visible";
}

} // namespace
