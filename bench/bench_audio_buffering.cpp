// Eight streaming sources over a 10-minute 48 kHz stereo WAV (made once by the ffmpeg program, one
// reader per source) play in real time, 512-sample blocks on one audio thread, each source jumping
// to a new position every second. Ours: qn::AudioBufferingSource (two blocks of 262144 samples,
// filled by the worker pool's task). The peer in the same run: JUCE's BufferingAudioSource over
// the same kind of reader, 524288 samples each (as much as our two blocks), on one shared
// TimeSliceThread, JUCE's own arrangement. Both sides see the same jumps.
//
//   bench_audio_buffering [--seconds S] [--workers N]
//
// Reported: the audio side's getNextAudioBlock time (p50, p99, max), samples played as silence in
// the 100 ms after each jump and in the rest of each second (steady play). The last line is
// "p99_ratio <ours / peer> steady_silence <our samples>".

#include "BenchArgs.h"
#include "tarnel/media/QNAudioBufferingSource.h"

#include "core/tasks/ZKTask.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rate = 48000;
constexpr int minutes = 10;
constexpr int block = 512;
constexpr int sources = 8;

bool makeFile(const std::filesystem::path& file)
{
    const std::string dur = std::to_string(minutes * 60);
    juce::ChildProcess p;
    const juce::StringArray args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 ("sine=frequency=440:sample_rate=48000:duration=" + dur).c_str(), "-f", "lavfi", "-i",
                                 ("sine=frequency=660:sample_rate=48000:duration=" + dur).c_str(), "-filter_complex",
                                 "[0:a][1:a]amerge=inputs=2[a]", "-map", "[a]", "-c:a", "pcm_s16le",
                                 file.string().c_str()};
    return p.start(args, 0) && p.waitForProcessToFinish(600000) && p.getExitCode() == 0;
}

std::unique_ptr<juce::AudioFormatReaderSource> openReader(const std::filesystem::path& file)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileInputStream>(juce::File(file.string()));
    if (!stream->openedOk())
        return nullptr;
    juce::AudioFormatReader* r = wav.createReaderFor(stream.release(), true);
    return r ? std::make_unique<juce::AudioFormatReaderSource>(r, true) : nullptr;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Result
{
    std::vector<double> callNs;
    std::vector<double> jumpNs; // the calls a jump landed in
    long long jumpSilence = 0, steadySilence = 0, jumps = 0;
    double cores = 0;

    double percentile(double q, bool jumpsOnly = false) const
    {
        std::vector<double> v = jumpsOnly ? jumpNs : callNs;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
    }
};

// Plays every source in real time; jumps each to a new position once a second, staggered.
Result play(std::vector<juce::PositionableAudioSource*>& players, int seconds)
{
    Result r;
    juce::AudioBuffer<float> out(2, block);
    const long long blocksPerSecond = rate / block;
    const long long total = blocksPerSecond * seconds;
    const long long length = (long long)rate * 60 * minutes;
    r.callNs.reserve(size_t(total) * players.size());
    std::uint64_t seed = 2024;
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    for (long long b = 0; b < total; ++b)
    {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(b * block * 1000000LL / rate));
        for (size_t s = 0; s < players.size(); ++s)
        {
            const long long phase = (b + (long long)s * blocksPerSecond / (long long)players.size()) % blocksPerSecond;
            // A jump is timed with the block it lands in: ours applies it there, JUCE's in the call.
            const auto c0 = Clock::now();
            if (phase == 0)
            {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                players[s]->setNextReadPosition((long long)((seed >> 24) % (length - 10LL * rate)));
                ++r.jumps;
            }
            players[s]->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - c0).count();
            r.callNs.push_back(ns);
            if (phase == 0)
                r.jumpNs.push_back(ns);
            // Before its first jump a source is still taking its first fill: not counted.
            if (b < blocksPerSecond && b + (long long)s * blocksPerSecond / (long long)players.size() < blocksPerSecond)
                continue;
            long long silent = 0;
            for (int i = 0; i < block; ++i)
                silent += (out.getSample(0, i) == 0.0f && out.getSample(1, i) == 0.0f) ? 1 : 0;
            // The first 100 ms after a jump count as its settling; the rest as steady play.
            (phase < blocksPerSecond / 10 ? r.jumpSilence : r.steadySilence) += silent;
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cores = (processCpuSeconds() - cpu0) / wall;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 15, workers = 4;
    zk::bench::Args args(argc, argv, "[--seconds S] [--workers N]");
    while (args.next())
        if (args.is("--seconds"))
            seconds = int(args.integer(2, 3600));
        else if (args.is("--workers"))
            workers = int(args.integer(1, 64));
        else
            args.unknown();

    std::string dirPattern = (std::filesystem::temp_directory_path() / "bench-audio-buffering-XXXXXX").string();
    if (mkdtemp(dirPattern.data()) == nullptr)
    {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::filesystem::path dir(dirPattern);
    const auto file = dir / "ten-minutes.wav";
    if (!makeFile(file))
    {
        std::fprintf(stderr, "ffmpeg could not make the file\n");
        std::filesystem::remove_all(dir);
        return 1;
    }

    zk::TaskManager& tasks = zk::TaskManager::Instance(uint8_t(workers));
    Result ours, peer;
    {
        std::vector<std::unique_ptr<qn::AudioBufferingSource>> owned;
        std::vector<juce::PositionableAudioSource*> players;
        for (int s = 0; s < sources; ++s)
        {
            std::shared_ptr<juce::PositionableAudioSource> input(openReader(file).release());
            owned.push_back(std::make_unique<qn::AudioBufferingSource>(input, 262144, 0, -1, &tasks));
            owned.back()->prepareToPlay(block, rate);
            owned.back()->prime();
            players.push_back(owned.back().get());
        }
        ours = play(players, seconds);
    }
    {
        juce::TimeSliceThread thread("bench buffering peer");
        thread.startThread();
        std::vector<std::unique_ptr<juce::BufferingAudioSource>> owned;
        std::vector<juce::PositionableAudioSource*> players;
        for (int s = 0; s < sources; ++s)
        {
            owned.push_back(std::make_unique<juce::BufferingAudioSource>(openReader(file).release(), thread, true,
                                                                         2 * 262144, 2, false));
            owned.back()->prepareToPlay(block, rate);
            players.push_back(owned.back().get());
        }
        peer = play(players, seconds);
        owned.clear();
        thread.stopThread(10000);
    }
    std::filesystem::remove_all(dir);

    const double perJumpOurs = ours.jumps ? double(ours.jumpSilence) / double(ours.jumps) : 0;
    const double perJumpPeer = peer.jumps ? double(peer.jumpSilence) / double(peer.jumps) : 0;
    std::printf("# %d sources, 10-minute 48 kHz stereo WAV, %d s in real time, blocks of %d, a jump per source per "
                "second; %d workers for ours, one TimeSliceThread for JUCE's\n",
                sources, seconds, block, workers);
    std::printf("# getNextAudioBlock ns        p50        p99        max  jump p50   silence/jump  steady silence   cores\n");
    std::printf("#   ours             %10.0f %10.0f %10.0f %9.0f %14.0f %15lld %7.2f\n", ours.percentile(0.5),
                ours.percentile(0.99), ours.percentile(1.0), ours.percentile(0.5, true), perJumpOurs,
                ours.steadySilence, ours.cores);
    std::printf("#   JUCE             %10.0f %10.0f %10.0f %9.0f %14.0f %15lld %7.2f\n", peer.percentile(0.5),
                peer.percentile(0.99), peer.percentile(1.0), peer.percentile(0.5, true), perJumpPeer,
                peer.steadySilence, peer.cores);
    std::printf("# what limits: p99 is the calls a jump lands in (one in %lld): ours starts its front block\n"
                "# again there and flags its fill task, which waits queued behind its guard (asked every 2 ms)\n"
                "# while the source was busy in the last 10 s, so no worker is woken there; JUCE's moves its\n"
                "# client to the front of its thread's list and signals it. Other calls copy from memory. The\n"
                "# silence after a jump is the first fill of the new window, plus up to one look of the guard.\n",
                (long long)(rate / block));
    std::printf("p99_ratio %.3f steady_silence %lld\n", ours.percentile(0.99) / peer.percentile(0.99),
                ours.steadySilence);
    return 0;
}
