/*
 * Checks the time layer that animation runs on: the tick and wall clocks, the frame clock with its
 * frame-rate meter, the time snapshot, tempo and speed arithmetic, and conversion between
 * milliseconds and beats. A snapshot takes its time from a caller or from the tick clock, carries
 * the tempo along, and is what a TimeUnit is resolved against. Where fixed times are passed in,
 * results can be compared closely; where a real clock is read, the checks use bounds or a wide
 * tolerance. The process-wide frame clock is shared state, so its check writes it twice before
 * reading a delta.
 */
#include "animation/ZKTime.h"
#include "animation/time/ZKTimeInfo.h"
#include "animation/time/ZKTimeUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

TEST(TickCountTest, MonotonicMillisecondsAndWallClock)
{
    // The sleep may run long but not short, so the difference gets a lower bound and no upper one.
    // The seconds are read after b because the last comparison relies on the clock not stepping
    // back between the two calls.
    const double a = zk::getTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double b = zk::getTickCount();
    EXPECT_GE(b - a, 5.0);
    const double seconds = zk::getTickCountSeconds();
    EXPECT_GE(seconds * 1000.0, b);

    const int64_t wall = zk::getTimeOfDay();
    const int64_t expected = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // A minute of slack keeps scheduling out of the result. The check is still sharp enough for
    // the epoch and the unit: a count of seconds would miss by far more than 60,000.
    EXPECT_LE(std::llabs(wall - expected), 60000);
}

TEST(TickCountTest, TimerRatios)
{
    // The inputs are nanoseconds per tick, so reaching milliseconds takes a further division by
    // 1,000,000. A numerator that is a multiple of a million absorbs it, as 3000000/7 becomes 3/7;
    // otherwise the denominator is multiplied, as 125/3 becomes 125/3000000. The result is not
    // brought to lowest terms, which here would be 1/24000.
    const struct
    {
        uint64_t numerator, denominator;
        uint64_t expectedNumerator, expectedDenominator;
    } cases[] = {
        { 1, 1, 1, 1000000 },         // nanosecond ticks
        { 125, 3, 125, 3000000 },     // a 24 MHz counter's timebase
        { 1000000, 1, 1, 1 },         // millisecond ticks
        { 3000000, 7, 3, 7 },
        { 0, 1, 0, 1 },
    };
    for (const auto& c : cases)
    {
        const zk::TimerRatio r = zk::timerRatioToMilliseconds(c.numerator, c.denominator);
        EXPECT_EQ(r.numerator, c.expectedNumerator) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(r.denominator, c.expectedDenominator) << c.numerator << "/" << c.denominator;
    }
    EXPECT_DOUBLE_EQ(zk::timerRatioToMilliseconds(1, 1).ratio(), 1e-6);
    EXPECT_DOUBLE_EQ(zk::timerRatioToMilliseconds(125, 3).ratio(), 125.0 / 3e6);
}

TEST(FrameClockTest, FrameTimesAndTheFpsMeter)
{
    zk::FrameClock clock;
    clock.updateTime(100.0);
    clock.updateTime(116.0);
    EXPECT_EQ(clock.getCurrentTime(), 116.0);
    EXPECT_EQ(clock.getFrameMsecs(), 16.0);
    EXPECT_DOUBLE_EQ(clock.getFrameSeconds(), 0.016);
    EXPECT_DOUBLE_EQ(clock.getCurrentTimeSeconds(), 0.116);
    // The delta is the new time minus the previous one with no clamp, so setting the clock back
    // from 116 to 0 gives -116.
    clock.updateTime(0.0);
    EXPECT_EQ(clock.getCurrentTime(), 0.0);
    EXPECT_EQ(clock.getFrameMsecs(), -116.0);
    // Without an argument the clock takes the current tick count, so the stored time must lie
    // between a reading made before the call and one made after it.
    const double before = zk::getTickCount();
    clock.updateTime();
    const double after = zk::getTickCount();
    EXPECT_GE(clock.getCurrentTime(), before);
    EXPECT_LE(clock.getCurrentTime(), after);

    // 61 frames over 1016 ms: no measurement until more than a second has passed.
    zk::FrameClock meter;
    EXPECT_EQ(meter.getFPS(), 0.0);
    EXPECT_EQ(meter.getFpsRatio(), 1.0);
    // Frames are about 16.93 ms apart. Frame 59 falls at 999.07 ms, still inside the second, and
    // frame 60 at 1016 ms triggers the measurement. The first frame is counted too, so the rate is
    // 61 / 1.016 = 60.04.
    for (int i = 0; i <= 60; ++i)
    {
        meter.updateTime(5000.0 + i * 1016.0 / 60.0);
        meter.calculateFPS();
        if (i < 60)
        {
            ASSERT_EQ(meter.getFPS(), 0.0) << i;
        }
    }
    EXPECT_EQ(meter.getFpsAsString(), "FPS 60.04");
    // The ratio is the target rate over the measured one: with the initial target, 60 / 60.04 =
    // 0.9993.
    EXPECT_NEAR(meter.getFpsRatio(), 0.999, 0.001);
    // The count starts again: 30 frames over the next 1,200 ms.
    for (int i = 1; i <= 30; ++i)
    {
        // The measurement comes at frame 26, 1040 ms after the last one: 26 / 1.04 = 25.00. The
        // four frames that follow already belong to the next count.
        meter.updateTime(6016.0 + i * 40.0);
        meter.calculateFPS();
    }
    EXPECT_EQ(meter.getFpsAsString(), "FPS 25.00");
    // A new measurement has to follow the new target. With four frames carried over, the 22nd
    // frame of this loop completes 1040 ms again, the rate is 25 once more and the ratio is 50 /
    // 25 = 2.
    meter.setTargetFps(50.0);
    for (int i = 1; i <= 26; ++i)
    {
        meter.updateTime(7216.0 + i * 40.0);
        meter.calculateFPS();
    }
    EXPECT_DOUBLE_EQ(meter.getFpsRatio(), 2.0);

    // The free functions reach the process's clock.
    zk::updateTime(10.0);
    // Two updates are needed because the delta depends on the previous time, and an earlier user
    // of the global clock may have left any value there.
    zk::updateTime(30.0);
    EXPECT_EQ(zk::getFrameMsecs(), 20.0);
    EXPECT_EQ(zk::FrameClock::global().getCurrentTime(), 30.0);
    double dt = 3.5;
    zk::patchdt(dt);
    EXPECT_EQ(dt, 3.5);
}

// The host's frame loop writes the clock while other threads read it: every value read is one
// that was written (times are whole numbers, the delta always one step), never a torn one.
TEST(FrameClockTest, ReadersOnOtherThreadsSeeWrittenValues)
{
    zk::FrameClock clock;
    clock.updateTime(0.0);
    constexpr int frames = 20000;
    std::atomic<bool> done{ false };
    std::atomic<int> bad{ 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done.load())
            {
                // The three reads are separate, so time and delta may come from different frames.
                // Each value is therefore checked alone, not against the others.
                const double t = clock.getCurrentTime();
                const double dt = clock.getFrameMsecs();
                const double fps = clock.getFPS();
                // A delta of 0 is allowed for the state before the loop's first frame. Failures
                // are counted in an atomic, so the assertion can run once on the main thread after
                // the joins.
                if (t != std::floor(t) || t < 0 || t > frames || (dt != 0.0 && dt != 1.0) || fps < 0)
                    bad.fetch_add(1);
                (void)clock.getFpsAsString();
            }
        });
    for (int i = 1; i <= frames; ++i)
    {
        clock.updateTime(static_cast<double>(i));
        clock.calculateFPS();
    }
    // The flag must be set before the joins, since the readers loop until they see it.
    done.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(clock.getCurrentTime(), static_cast<double>(frames));
}

TEST(TimeInfoTest, TimeChangesAndTheirCounter)
{
    // Construction counts as the first time change, hence a counter of 1 and not 0.
    zk::TimeInfo info(0.0);
    EXPECT_EQ(info.getUpdateCounter(), 1u);
    EXPECT_EQ(info.getTime(), 0.0);
    EXPECT_EQ(info.getDeltaTime(), 0.0);
    info.setTime(500.0);
    EXPECT_EQ(info.getDeltaTime(), 500.0);
    EXPECT_EQ(info.getUpdateCounter(), 2u);
    // Time 0 is a special case: the delta becomes 0 instead of -500, while the change is still
    // counted.
    info.setTime(0.0);
    EXPECT_EQ(info.getDeltaTime(), 0.0);
    EXPECT_EQ(info.getUpdateCounter(), 3u);
    info.increment(20.0);
    EXPECT_EQ(info.getTime(), 20.0);
    EXPECT_EQ(info.getUpdateCounter(), 4u);
    info.userValue = 9;
    info.reset();
    EXPECT_EQ(info.getUpdateCounter(), 0u);
    EXPECT_EQ(info.userValue, 0u);
    EXPECT_EQ(zk::TimeInfo(40.0).getDeltaTime(), 40.0);

    // Defaults of the records the snapshot carries.
    const zk::TimeInfo fresh;
    // A split index of -1 means no split, and a direction of -1 means unset. High array indices
    // are read to show that the defaults reach deep into the nested records.
    EXPECT_EQ(fresh.valueCount, 1);
    EXPECT_EQ(fresh.splitSampleIndex, -1);
    EXPECT_EQ(fresh.alternativeDeltaTime, -1.0);
    EXPECT_FALSE(fresh.smpte[0].valid);
    EXPECT_EQ(fresh.smpte[1].time.getRate(), zk::FrameRate(25, 1));
    EXPECT_EQ(fresh.getTempoInfo().tempo, 120.0);
    EXPECT_EQ(fresh.getSpeedInfo().speed, 1.0);
    EXPECT_EQ(fresh.getSpeedInfo().direction, -1);
    EXPECT_EQ(fresh.records[7].factors[1], 1.0);
    EXPECT_EQ(fresh.records[7].values[13], 0);
}

TEST(TimeInfoTest, IncrementFromDesiredInterval)
{
    // The step is one interval while the snapshot is near the clock; otherwise it jumps to the
    // clock. Being ahead is tolerated up to 1.5 intervals, here 25.005 ms: 10 ms ahead still steps
    // to 5026.67, while 30 ms ahead falls back with a delta of -30. A fresh snapshot adopts the
    // clock without a delta, and its counter stays at 1.
    const struct
    {
        const char* name;
        double time, interval, now;
        double expectedTime, expectedDelta;
        uint64_t expectedCounter;
    } cases[] = {
        { "a fresh snapshot takes the clock", 0.0, 16.67, 5000.0, 5000.0, 0.0, 1 },
        { "lagging 100 ms jumps", 4900.0, 16.67, 5000.0, 5000.0, 100.0, 2 },
        { "lagging 20 ms steps", 4980.0, 16.67, 5000.0, 4996.67, 16.67, 2 },
        { "ahead by less than 1.5 intervals steps", 5010.0, 16.67, 5000.0, 5026.67, 16.67, 2 },
        { "ahead by more jumps back", 5030.0, 16.67, 5000.0, 5000.0, -30.0, 2 },
        { "no interval jumps", 4999.0, 0.0, 5000.0, 5000.0, 1.0, 2 },
        { "a clock at 0 gives no delta", 100.0, 16.67, 0.0, 0.0, 0.0, 2 },
    };
    for (const auto& c : cases)
    {
        zk::TimeInfo info(c.time);
        // The constructor sets the delta to the time itself, so it is cleared to make the checked
        // delta come from the call below.
        info.deltaTime = 0.0;
        info.incrementFromDesiredInterval(c.interval, c.now);
        EXPECT_NEAR(info.getTime(), c.expectedTime, 1e-9) << c.name;
        EXPECT_NEAR(info.getDeltaTime(), c.expectedDelta, 1e-9) << c.name;
        EXPECT_EQ(info.getUpdateCounter(), c.expectedCounter) << c.name;
    }
    // Against the tick clock: a snapshot 100 ms behind jumps to it.
    zk::TimeInfo lagging(zk::getTickCount() - 100.0);
    lagging.incrementFromDesiredInterval(16.67);
    EXPECT_GE(lagging.getDeltaTime(), 100.0);
}

TEST(TimeInfoTest, CopiesWithAnotherDelta)
{
    // The source fields get values unlike the defaults, so a field that was not copied would show.
    zk::TimeInfo source(1000.0);
    source.tempoInfo.beatPosition = 12.5L;
    source.tempoInfo.beatDelta = 0.25;
    source.speedInfo = zk::SpeedInfo(2.0, 0x4001);
    source.smpte[1] = { zk::FrameTime(0, 0, 3, 4, zk::FrameRate(25, 1)), true };
    source.records[3].values[5] = 77;
    source.splitSampleIndex = 12;
    source.valueCount = 256;

    zk::TimeInfo copy;
    // Only the millisecond delta is replaced. The beat delta stays the source's 0.25, and the
    // update counter is copied, not advanced.
    copy.withDeltaTime(source, 5.0);
    EXPECT_EQ(copy.getDeltaTime(), 5.0);
    EXPECT_EQ(copy.getTime(), 1000.0);
    EXPECT_EQ(copy.getUpdateCounter(), source.getUpdateCounter());
    EXPECT_EQ(copy.tempoInfo.beatPosition, 12.5L);
    EXPECT_EQ(copy.tempoInfo.beatDelta, 0.25);
    EXPECT_EQ(copy.speedInfo.direction, 0x4001);
    EXPECT_TRUE(copy.smpte[1].valid);
    EXPECT_EQ(copy.smpte[1].time, zk::FrameTime(0, 0, 3, 4, zk::FrameRate(25, 1)));
    EXPECT_EQ(copy.records[3].values[5], 77);
    EXPECT_EQ(copy.splitSampleIndex, 12);
    EXPECT_EQ(copy.valueCount, 256);

    // This variant replaces the beat delta as well, but leaves the beat position alone.
    copy.withDeltaTimeAndBeats(source, 7.0, 0.5);
    EXPECT_EQ(copy.getDeltaTime(), 7.0);
    EXPECT_EQ(copy.tempoInfo.beatDelta, 0.5);
    EXPECT_EQ(copy.tempoInfo.beatPosition, 12.5L);
}

TEST(TempoTest, ConversionsIncrementsAndSpeed)
{
    // A beat lasts 60000 / tempo milliseconds: 500 at 120 BPM. At 90 BPM, 1000 ms are 1000 * 90 /
    // 60000 = 1.5 beats.
    EXPECT_DOUBLE_EQ(zk::TempoInfo::millisecondsToBeats(500, 120), 1.0);
    EXPECT_DOUBLE_EQ(zk::TempoInfo::beatsToMilliseconds(4, 120), 2000.0);
    EXPECT_DOUBLE_EQ(zk::TempoInfo::tempoToMilliseconds(120), 500.0);
    EXPECT_DOUBLE_EQ(zk::TempoInfo::millisecondsToTempo(500), 120.0);
    EXPECT_DOUBLE_EQ(zk::TempoInfo::millisecondsToBeats(1000, 90), 1.5);

    zk::TempoInfo tempo;
    tempo.beatPosition = 3.0L;
    tempo.increment(250.0);
    EXPECT_EQ(tempo.beatPosition, 3.5L);
    EXPECT_EQ(tempo.beatDelta, 0.5);
    tempo.tempo = 60.0;
    // The beat delta accumulates: 0.5 from the first call plus 250 * 60 / 60000 = 0.25 gives 0.75.
    // A caller that wants the beats of one step must zero it first.
    tempo.increment(250.0);
    EXPECT_EQ(tempo.beatPosition, 3.75L);
    EXPECT_EQ(tempo.beatDelta, 0.75);

    // Speeds multiply, while the direction is replaced only when the master's is set. Set means
    // that bit 0x4000 is on and the value is not negative. The sign matters because -1, the unset
    // value, has all bits on and would pass a test of the flag alone.
    const struct
    {
        zk::SpeedInfo own, master;
        double speed;
        int32_t direction;
    } speeds[] = {
        { { 1.5, 0x4002 }, { 2.0, -1 }, 3.0, 0x4002 },     // unset master direction: own kept
        { { 1.5, 0x4002 }, { 2.0, 0x4001 }, 3.0, 0x4001 }, // set master direction replaces it
        { { 1.0, -1 }, { 0.5, 0x4000 }, 0.5, 0x4000 },
        { { 1.0, 2 }, { 1.0, 1 }, 1.0, 2 },               // no flag: not set
        { { 1.0, 2 }, { 1.0, static_cast<int32_t>(0x80004001u) }, 1.0, 2 }, // sign bit: not set
    };
    for (const auto& c : speeds)
    {
        zk::SpeedInfo s = c.own;
        s.applyMaster(c.master);
        EXPECT_EQ(s.speed, c.speed);
        EXPECT_EQ(s.direction, c.direction);
    }
    EXPECT_EQ(zk::SpeedInfo(1.0, 0x4002).getDirection(), 2);
    EXPECT_FALSE(zk::SpeedInfo().isDirectionSet());
}

TEST(TimeUnitTest, TimestampsAndBeatPositions)
{
    // At 120 BPM a beat is 500 ms and beat 8 falls at 1000 ms. Position 10 is two beats later, at
    // 2000 ms; position 7.5 is half a beat earlier, at 750 ms. Now resolves to the snapshot's own
    // pair, and empty to zero for both.
    zk::TimeInfo info(1000.0);
    info.tempoInfo.beatPosition = 8.0L;
    info.tempoInfo.tempo = 120.0;
    const struct
    {
        zk::TimeUnit unit;
        double timestamp, position;
    } cases[] = {
        { zk::TimeUnit::withPosition(10.0), 2000.0, 10.0 },
        { zk::TimeUnit::withTimestamp(1500.0), 1500.0, 9.0 },
        { zk::TimeUnit::withTimestamp(500.0), 500.0, 7.0 },
        { zk::TimeUnit::withPosition(7.5), 750.0, 7.5 },
        { zk::TimeUnit::now(), 1000.0, 8.0 },
        { zk::TimeUnit::empty(), 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ(c.unit.asTimestamp(info), c.timestamp) << c.unit.getType();
        EXPECT_DOUBLE_EQ(c.unit.asPosition(info), c.position) << c.unit.getType();
    }
    zk::TimeUnit unit = zk::TimeUnit::withTimestamp(10.0);
    unit += 5.0;
    unit -= 2.0;
    EXPECT_EQ(static_cast<double>(unit), 13.0);
    EXPECT_TRUE(zk::TimeUnit::now().isImmediately());
    EXPECT_FALSE(zk::TimeUnit::empty().isImmediately());
}

} // namespace
