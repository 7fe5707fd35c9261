#include "tarnel/media/QNAudioBufferingSource.h"

#include "tarnel/media/tests/AllocationCounter.h"
#include "tarnel/media/tests/ReadAheadTestSupport.h"

#include "core/tasks/ZKTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

using readaheadtest::RampSource;

namespace {

// A ramp that takes its time over every read, as a file on a slow disk does.
class SlowRamp : public RampSource
{
public:
    using RampSource::RampSource;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        RampSource::getNextAudioBlock(info);
    }
};

// Lets the test hold the two locks the audio side must never wait for.
class ExposedSource : public qn::AudioBufferingSource
{
public:
    using AudioBufferingSource::AudioBufferingSource;
    zk::CriticalSection& bufferLockForTest() { return bufferLock; }
    zk::CriticalSection& taskLockForTest() { return getTaskLock(); }
};

constexpr long long rampLength = 1 << 22;
constexpr int block = 512;
constexpr int blocks = 10000;

} // namespace

// An audio thread renders 10000 blocks, jumping every 600 (beyond the middle of a block, where the
// back block starts, and its end, where the two swap), while the fill task reads a slow input.
// With the test holding both locks all the while, an audio side that ever waited for one would
// never finish; in both runs it allocates nothing, and every sample it plays is its position's
// or silence. Without the locks held, it gives the fill time after each jump, so it also plays
// what the fill read.
TEST(AudioBufferingSourceAudioSide, NeverWaitsOrAllocates)
{
    auto& tasks = zk::TaskManager::Instance(4);
    for (bool holdLocks : {true, false})
    {
        const std::string run = holdLocks ? "with the locks held elsewhere" : "with a slow input";
        auto input = std::make_shared<SlowRamp>(rampLength, false);
        ExposedSource source(input, 262144, 0, -1, &tasks);
        source.prime();
        juce::AudioBuffer<float> out(2, block);
        // Warm-up outside the count: the task queue has grown to its size.
        for (int b = 0; b < 20; ++b)
            source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));

        std::atomic<bool> done{false};
        long long allocations = -1, exact = 0, wrong = 0;
        std::string firstWrong;
        if (holdLocks)
        {
            source.bufferLockForTest().enter();
            source.taskLockForTest().enter();
        }
        std::thread audio([&] {
            std::uint64_t seed = 71;
            long long next = 20 * block;
            mediatest::AllocationCounter::arm();
            for (int b = 0; b < blocks; ++b)
            {
                if (b % 600 == 0)
                {
                    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                    next = (long long)((seed >> 20) % (rampLength - 320000));
                    source.setNextReadPosition(next);
                }
                source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
                for (int i = 0; i < block; ++i)
                {
                    const float got = out.getSample(0, i);
                    if (got == RampSource::value(next + i, 0) && out.getSample(1, i) == RampSource::value(next + i, 1))
                        ++exact;
                    else if (got != 0.0f || out.getSample(1, i) != 0.0f)
                        ++wrong;
                }
                next += block;
                // Without the locks held, the player waits after each jump until the fill caught
                // up, as a device's clock would give it time to, so copies are seen too.
                if (!holdLocks && b % 200 == 0)
                {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!source.isPositionBuffered(next) && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                }
            }
            allocations = (long long)mediatest::AllocationCounter::disarm();
            done.store(true);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (holdLocks)
        {
            source.taskLockForTest().exit();
            source.bufferLockForTest().exit();
        }
        audio.join();
        ASSERT_TRUE(done.load()) << run << ": the audio side waited";
        EXPECT_EQ(allocations, 0) << run;
        EXPECT_EQ(wrong, 0) << run << ": samples that are neither their position's nor silence";
        if (!holdLocks)
        {
            EXPECT_GT(exact, 0) << run << ": nothing was ever buffered in time";
        }
    }
}
