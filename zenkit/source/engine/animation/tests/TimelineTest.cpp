/*
 * Checks how a phase timeline turns time or beats into a phase between 0 and 1, and how its
 * parameters, duration source and saved state stay consistent. The usual path is: build a duration
 * source, build a timeline on it, set play mode and direction, put the phase in place with reset,
 * then advance a TimeInfo and call updateAndApplyFlags, which fills one phase and one flag word
 * per value. The results are read from those arrays, from the timeline's own state and from its
 * parameters. The duration source is shared, so a scale or user duration set on it is seen by
 * whoever holds it.
 */
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"
#include "animation/time/ZKDurationSource.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using zk::Duration;
using zk::PhaseSourceTimeline;
using zk::TimeInfo;

// Builds a new source on each call, so two timelines share a length setting only where a test
// hands both the same pointer.
std::shared_ptr<zk::DurationSource> durationOf(const Duration& d)
{
    return std::make_shared<zk::DurationSource>(d);
}

// One control-rate step of ms milliseconds (and the beats that take at 120 BPM).
struct Step
{
    double phase = 0.0;
    int flags = 0;
    int result = 0;
};

// Advances the snapshot first and then updates the timeline once. The beat delta is cleared
// because TempoInfo::increment adds to it; without that, a second step would carry the beats of
// the first. With valueCount at 1 the timeline writes one entry, which is why pointers to single
// fields are enough here.
Step step(PhaseSourceTimeline& timeline, TimeInfo& info, double ms)
{
    info.increment(ms);
    info.tempoInfo.beatDelta = 0.0;
    info.tempoInfo.increment(ms);
    info.valueCount = 1;
    Step s;
    s.result = timeline.updateAndApplyFlags(info, &s.phase, &s.flags);
    return s;
}

// A pass updates the timeline's own settings only while one of them is animated. One whose
// animator is started on a timeline of its own moves with the passes, whether it was started
// before or after the first pass; the others are left alone and the timeline itself runs on.
TEST(TimelinePlaybackTest, OwnSettingsMoveWithThePassesWhileAnimated)
{
    for (const bool startFirst : { true, false })
    {
        SCOPED_TRACE(startFirst ? "started before the first pass" : "started after it");
        PhaseSourceTimeline outer(durationOf(Duration::fromSeconds(1.0)), 0.0, true);
        const auto setting = outer.getParams().getParamByName("PlayModeAway", false);
        ASSERT_TRUE(setting);
        zk::Animator& animator = setting->getAnimator();
        // Gives the setting's animator a timeline of its own, 2 s long, and starts it. Being a
        // lambda, the same start can run before or after the first pass.
        auto start = [&] {
            animator.updatePhaseSource("PhaseSourceTimeline", durationOf(Duration::fromSeconds(2.0)), 0.0, false,
                                       false);
            animator.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
        };
        TimeInfo info(1000.0);
        if (startFirst)
            start();
        const Step first = step(outer, info, 100.0);
        if (!startFirst)
            start();
        double innerBefore = -1.0;
        Step last = first;
        // The inner timeline sees at most 100 + 20 * 50 = 1100 ms of its 2000, so its phase cannot
        // wrap and a plain greater-than shows that it moved. The reference is taken after the
        // first of these passes, when the animator is running in both variants.
        for (int i = 0; i < 20; ++i)
        {
            last = step(outer, info, 50.0);
            if (i == 0)
                innerBefore = animator.getPhaseSourcePhase();
        }
        EXPECT_GT(animator.getPhaseSourcePhase(), innerBefore);
        EXPECT_NE(last.phase, first.phase);
    }
}

TEST(TimelinePlaybackTest, ModesAtTheEndsOfTheWindow)
{
    struct Case
    {
        const char* name;
        int mode;
        int direction;
        double from;
        double expected;
        int flags;
        uint64_t loops;
        int directionAfter;
        int finished;
    };
    // Each step is 250 of 1000 ms, a phase of 0.25. Forward from 0.9 gives 1.15: looping wraps it
    // to 0.15, bouncing folds it to 0.85 and turns direction 2 into 0, and playing once stops at
    // 1.0 without counting a loop. Backward from 0.1 gives -0.15, which becomes 0.85 or 0.15 in
    // the same way. The finished value, 128 or 256, is also the bit that appears in the flags
    // beside 0x200.
    const Case cases[] = {
        { "loop", 0, 2, 0.9, 0.15, 0x804, 1, 2, 0 },
        { "bounce", 1, 2, 0.9, 0.85, 0x814, 1, 0, 0 },
        { "loop back", 0, 0, 0.1, 0.85, 0x1004, 1, 0, 0 },
        { "bounce back", 1, 0, 0.1, 0.15, 0x100c, 1, 2, 0 },
        { "once clear", 3, 2, 0.9, 1.0, 0x280, 0, 2, 128 },
        { "once hold", 4, 2, 0.9, 1.0, 0x300, 0, 2, 256 },
        { "once clear back", 3, 0, 0.1, 0.0, 0x280, 0, 0, 128 },
        { "inside", 0, 2, 0.25, 0.5, 0, 0, 2, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
        // Mode 4 is not among the modes a plain timeline offers, so it is enabled before the table
        // sets it.
        timeline.enablePlayOnceAndHold();
        timeline.getPlayModeParam()->setValue(c.mode, zk::ValueChangeInfo());
        timeline.getPlayDirectionParam()->setValue(c.direction, zk::ValueChangeInfo());
        timeline.reset(c.from);
        TimeInfo info(1000.0);
        const Step s = step(timeline, info, 250.0);
        EXPECT_NEAR(s.phase, c.expected, 1e-12);
        EXPECT_NEAR(timeline.getPhase(), c.expected, 1e-12);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_EQ(timeline.getLoopCount(), c.loops);
        EXPECT_EQ(timeline.getLoopcount(), c.loops);
        EXPECT_EQ(timeline.getPlayDirectionParam()->getValue(), c.directionAfter);
        EXPECT_EQ(timeline.getFinishedParam()->getValue(), c.finished);
        if (c.finished)
        {
            // Finished: held, and said so once only.
            const Step after = step(timeline, info, 250.0);
            // The 0x80 or 0x100 bit belongs to the update that reached the end. Later updates
            // carry just 0x200, so a listener to those bits is told once.
            EXPECT_EQ(after.flags, 0x200);
            EXPECT_EQ(after.phase, c.expected);
            EXPECT_TRUE(timeline.isFinished());
            // A start clears it.
            timeline.start(info, 0.0, 0.0);
            EXPECT_FALSE(timeline.isFinished());
        }
    }
}

TEST(TimelinePlaybackTest, LargeDeltasAdvanceInStepsOfAtMostNineTenths)
{
    struct Case
    {
        double ms;
        double applied;
    };
    // The table follows 0.9 per whole turn, with at least one such step allowed. 1500 ms is one
    // whole turn and moves 0.9; 2500 ms is two and moves 1.8; 3500 ms is three and moves 2.7. A
    // delta below 0.9 turns is applied unchanged.
    const Case cases[] = { { 500.0, 0.5 }, { 950.0, 0.9 }, { 1500.0, 0.9 }, { 2500.0, 1.8 }, { 3500.0, 2.7 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ms);
        PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
        TimeInfo info(1000.0);
        const Step s = step(timeline, info, c.ms);
        // The window is one unit long, so the fraction of the distance is the phase and its whole
        // part the loop count: 2.7 leaves phase 0.7 after 2 loops.
        EXPECT_NEAR(s.phase, c.applied - std::floor(c.applied), 1e-12);
        EXPECT_EQ(timeline.getLoopCount(), static_cast<uint64_t>(std::floor(c.applied)));
    }
}

// A stall of many turns, or a duration scaled down to almost nothing, ends in one update, with
// the phase inside the window; without the turns dropped first it would step 0.9 at a time.
TEST(TimelinePlaybackTest, HugeDeltasEndInsideTheWindow)
{
    // The turn counts range from a million to more than 1e300, far beyond any integer type. A
    // double that large has no fraction left, so no particular phase can be expected, and the test
    // asks only for one inside the window.
    const struct
    {
        const char* name;
        double durationMs;
        double scale;
        double ms;
    } cases[] = {
        { "eleven days", 1000.0, 1.0, 1e9 },
        { "far future", 1000.0, 1.0, 1e300 },
        { "tiny scale", 1000.0, 1e-300, 16.7 },
        { "tiny duration", 1e-300, 1.0, 16.7 },
    };
    for (const auto& c : cases)
        for (int mode : { 0, 1 })
        {
            SCOPED_TRACE(std::string(c.name) + (mode ? " bounce" : " loop"));
            auto duration = durationOf(Duration::fromMilliseconds(c.durationMs));
            // Scaling 1000 ms by 1e-300 leaves 1e-297 ms, so a 16.7 ms step is about 1.7e298
            // turns, huge but still finite.
            duration->setScale(c.scale);
            PhaseSourceTimeline timeline(duration, 0.0, false);
            timeline.getPlayModeParam()->setValue(mode, zk::ValueChangeInfo());
            TimeInfo info(1000.0);
            const Step s = step(timeline, info, c.ms);
            EXPECT_GE(s.phase, 0.0);
            EXPECT_LE(s.phase, 1.0);
        }
}

TEST(TimelinePlaybackTest, HeldEntriesAtAudioRate)
{
    struct Case
    {
        bool paused;
        bool running;
        int flag;
    };
    // Not running takes precedence over paused: with both, the flags are exactly 0x2000 and not
    // 0x200.
    for (const Case& c : { Case{ true, true, 0x200 }, Case{ true, false, 0x2000 }, Case{ false, false, 0x2000 } })
    {
        SCOPED_TRACE(c.paused * 2 + c.running);
        PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
        timeline.reset(0.4);
        if (c.paused)
            timeline.getPlayDirectionParam()->setValue(1, zk::ValueChangeInfo());
        timeline.setRunning(c.running);
        TimeInfo info(1000.0);
        info.increment(64.0);
        info.valueCount = 64;
        // Both arrays start at -1, a value the checks reject, so an entry that was not written is
        // noticed.
        std::vector<double> phases(64, -1.0);
        std::vector<int> flags(64, -1);
        timeline.updateAndApplyFlags(info, phases.data(), flags.data());
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(phases[i], 0.4) << i;
            // A paused timeline must produce exactly this flag. One that is merely not running may
            // carry other bits as well, so there only the expected bit is tested.
            if (c.paused)
                ASSERT_EQ(flags[i], c.flag) << i;
            else
                ASSERT_EQ(flags[i] & c.flag, c.flag) << i;
        }
    }
}

TEST(TimelinePlaybackTest, AudioRateSpreadsTheDeltaOverTheBlock)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
    TimeInfo info(1000.0);
    info.increment(100.0);
    info.valueCount = 100;
    std::vector<double> phases(100);
    std::vector<int> flags(100);
    timeline.updateAndApplyFlags(info, phases.data(), flags.data());
    // The 100 ms cover the whole block, so each of the 100 values moves 1 ms, or 0.001. The first
    // entry is already advanced by one step, and the last equals the phase the timeline keeps.
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR(phases[i], 0.001 * (i + 1), 1e-12) << i;
    EXPECT_NEAR(timeline.getPhase(), 0.1, 1e-12);
}

TEST(TimelinePlaybackTest, AudioBlockMatchesOneUpdatePerValue)
{
    struct Case
    {
        int mode;
        int direction;
        double from;
    };
    // Blocks that reach the window's end partway through, in every mode that stops or turns there.
    const Case cases[] = { { 0, 2, 0.95 }, { 1, 2, 0.95 }, { 3, 2, 0.95 }, { 0, 0, 0.05 },
                           { 1, 0, 0.05 }, { 3, 0, 0.05 }, { 0, 2, 0.2 } };
    constexpr int32_t n = 100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode * 100 + c.direction * 10);
        PhaseSourceTimeline block(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
        PhaseSourceTimeline single(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
        // Both timelines get the same settings and start phase, so a difference can only come from
        // how the values were computed.
        for (PhaseSourceTimeline* t : { &block, &single })
        {
            t->getPlayModeParam()->setValue(c.mode, zk::ValueChangeInfo());
            t->getPlayDirectionParam()->setValue(c.direction, zk::ValueChangeInfo());
            t->reset(c.from);
        }
        TimeInfo blockInfo(1000.0);
        // The block holds 100 ms for 100 values, which matches the 1 ms steps given to the single
        // timeline.
        blockInfo.increment(n * 1.0);
        blockInfo.valueCount = n;
        std::vector<double> phases(n);
        std::vector<int> flags(n);
        block.updateAndApplyFlags(blockInfo, phases.data(), flags.data());

        TimeInfo singleInfo(1000.0);
        for (int32_t i = 0; i < n; ++i)
        {
            const Step s = step(single, singleInfo, 1.0);
            ASSERT_NEAR(phases[i], s.phase, 1e-12) << i;
            // Flags are compared value by value, so a wrap, turn or stop must be reported at the
            // exact entry where it happens and not just somewhere in the block.
            ASSERT_EQ(flags[i], s.flags) << i;
        }
        // The state left behind must agree as well, because the next block continues from it.
        EXPECT_NEAR(block.getPhase(), single.getPhase(), 1e-12);
        EXPECT_EQ(block.getLoopCount(), single.getLoopCount());
        EXPECT_EQ(block.getPlayDirectionParam()->getValue(), single.getPlayDirectionParam()->getValue());
        EXPECT_EQ(block.getFinishedParam()->getValue(), single.getFinishedParam()->getValue());
    }
}

TEST(TimelinePlaybackTest, SplitStateContinuesFromTheMainState)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
    timeline.reset(0.5);
    TimeInfo info(1000.0);
    // With a split, the deltas count per value and are not spread over the block: 1 ms before
    // index 4 and 2 ms from there on. The phases run 0.501 to 0.504 and then 0.506 to 0.512, while
    // the timeline itself stays at 0.504.
    info.increment(1.0);
    info.valueCount = 8;
    info.splitSampleIndex = 4;
    info.alternativeDeltaTime = 2.0;
    std::vector<double> phases(8);
    std::vector<int> flags(8);
    timeline.updateAndApplyFlags(info, phases.data(), flags.data());
    // Before the split each value advances by the update's delta, after it by the alternative one;
    // the main state carries only the values before the split.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(phases[i], i < 4 ? 0.5 + 0.001 * (i + 1) : 0.504 + 0.002 * (i - 3), 1e-12) << i;
    EXPECT_NEAR(timeline.getPhase(), 0.504, 1e-12);
}

TEST(TimelinePlaybackTest, StartPhaseDecidesTheJump)
{
    struct Case
    {
        double startPhase;
        int away;
        double phase;
        bool startFlag;
    };
    const Case cases[] = {
        { -1.0, 0, 0.3, false }, // keeps the phase, no start flag
        { 0.0, 0, 0.0, true },   // restart at the window start
        { 0.6, 1, 0.3, true },   // continue
        { 0.6, 2, 0.6, true },   // relative
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.startPhase * 10 + c.away);
        PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
        // Away mode 2 has to be enabled on a plain timeline before the parameter is given that
        // value.
        timeline.enablePlayModeAwayRelative();
        timeline.getPlayModeAwayParam()->setValue(c.away, zk::ValueChangeInfo());
        timeline.reset(0.3);
        TimeInfo info(1000.0);
        // A negative start phase asks for no jump at all, so the next 100 ms move the phase from
        // 0.3 to 0.4. With a start phase of 0 or more the away mode decides: 0 goes to the window
        // start, 1 stays at 0.3, and 2 takes the given 0.6.
        timeline.start(info, c.startPhase, 0.0);
        EXPECT_EQ(timeline.getPhase(), c.phase);
        const Step s = step(timeline, info, 100.0);
        EXPECT_EQ((s.flags & 1) != 0, c.startFlag);
        // The update that carries the start flag does not move the phase.
        EXPECT_NEAR(s.phase, c.startFlag ? c.phase : c.phase + 0.1, 1e-12);
    }
}

TEST(TimelinePlaybackTest, StartOffsetAndPrediction)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
    TimeInfo info(1000.0);
    double predicted = -1.0;
    // The prediction is made before the start and must match it: an offset of 250 ms in a 1000 ms
    // timeline is phase 0.25 in both.
    ASSERT_TRUE(timeline.getStartPhase(info, predicted, 250.0));
    EXPECT_DOUBLE_EQ(predicted, 0.25);
    timeline.start(info, 0.0, 250.0);
    EXPECT_DOUBLE_EQ(timeline.getPhase(), 0.25);
    // Continue predicts nothing.
    timeline.getPlayModeAwayParam()->setValue(1, zk::ValueChangeInfo());
    // The return value says whether there is a prediction, so a caller has to test it before using
    // the output.
    EXPECT_FALSE(timeline.getStartPhase(info, predicted, 250.0));
}

TEST(TimelinePlaybackTest, BeatQuantisedJumpsLandOnWholeBeatsWithinTheDistance)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromBeats(4.0)), 0.0, false);
    auto& random = timeline.getRandom();
    random.getIntervalParam()->setValue(1.0, zk::ValueChangeInfo());
    random.getMaxDistanceParam()->setValue(2.0, zk::ValueChangeInfo());
    for (double from : { 0.0, 0.1, 0.3, 0.5, 0.74, 0.99 })
    {
        SCOPED_TRACE(from);
        // Distance is measured from the beat the phase lies in, not from the phase itself: 0.74 of
        // 4 beats is 2.96, so the jump starts from beat 2.
        const double quantised = std::floor(from * 4.0);
        for (int i = 0; i < 200; ++i)
        {
            const double beat = random.getBeatQuantisedPhase(from, 4.0) * 4.0;
            ASSERT_NEAR(beat, std::round(beat), 1e-9);
            ASSERT_GE(beat, 0.0);
            ASSERT_LE(beat, 4.0);
            // On the circle of 4 beats.
            const double distance = std::fmod(std::fabs(beat - quantised), 4.0);
            ASSERT_LE(std::min(distance, 4.0 - distance), 2.0 + 1e-9);
        }
    }
    // Under a beat there is nothing to quantise to.
    EXPECT_EQ(random.getBeatQuantisedPhase(0.3, 0.5), 0.3);
}

TEST(TimelinePlaybackTest, RandomJumpsStayInsideTheMaximumDistance)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromSeconds(10.0)), 0.0, false);
    auto& random = timeline.getRandom();
    random.getMaxDistanceParam()->setValue(1.0, zk::ValueChangeInfo());
    // Jumps are random, so many draws are checked against the bounds. A maximum of 1 s in a 10 s
    // timeline is 0.1 of phase, which puts results from 0.5 between 0.4 and 0.6.
    for (int i = 0; i < 200; ++i)
    {
        const double p = random.getPhase(0.5, Duration::fromSeconds(10.0));
        ASSERT_GE(p, 0.4 - 1e-12);
        ASSERT_LT(p, 0.6);
    }
    for (int i = 0; i < 200; ++i)
    {
        // Integer draws may return both ends of the range, whereas double draws exclude the upper
        // one.
        const int j = zk::RandomGenerator::getInt(-2, 2);
        ASSERT_GE(j, -2);
        ASSERT_LE(j, 2);
        const double d = zk::RandomGenerator::getDouble(3.0, 5.0);
        ASSERT_GE(d, 3.0);
        ASSERT_LT(d, 5.0);
    }
}

TEST(TimelinePlaybackTest, HardSyncFollowsTheBeatPosition)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromBeats(4.0)), 0.0, false);
    // A duration in beats gives start mode 1 by default, which the sync below depends on.
    EXPECT_EQ(timeline.getStartModeParam()->getValue(), 1);
    zk::TempoInfo tempo;
    tempo.beatPosition = 6.5L;
    tempo.beatDelta = 0.5;
    // The sync places the phase where the update begins, so the beat delta is taken off first: 6.5
    // - 0.5 = 6, which is beat 2 of 4 and phase 0.5.
    timeline.applyHardSyncIfNeeded(tempo, timeline.getDuration());
    EXPECT_DOUBLE_EQ(timeline.getPhase(), 0.5);

    // A whole update ends where the beat position is: 6.5 of 4 beats.
    TimeInfo info(1000.0);
    info.tempoInfo = tempo;
    // The position is set back to 6 because the step adds 250 ms, half a beat at 120 BPM. The sync
    // then gives 0.5, and the update adds 0.5 / 4 = 0.125 to reach 0.625.
    info.tempoInfo.beatPosition = 6.0L;
    const Step s = step(timeline, info, 250.0);
    EXPECT_DOUBLE_EQ(s.phase, 0.625);

    // Backwards mirrors it; paused does not sync.
    timeline.getPlayDirectionParam()->setValue(0, zk::ValueChangeInfo());
    timeline.applyHardSyncIfNeeded(tempo, timeline.getDuration());
    EXPECT_DOUBLE_EQ(timeline.getPhase(), 0.5);
    // At beat 7 a sync would give (7 - 0.5 - 4) / 4 = 0.625, so a phase still at 0.5 shows that
    // paused skipped it.
    tempo.beatPosition = 7.0L;
    timeline.getPlayDirectionParam()->setValue(1, zk::ValueChangeInfo());
    timeline.applyHardSyncIfNeeded(tempo, timeline.getDuration());
    EXPECT_DOUBLE_EQ(timeline.getPhase(), 0.5);
}

TEST(TimelinePlaybackTest, BeatJumpTakesThePhaseFromThePosition)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromBeats(4.0)), 0.0, false);
    TimeInfo info(1000.0);
    info.tempoInfo.positionJumped = true;
    struct Case
    {
        long double position;
        double startPhase;
    };
    // After a jump the phase is the position modulo the duration, over the duration: beat 5 of 4
    // gives 0.25. A negative position wraps upwards, so -1 becomes beat 3 and 0.75. The delta is 0
    // because the new start phase already stands for the whole move.
    for (const Case& c : { Case{ 5.0L, 0.25 }, Case{ -1.0L, 0.75 }, Case{ 8.0L, 0.0 } })
    {
        info.tempoInfo.beatPosition = c.position;
        const zk::PhaseDelta delta = timeline.getDeltaForBeats(info, 4.0);
        EXPECT_DOUBLE_EQ(delta.startPhase, c.startPhase);
        EXPECT_EQ(delta.flags, 0x8004);
        EXPECT_EQ(delta.delta, 0.0);
    }
    info.tempoInfo.beatsStopped = true;
    // Stopped beats add 0x200 to the jump's flags, the same bit that a paused or finished timeline
    // reports.
    EXPECT_EQ(timeline.getDeltaForBeats(info, 4.0).flags, 0x8204);
}

TEST(TimelinePlaybackTest, PhaseAdjustedIntoTheWindow)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
    struct Case
    {
        int mode;
        double phase;
        double adjusted;
    };
    // When looping, a phase already at 1.0 stays there, and 2.0 also lands on 1.0 and not on 0.
    // When bouncing, odd turns are mirrored, so 1.25 becomes 0.75 while 2.25 becomes 0.25. The
    // entry near 1e12 would take endless time if turns were removed one by one; its half is exact
    // in a double, so the result is still 0.5.
    const Case cases[] = { { 0, 1.25, 0.25 }, { 0, -0.25, 0.75 }, { 0, 1.0, 1.0 },   { 0, 2.0, 1.0 },
                           { 1, 1.25, 0.75 }, { 1, -0.25, 0.25 }, { 1, 2.25, 0.25 }, { 0, 1e12 + 0.5, 0.5 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.phase);
        timeline.getPlayModeParam()->setValue(c.mode, zk::ValueChangeInfo());
        double phase = c.phase;
        timeline.adjustPhase(phase);
        EXPECT_NEAR(phase, c.adjusted, 1e-9);
    }
}

// Parameters and durations -------------------------------------------------------------------------

TEST(TimelineParamsTest, SpeedPathFollowsTheUnit)
{
    for (bool transport : { false, true })
    {
        SCOPED_TRACE(transport);
        std::unique_ptr<PhaseSourceTimeline> timeline;
        if (transport)
            timeline = std::make_unique<zk::PhaseSourceTransportTimeline>(durationOf(Duration::fromMilliseconds(500.0)),
                                                                          0.0, false);
        else
            timeline = std::make_unique<PhaseSourceTimeline>(durationOf(Duration::fromMilliseconds(500.0)), 0.0, false);
        timeline->setPath("/layer/opacity/phasesource", true);
        // Speed and multiplier share one path, and only the parameter that fits the unit holds it.
        // The other has an empty path, so the two never claim the same address.
        EXPECT_EQ(timeline->getSpeedParam()->getPath(), "/layer/opacity/phasesource/speed");
        EXPECT_EQ(timeline->getMultiplierParam()->getPath(), "");
        EXPECT_EQ(timeline->getStartModeParam()->getValue(), 0);

        // Switching the parameter also changes the duration source's unit, and the speed path
        // moves over to the multiplier.
        timeline->getDurationTypeParam()->setValue(Duration::Beats, zk::ValueChangeInfo());
        EXPECT_EQ(timeline->getDurationSource()->getUnit(), Duration::Beats);
        EXPECT_EQ(timeline->getMultiplierParam()->getPath(), "/layer/opacity/phasesource/speed");
        EXPECT_EQ(timeline->getSpeedParam()->getPath(), "");
        // Only the plain timeline follows the global beat from its start.
        EXPECT_EQ(timeline->getStartModeParam()->getValue(), transport ? 0 : 1);
        // Scaling does not apply to beats.
        EXPECT_FALSE(timeline->getDurationIsScalableParam()->getValue());
    }
}

TEST(TimelineParamsTest, UnitSwitchesKeepTheDefaultsOfEachUnit)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromSeconds(3.0)), 0.0, false);
    auto unit = timeline.getDurationTypeParam();
    EXPECT_EQ(unit->getValue(), Duration::Seconds);
    EXPECT_EQ(timeline.getDurationParam()->getValue(), 3.0);
    // Between time units the length is converted, so 3 s become 3000 ms.
    unit->setValue(Duration::Milliseconds, zk::ValueChangeInfo());
    EXPECT_EQ(timeline.getDuration(), Duration::fromMilliseconds(3000.0));
    EXPECT_EQ(timeline.getDurationParam()->getValue(), 3000.0);
    // Between time and beats the length is not converted exactly. The timeline takes 4 beats, the
    // count getBestNumberOfBeats gives for 3000 ms, although 3 s are 6 beats at 120 BPM.
    unit->setValue(Duration::Beats, zk::ValueChangeInfo());
    EXPECT_EQ(timeline.getDuration(), Duration::fromBeats(4.0));
    EXPECT_EQ(timeline.getDurationParam()->getMinMaxRange(), zk::ValueRange<double>(1.0 / 128.0, 1048576.0));
    // "Interval" is rebuilt in beats and "Max Distance" takes the whole beats.
    EXPECT_NE(dynamic_cast<zk::BpmMultiplierConverter*>(timeline.getRandom().getIntervalParam()->getValueConverter()),
              nullptr);
    EXPECT_EQ(timeline.getRandom().getMaxDistanceParam()->getDefaultValue(), 4.0);
    unit->setValue(Duration::Seconds, zk::ValueChangeInfo());
    // Going back restores the original 3 s. Converting the 4 beats at 120 BPM would have given 2
    // s.
    EXPECT_EQ(timeline.getDuration(), Duration::fromSeconds(3.0));
    EXPECT_EQ(timeline.getRandom().getIntervalParam()->getValue(), 0.5);
    EXPECT_TRUE(timeline.getDurationIsScalableParam()->getValue());
}

TEST(TimelineParamsTest, BeatsToSecondsTurnsTheBeatLoopOff)
{
    zk::PhaseSourceTransportTimeline timeline(durationOf(Duration::fromBeats(8.0)), 0.0, false);
    // The loop is set to 2 beats first, so the -1 found after the switch must come from the change
    // of unit.
    timeline.getBeatLoopParam()->setValue(2.0, zk::ValueChangeInfo());
    timeline.getDurationTypeParam()->setValue(Duration::Seconds, zk::ValueChangeInfo());
    EXPECT_EQ(timeline.getBeatLoopParam()->getValue(), -1.0);
}

TEST(TimelineParamsTest, BestNumberOfBeats)
{
    struct Case
    {
        double ms;
        int beats;
    };
    // At 500 ms per beat the count is rounded down to a power of two: 3000 ms is 6 beats and gives
    // 4, and 4e11 ms is 8e8 beats and gives 536870912. Four is the fallback for lengths under one
    // beat, for zero and negative ones, and for the 2e9 beats of the last entry.
    const Case cases[] = { { 2000.0, 4 }, { 500.0, 1 }, { 1000.0, 2 }, { 750.0, 1 }, { 3000.0, 4 },
                           { 100.0, 4 },  { 8000.0, 16 }, { 0.0, 4 },  { -500.0, 4 }, { 4e11, 536870912 },
                           { 1e12, 4 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(PhaseSourceTimeline::getBestNumberOfBeats(c.ms), c.beats);
    }
}

// The timeline's element from a source whose play mode and away mode are set.
std::string stateWith(int mode, int away)
{
    zk::PhaseSourceTransportTimeline writer(durationOf(Duration::fromSeconds(2.0)), nullptr, 0.0, false);
    writer.getPlayModeParam()->setValue(mode, zk::ValueChangeInfo());
    writer.getPlayModeAwayParam()->setValue(away, zk::ValueChangeInfo());
    // The phase 0.375 is exact in binary, so it can go through text and still be compared for
    // equality.
    writer.reset(0.375);
    zk::XmlPool pool;
    zk::XmlNode* node = writer.writeState(pool, false);
    // The writer is a transport timeline, so its node is renamed before a plain timeline reads it.
    // The text is produced while the pool that holds the node is still alive.
    node->name("PhaseSourceTimeline");
    return zk::XmlUtils::nodeToString(node);
}

TEST(TimelineParamsTest, ReadingModesTheTimelineDoesNotOffer)
{
    struct Case
    {
        int mode, away;
        int readMode, readAway;
    };
    // Values that a plain timeline does not offer are replaced on reading: play mode 4 becomes 3
    // and away mode 2 becomes 0. Values that it does offer, such as 1 and 1, are kept.
    const Case cases[] = { { 4, 2, 3, 0 }, { 1, 1, 1, 1 }, { 4, 0, 3, 0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode * 10 + c.away);
        std::string text = stateWith(c.mode, c.away);
        zk::XmlDocument doc;
        // The parser works in the given buffer, so the text must be writable and outlive the nodes
        // read from it.
        doc.parse<0>(text.data());
        PhaseSourceTimeline reader(durationOf(Duration::fromSeconds(2.0)), 0.0, false);
        reader.readState(doc.first_node(), false);
        EXPECT_EQ(reader.getPlayModeParam()->getValue(), c.readMode);
        EXPECT_EQ(reader.getPlayModeAwayParam()->getValue(), c.readAway);
        EXPECT_EQ(reader.getPhase(), 0.375);
        EXPECT_EQ(reader.getMainState().phase, 0.375);
    }
}

TEST(TimelineParamsTest, DurationIsNeverWrittenAndComesBackFromTheSource)
{
    auto source = durationOf(Duration::fromSeconds(2.0));
    PhaseSourceTimeline timeline(source, 0.0, false);
    // The new length goes into the shared source as a user duration, which is how it survives
    // although the state below leaves it out.
    timeline.getDurationParam()->setValue(6.0, zk::ValueChangeInfo());
    EXPECT_EQ(timeline.getDuration().value, 6.0);
    zk::XmlPool pool;
    zk::XmlNode* node = timeline.writeState(pool, true);
    std::string text = zk::XmlUtils::nodeToString(node);
    EXPECT_EQ(text.find("name=\"Duration\""), std::string::npos) << text;
    EXPECT_EQ(text.find("name=\"DurationType\""), std::string::npos) << text;
    EXPECT_EQ(text.find("name=\"Finished\""), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"Max Distance\""), std::string::npos) << text;
    EXPECT_NE(text.find("<Beats_d"), std::string::npos) << text;

    zk::XmlDocument doc;
    doc.parse<0>(text.data());
    // The reader is built on the same source. The 6 s it shows come from there, since the text
    // contains no duration.
    PhaseSourceTimeline reader(source, 0.0, false);
    reader.readState(doc.first_node(), false);
    EXPECT_EQ(reader.getDurationParam()->getValue(), 6.0);
}

TEST(TimelineParamsTest, DurationBackAtItsDefaultClearsTheUserDuration)
{
    auto source = durationOf(Duration::fromSeconds(2.0));
    PhaseSourceTimeline timeline(source, 0.0, false);
    timeline.getDurationParam()->setValue(5.0, zk::ValueChangeInfo());
    ASSERT_TRUE(source->getUserDuration().has_value());
    EXPECT_EQ(source->getUserDuration()->value, 5.0);
    // The comparison with the default has a tolerance: 2.000001 is close enough to 2 to count as
    // the default, so the user duration is removed.
    timeline.getDurationParam()->setValue(2.000001, zk::ValueChangeInfo());
    EXPECT_FALSE(source->getUserDuration().has_value());

    // Scaled: the parameter shows the scaled length, the source keeps the unscaled one.
    source->setScale(0.5);
    // The shown value is divided by the scale before it is stored: 3.0 / 0.5 = 6.0.
    timeline.getDurationParam()->setValue(3.0, zk::ValueChangeInfo());
    ASSERT_TRUE(source->getUserDuration().has_value());
    EXPECT_EQ(source->getUserDuration()->value, 6.0);
    // At half scale the 2 s default is shown as 1.0, so entering 1.0 means back to the default and
    // clears the user duration.
    timeline.getDurationParam()->setValue(1.0, zk::ValueChangeInfo());
    EXPECT_FALSE(source->getUserDuration().has_value());
}

TEST(TimelineParamsTest, PlayModeAndDirectionClearFinished)
{
    PhaseSourceTimeline timeline(durationOf(Duration::fromMilliseconds(1000.0)), 0.0, false);
    timeline.getPlayModeParam()->setValue(3, zk::ValueChangeInfo());
    timeline.reset(0.9);
    TimeInfo info(1000.0);
    // From 0.9 the 250 ms step passes the end, and mode 3 finishes there. The assertion that
    // follows makes sure there is a finished state to clear.
    step(timeline, info, 250.0);
    ASSERT_TRUE(timeline.isFinished());
    timeline.getPlayModeParam()->setValue(0, zk::ValueChangeInfo());
    EXPECT_FALSE(timeline.isFinished());

    // The mode change above cleared the state, so the timeline has to be run to its end again
    // before the direction can be tested.
    timeline.getPlayModeParam()->setValue(3, zk::ValueChangeInfo());
    timeline.reset(0.9);
    step(timeline, info, 250.0);
    ASSERT_TRUE(timeline.isFinished());
    EXPECT_TRUE(timeline.getAlwaysDirty());
    // Direction 1 is paused. The change drops the finished state, and a paused timeline no longer
    // asks to be updated all the time.
    timeline.getPlayDirectionParam()->setValue(1, zk::ValueChangeInfo());
    EXPECT_FALSE(timeline.isFinished());
    EXPECT_FALSE(timeline.getAlwaysDirty());
}

} // namespace
