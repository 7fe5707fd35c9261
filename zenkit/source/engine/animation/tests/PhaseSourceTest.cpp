/*
 * Covers the phase source base behaviour first: wrapping phases, applying defaults, saving and
 * reading state, and scaling durations. The second half covers the updaters, which hold scheduled
 * starts and stops and decide on each update whether the source is asked for phases, and for how
 * many. A recording source stands in for a real one and notes each request, so the tests can see
 * how an audio block is cut at an event and where each part lands in the phase buffer. Times are
 * in milliseconds throughout, and an event takes effect in the update that reaches it, apart from
 * an immediate stop, which acts at once.
 */
#include "animation/phasesources/ZKPhaseSource.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "animation/time/ZKDurationSource.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using zk::PhaseSource;
using zk::TimeInfo;
using zk::TimeUnit;

// A static source that records every request for phases: where the arrays began and how many
// values were asked for, and the snapshot's time and split index.
class RecordingSource : public zk::PhaseSourceStatic
{
public:
    RecordingSource() : zk::PhaseSourceStatic(nullptr, 0.0, false) {}

    struct Call
    {
        // The raw addresses are kept so that a test can tell at which sample of the phase buffer a
        // request began.
        double* phases;
        int* flags;
        int32_t count;
        double time;
        double delta;
        int32_t split;
    };

    // Writes 0.5 for each value asked and leaves the flags alone, so flags found in the buffer by
    // the tests below were put there by the updater.
    bool updateAndApply(const TimeInfo& info, double* phases, int* flags) override
    {
        calls.push_back({ phases, flags, info.valueCount, info.time, info.deltaTime, info.splitSampleIndex });
        for (int32_t i = 0; i < info.valueCount; ++i)
            phases[i] = 0.5;
        return true;
    }
    void onStart(const TimeInfo& info, double startPhase, double) override { starts.push_back(startPhase); }
    // Counts each call, also for a source that was never started.
    void onStop() override { ++stops; }

    std::vector<Call> calls;
    std::vector<double> starts;
    int stops = 0;
};

TimeInfo block(double time, double delta, int32_t count)
{
    TimeInfo info;
    info.time = time;
    info.deltaTime = delta;
    info.valueCount = count;
    return info;
}

// The result lies in 0..1 with both ends included, so 1.0 stays 1.0 with no turn. Otherwise phase
// = wrapped + turns: 2.5 is 0.5 + 2 and -0.25 is 0.75 - 1. Turns that do not fit an int, as for
// -3e9, give phase 0 and no turns.
TEST(PhaseSourceTest, WrapKeepsTheUnitIntervalAndCountsWholeTurns)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double phase;
        double wrapped;
        int turns;
    };
    const Case cases[] = {
        { 1.0, 1.0, 0 },   { 0.0, 0.0, 0 },  { -0.25, 0.75, -1 }, { 2.5, 0.5, 2 }, { -3.0, 0.0, -3 },
        { 1e9, 0.0, 1000000000 },
        // Saved state can carry these: no turn count describes them and the phase restarts.
        { std::nan(""), 0.0, 0 }, { inf, 0.0, 0 }, { -inf, 0.0, 0 }, { 1e300, 0.0, 0 }, { -3e9, 0.0, 0 },
        { std::numeric_limits<double>::max(), 0.0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.phase);
        // wrap changes its argument in place, so it gets a copy and the row stays intact.
        double phase = c.phase;
        EXPECT_EQ(PhaseSource::wrap(phase), c.turns);
        EXPECT_DOUBLE_EQ(phase, c.wrapped);
    }
}

// Values are matched by name. An int takes the nearest whole number with halves away from zero,
// 2.5 to 3 and -2.5 to -3. Bools, and names that no parameter has, are passed over.
TEST(PhaseSourceTest, SetupDefaultsRoundsForIntsAndSkipsOtherKinds)
{
    zk::PhaseSourceStatic source(nullptr, 0.0, false);
    auto d = source.getParams().addParamDouble("D", 0.0, true);
    auto i = source.getParams().addParam(std::make_shared<zk::Param<int>>("I", 0), true);
    auto b = source.getParams().addParamBool("B", false, true);
    auto untouched = source.getParams().addParamDouble("U", 7.0, true);
    source.setupDefaults({ { "D", 2.5 }, { "I", 2.5 }, { "B", 1.0 }, { "Missing", 3.0 } });
    EXPECT_EQ(d->getValue(), 2.5);
    EXPECT_EQ(i->getValue(), 3);
    EXPECT_FALSE(b->getValue());
    EXPECT_EQ(untouched->getValue(), 7.0);
    source.setupDefaults({ { "I", -2.5 } });
    EXPECT_EQ(i->getValue(), -3);

    // Goes back to the values given at construction: setupDefaults sets current values and leaves
    // each parameter's own default alone.
    source.resetToDefault(zk::ValueChangeInfo());
    EXPECT_EQ(d->getValue(), 0.0);
    EXPECT_EQ(i->getValue(), 0);
}

TEST(PhaseSourceTest, DirectionEventFlagsNeedTheGlobalSwitchAndASetDirection)
{
    struct Case
    {
        bool enabled;
        // The direction counts only if it is not negative and has bit 0x4000; the low two bits
        // then choose the flag. 0, 1 and 2 give 16, 32 and 8, and 3 gives none. 0xC0004001 has the
        // right low bits but is negative as an int32_t, so it gives 0.
        int32_t direction;
        int flags;
    };
    const Case cases[] = {
        { true, 0x4001, 32 }, { true, 0x4000, 16 }, { true, 0x4002, 8 }, { true, 0x4003, 0 },
        { false, 0x4001, 0 }, { true, -1, 0 },      { true, 1, 0 },      { true, int32_t(0xC0004001), 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.direction);
        zk::DirectionSource source;
        // Set again for each row, so no row depends on what an earlier one left behind.
        source.setGlobalDirectionEnabled(c.enabled);
        EXPECT_EQ(source.getDirectionEventFlags(zk::SpeedInfo(1.0, c.direction)), c.flags);
    }
}

TEST(PhaseSourceTest, PhaseAttributeThatDoesNotReadLeavesThePhase)
{
    struct Case
    {
        const char* xml;
        double phase;
    };
    const Case cases[] = {
        { "<PhaseSourceStatic phase=\"0.75\"/>", 0.75 },
        { "<PhaseSourceStatic phase=\"abc\"/>", 0.25 },
        { "<PhaseSourceStatic/>", 0.25 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        zk::PhaseSourceStatic source(nullptr, 0.25, false);
        // The parser needs a writable buffer, which a string literal is not. The string is
        // declared before the document, so it outlives the nodes parsed from it.
        std::string text = c.xml;
        zk::XmlDocument doc;
        doc.parse<0>(text.data());
        source.readState(doc.first_node(), false);
        EXPECT_EQ(source.getPhase(), c.phase);
    }
}

TEST(PhaseSourceTest, StateKeepsPhaseAndParams)
{
    zk::PhaseSourceStatic source(nullptr, 0.625, false);
    auto d = source.getParams().addParamDouble("D", 1.0, true);
    d->setValue(4.0, zk::ValueChangeInfo());
    // The pool owns the written node and must stay alive until the copy has read it.
    zk::XmlPool pool;
    zk::XmlNode* node = source.writeState(pool, false);
    ASSERT_NE(node, nullptr);

    zk::PhaseSourceStatic copy(nullptr, 0.0, false);
    // The parameter has to exist under the same name before the state is read. It starts at 1.0,
    // so finding 4.0 proves the value was restored.
    auto copied = copy.getParams().addParamDouble("D", 1.0, true);
    copy.readState(node, false);
    EXPECT_EQ(copy.getPhase(), 0.625);
    EXPECT_EQ(copied->getValue(), 4.0);
}

// The rows fit a / b held to 0..1: 1/2 gives 0.5, division by zero gives 1, and a negative or NaN
// ratio gives 0.
TEST(PhaseSourceTest, DurationScaleFollowsTheRangeWidth)
{
    struct Case
    {
        double a, b;
        double scale;
        zk::ChangeSource source;
        // The shown value is 2.0 * scale kept inside the parameter's range, so a scale of 0 shows
        // 0.001 and not 0. The default is not limited that way and does become 0.
        double value;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        { 1.0, 2.0, 0.5, zk::ChangeSource::Unknown, 1.0 },
        { 1.0, 0.0, 1.0, zk::ChangeSource::Unknown, 2.0 },
        { -1.0, 1.0, 0.0, zk::ChangeSource::Unknown, 0.001 },
        { nan, 1.0, 0.0, zk::ChangeSource::Unknown, 0.001 },
        // The system changes the scale but not the shown value.
        { 1.0, 2.0, 0.5, zk::ChangeSource::System, 2.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.a / c.b);
        // Shared with the source, so the scale it receives can be read here.
        auto durations = std::make_shared<zk::DurationSource>(zk::Duration::fromSeconds(2.0));
        zk::PhaseSourceStatic source(durations, 0.0, false);
        zk::ParamRange duration("Duration", 2.0, zk::ValueRange<double>(0.001, 100.0));
        source.setDurationScale(zk::ValueChangeInfo(c.source, -1.0), c.a, c.b, duration, true);
        EXPECT_EQ(durations->getScale(), c.scale);
        EXPECT_DOUBLE_EQ(duration.getDefaultValue(), 2.0 * c.scale);
        EXPECT_DOUBLE_EQ(duration.getValue(), c.value);
    }
}

// Updaters -----------------------------------------------------------------------------------------

TEST(PhaseUpdaterTest, StartKindFollowsTheStartPhase)
{
    struct Case
    {
        double startPhase;
        // 0 stands for a start with a negative phase and 1 for a start at a given phase. NaN is
        // not below zero, so it counts as 1.
        int32_t kind;
    };
    const Case cases[] = { { -1.0, 0 }, { -0.001, 0 }, { 0.0, 1 }, { 0.5, 1 }, { std::nan(""), 1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.startPhase);
        RecordingSource source;
        // No update follows, so the start stays pending: scheduled, but not yet started.
        source.scheduleStart(c.startPhase, TimeUnit::withTimestamp(100.0), TimeUnit::empty());
        EXPECT_EQ(source.getUpdater().getHandler().get().kind, c.kind);
        EXPECT_TRUE(source.isStartScheduledOrStarted());
        EXPECT_FALSE(source.isStarted());
        EXPECT_TRUE(source.isWaitingForStartOrRestart());
    }
}

TEST(PhaseUpdaterTest, ImmediateStopKeepsAPendingStart)
{
    RecordingSource source;
    source.scheduleStart(0.25, TimeUnit::withTimestamp(1000.0), TimeUnit::empty());
    // A stop for now calls onStop right away, without an update and although the source has not
    // started.
    source.scheduleStop(TimeUnit::now());
    EXPECT_EQ(source.stops, 1);
    // The scheduled flag is cleared by the stop while the event itself stays in the handler. A
    // pending start must therefore be looked up in the handler; the flag is true again once the
    // start has fired.
    EXPECT_FALSE(source.getUpdater().isStartScheduled());
    EXPECT_EQ(source.getUpdater().getHandler().get().kind, zk::TimeUnitEvent::StartAtPhase);

    EXPECT_FALSE(source.update(block(500.0, 16.0, 1))); // not yet due, nothing dirty
    EXPECT_TRUE(source.update(block(1016.0, 16.0, 1)));
    EXPECT_TRUE(source.isStarted());
    EXPECT_TRUE(source.getUpdater().isStartScheduled());
    EXPECT_EQ(source.starts, std::vector<double>{ 0.25 });

    // A stop with a future time changes nothing until an update reaches 2000 ms, so the source
    // still reports started.
    source.scheduleStop(TimeUnit::withTimestamp(2000.0));
    EXPECT_TRUE(source.isStarted());
    source.update(block(2016.0, 16.0, 1));
    EXPECT_FALSE(source.isStarted());
    EXPECT_EQ(source.stops, 2);
}

TEST(PhaseUpdaterTest, CleanStaticSourceIsNotAskedAtControlRate)
{
    RecordingSource source;
    // Nothing has changed since construction, so the updater reports no change and does not call
    // the source. reset makes it dirty for exactly one update.
    EXPECT_FALSE(source.update(block(10.0, 10.0, 1)));
    EXPECT_TRUE(source.calls.empty());
    source.reset(0.5);
    EXPECT_TRUE(source.update(block(20.0, 10.0, 4)));
    ASSERT_EQ(source.calls.size(), 1u);
    EXPECT_EQ(source.calls[0].count, 1); // one phase per update at control rate
    EXPECT_FALSE(source.update(block(30.0, 10.0, 1)));
    EXPECT_EQ(source.calls.size(), 1u);
}

// A source started at an earlier time, with an audio updater of 256 values.
std::unique_ptr<RecordingSource> audioSource(bool started)
{
    auto source = std::make_unique<RecordingSource>();
    source->ensureAudioUpdater(256);
    if (started)
    {
        source->scheduleStart(0.0, TimeUnit::now(), TimeUnit::empty());
        // A scheduled start takes effect only in an update, so one value is processed at time 0 to
        // consume it.
        source->update(block(0.0, 0.0, 1));
        // Clears the requests but not the recorded starts. Tests using a started source therefore
        // find one start, at phase 0.0, already in the list.
        source->calls.clear();
    }
    return source;
}

TEST(PhaseUpdaterTest, AudioBlockSplitsAtTheEventSample)
{
    // Block of 256 samples from 1000 ms over 256 ms: the event at 1100 ms falls on sample 100.
    const TimeInfo info = block(1000.0, 256.0, 256);
    {
        SCOPED_TRACE("start on a stopped source");
        auto source = audioSource(false);
        source->scheduleStart(0.0, TimeUnit::withTimestamp(1100.0), TimeUnit::empty());
        EXPECT_TRUE(source->update(info));
        // The 100 samples before the start are flagged 512 and get no phases. The source is asked
        // for the remaining 256 - 100 = 156 samples, beginning at sample 100 and 1000 + 100 = 1100
        // ms.
        const int* flags = source->getPhaseBuffer()->getFlags();
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(flags[i], 512) << i;
        // Just the lowest bit is tested, so other bits may be set on the event sample.
        EXPECT_EQ(flags[100] & 1, 1);
        EXPECT_EQ(flags[101], 0);
        ASSERT_EQ(source->calls.size(), 1u);
        EXPECT_EQ(source->calls[0].count, 156);
        EXPECT_EQ(source->calls[0].phases, source->getPhaseBuffer()->getPhases() + 100);
        EXPECT_DOUBLE_EQ(source->calls[0].time, 1100.0);
        EXPECT_DOUBLE_EQ(source->calls[0].delta, 156.0);
        EXPECT_TRUE(source->isStarted());
    }
    {
        SCOPED_TRACE("restart on a running source");
        auto source = audioSource(true);
        source->scheduleStart(0.5, TimeUnit::withTimestamp(1100.0), TimeUnit::empty());
        source->update(info);
        // A running source fills the samples before the event too, so the block becomes two
        // requests: 100 samples with the old phase course and 156 from the restart.
        ASSERT_EQ(source->calls.size(), 2u);
        EXPECT_EQ(source->calls[0].count, 100);
        EXPECT_DOUBLE_EQ(source->calls[0].delta, 100.0);
        EXPECT_EQ(source->calls[1].count, 156);
        EXPECT_EQ(source->starts.back(), 0.5);
        EXPECT_EQ(source->getPhaseBuffer()->getFlags()[100] & 1, 1);
    }
    {
        SCOPED_TRACE("stop inside the block holds the last phase");
        auto source = audioSource(true);
        source->scheduleStop(TimeUnit::withTimestamp(1100.0));
        source->update(info);
        ASSERT_EQ(source->calls.size(), 1u);
        // Nothing is asked for after the stop. Sample 100 carries the stop flag 2, the rest carry
        // 512, and the phase of sample 99 is repeated to the end of the block.
        EXPECT_EQ(source->calls[0].count, 100);
        const double* phases = source->getPhaseBuffer()->getPhases();
        const int* flags = source->getPhaseBuffer()->getFlags();
        EXPECT_EQ(flags[100], 2);
        EXPECT_EQ(flags[101], 512);
        EXPECT_EQ(flags[255], 512);
        EXPECT_EQ(phases[255], phases[99]);
        EXPECT_FALSE(source->isStarted());
    }
}

TEST(PhaseUpdaterTest, StopAtSampleZeroFlagsTheRestAndLeavesThePhases)
{
    auto source = audioSource(true);
    double* phases = source->getPhaseBuffer()->getPhases();
    // 0.42 differs from the 0.5 the source writes, so any request or overwrite would show. With
    // the stop on the first sample there is no earlier phase in this block to hold, and the buffer
    // keeps its contents.
    std::fill(phases, phases + 256, 0.42);
    source->scheduleStop(TimeUnit::withTimestamp(1000.0));
    EXPECT_TRUE(source->update(block(1000.0, 256.0, 256)));
    EXPECT_TRUE(source->calls.empty());
    const int* flags = source->getPhaseBuffer()->getFlags();
    EXPECT_EQ(flags[0], 2);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(flags[i], 512) << i;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(phases[i], 0.42) << i;
}

TEST(PhaseUpdaterTest, AudioBlocksTheBufferCannotHoldWriteNothing)
{
    for (int32_t count : { 257, 0, -1 })
    {
        SCOPED_TRACE(count);
        auto source = audioSource(true);
        int* flags = source->getPhaseBuffer()->getFlags();
        std::fill(flags, flags + 256, 7);
        // The recorded starts must stay at the one made by the helper: a block that is too long,
        // empty or negative may not use up the event, or the start would be lost.
        source->scheduleStart(0.0, TimeUnit::now(), TimeUnit::empty());
        EXPECT_FALSE(source->update(block(1000.0, 256.0, count)));
        EXPECT_TRUE(source->calls.empty());
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(flags[i], 7) << i;
        // The event waits for a block that can take it.
        EXPECT_EQ(source->starts.size(), 1u);
    }
}

TEST(PhaseUpdaterTest, BlockPartsMoveTheSplitIndex)
{
    struct Case
    {
        // The index becomes relative to the part, and is -1 when it falls outside. For samples 100
        // to 255, split 150 becomes 150 - 100 = 50 and 100 becomes 0, while 99 belongs to the part
        // before.
        int32_t split;
        int32_t begin, end;
        int32_t partSplit;
    };
    const Case cases[] = {
        { -1, 0, 100, -1 }, { -1, 100, 256, -1 }, { 50, 0, 100, 50 },  { 150, 0, 100, -1 },
        { 150, 100, 256, 50 }, { 100, 100, 256, 0 }, { 99, 100, 256, -1 }, { 20, 100, 256, -1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.split * 1000 + c.begin);
        TimeInfo info = block(1000.0, 256.0, 256);
        info.splitSampleIndex = c.split;
        // 2.56 beats over 256 samples make 0.01 beat per sample. Each part gets its share of the
        // beat delta, and its beat position moves on by 0.01 for each sample before it.
        info.tempoInfo.beatDelta = 2.56;
        const TimeInfo part = zk::AudioPhaseUpdater::makePart(info, c.begin, c.end);
        EXPECT_EQ(part.splitSampleIndex, c.partSplit);
        EXPECT_EQ(part.valueCount, c.end - c.begin);
        // 256 samples cover 256 ms, so one sample is 1 ms and the part's start index can be added
        // to the time directly.
        EXPECT_DOUBLE_EQ(part.time, 1000.0 + c.begin);
        EXPECT_DOUBLE_EQ(part.tempoInfo.beatDelta, 0.01 * (c.end - c.begin));
        EXPECT_DOUBLE_EQ(static_cast<double>(part.tempoInfo.beatPosition), 0.01 * c.begin);
    }
}

TEST(PhaseUpdaterTest, NotRunningAppliesTheHeldPhase)
{
    auto source = audioSource(true);
    // The phase is set while the source is still running, and is then the value that stopping
    // holds.
    source->reset(0.3);
    source->setRunning(false);
    // The result is false although the buffer is filled: each sample gets the held phase 0.3 and
    // the flag 0x2000, without a request to the source.
    EXPECT_FALSE(source->update(block(1000.0, 64.0, 64)));
    EXPECT_TRUE(source->calls.empty());
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(source->getPhaseBuffer()->getPhases()[i], 0.3);
        ASSERT_EQ(source->getPhaseBuffer()->getFlags()[i], 0x2000);
    }
    EXPECT_EQ(source->getPhaseBufferSize(), 256u);
    // Asking for fewer values shrinks the buffer to that size; a larger one is not kept.
    source->ensureAudioUpdater(64);
    EXPECT_EQ(source->getPhaseBufferSize(), 64u);
}

} // namespace
