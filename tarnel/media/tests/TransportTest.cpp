/*
 * Exercises a media transport whose master consumer turns each clock update into a set of
 * positions and whose followers derive their own sets from what the master hands over. Most tests
 * play the device themselves: a hand-advanced clock feeds the master, then the resulting entries
 * are checked for value, time, duration, delta and event flags. Requests made between updates,
 * such as a pause, a seek or a range change, are expected on the first entry of the next block.
 * Further tests drive the hand-over alone, run master and follower on separate threads, and send
 * the state through XML. Position sets come back as references into the transport, so a test reads
 * or copies one before it asks for the next.
 */
#include "tarnel/media/tests/AllocationCounter.h"

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "core/xml/ZKXmlUtils.h"
#include "tarnel/media/ZKParamRangeAudio.h"
#include "tarnel/media/ZKTransport.h"
#include "params/parameters/ZKParamChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::Positions;
using zk::TimeUnit;
using zk::Transport;

// The fixture gives this consumer the follower's role and audioId the master's; nothing in the
// numbers themselves makes one the master, the call to setMasterConsumer does.
constexpr uint32_t videoId = 0;
constexpr uint32_t audioId = 1;
constexpr int32_t blockSize = 512;
constexpr double sampleRate = 48000.0;
// 512 samples at 48000 Hz last 512 * 1000 / 48000 = 10.667 ms. Divided by the 10000 ms clip, that
// is about 0.001067 of the 0..1 scale per block.
constexpr double blockMs = blockSize * 1000.0 / sampleRate;
constexpr double durationMs = 10000.0;
// One block of the 10-second clip in normalised units.
constexpr double blockWidth = blockMs / durationMs;

// Distance on the looping 0..1 scale.
double loopDistance(double a, double b)
{
    // Going round the end can be the shorter way: 0.99 and 0.01 differ by 0.98, but the result is
    // min(0.98, 0.02) = 0.02. Both inputs have to lie within 0..1, or 1.0 - d may turn negative.
    const double d = std::fabs(a - b);
    return std::min(d, 1.0 - d);
}

// Entries that do not move carry no position delta.
void expectStillEntriesHaveNoDelta(const Positions& positions, const char* who)
{
    // An ASSERT leaves just the function it stands in, so after a failure here the calling test is
    // marked as failed and still runs on.
    for (size_t i = 0; i < positions.size(); ++i)
    {
        // One matching bit of the mask is enough to demand a delta of 0. Entries without such a
        // bit are not looked at, so this check alone does not show that moving entries have the
        // right delta.
        if ((positions[i].flags & Transport::noDeltaFlags) != 0)
        {
            ASSERT_EQ(positions[i].delta, 0.0) << who << " entry " << i << " flags " << positions[i].flags;
        }
    }
}

// An audio block clock of its own, advanced by hand: the test plays the device.
struct BlockClock
{
    // next() returns a reference to this member, so the values a caller sees change with the
    // following call.
    zk::TimeInfo info;
    // Start time of the block that next() will hand out. After a call it is already the end of the
    // block just returned: starting at 1000, the first call returns time 1000 and leaves 1010.667
    // here.
    double now;

    explicit BlockClock(double start) : now(start)
    {
        // Filled in before the first next() because startConsumer() is given clock.info while no
        // block has been played yet.
        info.valueCount = blockSize;
        info.deltaTime = blockMs;
        info.time = now;
    }
    const zk::TimeInfo& next()
    {
        info.time = now;
        info.deltaTime = blockMs;
        info.valueCount = blockSize;
        // Each block gets a new counter value, so two successive updates can be told apart even by
        // a reader that compares counters and not times.
        ++info.updateCounter;
        now += blockMs;
        return info;
    }
};

// A render-rate clock: one value per update.
zk::TimeInfo frameAt(double time, uint64_t counter)
{
    // The caller supplies the counter and has to raise it from frame to frame; the time step is
    // fixed at 16.667 ms whatever time is passed.
    zk::TimeInfo info;
    info.time = time;
    info.deltaTime = 1000.0 / 60.0;
    info.valueCount = 1;
    info.updateCounter = counter;
    return info;
}

// The media item's transport: a 10-second timeline played by the audio player (consumer 1) with
// the video player (consumer 0) following it.
class MediaTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transport = std::make_unique<Transport>("PhaseSourceTimeline", durationMs);
        // The follower is registered and enabled by hand, while the audio consumer becomes known
        // through setMasterConsumer() and needs no addConsumer().
        transport->addConsumer(videoId);
        transport->setConsumerEnabled(videoId, true);
        transport->setMasterConsumer(static_cast<int32_t>(audioId));
        transport->prepareToPlay(blockSize, sampleRate);
        // start() raises the request and startConsumer() starts the master on its clock. Neither
        // produces positions: the request stays pending until the first block is played, which
        // StartRequestsFollowTheMasterState relies on.
        transport->start(TimeUnit::now(), TimeUnit::empty());
        transport->startConsumer(audioId, clock.info, TimeUnit::now(), TimeUnit::empty());
    }

    const Positions& block()
    {
        // A predicted count of 0 asks for the block's own samples, which gives 512 entries. The
        // frame spacing is then without use, hence -1.0.
        transport->update(audioId, clock.next(), 0, -1.0);
        const Positions& positions = transport->getPositions(audioId);
        expectStillEntriesHaveNoDelta(positions, "master");
        return positions;
    }

    const Positions& frame(uint32_t count = 3)
    {
        // clock.now is the end of the newest master block, so the frame lies one sample past that
        // block's last entry. The counter is raised here so that each call counts as a new update.
        transport->update(videoId, frameAt(clock.now, ++frames), count, 1000.0 / 60.0);
        const Positions& positions = transport->getPositions(videoId);
        expectStillEntriesHaveNoDelta(positions, "slave");
        return positions;
    }

    void setDirection(int direction)
    {
        // The pointer is checked before it is used; on failure the helper returns without setting
        // a direction, and the test goes on with the old one.
        ASSERT_TRUE(transport->getPlayDirectionParam());
        transport->getPlayDirectionParam()->setValue(direction, zk::ValueChangeInfo());
    }

    // Block and frame times both come from this clock, which keeps master and follower on one time
    // line. It starts at 1000 and not 0, so clock time and clip position cannot be mistaken for
    // each other.
    BlockClock clock{ 1000.0 };
    uint64_t frames = 0;
    std::unique_ptr<Transport> transport;
};

TEST_F(MediaTransportTest, MasterBlocksCarryTheEventsOfTheirFirstPosition)
{
    const Positions& first = block();
    ASSERT_EQ(first.size(), static_cast<size_t>(blockSize));
    // userTag holds the index of the last entry that carries the started flag, or -1 if none does.
    // An index of 0 is therefore a real start and not an empty value.
    EXPECT_EQ(first.userTag, 0) << "the start falls on the block's first sample";
    EXPECT_NE(first[0].flags & Transport::startedFlag, 0u);
    // The master time is the time of the block's first entry, not that of its last entry or its
    // end.
    EXPECT_EQ(transport->getMasterTime(), first[0].time);
    EXPECT_EQ(transport->getMasterState(), 2);
    // The positions advance by one sample's share of the clip per entry.
    EXPECT_NEAR(first[blockSize - 1].value - first[1].value, (blockSize - 2) / (durationMs * 48.0), 1e-9);

    // Each case starts playing forwards; going back to ">" afterwards marks 0x08 by itself.
    struct Case
    {
        const char* name;
        // Several directions may be set before one block. The expected flag is that of the last
        // one: pause followed by forwards has to show forwards alone, with no trace of the pause.
        std::vector<int> directions; // set before the block, in this order
        uint32_t expected;
    };
    const Case cases[] = {
        { "pause", { zk::PhaseSourceTimeline::Paused }, Transport::pausedFlag },
        { "backwards", { zk::PhaseSourceTimeline::Backwards }, Transport::backwardsFlag },
        { "pause then forwards", { zk::PhaseSourceTimeline::Paused, zk::PhaseSourceTimeline::Forwards },
          Transport::forwardsFlag },
        { "backwards then pause", { zk::PhaseSourceTimeline::Backwards, zk::PhaseSourceTimeline::Paused },
          Transport::pausedFlag },
        { "no change", {}, 0u },
    };
    // The first entry may carry other events as well, so the comparison is limited to the three
    // direction bits.
    const uint32_t directionFlags = Transport::forwardsFlag | Transport::backwardsFlag | Transport::pausedFlag;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int direction : c.directions)
            setDirection(direction);
        // Checked before the next block() call, since that call may overwrite the set this
        // reference points to.
        const Positions& positions = block();
        EXPECT_EQ(positions[0].flags & directionFlags, c.expected);
        if (c.expected != 0)
        {
            // The second block must not repeat the direction event. The mask drops the pause bit,
            // so for the two cases that expect a pause it is 0 and the check passes whatever the
            // block holds.
            EXPECT_EQ(block()[0].flags & c.expected & ~Transport::pausedFlag, 0u) << "marked once";
        }
        // Read before the direction is reset. Where the case already ended forwards, setting
        // forwards again changes nothing and must mark nothing; after a pause or backwards it must
        // mark the forwards flag.
        const bool forwards = transport->getPlayDirectionParam()->getValue() == zk::PhaseSourceTimeline::Forwards;
        setDirection(zk::PhaseSourceTimeline::Forwards);
        EXPECT_EQ(block()[0].flags & Transport::forwardsFlag, forwards ? 0u : Transport::forwardsFlag);
    }
}

TEST_F(MediaTransportTest, EveryMasterEntryIsTakenAgainstTheOneBefore)
{
    // Each entry's duration and delta are its own time and value less the previous entry's, the
    // first one's against the last of the block before: a reader that adds up deltas (the video
    // player's extrapolation) follows the positions only then.
    // Paused, every entry holds (its flags say so) and its duration still counts.
    struct Case
    {
        const char* name;
        int direction;
        bool moves;
    };
    const Case cases[] = {
        { "forwards", zk::PhaseSourceTimeline::Forwards, true },
        { "backwards", zk::PhaseSourceTimeline::Backwards, true },
        { "paused", zk::PhaseSourceTimeline::Paused, false },
        { "forwards again", zk::PhaseSourceTimeline::Forwards, true },
    };
    // Copied by value, because the next block() may overwrite the set that last() points into, and
    // the entry is still needed as the predecessor of that block's first one.
    zk::Position last = block().last();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        setDirection(c.direction);
        // Four backwards blocks follow one opening block and four forward ones, so the position
        // goes back about 43 ms after moving on about 53 ms and does not return to where it began.
        // The deltas are thus not disturbed by an end of the clip.
        for (int b = 0; b < 4; ++b)
        {
            const Positions& positions = block();
            ASSERT_EQ(positions.size(), static_cast<size_t>(blockSize));
            for (size_t i = 0; i < positions.size(); ++i)
            {
                const zk::Position& before = i == 0 ? last : positions[i - 1];
                // Compared for exact equality, so the transport has to store the result of this
                // very subtraction. A duration worked out from the sample rate could differ in the
                // last bits and would fail.
                ASSERT_EQ(positions[i].duration, positions[i].time - before.time) << "block " << b << " entry " << i;
                // Entries that hold are left out here; block() has already required their delta to
                // be 0.
                if ((positions[i].flags & Transport::noDeltaFlags) == 0)
                {
                    ASSERT_EQ(positions[i].delta, positions[i].value - before.value)
                        << "block " << b << " entry " << i;
                }
            }
            // The block moved: a delta of 0 everywhere would pass the check above as well.
            if (c.moves)
                EXPECT_NE(positions[blockSize - 1].delta, 0.0) << "block " << b;
            else
                EXPECT_NE(positions[blockSize - 1].flags & Transport::noDeltaFlags, 0u) << "block " << b;
            EXPECT_GT(positions[blockSize - 1].duration, 0.0) << "block " << b;
            last = positions.last();
        }
    }
}

TEST(MediaTransportEntriesTest, AudioEntriesAreThePhasesOfTheirSamplesToTheBit)
{
    // Each entry of an audio block is its sample's phase on the range and its sample's time, its
    // duration and delta taken against the entry before (the first against the last of the block
    // before); a delta is +0 where the flags say the entry does not move. Block lengths below the
    // prepared one and odd ones included, and a frame clock's block, whose predicted entries hold
    // its one sample's phase a frame apart; through moving, held, backwards and sought stretches,
    // and short looping clips, whose wraps inside a block hold their delta.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    struct Step
    {
        const char* name;
        // Steps run in order on one transport, so a direction lasts until a later step replaces
        // it: the seek takes place while the clip is still running backwards.
        int direction; // -1: leaves it
        bool seek;
    };
    const Step steps[] = {
        { "forwards", -1, false },
        { "paused", zk::PhaseSourceTimeline::Paused, false },
        { "forwards again", zk::PhaseSourceTimeline::Forwards, false },
        { "backwards", zk::PhaseSourceTimeline::Backwards, false },
        { "sought", -1, true },
        { "forwards after the seek", zk::PhaseSourceTimeline::Forwards, false },
    };
    struct Shape
    {
        int32_t length;
        uint32_t predicted;
        // The short clips wrap within a block. At 48 samples per millisecond, 3.0 ms are 144
        // samples, so a block of 512 passes the end more than three times; 0.1 ms is 4.8 samples,
        // fewer than the block's 7.
        double clipMs;
        bool loops;
    };
    const Shape shapes[] = {
        { 1, 0, durationMs, false },  { 2, 0, durationMs, false },   { 3, 0, durationMs, false },
        { 7, 0, durationMs, false },  { 64, 0, durationMs, false },  { 511, 0, durationMs, false },
        { 512, 0, durationMs, false }, { 1, 3, durationMs, false },  { 512, 0, 3.0, true },
        { 511, 0, 0.7, true },        { 7, 0, 0.1, true },
    };
    const double frameMs = 1000.0 / 60.0;
    for (const Shape& shape : shapes)
    {
        const int32_t length = shape.length;
        SCOPED_TRACE(testing::Message() << "block of " << length << ", " << shape.predicted << " predicted, clip of "
                                        << shape.clipMs << " ms");
        Transport transport("PhaseSourceTimeline", shape.clipMs);
        if (shape.loops)
        {
            // The result is tested before use, as it is empty if the phase source is not of the
            // requested type.
            auto timeline = transport.getPositionParam()->getAnimator().getPhaseSource<zk::PhaseSourceTimeline>();
            ASSERT_TRUE(timeline);
            timeline->getPlayModeParam()->setValue(zk::PhaseSourceTimeline::Loop, zk::ValueChangeInfo());
        }
        transport.setMasterConsumer(static_cast<int32_t>(audioId));
        // Prepared once for 512 samples, while most shapes then deliver shorter blocks. The number
        // of entries must follow valueCount and not the prepared size.
        transport.prepareToPlay(blockSize, sampleRate);
        zk::TimeInfo info;
        info.time = 1000.0;
        transport.startConsumer(audioId, info, TimeUnit::now(), TimeUnit::empty());
        // Last computed entry of the block before, copied so that it outlives the next update. It
        // carries no meaning until the flag below has been cleared by the first block.
        zk::Position before;
        bool first = true;
        // Entries that jump (a wrap) yet hold their delta: the looping clips must meet some.
        int jumps = 0;
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.name);
            if (step.direction >= 0)
                transport.getPlayDirectionParam()->setValue(step.direction, zk::ValueChangeInfo());
            if (step.seek)
            {
                auto& param = *transport.getPositionParam();
                // The editing state has to be set while setValue() runs for the change to count as
                // the user's seek. It is withdrawn before the next block, which still has to
                // report the seek.
                param.setUserStateSync(zk::ParamUserState::Editing, zk::ChangeSource::Unknown);
                param.setValue(shape.clipMs * 0.25, zk::ValueChangeInfo());
                param.setUserStateSync(zk::ParamUserState::None, zk::ChangeSource::Unknown);
            }
            for (int b = 0; b < 3; ++b)
            {
                info.deltaTime = length * 1000.0 / sampleRate;
                // The time moves on before the update, so the first block starts one block length
                // after the time given to startConsumer().
                info.time += info.deltaTime;
                info.valueCount = length;
                ++info.updateCounter;
                transport.update(audioId, info, shape.predicted, frameMs);
                const Positions& positions = transport.getPositions(audioId);
                // Holding the shared pointer keeps the phases alive for the whole comparison, even
                // if the parameter were to change its buffer.
                const std::shared_ptr<zk::PhaseBuffer> buffer = transport.getPositionParam()->getPhaseBuffer();
                ASSERT_TRUE(buffer);
                // For the master, predicted entries come on top of the samples: a length of 1 with
                // 3 predicted gives 4 entries.
                const int32_t entries = length + static_cast<int32_t>(shape.predicted);
                ASSERT_EQ(positions.size(), static_cast<size_t>(entries));
                const zk::ValueRange<double> range = transport.getPositionParam()->getStartStopRangeNormalized();
                // Samples are deltaTime / length apart, 0.0208 ms here. With predicted entries the
                // frame spacing of 16.667 ms is used instead, although the block's own deltaTime
                // is just that one sample.
                const double spacing = shape.predicted > 0 ? frameMs : info.deltaTime / length;
                int32_t lastStarted = -1;
                for (int32_t i = 0; i < entries; ++i)
                {
                    const zk::Position& entry = positions[static_cast<size_t>(i)];
                    // Entries beyond the samples reuse the last sample's phase and flags. With a
                    // length of 1, entries 1 to 3 all read index 0.
                    const int32_t k = std::min(i, length - 1);
                    const uint32_t flags = static_cast<uint32_t>(buffer->getFlags()[k]);
                    // The expression has to keep the form used for the entries. Rearranging it,
                    // for example as a blend of min and max, can round differently and break the
                    // comparison of bits.
                    const double value = buffer->getPhases()[k] * (range.max - range.min) + range.min;
                    // Each time is worked out from the block's start and the index. Adding the
                    // spacing up entry by entry would gather rounding errors and end in other
                    // bits.
                    const double time = info.time + static_cast<double>(i) * spacing;
                    // The first entry also carries the block's events.
                    ASSERT_EQ(entry.flags & flags, flags) << "block " << b << " entry " << i;
                    if (i > 0)
                    {
                        // Past the first entry the flags must match the buffer exactly, so a block
                        // event that leaks into later entries is caught here.
                        ASSERT_EQ(entry.flags, flags) << "block " << b << " entry " << i;
                    }
                    ASSERT_EQ(bits(entry.value), bits(value)) << "block " << b << " entry " << i;
                    ASSERT_EQ(bits(entry.time), bits(time)) << "block " << b << " entry " << i;
                    // The very first entry of a transport has no known predecessor, so its
                    // duration and delta are not checked.
                    if (!first || i > 0)
                    {
                        const zk::Position& against = i == 0 ? before : positions[static_cast<size_t>(i) - 1];
                        ASSERT_EQ(bits(entry.duration), bits(time - against.time)) << "block " << b << " entry " << i;
                        // A held entry must have exactly +0.0, even where its value differs from
                        // the one before, as it does at a wrap.
                        const double delta = (entry.flags & Transport::noDeltaFlags) != 0 ? 0.0 : value - against.value;
                        ASSERT_EQ(bits(entry.delta), bits(delta)) << "block " << b << " entry " << i;
                        // Adds 1 for each entry that holds its delta although its value changed.
                        // Entry 0 is left out, since a difference there may stem from an event
                        // between two blocks and not from a wrap inside one.
                        jumps += i > 0 && (entry.flags & Transport::noDeltaFlags) != 0 && value != against.value;
                    }
                    // Predicted entries repeat the last sample's flags. Without the limit to real
                    // samples, a start on that sample would be counted at a later index than the
                    // one userTag gives.
                    if (i < length && (flags & Transport::startedFlag) != 0)
                        lastStarted = i;
                }
                // The next block's first entry is taken against the last computed one.
                before = positions[static_cast<size_t>(length) - 1];
                first = false;
                EXPECT_EQ(positions.userTag, lastStarted) << "block " << b;
            }
        }
        EXPECT_NE(before.value, 0.0) << "the clip moved";
        if (shape.loops)
        {
            // Guards the test itself: if no clip wrapped inside a block, the rule for held deltas
            // at a wrap would have passed without being tried.
            EXPECT_GT(jumps, 0) << "no wrap inside a block";
        }
    }
}

TEST(MediaTransportEntriesTest, PlayModeAndSpeedComeFromATransportTimelineOnly)
{
    // A transport timeline hands its play mode and speed to the positions, any other phase source
    // wrap mode 0 and speed 1; a source replaced by one of the other kind between two blocks is
    // met as that kind from the next block on.
    Transport transport("PhaseSourceTransportTimeline", durationMs);
    transport.setMasterConsumer(static_cast<int32_t>(audioId));
    transport.prepareToPlay(blockSize, sampleRate);
    zk::TimeInfo info;
    info.time = 1000.0;
    transport.startConsumer(audioId, info, TimeUnit::now(), TimeUnit::empty());
    zk::Animator& animator = transport.getPositionParam()->getAnimator();
    struct Case
    {
        const char* kind;
        // Whether this kind is expected to pass its play mode and speed on to the positions.
        bool handsOn;
    };
    const Case cases[] = {
        { "PhaseSourceTransportTimeline", true },
        { "PhaseSourceTimeline", false },
        { "PhaseSourceTransportTimeline", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // The first case finds its kind already in place, so a replacement happens before the
        // second and third cases, once in each direction.
        if (animator.getPhaseSource()->getNodeName() != c.kind)
            animator.updatePhaseSource(c.kind, transport.getDurationSource(), 0.0, true, true);
        // Both kinds can be reached as this type, so a successful lookup does not tell them apart;
        // the node name checked below does.
        auto timeline = animator.getPhaseSource<zk::PhaseSourceTimeline>();
        ASSERT_TRUE(timeline);
        ASSERT_EQ(timeline->getNodeName(), c.kind);
        ASSERT_TRUE(timeline->getAudioBuffer()) << "the replacement keeps the audio rate";
        // The same settings on either kind: only the transport timeline hands them on.
        timeline->getPlayModeParam()->setValue(zk::PhaseSourceTimeline::Bounce, zk::ValueChangeInfo());
        // Set again in every case, because the lookup may have returned a new source that knows
        // nothing of the settings made on the previous one.
        timeline->getSpeedParam()->setValue(2.0, zk::ValueChangeInfo());
        // The first block shows that the replacement is noticed at once, the second that the
        // result stays the same afterwards.
        for (int b = 0; b < 2; ++b)
        {
            info.deltaTime = blockMs;
            info.time += blockMs;
            info.valueCount = blockSize;
            ++info.updateCounter;
            transport.process(audioId, info);
            const Positions& positions = transport.getPositions(audioId);
            // Over the whole range: a speed other than 1 tells the kinds apart.
            const double speed = timeline->getSpeed(info, 1.0);
            // If the speed were 1, the userFactor check below would give the same answer for both
            // kinds and prove nothing.
            ASSERT_NE(speed, 1.0);
            EXPECT_EQ(positions.getWrapMode(), c.handsOn ? zk::PhaseSourceTimeline::Bounce : 0) << "block " << b;
            EXPECT_EQ(positions.userFactor, c.handsOn ? speed : 1.0) << "block " << b;
        }
    }
}

TEST_F(MediaTransportTest, RangeChangeAndSeekMarkTheNextFirstPosition)
{
    block();
    block();
    // The range is given in clip milliseconds but reported on the 0..1 scale: 2000 / 10000 = 0.2
    // and 8000 / 10000 = 0.8.
    transport->getPositionParam()->setStartStopRange(zk::ValueRange<double>(2000.0, 8000.0), zk::ValueChangeInfo());
    const Positions& ranged = block();
    // Compared with the whole mask and not with 0, so every bit in it has to be set.
    EXPECT_EQ(ranged[0].flags & Transport::rangeChangedFlags, Transport::rangeChangedFlags);
    EXPECT_EQ(ranged[0].delta, 0.0);
    EXPECT_DOUBLE_EQ(ranged.getMin(), 0.2);
    EXPECT_DOUBLE_EQ(ranged.getMax(), 0.8);
    EXPECT_EQ(block()[0].flags & 0x8000u, 0u) << "marked once";

    // The user drags "Position" while it animates.
    auto& param = *transport->getPositionParam();
    // Editing is in force just while the value is set. The block that reports the seek comes after
    // the state has gone back to None, so the event must be remembered from the moment of the
    // change.
    param.setUserStateSync(zk::ParamUserState::Editing, zk::ChangeSource::Unknown);
    param.setValue(5000.0, zk::ValueChangeInfo());
    param.setUserStateSync(zk::ParamUserState::None, zk::ChangeSource::Unknown);
    const Positions& sought = block();
    EXPECT_NE(sought[0].flags & Transport::changedPositionFlag, 0u);
    EXPECT_EQ(sought[0].flags & 0x8000u, 0u);
    EXPECT_EQ(block()[0].flags & Transport::changedPositionFlag, 0u);

    // Moved by the program, not the user: no seek event.
    param.setValue(4000.0, zk::ValueChangeInfo());
    EXPECT_EQ(block()[0].flags & Transport::changedPositionFlag, 0u);
}

TEST_F(MediaTransportTest, StoppingTheMasterAtOnceHandsOverAStoppedBlock)
{
    for (int i = 0; i < 4; ++i)
        block();
    // Brings the follower into step while the master still runs, so that its next update has a
    // stop to report.
    frame();
    // Stopping takes a clock step of its own and fills a set of positions at once; no further
    // update of the master is needed to see the stopped flag.
    transport->stopConsumer(audioId, clock.next(), TimeUnit::now());
    const Positions& stopped = transport->getPositions(audioId);
    ASSERT_GT(stopped.size(), 0u);
    EXPECT_NE(stopped[0].flags & Transport::stoppedFlag, 0u);
    // No entry of this block carries a start, which userTag reports as -1.
    EXPECT_EQ(stopped.userTag, -1);
    for (size_t i = 0; i < stopped.size(); ++i)
        ASSERT_EQ(stopped[i].delta, 0.0) << i;
    EXPECT_EQ(transport->getMasterState(), 3);
    EXPECT_FALSE(transport->isStartPending(audioId));
    // The follower hears of it on its next update.
    EXPECT_NE(frame()[0].flags & Transport::stoppedFlag, 0u);
}

TEST_F(MediaTransportTest, SlaveFollowsWhileEnabledAndKeepsItsPositionsWhenNot)
{
    block();
    const Positions& synced = frame();
    ASSERT_EQ(synced.size(), 3u);
    EXPECT_NE(synced[0].flags & Transport::startedFlag, 0u);
    for (int i = 0; i < 10; ++i)
        block();
    // A copy on purpose: the follower's set is compared with this one after further updates, and a
    // reference would then compare the set with itself.
    const Positions following = frame();
    const Positions& master = transport->getPositions(audioId);
    zk::Position expected;
    // The frame's time lies just past the master's last entry, so the expected value has to be
    // extrapolated and cannot be read from the block.
    master.extrapolate(expected, following[0].time);
    EXPECT_NEAR(following[0].value, expected.value, 1e-9);
    EXPECT_EQ(following[0].flags & Transport::startedFlag, 0u);

    transport->setConsumerEnabled(videoId, false);
    EXPECT_FALSE(transport->isConsumerEnabled(videoId));
    // Moves the master on by ten blocks, about 107 ms or 0.0107 of the clip, so a follower that
    // still updated would show clearly different values.
    for (int i = 0; i < 10; ++i)
        block();
    // A disabled consumer's update returns false and leaves its last set as it was, neither
    // emptied nor moved on.
    EXPECT_FALSE(transport->update(videoId, frameAt(clock.now, ++frames), 3, 1000.0 / 60.0));
    const Positions& kept = transport->getPositions(videoId);
    ASSERT_EQ(kept.size(), following.size());
    for (size_t i = 0; i < kept.size(); ++i)
    {
        EXPECT_EQ(kept[i].value, following[i].value) << i;
        EXPECT_EQ(kept[i].time, following[i].time) << i;
    }
}

TEST_F(MediaTransportTest, StartRequestsFollowTheMasterState)
{
    struct Expect
    {
        const char* step;
        int32_t state;
        // The two requested columns differ in the second argument of isStartRequested(), which
        // says whether a restart of a running master counts. They part in the step "started while
        // running", where only the call with true reports a request.
        bool pending, requested, requestedWithRestart, restart;
    };
    // Each check describes the state left by the calls before it, so the steps cannot be
    // reordered.
    auto check = [&](const Expect& e) {
        SCOPED_TRACE(e.step);
        EXPECT_EQ(transport->getMasterState(), e.state);
        EXPECT_EQ(transport->isStartPending(audioId), e.pending);
        EXPECT_EQ(transport->isStartRequested(audioId, false), e.requested);
        EXPECT_EQ(transport->isStartRequested(audioId, true), e.requestedWithRestart);
        EXPECT_EQ(transport->isRestartRequested(audioId), e.restart);
    };
    // startConsumer() has already run in SetUp(), yet the start is still pending: it takes a block
    // that carries the started flag to settle it.
    check({ "started while stopped", 0, true, true, true, false });
    EXPECT_EQ(transport->getMillisecondsRemaining(clock.info), 5000.0);
    block();
    check({ "first flagged block", 2, false, false, false, false });
    transport->start(TimeUnit::now(), TimeUnit::empty());
    check({ "started while running", 1, true, false, true, true });
    // Once a restart is requested, the time of the earlier start no longer holds, and -1 stands
    // for no master time.
    EXPECT_EQ(transport->getMasterTime(), -1.0);
    transport->stopMaster();
    check({ "stopped", 3, false, false, false, false });
}

TEST_F(MediaTransportTest, UnknownConsumersAndConsumerOrder)
{
    block();
    EXPECT_FALSE(transport->update(7, frameAt(clock.now, 1), 3, 16.0));
    // An unknown id yields an empty set and not an error, so callers can test the size.
    EXPECT_EQ(transport->getPositions(7).size(), 0u);
    EXPECT_FALSE(transport->isConsumerEnabled(7));
    EXPECT_FALSE(transport->isStartPending(7));
    EXPECT_FALSE(transport->process(7, clock.info));

    // Added out of order and with 2 given twice. The places follow the ids and not the order of
    // the calls, and the second add of 2 has no effect, or 5 would be found at 4 and not at 3.
    transport->addConsumer(5);
    transport->addConsumer(2);
    transport->addConsumer(2);
    const struct
    {
        uint32_t id;
        // Followers count from 1. The master's id 1 has no place among them and gives the same
        // maximum value as the unknown id 9.
        uint32_t index;
    } places[] = { { 0, 1 }, { 2, 2 }, { 5, 3 }, { 1, std::numeric_limits<uint32_t>::max() },
                   { 9, std::numeric_limits<uint32_t>::max() } };
    for (const auto& p : places)
        EXPECT_EQ(transport->getConsumerIndex(p.id), p.index) << p.id;
    EXPECT_TRUE(transport->removeConsumer(2));
    EXPECT_FALSE(transport->removeConsumer(2));
    // Removing 2 closes the gap, so 5 moves from place 3 to 2. An index kept from before a removal
    // is therefore no longer valid.
    EXPECT_EQ(transport->getConsumerIndex(5), 2u);
}

// ---------------------------------------------------------------------------------------------

TEST(MediaTransportHandOverTest, NeverLosesTheNewestOrShowsAHalfWrittenSet)
{
    // All entries and the tag hold the same value, which makes a set recognisable from any part of
    // it.
    auto setOf = [](double value, size_t count) {
        Positions p(count);
        p.setSize(count);
        for (size_t i = 0; i < count; ++i)
            p[i].value = value;
        p.userTag = static_cast<int32_t>(value);
        return p;
    };
    // Steps: "p<v>" publishes a set of value v; "t<v>" takes and expects front value v ("t-"
    // expects nothing new). After each step the state word is checked.
    struct Case
    {
        const char* name;
        std::vector<std::string> steps;
        // One state per step. An untaken set leaves 2, and both a successful take and one that
        // finds nothing leave 0, so in "newest of two" the second publish keeps the state at 2.
        std::vector<int32_t> states;
    };
    const Case cases[] = {
        { "nothing published", { "t-" }, { 0 } },
        { "one set", { "p1", "t1" }, { 2, 0 } },
        { "newest of two", { "p1", "p2", "t2" }, { 2, 2, 0 } },
        { "taken twice", { "p1", "t1", "t-" }, { 2, 0, 0 } },
        { "newest after a take", { "p1", "t1", "p2", "p3", "p4", "t4", "t-" }, { 2, 0, 2, 2, 2, 0, 0 } },
        { "alternating", { "p1", "t1", "p2", "t2", "p3", "t3" }, { 2, 0, 2, 0, 2, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transport::HandOver handOver;
        handOver.reserve(8);
        // The value last taken. The published values begin at 1, so 0 can stand for nothing taken
        // yet.
        double front = 0.0;
        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            const std::string& step = c.steps[s];
            if (step[0] == 'p')
            {
                handOver.publish(setOf(std::stod(step.substr(1)), 8));
            }
            else if (step == "t-")
            {
                // A take that finds nothing must leave the front set untouched, so the reader can
                // go on using the one it has.
                EXPECT_FALSE(handOver.take()) << s;
                if (front != 0.0)
                {
                    EXPECT_EQ(handOver.front()[0].value, front) << s;
                }
            }
            else
            {
                EXPECT_TRUE(handOver.take()) << s;
                front = std::stod(step.substr(1));
                ASSERT_EQ(handOver.front().size(), 8u);
                // The first and last entries are compared to show that the whole set arrived, not
                // just its beginning.
                EXPECT_EQ(handOver.front()[0].value, front) << s;
                EXPECT_EQ(handOver.front()[7].value, front) << s;
            }
            EXPECT_EQ(handOver.getState(), c.states[s]) << s;
        }
    }

    // Writer and reader on two threads: the reader meets the writer busy (1) and the writer the
    // reader busy (3); every set taken is whole and none is older than one taken before.
    Transport::HandOver handOver;
    handOver.reserve(64);
    constexpr int sets = 20000;
    std::atomic<bool> done{ false };
    std::thread writer([&] {
        Positions p(64);
        for (int v = 1; v <= sets; ++v)
        {
            // Sizes run through 1 to 64 (v = 63 gives 64, v = 64 gives 1). Size, entries and tag
            // all follow from v, so a set mixed from two publishes would contradict itself.
            const size_t count = static_cast<size_t>(v % 64) + 1;
            p.resize(64);
            p.setSize(count);
            for (size_t i = 0; i < count; ++i)
                p[i].value = v;
            p.userTag = v;
            handOver.publish(p);
        }
        done.store(true, std::memory_order_release);
    });
    int newest = 0;
    auto check = [&] {
        const Positions& f = handOver.front();
        const int v = f.userTag;
        // Equal is allowed because the last check after the loop may look at a set that was
        // already checked.
        ASSERT_GE(v, newest);
        ASSERT_EQ(f.size(), static_cast<size_t>(v % 64) + 1) << v;
        for (size_t i = 0; i < f.size(); ++i)
            ASSERT_EQ(f[i].value, v) << "entry " << i;
        newest = v;
    };
    while (!done.load(std::memory_order_acquire))
        if (handOver.take())
            check();
    writer.join();
    // The writer may have published after the loop's last take. The result is ignored, since the
    // loop may equally have taken the last set already; check() then sees it at the front in both
    // cases.
    handOver.take();
    check();
    EXPECT_EQ(newest, sets);
}

// ---------------------------------------------------------------------------------------------

TEST(MediaTransportThreadsTest, SlaveFollowsTheMasterAcrossThreadsWithoutMasterAllocations)
{
    Transport transport("PhaseSourceTimeline", durationMs);
    transport.addConsumer(videoId);
    transport.setConsumerEnabled(videoId, true);
    transport.setMasterConsumer(static_cast<int32_t>(audioId));
    transport.prepareToPlay(blockSize, sampleRate);
    // One more follower, added once the transport is prepared: its hand-over is sized as well.
    transport.addConsumer(2);
    // Nothing in this test updates consumer 2, so the master keeps publishing to a follower that
    // never takes anything, and that must not cost an allocation either.
    transport.setConsumerEnabled(2, true);
    BlockClock clock(5000.0);
    transport.start(TimeUnit::now(), TimeUnit::empty());
    transport.startConsumer(audioId, clock.info, TimeUnit::now(), TimeUnit::empty());

    // 1000 blocks last 10667 ms, longer than the 10-second clip, so positions near its end have to
    // be compared on the looping scale.
    constexpr int blocks = 1000;
    // Written by the master thread before it publishes the block's index.
    std::vector<double> blockTimes(blocks);
    std::vector<double> blockValues(blocks);
    std::atomic<int> published{ -1 };
    std::atomic<bool> masterDone{ false };
    std::atomic<uint64_t> masterAllocations{ 0 };

    std::thread master([&] {
        // Armed inside the thread, after it has been launched, and disarmed right after the loop,
        // so the count covers the updates and not the setup of the thread.
        mediatest::AllocationCounter::arm();
        for (int k = 0; k < blocks; ++k)
        {
            transport.update(audioId, clock.next(), 0, -1.0);
            const Positions& positions = transport.getPositions(audioId);
            blockTimes[k] = positions[0].time;
            blockValues[k] = positions[0].value;
            // The release store pairs with the acquire load in the render loop: whoever sees k
            // also sees the two values written for it. The master then writes to higher indices
            // only, so the vectors need no lock.
            published.store(k, std::memory_order_release);
        }
        masterAllocations.store(mediatest::AllocationCounter::disarm());
        masterDone.store(true, std::memory_order_release);
    });

    // The render thread: about one frame per one and a half blocks, at the newest block's time
    // plus half a block. It keeps going until the master is done and it has seen enough frames.
    int frames = 0;
    int firstSyncedFrame = -1;
    uint32_t firstSyncedFlags = 0;
    double worst = 0.0;
    int worstBlock = -1;
    for (;;)
    {
        const int k = published.load(std::memory_order_acquire);
        const bool finished = masterDone.load(std::memory_order_acquire);
        // No block has been published yet, so there is no time to ask for, and -1 must not be used
        // as an index.
        if (k < 0)
        {
            std::this_thread::yield();
            continue;
        }
        const double t = blockTimes[k] + blockMs / 2.0;
        transport.update(videoId, frameAt(t, static_cast<uint64_t>(++frames)), 3, 1000.0 / 60.0);
        const Positions& own = transport.getPositions(videoId);
        ASSERT_EQ(own.size(), 3u);
        expectStillEntriesHaveNoDelta(own, "slave");
        // The first frame is kept for its started flag; positions are compared from the second
        // frame on.
        if (firstSyncedFrame < 0)
        {
            firstSyncedFrame = frames;
            firstSyncedFlags = own[0].flags;
        }
        else
        {
            // Where the master was at the newest block it handed over, moved on by half a block.
            const double expected = std::fmod(blockValues[k] + blockWidth / 2.0, 1.0);
            // The master may hand over newer blocks between the load of k and the update. The
            // follower then starts from a later block but is asked for the same time, so the
            // position should agree to within one block's width.
            const double off = loopDistance(own[0].value, expected);
            if (off > worst)
            {
                worst = off;
                worstBlock = k;
            }
        }
        // The master can finish before this thread has had many turns. The loop then goes on with
        // the last block until more than 50 frames have been checked.
        if (finished && frames > 50)
            break;
        std::this_thread::yield();
    }
    // Joined before the results are judged, so the allocation count is final.
    master.join();

    EXPECT_NE(firstSyncedFlags & Transport::startedFlag, 0u) << "frame " << firstSyncedFrame;
    EXPECT_LE(worst, blockWidth) << "worst at block " << worstBlock;
    EXPECT_EQ(masterAllocations.load(), 0u);
}

// The master (the audio callback) hands its blocks over while a slave holds its record's lock for
// an update: it never waits for that lock, so a preempted render thread cannot stall the sound.
TEST(MediaTransportThreadsTest, TheMasterNeverWaitsForASlavesLock)
{
    Transport transport("PhaseSourceTimeline", durationMs);
    transport.addConsumer(videoId);
    transport.setConsumerEnabled(videoId, true);
    transport.setMasterConsumer(static_cast<int32_t>(audioId));
    transport.prepareToPlay(blockSize, sampleRate);
    BlockClock clock(5000.0);
    transport.start(TimeUnit::now(), TimeUnit::empty());
    transport.startConsumer(audioId, clock.info, TimeUnit::now(), TimeUnit::empty());
    // The follower's record is needed directly, because the test has to hold its lock from
    // outside.
    Transport::ConsumerInfo* slave = transport.getConsumerInfo(videoId);
    ASSERT_NE(slave, nullptr);

    constexpr int blocks = 50;
    std::atomic<int> done{ 0 };
    // Declared outside the block below so that it can be joined after the lock has been released.
    std::thread master;
    bool finishedWhileHeld = false;
    {
        // Held until the closing brace. If the master did wait for this lock, it would get free
        // there and the join would still return, so the test fails with a message and does not
        // hang.
        zk::ScopedSpinLock held(slave->lock);
        master = std::thread([&] {
            for (int k = 0; k < blocks; ++k)
            {
                transport.update(audioId, clock.next(), 0, -1.0);
                done.store(k + 1, std::memory_order_release);
            }
        });
        // A bound for the failing case; normally the loop ends as soon as the 50 blocks are done.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (done.load(std::memory_order_acquire) < blocks && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Read while the lock is still held. After the release even a master that had waited would
        // get through its blocks, and the result would say nothing.
        finishedWhileHeld = done.load(std::memory_order_acquire) == blocks;
    }
    master.join();
    EXPECT_TRUE(finishedWhileHeld) << "the master waited for the slave's lock after " << done.load() << " blocks";
    // What it handed over reaches the slave once it updates.
    transport.update(videoId, frameAt(clock.info.getTime(), 1), 3, 1000.0 / 60.0);
    EXPECT_TRUE(slave->synced.load());
    EXPECT_EQ(transport.getPositions(videoId).size(), 3u);
}

// ---------------------------------------------------------------------------------------------

TEST(MediaTransportXmlTest, StateRoundTripsAndDamagedStateReadsWhatItCan)
{
    zk::XmlPool pool;
    Transport written("PhaseSourceTimeline", durationMs);
    zk::XmlNode* plain = written.writeState(pool, true);
    ASSERT_NE(plain, nullptr);
    // An offset that was never set is left out of the state and not written as a special value.
    EXPECT_EQ(plain->first_attribute("smpteOffset"), nullptr);
    ASSERT_NE(plain->first_node("Params"), nullptr);

    // The value 3000 lies inside the range 2000 to 8000, so how the parameter treats values
    // outside its range plays no part in the comparison.
    written.setSmpteOffset(12.5);
    written.getPositionParam()->setStartStopRange(zk::ValueRange<double>(2000.0, 8000.0), zk::ValueChangeInfo());
    written.getPositionParam()->setValue(3000.0, zk::ValueChangeInfo());
    zk::XmlNode* state = written.writeState(pool, true);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->first_attribute("smpteOffset"), nullptr);

    auto expectRestored = [](const Transport& t) {
        const zk::ValueRange<double> range = t.getPositionParam()->getStartStopRange();
        EXPECT_NEAR(range.min, 2000.0, 1e-6);
        EXPECT_NEAR(range.max, 8000.0, 1e-6);
        EXPECT_NEAR(t.getPositionParam()->getValue(), 3000.0, 1e-6);
    };
    {
        Transport read("PhaseSourceTimeline", durationMs);
        read.readState(state, false);
        EXPECT_EQ(read.getSmpteOffset(), 12.5);
        expectRestored(read);
    }

    // Damages: the offset unreadable or gone, children the transport does not know.
    const struct
    {
        const char* name;
        const char* offset; // null: no attribute
        bool unknownChild;
    } damages[] = {
        { "offset abc", "abc", true },
        { "offset empty", "", false },
        { "offset missing", nullptr, true },
    };
    for (const auto& d : damages)
    {
        SCOPED_TRACE(d.name);
        // Written afresh for each case, so the damage done to one tree does not carry over into
        // the next.
        zk::XmlNode* damaged = written.writeState(pool, true);
        zk::XmlAttribute* attribute = damaged->first_attribute("smpteOffset");
        ASSERT_NE(attribute, nullptr);
        if (d.offset)
            attribute->value(d.offset);
        else
            damaged->remove_attribute(attribute);
        if (d.unknownChild)
        {
            // The foreign node goes in front of the known ones, and a second one goes to the end
            // inside "Params". The reader has to step over both and still restore range and value.
            damaged->prepend_node(pool.allocate_node(rapidxml::node_element, "Bogus"));
            damaged->first_node("Params")->append_node(pool.allocate_node(rapidxml::node_element, "Unknown"));
        }
        Transport read("PhaseSourceTimeline", durationMs);
        // Set to another value first, so that a read which left the offset alone would show as 99.
        // An unreadable, empty or absent offset has to give -1.
        read.setSmpteOffset(99.0);
        EXPECT_NO_THROW(read.readState(damaged, false));
        EXPECT_EQ(read.getSmpteOffset(), -1.0);
        expectRestored(read);
    }
}

} // namespace
