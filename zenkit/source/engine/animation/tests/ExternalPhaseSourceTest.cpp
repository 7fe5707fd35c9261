/*
 * Checks two phase sources that turn time into a position from 0 to 1 within a duration: a
 * transport timeline that advances with clock or beat time, and one that reads its position from
 * SMPTE timecode. The tests wrap a duration in a shared source, set parameters, feed a hand-made
 * TimeInfo and compare phase, flags and return value. Parameter writes take effect straight away,
 * so the order of the setValue calls is part of what is tested. Table-driven tests build a fresh
 * phase source for each row, so no playback state leaks from one row to the next.
 */
#include "animation/phasesources/ZKPhaseSourceSMPTE.h"
#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"
#include "animation/time/ZKDurationSource.h"
#include "animation/time/ZKFrameTime.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using zk::Duration;
using zk::FrameRate;
using zk::FrameTime;
using zk::PhaseSourceSMPTE;
using zk::PhaseSourceTransportTimeline;
using zk::TimeInfo;

std::shared_ptr<zk::DurationSource> durationOf(const Duration& d)
{
    return std::make_shared<zk::DurationSource>(d);
}

// Transport timeline -------------------------------------------------------------------------------

TEST(TransportTimelineTest, BeatLoopWindowIsTheSlotThatHoldsThePhase)
{
    // The expected window is slot floor(phase * beats / loop), scaled back to the clip. For 8
    // beats, loop 1 and phase 0.3, beat 2.4 lies in slot 2, giving 2/8 to 3/8. A phase past 1 is
    // taken modulo 1, so 1.3 acts like 0.3. A loop longer than the clip covers all of it but still
    // counts as looping, while -1 turns looping off.
    struct Case
    {
        double beats;
        double loop;
        double phase;
        double start, end;
        bool looping;
    };
    const Case cases[] = {
        { 8.0, 1.0, 0.3, 0.25, 0.375, true },  { 2.0, 4.0, 0.3, 0.0, 1.0, true },
        { 8.0, 2.0, 0.8, 0.75, 1.0, true },    { 8.0, -1.0, 0.3, 0.0, 1.0, false },
        { 8.0, 0.5, 1.3, 0.25, 0.3125, true }, { 4.0, 1.0 / 3.0, 0.5, 0.5, 0.5 + 1.0 / 12.0, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.beats * 100 + c.loop * 10 + c.phase);
        PhaseSourceTransportTimeline timeline(durationOf(Duration::fromBeats(c.beats)), 0.0, false);
        EXPECT_EQ(timeline.getNumBeats(), c.beats);
        EXPECT_EQ(timeline.getStartModeParam()->getValue(), 0);
        timeline.getBeatLoopParam()->setValue(c.loop, zk::ValueChangeInfo());
        // These start as the full clip, so the row with looping off passes whether updateBeatloop
        // writes 0 and 1 or leaves both untouched.
        double start = 0.0, end = 1.0;
        EXPECT_EQ(timeline.updateBeatloop(c.phase, start, end), c.looping);
        EXPECT_NEAR(start, c.start, 1e-12);
        EXPECT_NEAR(end, c.end, 1e-12);
    }
}

// With 8 beats and a loop of one beat, the start phase 0.3 lies in the window 0.25 to 0.375. Three
// steps of 1/32 reach 0.39375, which wraps to 0.26875. After the loop is turned off, the fourth
// step lands on 0.425 with catchup, as if no loop had run, and on 0.3 without it, continuing from
// the wrapped phase.
TEST(TransportTimelineTest, LoopOffWithCatchupContinuesFromTheFreeRunningPhase)
{
    for (bool withCatchup : { true, false })
    {
        SCOPED_TRACE(withCatchup);
        PhaseSourceTransportTimeline timeline(durationOf(Duration::fromBeats(8.0)), 0.0, false);
        timeline.getCatchupParam()->setValue(withCatchup, zk::ValueChangeInfo());
        timeline.reset(0.3);
        timeline.getBeatLoopParam()->setValue(1.0, zk::ValueChangeInfo());
        TimeInfo info(1000.0);
        double phase = 0.0;
        int flags = 0;
        // Quarter beats: 1/32 of the clip per update.
        auto quarterBeat = [&] {
            // Clock and tempo time advance together. A step of 125 ms is a quarter beat at 120
            // BPM, and beatDelta is cleared first so that it holds this step's beats alone.
            info.increment(125.0);
            info.tempoInfo.beatDelta = 0.0;
            info.tempoInfo.increment(125.0);
            return timeline.updateAndApplyFlags(info, &phase, &flags);
        };
        for (int i = 0; i < 3; ++i)
            quarterBeat();
        EXPECT_TRUE(timeline.isBeatlooping());
        EXPECT_NEAR(phase, 0.3 + 3.0 / 32.0 - 0.125, 1e-12); // wrapped inside 0.25..0.375
        // Wrapping inside the beat window is not a pass through the clip, so the loop count stays
        // at zero.
        EXPECT_EQ(timeline.getLoopCount(), 0u);
        timeline.getBeatLoopParam()->setValue(-1.0, zk::ValueChangeInfo());
        const int result = quarterBeat();
        EXPECT_FALSE(timeline.isBeatlooping());
        if (withCatchup)
        {
            EXPECT_NEAR(phase, 0.3 + 4.0 / 32.0, 1e-12);
            // The jump back to the free-running phase is reported through bit 4 of the update's
            // result.
            EXPECT_EQ(result & 4, 4);
        }
        else
        {
            EXPECT_NEAR(phase, 0.3 + 4.0 / 32.0 - 0.125, 1e-12);
        }
    }
}

// In the default sync mode, tempo sync changes the duration's unit to beats, and switching it off
// must bring back exactly 4 seconds. In sync mode 1 the unit stays seconds and the tempo ratio
// scales the speed instead.
TEST(TransportTimelineTest, TempoSyncSwitchesTheUnit)
{
    PhaseSourceTransportTimeline timeline(durationOf(Duration::fromSeconds(4.0)), 0.0, false);
    auto source = timeline.getDurationSource();
    timeline.getTempoSyncedParam()->setValue(true, zk::ValueChangeInfo());
    EXPECT_EQ(source->getUnit(), Duration::Beats);
    EXPECT_EQ(timeline.getStartModeParam()->getValue(), 0);
    EXPECT_TRUE(timeline.isBpmOrBeatsSynced());
    timeline.getTempoSyncedParam()->setValue(false, zk::ValueChangeInfo());
    EXPECT_EQ(source->getUnit(), Duration::Seconds);
    EXPECT_EQ(timeline.getDuration(), Duration::fromSeconds(4.0));
    // Syncmode BPM keeps the time unit and plays at global tempo / "BPM".
    timeline.getSyncModeParam()->setValue(1, zk::ValueChangeInfo());
    timeline.getTempoSyncedParam()->setValue(true, zk::ValueChangeInfo());
    EXPECT_EQ(source->getUnit(), Duration::Seconds);
    EXPECT_TRUE(timeline.isBpmOrBeatsSynced());
    timeline.getBpmParam()->setValue(100.0, zk::ValueChangeInfo());
    TimeInfo info(1000.0);
    info.increment(400.0);
    info.tempoInfo.tempo = 150.0;
    // 400 ms of a 4000 ms clip are 0.1, and the global tempo of 150 over the clip's 100 BPM makes
    // that 0.15.
    EXPECT_DOUBLE_EQ(timeline.getDelta(info).delta, 400.0 / 4000.0 * 1.5);
    EXPECT_DOUBLE_EQ(timeline.getSpeed(info, 1.0), 1.5);
    EXPECT_FALSE(timeline.getGlobalSpeedEnabled());
}

// Marks count as detected in the rows with a positive count and a plausible tempo: 19.9 BPM is
// refused despite ten marks, and 128 BPM is refused with none. A refused row keeps the 120 BPM
// default but still expects 32 beats, although 15 s at 120 BPM would hold 30, so its beat count
// does not follow from the BPM parameter.
TEST(TransportTimelineTest, BeatMarksSetTheDefaultBeats)
{
    struct Case
    {
        double tempo;
        int32_t count;
        bool detected;
        double bpmDefault;
        double beats;
    };
    // 15 s hold 32 beats at 128 BPM and 25 at 100 BPM; by hand, the 32 beats that make 15 s
    // 128 BPM.
    const Case cases[] = { { 128.0, 10, true, 128.0, 32.0 },
                           { 100.0, 10, true, 100.0, 25.0 },
                           { 19.9, 10, false, 120.0, 32.0 },
                           { 128.0, 0, false, 120.0, 32.0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tempo);
        PhaseSourceTransportTimeline timeline(durationOf(Duration::fromMilliseconds(15000.0)), 0.0, false);
        auto marks = std::make_shared<zk::AudioBeatmarks<double>>();
        marks->numBeats = c.count;
        marks->tempo = c.tempo;
        timeline.setFromBeatmarks(marks);
        EXPECT_EQ(timeline.getBeats().detected, c.detected);
        EXPECT_EQ(timeline.getBpmParam()->getDefaultValue(), c.bpmDefault);
        EXPECT_EQ(timeline.getBpmParam()->getValue(), c.bpmDefault);
        // Switching the type to beats makes getDuration() report the beat count chosen by
        // setFromBeatmarks.
        timeline.getDurationTypeParam()->setValue(Duration::Beats, zk::ValueChangeInfo());
        EXPECT_EQ(timeline.getDuration().value, c.beats);
    }
}

// On the transport timeline a new default length replaces a user's own length, whatever the unit.
// For beats, 2500 ms would be 5 at 120 BPM, yet 4 are expected, just as the beat mark test expects
// 32 rather than 30.
TEST(TransportTimelineTest, DefaultDurationFromMilliseconds)
{
    struct Case
    {
        Duration::Type unit;
        double value;
    };
    for (const Case& c : { Case{ Duration::Seconds, 2.5 }, Case{ Duration::Milliseconds, 2500.0 },
                           Case{ Duration::Beats, 4.0 } })
    {
        SCOPED_TRACE(c.unit);
        // The starting lengths of 1 s, 1000 ms and 2 beats differ from every expected value, so a
        // row cannot pass unless the update took effect.
        auto source = durationOf(Duration(c.unit == Duration::Seconds ? 1.0 : c.unit == Duration::Milliseconds ? 1000.0 : 2.0,
                                          c.unit));
        PhaseSourceTransportTimeline timeline(source, 0.0, false);
        // A user duration of 7 matches no row, so one that survived the update would show in the
        // values below.
        source->setUserDuration(7.0);
        timeline.updateDefaultDurationFromMilliseconds(2500.0);
        EXPECT_FALSE(source->getUserDuration().has_value());
        EXPECT_EQ(timeline.getDuration().value, c.value);
        EXPECT_EQ(timeline.getDurationParam()->getValue(), c.value);
    }
}

// Externally controlled and SMPTE ------------------------------------------------------------------

struct SmpteStep
{
    double phase;
    int flags;
    bool result;
};

// Runs one update at a 25 fps timecode of whole seconds. The clock time is the same in each call,
// so a phase change can come only from the timecode. Phase and flags start at -1 to expose outputs
// the update left unwritten. Only the first SMPTE slot is filled.
SmpteStep at(PhaseSourceSMPTE& source, int seconds, bool valid = true)
{
    TimeInfo info(1000.0);
    info.smpte[0].time = FrameTime(0, 0, seconds, 0, FrameRate(25, 1));
    info.smpte[0].valid = valid;
    SmpteStep s{ -1.0, -1, false };
    s.result = source.updateAndApply(info, &s.phase, &s.flags);
    return s;
}

// The phase is (seconds - 5) / 10, from the 5000 ms offset and the 10 s duration. At 20 s that is
// 1.5: without wrap it clamps to 1 and lies outside, with wrap it becomes 0.5 in loop 1. At 2 s it
// is -0.3: without wrap it clamps to 0, with wrap it reads 0.7 but still counts as outside. The
// start itself, at 5 s, is inside.
TEST(SmptePhaseSourceTest, PhaseIsTheTimecodeWithinTheDuration)
{
    struct Case
    {
        bool wrap;
        int seconds;
        double phase;
        int first, second;
        bool inside;
        uint64_t loops;
    };
    const Case cases[] = {
        { false, 10, 0.5, 1, 0, true, 0 },   { false, 20, 1.0, 0x80, 0, false, 0 },
        { true, 20, 0.5, 1, 0, true, 1 },    { false, 2, 0.0, 0, 0, false, 0 },
        { true, 2, 0.7, 0, 0, false, 0 },    { false, 5, 0.0, 1, 0, true, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds + c.wrap * 100);
        PhaseSourceSMPTE source(durationOf(Duration::fromSeconds(10.0)), 0, 0.0, false);
        source.getOffsetParam()->setValue(5000.0, zk::ValueChangeInfo());
        source.enableWrap(c.wrap);
        const SmpteStep first = at(source, c.seconds);
        EXPECT_DOUBLE_EQ(first.phase, c.phase);
        EXPECT_EQ(first.flags, c.first);
        EXPECT_EQ(first.result, c.first != 0);
        EXPECT_EQ(source.isInsideRange(), c.inside);
        EXPECT_EQ(source.getLoopcount(), c.loops);
        // Repeating the same timecode must give no flags, because they mark entering or passing
        // the range and not being there.
        const SmpteStep second = at(source, c.seconds);
        EXPECT_EQ(second.flags, c.second);
        EXPECT_DOUBLE_EQ(source.getPhase(), c.phase);
    }
}

// Given no duration source, the phase source makes its own of 5 s, so 2 s reads as 0.4. The
// invalid 4 s would read as 0.8, but the last phase is held and written again with no flags.
TEST(SmptePhaseSourceTest, InvalidTimeHoldsAndMissingDurationSourceStillRuns)
{
    PhaseSourceSMPTE source(nullptr, 0, 0.0, false);
    ASSERT_NE(source.getDurationSource(), nullptr);
    EXPECT_EQ(source.getDurationParam()->getValue(), 5.0);
    const SmpteStep running = at(source, 2);
    EXPECT_DOUBLE_EQ(running.phase, 0.4);
    const SmpteStep held = at(source, 4, false);
    EXPECT_DOUBLE_EQ(held.phase, 0.4);
    EXPECT_EQ(held.flags, 0);
    EXPECT_FALSE(held.result);

    // The second source selection reads the second time.
    PhaseSourceSMPTE second(nullptr, 1, 0.0, false);
    // The 2 s sit in the first slot, which would give 0.4. Selection 1 must ignore them and stay
    // at 0.
    EXPECT_DOUBLE_EQ(at(second, 2, true).phase, 0.0);
    EXPECT_EQ(at(second, 2, true).flags, 0);
}

// Records the values reaching a parameter's listeners.
class ValueLog : public zk::ParamListener
{
public:
    // Counts notifications whatever the value, so a test can see one sent while the value stayed
    // the same.
    void valueChanged(zk::ParamBase&, zk::ChangeInfo) override { ++count; }
    int count = 0;
};

// The increment and decrement parameters act as buttons: setting one to true moves the offset by
// one frame, and setting it back to false does nothing. At the initial rate a frame is 40 ms, so
// 1000 becomes 1040 and then 1000 again.
TEST(SmptePhaseSourceTest, OffsetStepsByFramesAndFollowsTheFrameRate)
{
    PhaseSourceSMPTE source(nullptr, 0, 0.0, false);
    auto offset = source.getOffsetParam();
    offset->setValue(1000.0, zk::ValueChangeInfo());
    source.getIncOffsetParam()->setValue(true, zk::ValueChangeInfo());
    EXPECT_DOUBLE_EQ(offset->getValue(), 1040.0);
    source.getIncOffsetParam()->setValue(false, zk::ValueChangeInfo());
    EXPECT_DOUBLE_EQ(offset->getValue(), 1040.0);
    source.getDecOffsetParam()->setValue(true, zk::ValueChangeInfo());
    EXPECT_DOUBLE_EQ(offset->getValue(), 1000.0);

    offset->setValue(1020.0, zk::ValueChangeInfo());
    ValueLog log;
    offset->addListener(log, false);
    source.getFrameRateParam()->setValue(FrameRate(30, 1), zk::ValueChangeInfo());
    EXPECT_DOUBLE_EQ(offset->getValue(), 1020.0);
    // A new frame rate keeps the offset in milliseconds but still notifies its listeners once.
    EXPECT_EQ(log.count, 1);
    // At 30 fps a frame is 33.3 ms: 1020 ms lie in frame 30.
    source.getIncOffsetParam()->setValue(false, zk::ValueChangeInfo());
    source.getIncOffsetParam()->setValue(true, zk::ValueChangeInfo());
    // The step goes to the start of frame 31, at 1033.3 ms, and does not add a frame to 1020,
    // which would give 1053.3.
    EXPECT_NEAR(offset->getValue(), 1000.0 + 1000.0 / 30.0, 1e-6);
    // The log is declared after the source and so is destroyed before it; it must be removed while
    // both exist.
    offset->removeListener(log);
}

TEST(SmptePhaseSourceTest, StateKeepsTheSourceSelection)
{
    PhaseSourceSMPTE writer(nullptr, 1, 0.0, false);
    writer.getOffsetParam()->setValue(3000.0, zk::ValueChangeInfo());
    zk::XmlPool pool;
    zk::XmlNode* node = writer.writeState(pool, false);
    ASSERT_NE(node, nullptr);
    // The reader starts with selection 0, so the 1 expected below can only come from the state.
    PhaseSourceSMPTE reader(nullptr, 0, 0.0, false);
    reader.readState(node, false);
    EXPECT_EQ(reader.getSourceSelect(), 1);
    EXPECT_DOUBLE_EQ(reader.getOffsetParam()->getValue(), 3000.0);
}

// Unlike the transport timeline, this source stores a default length given in milliseconds as the
// user duration, here 2.5 s in place of 10. Resetting the duration parameter removes that user
// duration again.
TEST(ExternallyControlledTest, DurationParameterAndTheUserDuration)
{
    auto source = durationOf(Duration::fromSeconds(10.0));
    PhaseSourceSMPTE phase(source, 0, 0.0, false);
    auto duration = phase.getDurationParam();
    EXPECT_EQ(duration->getValue(), 10.0);
    phase.updateDefaultDurationFromMilliseconds(2500.0);
    EXPECT_EQ(duration->getValue(), 2.5);
    ASSERT_TRUE(source->getUserDuration().has_value());
    EXPECT_EQ(source->getUserDuration()->value, 2.5);
    duration->resetToDefault(zk::ValueChangeInfo());
    EXPECT_FALSE(source->getUserDuration().has_value());
    EXPECT_EQ(phase.consumeExternalVolume(), -1.0);

    // Milliseconds take the value as it is; beats are left alone.
    auto ms = durationOf(Duration::fromMilliseconds(4000.0));
    PhaseSourceSMPTE inMs(ms, 0, 0.0, false);
    inMs.updateDefaultDurationFromMilliseconds(2500.0);
    EXPECT_EQ(inMs.getDurationParam()->getValue(), 2500.0);
    auto beats = durationOf(Duration::fromBeats(4.0));
    PhaseSourceSMPTE inBeats(beats, 0, 0.0, false);
    inBeats.updateDefaultDurationFromMilliseconds(2500.0);
    EXPECT_EQ(inBeats.getDurationParam()->getValue(), 4.0);
}

} // namespace
