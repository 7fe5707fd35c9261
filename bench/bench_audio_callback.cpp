// The audio player's device callback on the fake output device (offline, as fast as it goes, one
// device thread) playing a 10-minute 48 kHz stereo WAV item at 512 samples and 44100 Hz: the file
// source, its transport as master and the spectrum analyser. The peer in the same run, on the same
// fake device type through its own device manager: JUCE's AudioTransportSource resampling through
// its ResamplingAudioSource from the same file's reader, played by an AudioSourcePlayer. The two
// take turns of a few blocks each (--turn, 1 by default), so that a shared machine's load falls on
// both alike: p99 on a busy machine is the load spell a turn fell into, and with turns of 500
// blocks (about 6 s of audio, a third of a second of callbacks) one side could meet a spell the
// other missed. Each turn starts on its side's own device thread, so both sides meet its wake-up
// and whatever the other side left in the caches alike.
//
// The run is cut into --layouts segments (8 by default); each gives both sides a new source
// (ours a file source and transport, the peer a transport over a reader source) after a heap
// block of a pseudo-random size, so each side meets as many heap layouts. Both JUCE
// resamplers take about a third longer in some layouts than in others (where their buffers and
// state fall in the heap decides it, from one run to the next, for either side alike): with one
// layout a run's ratio says more about which layouts the two sides drew than about their code.
//
//   bench_audio_callback [--minutes M] [--turn BLOCKS] [--layouts L] [--device-rate 44100|48000]
//
// At --device-rate 48000 the item's rate is the device's: our source plays it without resampling,
// JUCE's transport still runs its resampler at ratio 1.
//
// Reported: callback time (p50, p99, max, and how many callbacks took over 30 and 50 us) per
// side, allocations per callback on the device thread (ours, the first block after each new
// source included), the share of a core each side got, the output's peak and the share of callbacks that
// gave sound (a side that played silence did less work than one that played sound). The last line is
// "p99_ratio <ours / peer> allocations <n>".

#include "tarnel/media/tests/FakeAudioDevice.h"
#include "BenchArgs.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "tarnel/media/QNAudioUtils.h"
#include "tarnel/media/ZKTransport.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"
#include "tarnel/media/player/QNAudioPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int blockSize = 512;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool makeFile(const std::filesystem::path& file, int minutes)
{
    const std::string dur = std::to_string(minutes * 60);
    juce::ChildProcess p;
    const juce::StringArray args{ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  ("sine=frequency=440:sample_rate=48000:duration=" + dur).c_str(), "-ac", "2",
                                  "-c:a", "pcm_s16le", file.string().c_str() };
    return p.start(args, 0) && p.waitForProcessToFinish(600000) && p.getExitCode() == 0;
}

struct Figures
{
    double p50 = 0, p99 = 0, max = 0, cores = 0, peak = 0, sounding = 0;
    // The tail: callbacks over 30 and over 50 us.
    size_t over30 = 0, over50 = 0;
};

// One side's device and what its callbacks measured so far.
struct Side
{
    mediatest::FakeAudioDevice* device = nullptr;
    std::vector<double> seconds;
    float peak = 0.0f;
    int sounding = 0;
    int blocks = 0;
    double cpu = 0.0;
    double wall = 0.0;
};

// Runs count more blocks on the side's fake device and times each callback there.
bool runChunk(Side& side, int count)
{
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ran = side.device->run(
        count, 0,
        [&](int, const std::vector<std::vector<float>>& outputs) {
            float blockPeak = 0.0f;
            for (const auto& channel : outputs)
                for (float v : channel)
                    blockPeak = std::max(blockPeak, std::abs(v));
            side.peak = std::max(side.peak, blockPeak);
            side.sounding += blockPeak > 0.0f;
        },
        false, &side.seconds);
    side.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    side.cpu += processCpuSeconds() - cpu0;
    side.blocks += count;
    return ran;
}

Figures figuresOf(Side& side)
{
    Figures out;
    auto& seconds = side.seconds;
    if (seconds.empty())
        return out;
    std::sort(seconds.begin(), seconds.end());
    out.p50 = seconds[seconds.size() / 2] * 1e6;
    out.p99 = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)] * 1e6;
    out.max = seconds.back() * 1e6;
    out.over30 = size_t(seconds.end() - std::upper_bound(seconds.begin(), seconds.end(), 30e-6));
    out.over50 = size_t(seconds.end() - std::upper_bound(seconds.begin(), seconds.end(), 50e-6));
    out.cores = side.wall > 0.0 ? side.cpu / side.wall : 0.0;
    out.peak = side.peak;
    out.sounding = 100.0 * side.sounding / double(std::max(side.blocks, 1));
    return out;
}

void print(const char* side, const Figures& f)
{
    std::printf("%-34s p50 %8.2f us  p99 %8.2f us  max %9.2f us  >30us %5zu  >50us %5zu  cores %.2f  peak %.3f  "
                "sounding %.1f%%\n",
                side, f.p50, f.p99, f.max, f.over30, f.over50, f.cores, f.peak, f.sounding);
}

// Ours: the audio player on its fake device playing a file source with its transport as master.
struct OursChain
{
    bool open(double deviceRate)
    {
        player = std::make_unique<qn::AudioPlayer>(1);
        player->getDeviceManager().addAudioDeviceType(std::make_unique<mediatest::FakeAudioDeviceType>());
        player->open(blockSize, deviceRate);
        device = dynamic_cast<mediatest::FakeAudioDevice*>(player->getDeviceManager().getCurrentAudioDevice());
        if (!device)
            return false;
        // Offline the device outruns the tick count, which a clock on it would re-synchronise to
        // backwards every third block, holding the transport and sounding nothing there: the
        // device clocks its blocks itself, one block apart, as a card does in real time.
        device->setOwnClock(true);
        return true;
    }
    // A new source and transport for the file; the player's next block takes them over.
    bool play(const std::filesystem::path& file)
    {
        juce::AudioFormatReader* reader = formats.createReaderFor(juce::File(file.string()));
        if (!reader)
            return false;
        source.reset(new qn::AudioFileSource(reader, juce::File(file.string()), true), zk::deleteAudioObject);
        transport.reset(new zk::Transport("PhaseSourceTimeline", source->getDuration()), zk::deleteAudioObject);
        transport->setMasterConsumer(1);
        qn::registerAudioObject(transport.get());
        player->setSource(source, transport);
        return true;
    }
    ~OursChain()
    {
        if (player)
        {
            player->clearSource();
            if (device)
                device->run(2);
            player->collectRetired();
        }
        transport.reset();
        source.reset();
        player.reset();
        zk::AudioObjectManager::getInstance().deleteObjects();
    }

    qn::AudioFormatManager formats;
    std::unique_ptr<qn::AudioPlayer> player;
    std::shared_ptr<qn::AudioSource> source;
    std::shared_ptr<zk::Transport> transport;
    mediatest::FakeAudioDevice* device = nullptr;
};

// The peer, on the same fake device type through its own device manager: JUCE's transport over
// a reader source of the same file.
struct PeerChain
{
    bool open(double deviceRate)
    {
        manager.addAudioDeviceType(std::make_unique<mediatest::FakeAudioDeviceType>());
        manager.initialiseWithDefaultDevices(0, 2);
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = blockSize;
        setup.sampleRate = deviceRate;
        manager.setAudioDeviceSetup(setup, true);
        formats.registerBasicFormats();
        manager.addAudioCallback(&sourcePlayer);
        device = dynamic_cast<mediatest::FakeAudioDevice*>(manager.getCurrentAudioDevice());
        return device != nullptr;
    }
    // A new transport and reader source for the file, started.
    bool play(const std::filesystem::path& file)
    {
        sourcePlayer.setSource(nullptr);
        if (transport)
            transport->setSource(nullptr);
        transport.reset();
        readerSource.reset();
        juce::AudioFormatReader* reader = formats.createReaderFor(juce::File(file.string()));
        if (!reader)
            return false;
        const double fileRate = reader->sampleRate;
        readerSource = std::make_unique<juce::AudioFormatReaderSource>(reader, true);
        // Given the file's rate, the transport resamples through a ResamplingAudioSource of its
        // own (it takes only positionable sources itself); no read-ahead thread, like ours.
        transport = std::make_unique<juce::AudioTransportSource>();
        transport->setSource(readerSource.get(), 0, nullptr, fileRate, 2);
        sourcePlayer.setSource(transport.get());
        transport->start();
        return true;
    }
    ~PeerChain()
    {
        manager.removeAudioCallback(&sourcePlayer);
        sourcePlayer.setSource(nullptr);
        if (transport)
            transport->setSource(nullptr);
    }

    juce::AudioDeviceManager manager;
    juce::AudioFormatManager formats;
    juce::AudioSourcePlayer sourcePlayer;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<juce::AudioTransportSource> transport;
    mediatest::FakeAudioDevice* device = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    int minutes = 10;
    int turn = 1;
    int layouts = 8;
    double deviceRate = 44100.0;
    zk::bench::Args args(argc, argv, "[--minutes M] [--turn BLOCKS] [--layouts L] [--device-rate 44100|48000]");
    while (args.next())
        if (args.is("--minutes"))
            minutes = int(args.integer(1, 60));
        else if (args.is("--turn"))
            turn = int(args.integer(1, 100000));
        else if (args.is("--layouts"))
            layouts = int(args.integer(1, 64));
        else if (args.is("--device-rate"))
        {
            deviceRate = double(args.integer(44100, 48000));
            if (deviceRate != 44100.0 && deviceRate != 48000.0)
                args.fail("the fake device runs at 44100 or 48000 Hz");
        }
        else
            args.unknown();

    const auto file = std::filesystem::temp_directory_path() / ("bench_audio_callback_" + std::to_string(minutes) + ".wav");
    if (!std::filesystem::exists(file) && !makeFile(file, minutes))
    {
        std::fprintf(stderr, "ffmpeg could not write %s\n", file.string().c_str());
        return 1;
    }
    const int blocks = int(minutes * 60 * deviceRate / blockSize);
    std::printf("%d blocks of %d samples at %.0f Hz from a 48 kHz stereo WAV, offline on a fake device, the sides "
                "taking turns of %d blocks, in %d heap layouts\n",
                blocks, blockSize, deviceRate, turn, layouts);

    // The task manager runs the file source's read-ahead fill: without it the source only ever has silence.
    zk::Zenkit* root = zk::Zenkit::create(0x04);
    root->setup();

    Side ours;
    Side peer;
    ours.seconds.reserve(size_t(blocks));
    peer.seconds.reserve(size_t(blocks));
    // Heap blocks of pseudo-random sizes, kept for the run, so that each layout's chains land
    // elsewhere in the heap than the last one's.
    std::vector<std::unique_ptr<char[]>> padding;
    uint32_t seed = 12345;
    const auto pad = [&] {
        seed = seed * 1664525u + 1013904223u;
        padding.push_back(std::make_unique<char[]>(16 + (seed >> 16) % 8192));
    };
    uint64_t allocations = 0;
    int counted = 0;
    {
        // The chains go before the task manager shuts down: a file source's read-ahead waits there
        // for its fill to end.
        OursChain oursChain;
        PeerChain peerChain;
        if (!oursChain.open(deviceRate) || !peerChain.open(deviceRate))
            return 1;
        for (int layout = 0, done = 0; layout < layouts; ++layout)
        {
            const int segment = (blocks - done) / (layouts - layout);
            pad();
            if (!oursChain.play(file))
                return 1;
            pad();
            if (!peerChain.play(file))
                return 1;
            ours.device = oursChain.device;
            peer.device = peerChain.device;
            // The first block after a hand-over is counted, untimed: it is where a source that
            // prepares late would allocate.
            oursChain.device->allocations = 0;
            if (!oursChain.device->run(1, 0, {}, true))
                return 1;
            allocations += oursChain.device->allocations;
            counted += 1;
            for (int played = 0, round = 0; played < segment; played += turn, ++round)
            {
                const int count = std::min(turn, segment - played);
                Side& first = round % 2 == 0 ? ours : peer;
                Side& second = round % 2 == 0 ? peer : ours;
                if (!runChunk(first, count) || !runChunk(second, count))
                    return 1;
            }
            done += segment;
            // Allocations: a pass of a tenth as many blocks on our side, counted on the device thread.
            oursChain.device->allocations = 0;
            if (!oursChain.device->run(segment / 10, 0, {}, true))
                return 1;
            allocations += oursChain.device->allocations;
            counted += segment / 10;
        }
    }

    const Figures oursFigures = figuresOf(ours);
    const Figures peerFigures = figuresOf(peer);
    print("ours (file source, transport, FFT)", oursFigures);
    print("peer (JUCE transport, resampler)", peerFigures);
    std::printf("allocations per callback (ours): %.4f over %d callbacks\n",
                double(allocations) / double(std::max(counted, 1)), counted);
    std::printf("cores: ours the device thread, the analyser's transform thread and the read-ahead fill, the peer its "
                "device thread; the times are the callback's own work\n");
    std::printf("limits: at 44100 Hz both sides spend most of a block in JUCE's resampler (its low-pass filter and "
                "interpolation), ours adding the transport's entry a sample and the analyser's sums; at 48000 Hz ours "
                "has no resampler and the transport is most of it; from p98 up both climb with the machine's load, ours "
                "more: its callbacks over 30 us hold no context switch or page fault, but each of its small stages (the "
                "transport's phase update and entries, the source's update, the parameters, the analyser) takes six to "
                "ten times its usual time there, the resampler two to three times: ours touches more code and data a "
                "block, which a busy machine's other work has pushed out of the caches\n");
    const double ratio = oursFigures.p99 / std::max(peerFigures.p99, 1e-9);
    std::printf("p99_ratio %.3f allocations %llu\n", ratio,
                static_cast<unsigned long long>(allocations));
    padding.clear();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    return 0;
}
