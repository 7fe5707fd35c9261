#include "tarnel/media/QNAudioReadAheadBuffer.h"

#include "tarnel/media/tests/ReadAheadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

using readaheadtest::RampSource;

// One thread fills as the owner's worker task does, another reads 512-frame blocks as its audio
// thread does. Every copied sample must be its own position's: a sample of an older window, or
// one not yet written, shows as a wrong value, since the memory is first filled with a window far
// away.
namespace {

constexpr int windowLength = 262144;
constexpr int fillBlock = 22050;
constexpr int readBlock = 512;
constexpr long long sourceLength = 1 << 22; // ramp values stay exact in floats
constexpr long long farWindow = sourceLength - windowLength - 1;

using Clock = std::chrono::steady_clock;

// A forward block is exact samples, then silence; a backward one silence, then exact samples.
// The number of exact samples, or -1 with the reason when the block breaks that.
int checkBlock(const juce::AudioBuffer<float>& out, long long position, bool forward, std::string& why)
{
    const int n = out.getNumSamples();
    auto exact = [&](int i) {
        return out.getSample(0, i) == RampSource::value(position + i, 0) &&
               out.getSample(1, i) == RampSource::value(position + i, 1);
    };
    auto silent = [&](int i) { return out.getSample(0, i) == 0.0f && out.getSample(1, i) == 0.0f; };
    int i = 0;
    if (forward)
    {
        while (i < n && exact(i))
            ++i;
        const int copied = i;
        while (i < n && silent(i))
            ++i;
        if (i == n)
            return copied;
    }
    else
    {
        while (i < n && silent(i))
            ++i;
        const int gap = i;
        while (i < n && exact(i))
            ++i;
        if (i == n)
            return n - gap;
    }
    why = "position " + std::to_string(position + i) + " holds " + std::to_string(out.getSample(0, i)) + ", " +
          std::to_string(out.getSample(1, i));
    return -1;
}

// Stops and joins the filler however the test leaves, so a failed assertion reports instead of
// ending the program.
struct Filler
{
    template <typename F>
    explicit Filler(F&& body) : thread([this, body] { body(stop); })
    {
    }
    ~Filler() { join(); }
    void join()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
    }
    std::atomic<bool> stop{false};
    std::thread thread;
};

void fillFarWindow(qn::AudioReadAheadBuffer& b)
{
    b.startBuffering(farWindow, true);
    while (b.fillNextBlock(windowLength))
    {
    }
    ASSERT_EQ(b.getNumFilled(), windowLength);
}

} // namespace

TEST(AudioReadAheadBufferThreads, AReaderFollowsTheFill)
{
    RampSource source(sourceLength, false);
    qn::AudioReadAheadBuffer b(&source, windowLength);
    fillFarWindow(b);
    const long long start = 100000;
    b.startBuffering(start, true);

    Filler filler([&](std::atomic<bool>& stop) {
        while (!stop.load() && b.fillNextBlock(fillBlock))
        {
        }
    });

    juce::AudioBuffer<float> out(2, readBlock);
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    long long position = start;
    long long reads = 0;
    std::string why;
    while (position < start + windowLength && Clock::now() < deadline)
    {
        b.readFromBuffer(juce::AudioSourceChannelInfo(&out, 0, readBlock), position);
        ++reads;
        const int copied = checkBlock(out, position, true, why);
        ASSERT_GE(copied, 0) << "read " << reads << ": " << why;
        if (copied == readBlock)
            position += readBlock;
        else
            std::this_thread::yield();
    }
    filler.join();
    EXPECT_EQ(position, start + windowLength) << "the fill did not reach the window's end in two minutes";
    EXPECT_EQ(b.getNumFilled(), windowLength);
}

// The audio thread restarts the window every 20 reads while the fill runs: a block the fill began
// before a restart must not show in the new window.
TEST(AudioReadAheadBufferThreads, RestartsWhileFillingNeverShowAnOldWindow)
{
    RampSource source(sourceLength, false);
    qn::AudioReadAheadBuffer b(&source, windowLength);
    fillFarWindow(b);

    std::atomic<long long> fills{0};
    b.startBuffering(windowLength + 1, true);
    Filler filler([&](std::atomic<bool>& stop) {
        while (!stop.load())
        {
            if (!b.fillNextBlock(fillBlock))
                std::this_thread::yield();
            fills.fetch_add(1);
        }
    });

    std::mt19937_64 random(62);
    std::uniform_int_distribution<long long> starts(windowLength + 1, farWindow - windowLength);
    juce::AudioBuffer<float> out(2, readBlock);
    const auto deadline = Clock::now() + std::chrono::minutes(3);
    long long copiedTotal = 0;
    std::string why;
    bool forward = true;
    long long start = windowLength + 1;
    for (int restart = 0; restart < 200 && !HasFatalFailure(); ++restart)
    {
        for (int r = 0; r < 20; ++r)
        {
            // Forward reads go up from the window's start, backward ones down from its end.
            const long long position = forward ? start + r * readBlock : start - (r + 1) * readBlock;
            int copied = 0;
            while (true)
            {
                b.readFromBuffer(juce::AudioSourceChannelInfo(&out, 0, readBlock), position);
                copied = checkBlock(out, position, forward, why);
                ASSERT_GE(copied, 0) << "restart " << restart << " read " << r << (forward ? " forward" : " backward")
                                     << " window at " << start << ": " << why;
                if (copied == readBlock)
                    break;
                ASSERT_LT(Clock::now(), deadline) << "the fill stalled at restart " << restart;
                std::this_thread::yield();
            }
            copiedTotal += copied;
        }
        forward = !forward;
        start = starts(random);
        b.startBuffering(start, forward);
    }
    filler.join();
    EXPECT_EQ(copiedTotal, 200LL * 20 * readBlock);
    EXPECT_GT(fills.load(), 200);
}
