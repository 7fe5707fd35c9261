#include "tarnel/media/QNAudioBufferingSource.h"

#include "tarnel/media/tests/ReadAheadTestSupport.h"

#include "core/tasks/ZKTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using readaheadtest::RampSource;
using Range = zk::ValueRange<long long>;

namespace {

constexpr long long rampLength = 100000;
constexpr int block = 512;
constexpr int streamBlock = 8192; // small blocks, so a few hundred samples cross many swaps

// Both buffering sources over one ramp, driven the same way. The streaming one is let finish its
// fill before each audio block, so what it plays is fixed: silence only where a block began
// somewhere nothing was buffered yet.
struct Side
{
    const char* name;
    bool streaming;
};
const Side sides[] = {{"whole file", false}, {"streaming", true}};

class Player
{
public:
    Player(const Side& side, long long loopStart, long long loopEnd)
        : streaming(side.streaming), input(std::make_shared<RampSource>(rampLength, false))
    {
        if (streaming)
        {
            auto s = std::make_shared<qn::AudioBufferingSource>(input, streamBlock, loopStart, loopEnd,
                                                                &zk::TaskManager::Instance(4));
            s->prime();
            stream = s.get();
            source = s;
        }
        else
        {
            source = std::make_shared<qn::AudioBufferedSource>(input, loopStart, loopEnd);
        }
        out.setSize(2, block);
    }

    // Lets the fill task finish what it was given; a generous deadline, never a sleep.
    void settle()
    {
        if (!stream)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (stream->isFilling())
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the fill did not end";
            std::this_thread::yield();
        }
    }

    // One block; every sample is checked against the positions the caller expects, in play
    // order. Silence counts as right only where allowSilence says so.
    void play(const std::function<long long(int)>& positionOf, bool allowSilence, const std::string& what)
    {
        settle();
        source->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
        for (int i = 0; i < block; ++i)
        {
            const long long p = positionOf(i);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float got = out.getSample(ch, i);
                if (allowSilence && got == 0.0f)
                    continue;
                ASSERT_EQ(got, RampSource::value(p, ch)) << what << ": sample " << i << " channel " << ch;
            }
        }
    }

    bool streaming;
    std::shared_ptr<RampSource> input;
    std::shared_ptr<qn::AudioBufferingSourceBase> source;
    qn::AudioBufferingSource* stream = nullptr;
    juce::AudioBuffer<float> out;
};

long long wrapInto(long long p, long long min, long long max)
{
    const long long span = max - min;
    return min + (((p - min) % span) + span) % span;
}

} // namespace

TEST(AudioBufferingSources, ForwardPastTheLoopEndWrapsWithNothingSkippedOrRepeated)
{
    for (const auto& side : sides)
    {
        Player player(side, 1000, 30000);
        player.source->setNextReadPosition(25000);
        long long next = 25000;
        for (int b = 0; b < 40 && !testing::Test::HasFatalFailure(); ++b)
        {
            // The streaming source starts again at the new position: its first block may be silent.
            player.play([&](int i) { return wrapInto(next + i, 1000, 30000); }, player.streaming && b == 0,
                        std::string(side.name) + " block " + std::to_string(b));
            next = wrapInto(next + block, 1000, 30000);
        }
        EXPECT_EQ(player.source->getNextReadPosition(), next) << side.name;
    }
}

// Backward, each block holds the stretch before the play position, reversed: the whole run is the
// ramp counting down, across block swaps and across the loop start.
TEST(AudioBufferingSources, BackwardGivesTheExactReverse)
{
    for (const auto& side : sides)
    {
        Player player(side, 1000, 30000);
        player.source->setNextReadPosition(20000);
        player.source->setDirection(false);
        long long end = 20000; // the sample just before it plays first
        for (int b = 0; b < 45 && !testing::Test::HasFatalFailure(); ++b)
        {
            player.play([&](int i) { return wrapInto(end - 1 - i, 1000, 30000); }, player.streaming && b == 0,
                        std::string(side.name) + " block " + std::to_string(b));
            end = wrapInto(end - block - 1, 1000, 30000) + 1;
        }
    }
}

TEST(AudioBufferingSources, AFarPositionRestartsTheFillThere)
{
    for (const auto& side : sides)
    {
        Player player(side, 0, rampLength);
        player.source->setNextReadPosition(5000);
        for (int b = 0; b < 3; ++b)
            player.play([&](int i) { return 5000 + b * block + i; }, player.streaming && b == 0, side.name);
        player.source->setNextReadPosition(70000);
        // Played at once, before the fill could be waited for: the streaming source has little or
        // nothing there yet, and plays silence for what it has not.
        player.source->getNextAudioBlock(juce::AudioSourceChannelInfo(&player.out, 0, block));
        for (int i = 0; i < block; ++i)
        {
            const float got = player.out.getSample(0, i);
            if (!(player.streaming && got == 0.0f))
            {
                ASSERT_EQ(got, RampSource::value(70000 + i, 0)) << side.name << " sample " << i;
            }
        }
        for (int b = 1; b < 20 && !testing::Test::HasFatalFailure(); ++b)
            player.play([&](int i) { return 70000 + b * block + i; }, false, side.name);
    }
}

// Turning forward on the loop end moves the play position to the loop start; backward play on
// the loop start leaves it on the loop end.
TEST(AudioBufferingSources, ADirectionChangeAtTheLoopEndMovesToTheLoopStart)
{
    for (const auto& side : sides)
    {
        Player player(side, 1000, 30000);
        player.source->setNextReadPosition(1512);
        player.source->setDirection(false);
        player.play([&](int i) { return 1511 - i; }, player.streaming, side.name);
        EXPECT_EQ(player.source->getNextReadPosition(), 30000) << side.name;
        player.source->setDirection(true);
        for (int b = 0; b < 4 && !testing::Test::HasFatalFailure(); ++b)
            player.play([&](int i) { return 1000 + b * block + i; }, player.streaming && b == 0, side.name);
    }
}

// The streaming source takes direction, loop range, position, looping; the whole-file source
// looping, loop range, position, direction. On the old loop end, turning forward with a new loop
// range: the streaming source turns first (to the old loop start, which the new range wraps to
// its end), the whole-file source takes the new range first, in which the position is no end.
TEST(AudioBufferingSources, PendingChangesApplyInEachSourcesOrder)
{
    for (const auto& side : sides)
    {
        Player player(side, 1000, 30000);
        player.source->setNextReadPosition(1512);
        player.source->setDirection(false);
        player.play([&](int i) { return 1511 - i; }, player.streaming, side.name);
        ASSERT_EQ(player.source->getNextReadPosition(), 30000) << side.name;

        player.source->setLoopPoints(Range{2000, 40000});
        player.source->setDirection(true);
        const long long from = player.streaming ? 39000 : 30000;
        player.play([&](int i) { return wrapInto(from + i, 2000, 40000); }, player.streaming, side.name);
        for (int b = 1; b < 4 && !testing::Test::HasFatalFailure(); ++b)
            player.play([&](int i) { return wrapInto(from + b * block + i, 2000, 40000); }, false, side.name);
    }
}

TEST(AudioBufferingSources, DestroyingAStreamingSourceWaitsForItsFill)
{
    auto& tasks = zk::TaskManager::Instance(4);
    for (int round = 0; round < 50; ++round)
    {
        auto input = std::make_shared<RampSource>(1 << 22, false);
        auto s = std::make_unique<qn::AudioBufferingSource>(input, 262144, 0, -1, &tasks);
        s->prime();
        if (round % 2 == 1)
        {
            juce::AudioBuffer<float> out(2, block);
            s->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
        }
        s.reset(); // the fill may be mid-run: the test's sanitizers see a run that outlives it
    }
}

// Once its blocks are full the fill task stays queued behind its guard for a while: a jump then
// is filled by that task with no new one queued, and a source destroyed meanwhile takes its
// waiting task back.
TEST(AudioBufferingSources, AFilledSourceWaitsForTheNextJumpAndGoesQuietly)
{
    auto& tasks = zk::TaskManager::Instance(4);
    const auto until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    };
    for (const bool jump : {true, false})
    {
        SCOPED_TRACE(jump ? "a jump after the fill" : "destroyed while waiting");
        for (int round = 0; round < 20; ++round)
        {
            auto input = std::make_shared<RampSource>(1 << 20, false);
            auto s = std::make_unique<qn::AudioBufferingSource>(input, streamBlock, 0, -1, &tasks);
            s->prime();
            juce::AudioBuffer<float> out(2, block);
            s->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
            ASSERT_TRUE(until([&] { return !s->isFilling(); })) << "the first fill ends";
            if (jump)
            {
                const long long to = 500000 + round * 1000;
                s->setNextReadPosition(to);
                s->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
                ASSERT_TRUE(until([&] { return s->isPositionBuffered(to + block); })) << "the jump is filled";
                s->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ(out.getSample(0, i), RampSource::value(to + block + i, 0)) << i;
            }
            s.reset();
        }
    }
}
