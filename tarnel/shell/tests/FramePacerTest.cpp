// When the main window draws: nothing while nothing changes, a frame per request, and while the
// picture runs one per display period, never faster, on a grid that does not drift.

#include "tarnel/shell/render/TNFramePacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <vector>

namespace {

using tarnel::FramePacer;
using Clock = FramePacer::Clock;

// Infinity falls back to 60 as well, beside zero, negative and NaN rates; a usable rate such as
// 59.94 is kept as given, not rounded to a whole number.
TEST(FramePacer, RatesThatAreNotPositiveGiveSixtyHertz)
{
    const struct
    {
        double given, used;
    } cases[] = { { 0.0, 60.0 }, { -5.0, 60.0 }, { std::numeric_limits<double>::quiet_NaN(), 60.0 },
                  { std::numeric_limits<double>::infinity(), 60.0 }, { 59.94, 59.94 }, { 144.0, 144.0 } };
    for (const auto& c : cases)
    {
        const FramePacer pacer(c.given);
        EXPECT_DOUBLE_EQ(pacer.rate(), c.used) << c.given;
        // The period is checked only to within a nanosecond, because 1/59.94 s is no whole number
        // of clock ticks.
        EXPECT_NEAR(std::chrono::duration<double>(pacer.period()).count(), 1.0 / c.used, 1e-9) << c.given;
    }
}

// Each case: what happens at given multiples of the period, and which of the asks find a frame due.
TEST(FramePacer, FramesComeOnlyForAChangeAndNeverFasterThanThePeriod)
{
    enum Action
    {
        Ask,
        Request,
        Run,
        Halt
    };
    struct Step
    {
        // Only Ask passes this time to the pacer. For the other actions it just documents the
        // step, so a Run marked 10.7 may follow an Ask at 11.5: list order is what counts.
        double at; // periods after the start
        Action action;
        bool due = false; // for Ask
    };
    const struct
    {
        const char* name;
        // In the running case the late ask at 1.3 takes the frame due at 1.0, and the next stays
        // due at 2.0, not 2.3. After a pause the missed periods are dropped instead: the frame
        // taken at 10.7 makes the next one due at 11.7, so 11.5 finds nothing and 11.75 does.
        std::vector<Step> steps;
    } cases[] = {
        { "idle: nothing is ever due", { { 0, Ask, false }, { 5, Ask, false }, { 500, Ask, false } } },
        { "a request gives one frame, then rest",
          { { 0, Request }, { 0, Ask, true }, { 0.5, Ask, false }, { 3, Ask, false } } },
        { "a request within the period waits for its end",
          { { 0, Request }, { 0, Ask, true }, { 0.2, Request }, { 0.5, Ask, false }, { 1.0, Ask, true },
            { 1.5, Ask, false } } },
        { "requests gather into one frame",
          { { 0, Request }, { 0.1, Request }, { 0.2, Request }, { 0.3, Ask, true }, { 2, Ask, false } } },
        { "running: a frame a period on the grid, late asks do not shift it",
          { { 0, Run }, { 0, Ask, true }, { 0.99, Ask, false }, { 1.3, Ask, true }, { 1.9, Ask, false },
            { 2.0, Ask, true }, { 2.5, Ask, false }, { 3.05, Ask, true } } },
        { "halted: the frames stop",
          { { 0, Run }, { 0, Ask, true }, { 1, Ask, true }, { 1.5, Halt }, { 2, Ask, false }, { 9, Ask, false } } },
        { "after a pause the grid starts again at the ask",
          { { 0, Request }, { 0, Ask, true }, { 10.7, Request }, { 10.7, Ask, true }, { 11.5, Ask, false },
            { 10.7, Run }, { 11.75, Ask, true } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // At 50 Hz a period is 20 ms, so asks at 1.0 and 2.0 fall exactly on the grid and test
        // that a frame is due at the boundary itself.
        FramePacer pacer(50.0);
        const Clock::time_point start = Clock::now();
        // Times are computed from the start and handed in, so 500 periods pass without any
        // sleeping.
        auto at = [&](double periods) {
            return start + std::chrono::duration_cast<Clock::duration>(pacer.period() * periods);
        };
        int index = 0;
        for (const Step& step : c.steps)
        {
            ++index;
            switch (step.action)
            {
            case Ask:
                // An ask that returns true also uses the frame up, so each step depends on the
                // ones before it.
                EXPECT_EQ(pacer.takeDueFrame(at(step.at)), step.due) << "step " << index << " at " << step.at;
                break;
            case Request:
                pacer.requestFrame();
                break;
            case Run:
                pacer.setRunning(true);
                break;
            case Halt:
                pacer.setRunning(false);
                break;
            }
        }
    }
}

// Asked at random moments while running, a long stretch gets one frame per period: never more,
// and no fewer than the asks allow.
TEST(FramePacer, RunningForAThousandPeriodsGivesAThousandFrames)
{
    FramePacer pacer(60.0);
    pacer.setRunning(true);
    const Clock::time_point start = Clock::now();
    unsigned seed = 7;
    int frames = 0;
    double t = 0.0;
    while (t < 1000.0)
    {
        if (pacer.takeDueFrame(start + std::chrono::duration_cast<Clock::duration>(pacer.period() * t)))
            ++frames;
        // The fixed seed repeats the same asks on every run, and unsigned overflow wraps by
        // definition. From 7 the first draw is 19564, a step of about 0.229 periods.
        seed = seed * 1103515245u + 12345u;
        t += 0.05 + 0.3 * double((seed >> 16) & 0x7fff) / 32768.0; // asks 0.05 to 0.35 periods apart
    }
    // Asks are less than 0.35 periods apart, so each grid slot from 0 to 999 gets one: 1000
    // frames, with one to spare either way. If late asks shifted the grid, the count would fall
    // far below 999.
    EXPECT_LE(frames, 1001);
    EXPECT_GE(frames, 999);
}

TEST(FramePacer, ThePacingThreadWakesForWorkAndForStop)
{
    struct Case
    {
        const char* name;
        void (*poke)(FramePacer&);
        bool due;
    };
    const Case cases[] = {
        { "request", [](FramePacer& p) { p.requestFrame(); }, true },
        { "running", [](FramePacer& p) { p.setRunning(true); }, true },
        { "stop", [](FramePacer& p) { p.stop(); }, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FramePacer pacer(60.0);
        std::promise<void> waiting;
        // The future is declared after the pacer and so destroyed first; its destructor waits for
        // the task, which uses the pacer by reference.
        auto result = std::async(std::launch::async, [&] {
            waiting.set_value();
            return pacer.waitForDueFrame();
        });
        // This shows only that the task has started, not that it is already blocked in the wait.
        // The poke may come first, so the pacer has to remember it for the result to hold.
        waiting.get_future().wait();
        c.poke(pacer);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(result.get(), c.due);
        // In the stop case this is a second stop, which must be harmless.
        pacer.stop();
    }

    // Idle, the check for queued work is made now and then; work found gives a frame.
    FramePacer pacer(60.0);
    std::atomic<int> checks{ 0 };
    // The first two checks find nothing and the third reports work, which ends the wait with a
    // frame though nobody requested one.
    pacer.setIdleCheck([&] { return ++checks >= 3; }, std::chrono::milliseconds(1));
    auto result = std::async(std::launch::async, [&] { return pacer.waitForDueFrame(); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_EQ(checks.load(), 3);
    EXPECT_FALSE(pacer.takeDueFrame(Clock::now())) << "the frame was taken by the wait";
}

} // namespace
