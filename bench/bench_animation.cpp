// 64 transport timelines on audio-rate updaters, each running 512-sample blocks at 48 kHz, with a
// start scheduled inside every tenth block (so that those blocks split at the start's sample).
// Prints the time per block for all 64 beside the block's real-time length (512 / 48000 s =
// 10.67 ms) measured in the same run, and their ratio; the target is at most 0.05. The best of
// several rounds is reported.

#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "animation/time/ZKDurationSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int timelines = 64;
constexpr int32_t blockSize = 512;
constexpr double sampleRate = 48000.0;
constexpr int blocksPerRound = 2000;

} // namespace

int main()
{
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
    return 0;
}
