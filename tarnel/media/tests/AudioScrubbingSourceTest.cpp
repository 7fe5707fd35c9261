#include "tarnel/media/QNAudioScrubbingSource.h"

#include "tarnel/media/tests/ReadAheadTestSupport.h"

#include "core/tasks/ZKTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using readaheadtest::RampSource;

namespace {

constexpr int block = 512;

// Renders one block and returns the position of its first sample, or -1 for a silent block;
// fails unless every sample follows the first (forward).
long long renderBlock(qn::AudioScrubbingSource& s, juce::AudioBuffer<float>& out, const std::string& what)
{
    s.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
    if (out.getMagnitude(0, 0, block) == 0.0f && out.getMagnitude(1, 0, block) == 0.0f)
        return -1;
    const long long first = (long long)out.getSample(0, 0);
    for (int i = 0; i < block; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (out.getSample(ch, i) != RampSource::value(first + i, ch))
            {
                ADD_FAILURE() << what << ": sample " << i << " channel " << ch << " is " << out.getSample(ch, i);
                return -2;
            }
    return first;
}

} // namespace

// At 44100 Hz the window is 2205 samples: a block whose end reaches that far past the scrub point
// sends the next block back to it.
TEST(AudioScrubbingSource, ScrubbingRepeatsTheWindowAndLeavesFromTheScrubPoint)
{
    qn::AudioScrubbingSource s(std::make_shared<RampSource>(100000, false));
    s.prepareToPlay(block, 44100.0);
    s.setNextReadPosition(10000);
    s.start();
    s.setScrubbing(true);
    EXPECT_EQ(s.getNextReadPosition(), 10000);

    juce::AudioBuffer<float> out(2, block);
    // 10000 + 5 x 512 = 12560 is the first block end at or past 10000 + 2205.
    const long long scrubbed[] = {10000, 10512, 11024, 11536, 12048, 10000, 10512};
    for (long long want : scrubbed)
        EXPECT_EQ(renderBlock(s, out, "scrubbing"), want);

    // Off: play goes on from the scrub point and no longer returns.
    s.setScrubbing(false);
    EXPECT_EQ(s.getNextReadPosition(), 10000);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(renderBlock(s, out, "after scrubbing"), 10000 + b * block);

    // Holding without scrubbing is silent and keeps the position; while scrubbing the window
    // still plays.
    const long long held = s.getNextReadPosition();
    s.setDirection(1);
    EXPECT_EQ(renderBlock(s, out, "held"), -1);
    EXPECT_EQ(s.getNextReadPosition(), held);
    s.setScrubbing(true);
    EXPECT_EQ(renderBlock(s, out, "held while scrubbing"), held);
    EXPECT_EQ(renderBlock(s, out, "held while scrubbing"), held + block);

    s.stop();
    EXPECT_EQ(renderBlock(s, out, "stopped"), -1);
    EXPECT_EQ(s.getRenderedSamples(), 17LL * block) << "silent blocks are not rendered";
}

TEST(AudioScrubbingSource, PicksItsBufferingSourceByLength)
{
    auto& tasks = zk::TaskManager::Instance(4);
    const struct
    {
        long long length;
        bool streaming;
    } cases[] = {{2LL * 262144 - 1, false}, {2LL * 262144, true}, {1000, false}};
    for (const auto& c : cases)
    {
        qn::AudioScrubbingSource s(std::make_shared<RampSource>(c.length, false), &tasks);
        const bool streaming = dynamic_cast<qn::AudioBufferingSource*>(s.getBufferedSource().get()) != nullptr;
        const bool whole = dynamic_cast<qn::AudioBufferedSource*>(s.getBufferedSource().get()) != nullptr;
        EXPECT_EQ(streaming, c.streaming) << "length " << c.length;
        EXPECT_EQ(whole, !c.streaming) << "length " << c.length;
        EXPECT_EQ(s.getTotalLength(), c.length);
    }
}

// Positions past 2^31 samples (13.5 hours at 44.1 kHz) stay what they are.
TEST(AudioScrubbingSource, PositionsPastTwoToTheThirtyFirstDoNotWrap)
{
    auto& tasks = zk::TaskManager::Instance(4);
    const long long far = (1LL << 31) + 100;
    qn::AudioScrubbingSource s(std::make_shared<RampSource>(1LL << 33, false), &tasks);
    s.prepareToPlay(block, 44100.0);
    s.setNextReadPosition(far);
    EXPECT_EQ(s.getNextReadPosition(), far);
    s.start();
    juce::AudioBuffer<float> out(2, block);
    s.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
    EXPECT_EQ(s.getNextReadPosition(), far + block);
    s.setScrubbing(true);
    EXPECT_EQ(s.getNextReadPosition(), far + block);
    s.setScrubbing(false);
    EXPECT_EQ(s.getNextReadPosition(), far + block);
}
