// 64 transport timelines on audio-rate updaters, each running 512-sample blocks at 48 kHz, with a
// start scheduled inside every tenth block (so that those blocks split at the start's sample).
// Prints the time per block for all 64 beside the block's real-time length (512 / 48000 s =
// 10.67 ms) measured in the same run, and their ratio; the target is at most 0.05. The best of
// several rounds is reported.
//
// Then a container of 1,000 range parameters, each on a running timeline whose chain holds an
// envelope, an expander (Count 4) and a jitter: one container update per 60 Hz frame, its time
// beside the 16.7 ms frame budget (target at most 0.1 of it on one core), and beside it a second
// update with the same counter, which the container skips.

#include "BenchArgs.h"
#include "animation/behaviour/ZKAnimator.h"
#include "animation/modifiers/ZKAnimationModifiers.h"
#include "animation/modifiers/ZKEnvelope.h"
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "animation/time/ZKDurationSource.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// This thread's processor time in milliseconds: on a shared machine the wall time also holds the
// time other processes had the core.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

constexpr int timelines = 64;
constexpr int32_t blockSize = 512;
constexpr double sampleRate = 48000.0;
constexpr int blocksPerRound = 2000;

constexpr int animatedParams = 1000;
constexpr double frameMs = 1000.0 / 60.0;
constexpr int framesPerRound = 300;

// One container update per frame for parameters animated through a whole chain.
void benchAnimatedContainer()
{
    zk::ParamContainer container("Bench", false);
    std::vector<std::shared_ptr<zk::ParamRange>> params;
    for (int i = 0; i < animatedParams; ++i)
    {
        auto param = container.addParam(
            std::make_shared<zk::ParamRange>("P" + std::to_string(i), 0.5, zk::ValueRange<double>(0.0, 1.0)), false);
        zk::Animator& animator = param->getAnimator();
        // Lengths from 1 to 2 s, so the timelines wrap at different frames.
        animator.updatePhaseSource("PhaseSourceTimeline",
                                   std::make_shared<zk::DurationSource>(zk::Duration::fromSeconds(1.0 + 0.001 * i)),
                                   0.0, false, false);
        auto envelope = std::make_unique<zk::Envelope>();
        envelope->newFrame(0.5, 1.0);
        auto expander = std::make_unique<zk::AnimationExpander>();
        expander->count->setValue(4, zk::ValueChangeInfo());
        animator.getAnimationChain().appendStage(std::move(envelope));
        animator.getAnimationChain().appendStage(std::move(expander));
        animator.getAnimationChain().appendStage(std::make_unique<zk::AnimationJitter>());
        animator.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
        params.push_back(param);
    }

    zk::TimeInfo info(1000.0);
    double bestFirst = 1e300, bestSecond = 1e300, bestCpu = 1e300, share = 0.0, checksum = 0.0;
    long changed = 0;
    for (int round = 0; round < 5; ++round)
    {
        double first = 0.0, second = 0.0, cpu = 0.0;
        for (int frame = 0; frame < framesPerRound; ++frame)
        {
            info.increment(frameMs);
            const double cpuBefore = threadCpuMs();
            const auto a = Clock::now();
            changed += container.update(info) ? 1 : 0;
            const auto b = Clock::now();
            cpu += threadCpuMs() - cpuBefore;
            changed += container.update(info) ? 1 : 0; // the same counter
            const auto c = Clock::now();
            first += std::chrono::duration<double, std::milli>(b - a).count();
            second += std::chrono::duration<double, std::milli>(c - b).count();
        }
        if (first / framesPerRound < bestFirst)
            share = cpu / first;
        bestFirst = std::min(bestFirst, first / framesPerRound);
        bestSecond = std::min(bestSecond, second / framesPerRound);
        bestCpu = std::min(bestCpu, cpu / framesPerRound);
        for (auto& param : params)
            checksum += param->getValue();
    }
    std::printf("animation: %d range parameters on running timelines, chain envelope + expander (Count 4) + jitter\n",
                animatedParams);
    std::printf("  frames that changed: %ld of %d, checksum %.3f\n", changed, 5 * framesPerRound, checksum);
    std::printf("  time per frame %.4f ms | frame budget %.4f ms | ratio %.4f (target <= 0.1)\n", bestFirst, frameMs,
                bestFirst / frameMs);
    std::printf("  processor time per frame %.4f ms | ratio %.4f | share of a core the updates had %.2f\n", bestCpu,
                bestCpu / frameMs, share);
    std::printf("  second update, same counter %.6f ms | first update %.4f ms | ratio %.6f\n", bestSecond, bestFirst,
                bestSecond / bestFirst);
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    const double blockMs = 1000.0 * blockSize / sampleRate;
    std::vector<std::unique_ptr<zk::PhaseSourceTransportTimeline>> sources;
    for (int i = 0; i < timelines; ++i)
    {
        // Lengths from 1 to 4.9 s, so that the timelines wrap at different blocks.
        auto durations = std::make_shared<zk::DurationSource>(zk::Duration::fromSeconds(1.0 + 0.06 * i));
        sources.push_back(std::make_unique<zk::PhaseSourceTransportTimeline>(durations, 0.0, false));
        sources.back()->ensureAudioUpdater(blockSize);
    }

    zk::TimeInfo info(1000.0);
    info.valueCount = blockSize;
    double best = 1e300;
    long starts = 0;
    double checksum = 0.0;
    for (int round = 0; round < 5; ++round)
    {
        const auto begin = Clock::now();
        for (int block = 0; block < blocksPerRound; ++block)
        {
            info.increment(blockMs);
            info.tempoInfo.beatDelta = 0.0;
            info.tempoInfo.increment(blockMs);
            // The snapshot covers [time, time + delta): a start in its middle splits the block.
            if (block % 10 == 0)
                for (auto& source : sources)
                    source->scheduleStart(0.0, zk::TimeUnit::withTimestamp(info.time + 0.37 * blockMs),
                                          zk::TimeUnit::empty());
            for (auto& source : sources)
                source->update(info);
            if (block % 10 == 0)
                for (auto& source : sources)
                {
                    const int32_t* flags = source->getPhaseBuffer()->getFlags();
                    for (int32_t i = 0; i < blockSize; ++i)
                        starts += flags[i] & 1;
                }
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        best = std::min(best, ms / blocksPerRound);
        for (auto& source : sources)
            checksum += source->getPhase();
    }
    std::printf("animation: %d transport timelines at audio rate, %d-sample blocks, a start in every tenth block\n",
                timelines, blockSize);
    std::printf("  starts flagged: %ld (expected %d), checksum %.3f\n", starts, 5 * blocksPerRound / 10 * timelines,
                checksum);
    std::printf("  time per block %.4f ms | real-time block length %.4f ms | ratio %.4f (target <= 0.05)\n", best,
                blockMs, best / blockMs);
    benchAnimatedContainer();
    return 0;
}
