// The audio thread's side of the read-ahead buffer: readFromBuffer of 512 stereo frames from a
// filled 262144-sample window, inside it, across the loop point and on a 1-sample loop, each
// beside the bare copy of the same 512 samples from the same memory offsets (two copyFrom), and
// inside beside JUCE's BufferingAudioSource::getNextAudioBlock over the same kind of source once
// it has buffered as much. The filler's side: fillNextBlock(22050) over the whole window beside the
// source's own getNextAudioBlock into a scratch buffer of the same size. One thread does every
// timed call (JUCE's source has its background thread besides), best of the rounds, in this run.
//
//   bench_readahead [--rounds R]
//
// Output: notes, then one line per figure, "<name> <ratio>" (time of ours / time of the peer).

#include "BenchArgs.h"
#include "tarnel/media/QNAudioReadAheadBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int windowLength = 262144;
constexpr int block = 512;
constexpr int fillBlock = 22050;

// The sample at position p is p (channel 1: -p): the same source behind every side.
class RampSource : public juce::PositionableAudioSource
{
public:
    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        float* left = info.buffer->getWritePointer(0, info.startSample);
        float* right = info.buffer->getWritePointer(1, info.startSample);
        for (int i = 0; i < info.numSamples; ++i)
        {
            left[i] = float(next + i);
            right[i] = -float(next + i);
        }
        next += info.numSamples;
    }
    void setNextReadPosition(juce::int64 position) override { next = position; }
    juce::int64 getNextReadPosition() const override { return next; }
    juce::int64 getTotalLength() const override { return 1 << 22; }
    bool isLooping() const override { return false; }

private:
    juce::int64 next = 0;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing
{
    double ns = std::numeric_limits<double>::max(); // best per call
    double cores = 0;                               // CPU seconds / wall seconds of that round
};

// Times calls of one round and keeps the best round.
void timeRound(Timing& t, int calls, const std::function<void()>& round)
{
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    round();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = processCpuSeconds() - cpu0;
    const double ns = wall * 1e9 / calls;
    if (ns < t.ns)
    {
        t.ns = ns;
        t.cores = wall > 0 ? cpu / wall : 0;
    }
}

qn::AudioReadAheadBuffer* filledWindow(RampSource& source, zk::ValueRange<long long> loop, long long start)
{
    auto* b = new qn::AudioReadAheadBuffer(&source, windowLength);
    b->setLoopRange(loop);
    b->startBuffering(start, true);
    while (b->fillNextBlock(fillBlock))
    {
    }
    return b;
}

float sink = 0; // keeps the copies from being optimised away

} // namespace

int main(int argc, char** argv)
{
    int rounds = 40;
    zk::bench::Args args(argc, argv, "[--rounds R]");
    while (args.next())
        if (args.is("--rounds"))
            rounds = int(args.integer(1, 100000));
        else
            args.unknown();

    RampSource source;
    // Inside: a window well within a long loop. Loop point: the window runs past the loop max at
    // 200000 and goes on at 0. One-sample loop: every index holds the sample at 1000.
    const long long start = 100000;
    std::unique_ptr<qn::AudioReadAheadBuffer> inside(filledWindow(source, {0, 1 << 22}, start));
    std::unique_ptr<qn::AudioReadAheadBuffer> acrossLoop(filledWindow(source, {0, 200000}, start));
    std::unique_ptr<qn::AudioReadAheadBuffer> oneSample(filledWindow(source, {1000, 1001}, 1000));

    // The bare copy's memory: the same samples in a plain buffer.
    juce::AudioBuffer<float> plain(2, windowLength);
    source.setNextReadPosition(start);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&plain, 0, windowLength));
    juce::AudioBuffer<float> out(2, block);
    juce::AudioSourceChannelInfo info(&out, 0, block);

    // Positions of one round: inside, sweeping the window; across the loop point, every block
    // crossing it; the one-sample loop always reads its one position.
    constexpr int calls = 2048;
    std::vector<long long> insidePositions, loopPositions;
    for (int k = 0; k < calls; ++k)
    {
        insidePositions.push_back(start + (long long)(k * block) % (windowLength - block));
        loopPositions.push_back(200000 - 1 - (k * 37) % (block - 1));
    }
    auto bare = [&](const std::vector<long long>& positions, long long windowStart) {
        for (long long p : positions)
        {
            const int offset = int(p - windowStart);
            out.copyFrom(0, 0, plain.getReadPointer(0, offset), block);
            out.copyFrom(1, 0, plain.getReadPointer(1, offset), block);
            sink += out.getSample(1, block - 1);
        }
    };
    auto ours = [&](const qn::AudioReadAheadBuffer& b, const std::vector<long long>& positions) {
        for (long long p : positions)
        {
            b.readFromBuffer(info, p);
            sink += out.getSample(1, block - 1);
        }
    };
    const std::vector<long long> oneSamplePositions(calls, 1000);
    const std::vector<long long> windowStarts(calls, start); // memory index 0, as the one-sample reads

    // JUCE's buffering source over its own ramp, reading the same advancing positions as ours:
    // half the window per round, so its background thread never has to catch up while timed.
    constexpr int juceCalls = windowLength / 2 / block;
    RampSource juceInput;
    juce::TimeSliceThread juceThread("bench buffering");
    juceThread.startThread();
    juce::BufferingAudioSource juceSource(&juceInput, juceThread, false, windowLength, 2, false);
    juceSource.prepareToPlay(block, 44100.0);
    std::vector<long long> advancing;
    for (int k = 0; k < juceCalls; ++k)
        advancing.push_back(start + (long long)k * block);
    juce::AudioBuffer<float> ahead(2, windowLength / 2);

    Timing tInside, tInsideBare, tLoop, tLoopBare, tOne, tOneBare, tAdvancing, tJuce, tFill, tFillPeer;
    qn::AudioReadAheadBuffer fillTarget(&source, windowLength);
    juce::AudioBuffer<float> scratch(2, windowLength);
    constexpr int fillCalls = (windowLength + fillBlock - 1) / fillBlock;
    int juceMisses = 0;
    for (int r = 0; r < rounds; ++r)
    {
        timeRound(tInsideBare, calls, [&] { bare(insidePositions, start); });
        timeRound(tInside, calls, [&] { ours(*inside, insidePositions); });
        // The window's memory from index 100000 on holds 0, 1, ...: offsets as the bare copy sees them.
        timeRound(tLoopBare, calls, [&] { bare(loopPositions, start); });
        timeRound(tLoop, calls, [&] { ours(*acrossLoop, loopPositions); });
        timeRound(tOneBare, calls, [&] { bare(windowStarts, start); });
        timeRound(tOne, calls, [&] { ours(*oneSample, oneSamplePositions); });

        juceSource.setNextReadPosition(start);
        if (!juceSource.waitForNextAudioBlockReady(juce::AudioSourceChannelInfo(&ahead, 0, ahead.getNumSamples()), 10000))
            ++juceMisses;
        timeRound(tJuce, juceCalls, [&] {
            for (int k = 0; k < juceCalls; ++k)
            {
                juceSource.getNextAudioBlock(info);
                sink += out.getSample(1, block - 1);
            }
        });
        timeRound(tAdvancing, juceCalls, [&] { ours(*inside, advancing); });

        timeRound(tFill, fillCalls, [&] {
            fillTarget.startBuffering(start, true);
            while (fillTarget.fillNextBlock(fillBlock))
            {
            }
        });
        timeRound(tFillPeer, fillCalls, [&] {
            source.setNextReadPosition(start);
            for (int done = 0; done < windowLength; done += fillBlock)
                source.getNextAudioBlock(
                    juce::AudioSourceChannelInfo(&scratch, done, std::min(fillBlock, windowLength - done)));
        });
    }
    juceSource.releaseResources();
    juceThread.stopThread(10000);

    std::printf("# read-ahead buffer, window %d, blocks of %d stereo frames, best of %d rounds (ns per call, "
                "cores busy while timed)\n",
                windowLength, block, rounds);
    std::printf("#   inside          %8.1f  bare copy %8.1f   cores %.2f / %.2f\n", tInside.ns, tInsideBare.ns,
                tInside.cores, tInsideBare.cores);
    std::printf("#   loop point      %8.1f  bare copy %8.1f   cores %.2f / %.2f\n", tLoop.ns, tLoopBare.ns, tLoop.cores,
                tLoopBare.cores);
    std::printf("#   1-sample loop   %8.1f  bare copy %8.1f   cores %.2f / %.2f\n", tOne.ns, tOneBare.ns, tOne.cores,
                tOneBare.cores);
    std::printf("#   advancing       %8.1f  JUCE      %8.1f   cores %.2f / %.2f (JUCE's count includes its thread)%s\n",
                tAdvancing.ns, tJuce.ns, tAdvancing.cores, tJuce.cores,
                juceMisses ? "  JUCE's source was not buffered in some rounds" : "");
    std::printf("#   fill, per 22050 %8.1f  source    %8.1f   cores %.2f / %.2f\n", tFill.ns, tFillPeer.ns, tFill.cores,
                tFillPeer.cores);
    std::printf("# what limits: the reads are two 2 KB copies in cache, so the window's position arithmetic and\n"
                "# its atomic loads are the difference; the fill is the source's own writing.\n");
    std::printf("inside %.3f\n", tInside.ns / tInsideBare.ns);
    std::printf("loop_point %.3f\n", tLoop.ns / tLoopBare.ns);
    std::printf("one_sample_loop %.3f\n", tOne.ns / tOneBare.ns);
    std::printf("vs_juce %.3f\n", tAdvancing.ns / tJuce.ns);
    std::printf("fill %.3f\n", tFill.ns / tFillPeer.ns);
    return sink == 12345.0f ? 1 : 0;
}
