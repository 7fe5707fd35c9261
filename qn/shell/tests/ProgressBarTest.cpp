// The progress bar: values that come often make one repaint with the last one, NaN is ignored,
// and what it paints.
#include "qn/shell/QNProgressBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

struct CountingBar : qn::ProgressBar
{
    using qn::ProgressBar::ProgressBar;
    using qn::ProgressBar::isRepaintPending;
    void timerCallback() override
    {
        ++repaints;
        qn::ProgressBar::timerCallback();
    }
    int repaints = 0;
};

bool runUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    return done();
}

TEST(ProgressBarTest, ManyValuesMakeOneRepaintAndNaNIsIgnored)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CountingBar bar("Queue");
    bar.setSize(200, 20);
    EXPECT_FALSE(bar.isRepaintPending());
    // Ten values before the loop runs: one tick repaints with the last, then the bar waits.
    for (int i = 1; i <= 10; ++i)
        bar.setProgress(float(i) / 20.0f);
    EXPECT_TRUE(bar.isRepaintPending());
    ASSERT_TRUE(runUntil([&] { return bar.repaints >= 1; }));
    EXPECT_FALSE(bar.isRepaintPending()) << "no second repaint is coming";
    EXPECT_EQ(bar.repaints, 1);
    EXPECT_EQ(bar.getProgress(), 0.5f);

    const struct
    {
        float value;
        float kept;
        bool pending;
    } steps[] = {
        { std::numeric_limits<float>::quiet_NaN(), 0.5f, false },
        { -std::numeric_limits<float>::quiet_NaN(), 0.5f, false },
        { 0.25f, 0.25f, true },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.value);
        bar.setProgress(s.value);
        EXPECT_EQ(bar.getProgress(), s.kept);
        EXPECT_EQ(bar.isRepaintPending(), s.pending);
    }
    ASSERT_TRUE(runUntil([&] { return bar.repaints >= 2; }));
    EXPECT_FALSE(bar.isRepaintPending());
}

TEST(ProgressBarTest, PaintsTheFillAndThePercentage)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::Colour fill(0xff5ad9ec), track(0xff236372);
    for (const char* status : { "", "Converting" })
    {
        SCOPED_TRACE(status);
        qn::ProgressBar bar(status);
        bar.setBounds(0, 0, 400, 20);
        bar.setProgress(0.4f);
        const juce::Image image = bar.createComponentSnapshot(bar.getLocalBounds(), false);
        // Along the middle row, clear of the rounded ends and of the centred percentage.
        for (int x = 20; x < 140; x += 10)
            EXPECT_EQ(image.getPixelAt(x, 10), fill) << "x " << x;
        for (int x = 260; x < 380; x += 10)
            EXPECT_EQ(image.getPixelAt(x, 10), track) << "x " << x;
        // The percentage is drawn over the centre in the text colours.
        bool text = false;
        for (int y = 0; y < 20 && !text; ++y)
            for (int x = 160; x < 240 && !text; ++x)
            {
                const auto p = image.getPixelAt(x, y);
                text = p.getBrightness() > 0.9f && p.getSaturation() < 0.1f;
            }
        EXPECT_TRUE(text) << "no white percentage over the track";
    }
}

} // namespace
