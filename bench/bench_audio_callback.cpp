// The audio player's device callback on the fake output device (offline, as fast as it goes, one
// device thread) playing a 10-minute 48 kHz stereo WAV item at 512 samples and 44100 Hz: the file
// source, its transport as master and the spectrum analyser. The peer in the same run, on the same
// fake device type through its own device manager: JUCE's AudioTransportSource resampling through
// its ResamplingAudioSource from the same file's reader, played by an AudioSourcePlayer.
//
//   bench_audio_callback [--minutes M]
//
// Reported: callback time (p50, p99, max) per side, allocations per callback on the device thread
// (ours), the share of a core each side got, the output's peak and the share of callbacks that
// gave sound (a side that played silence did less work than one that played sound). The last line is
// "p99_ratio <ours / peer> allocations <n>".

#include "../tarnel/media/tests/FakeAudioDevice.h"
#include "BenchArgs.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "media/QNAudioFileSource.h"
#include "media/QNAudioUtils.h"
#include "media/ZKTransport.h"
#include "media/formats/QNAudioFormatManager.h"
#include "media/player/QNAudioPlayer.h"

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
constexpr double deviceRate = 44100.0;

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
};

// Runs the blocks on the manager's fake device and times each callback there.
bool runDevice(juce::AudioDeviceManager& manager, int blocks, Figures& out)
{
    auto* device = dynamic_cast<mediatest::FakeAudioDevice*>(manager.getCurrentAudioDevice());
    if (!device)
        return false;
    std::vector<double> seconds;
    seconds.reserve(size_t(blocks));
    float peak = 0.0f;
    int sounding = 0;
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ran = device->run(
        blocks, 0,
        [&](int, const std::vector<std::vector<float>>& outputs) {
            float blockPeak = 0.0f;
            for (const auto& channel : outputs)
                for (float v : channel)
                    blockPeak = std::max(blockPeak, std::abs(v));
            peak = std::max(peak, blockPeak);
            sounding += blockPeak > 0.0f;
        },
        false, &seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ran || seconds.empty())
        return false;
    std::sort(seconds.begin(), seconds.end());
    out.p50 = seconds[seconds.size() / 2] * 1e6;
    out.p99 = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)] * 1e6;
    out.max = seconds.back() * 1e6;
    out.cores = (processCpuSeconds() - cpu0) / wall;
    out.peak = peak;
    out.sounding = 100.0 * sounding / double(blocks);
    return true;
}

void print(const char* side, const Figures& f)
{
    std::printf("%-34s p50 %8.2f us  p99 %8.2f us  max %9.2f us  cores %.2f  peak %.3f  sounding %.1f%%\n", side,
                f.p50, f.p99, f.max, f.cores, f.peak, f.sounding);
}

} // namespace

int main(int argc, char** argv)
{
    int minutes = 10;
    zk::bench::Args args(argc, argv, "[--minutes M]");
    while (args.next())
        if (args.is("--minutes"))
            minutes = int(args.integer(1, 60));
        else
            args.unknown();

    const auto file = std::filesystem::temp_directory_path() / ("bench_audio_callback_" + std::to_string(minutes) + ".wav");
    if (!std::filesystem::exists(file) && !makeFile(file, minutes))
    {
        std::fprintf(stderr, "ffmpeg could not write %s\n", file.string().c_str());
        return 1;
    }
    const int blocks = int(minutes * 60 * deviceRate / blockSize);
    std::printf("%d blocks of %d samples at %.0f Hz from a 48 kHz stereo WAV, offline on a fake device\n", blocks,
                blockSize, deviceRate);

    // The task manager runs the file source's read-ahead fill: without it the source only ever has silence.
    zk::Zenkit* root = zk::Zenkit::create(0x04);
    root->setup();

    Figures ours;
    uint64_t allocations = 0;
    {
        qn::AudioPlayer player(1);
        player.getDeviceManager().addAudioDeviceType(std::make_unique<mediatest::FakeAudioDeviceType>());
        player.open(blockSize, deviceRate);
        // Offline the device outruns the tick count, which a clock on it would re-synchronise to
        // backwards every third block, holding the transport and sounding nothing there: the
        // device clocks its blocks itself, one block apart, as a card does in real time.
        if (auto* device = dynamic_cast<mediatest::FakeAudioDevice*>(player.getDeviceManager().getCurrentAudioDevice()))
            device->setOwnClock(true);
        qn::AudioFormatManager formats;
        juce::AudioFormatReader* reader = formats.createReaderFor(juce::File(file.string()));
        if (!reader)
            return 1;
        std::shared_ptr<qn::AudioSource> source(new qn::AudioFileSource(reader, juce::File(file.string()), true),
                                                zk::deleteAudioObject);
        std::shared_ptr<zk::Transport> transport(new zk::Transport("PhaseSourceTimeline", source->getDuration()),
                                                 zk::deleteAudioObject);
        transport->setMasterConsumer(1);
        qn::registerAudioObject(transport.get());
        player.setSource(source, transport);
        if (!runDevice(player.getDeviceManager(), blocks, ours))
            return 1;
        // Allocations: a second pass of a tenth as many blocks, counted on the device thread.
        auto* device = dynamic_cast<mediatest::FakeAudioDevice*>(player.getDeviceManager().getCurrentAudioDevice());
        device->allocations = 0;
        if (!device->run(blocks / 10, 0, {}, true))
            return 1;
        allocations = device->allocations;
        player.clearSource();
        device->run(2);
        player.collectRetired();
        transport.reset();
        source.reset();
        zk::AudioObjectManager::getInstance().deleteObjects();
    }

    Figures peer;
    {
        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType(std::make_unique<mediatest::FakeAudioDeviceType>());
        manager.initialiseWithDefaultDevices(0, 2);
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = blockSize;
        setup.sampleRate = deviceRate;
        manager.setAudioDeviceSetup(setup, true);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::AudioFormatReader* reader = formats.createReaderFor(juce::File(file.string()));
        if (!reader)
            return 1;
        const double fileRate = reader->sampleRate;
        juce::AudioFormatReaderSource readerSource(reader, true);
        // Given the file's rate, the transport resamples through a ResamplingAudioSource of its own
        // (it takes only positionable sources itself); no read-ahead thread, like ours.
        juce::AudioTransportSource transport;
        transport.setSource(&readerSource, 0, nullptr, fileRate, 2);
        juce::AudioSourcePlayer sourcePlayer;
        sourcePlayer.setSource(&transport);
        manager.addAudioCallback(&sourcePlayer);
        transport.start();
        const bool ran = runDevice(manager, blocks, peer);
        manager.removeAudioCallback(&sourcePlayer);
        sourcePlayer.setSource(nullptr);
        transport.setSource(nullptr);
        if (!ran)
            return 1;
    }

    print("ours (file source, transport, FFT)", ours);
    print("peer (JUCE transport, resampler)", peer);
    std::printf("allocations per callback (ours): %.4f over %d callbacks\n",
                double(allocations) / double(std::max(blocks / 10, 1)), blocks / 10);
    std::printf("one core each side, the device thread; the figure is the callback's own work\n");
    std::printf("p99_ratio %.3f allocations %llu\n", ours.p99 / std::max(peer.p99, 1e-9),
                static_cast<unsigned long long>(allocations));
    root->shutdown();
    zk::Zenkit::deleteInstance();
    return 0;
}
