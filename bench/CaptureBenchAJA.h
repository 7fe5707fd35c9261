#pragma once

// The AJA kind of bench_capture: a fake AJA card against the bare paths of the same work, in one
// run.
//
// Input, 1080p 8-bit 4:2:2: the input's capture thread moves frames off the card with the
// AutoCirculate transfer (one copy, straight into the capture frame buffer's back plane) while the
// render thread takes every new frame as a texture; frames per second taken, with the card's
// interrupts unpaced (every wait makes one at once). The peer is the bare upload loop on one
// thread: the same bytes through CaptureFrameBuffer::updateAndFill and toTexture. Latency: the
// vertical interrupt that completes a frame, stepped by the bench, until its texture is taken on
// the render thread, beside one updateAndFill + toTexture of the bare loop; the difference is the
// thread's wake-up, its status poll and the transfer.
//
// Output, 1080p, on a card whose interrupts are unpaced (the ring never holds the playback thread
// back): processFrameData back to back (the picture copied into the pending frame under the
// output buffer lock), and one picture at a time from processFrameData until the card's transfer
// has taken it; each beside memcpy of the same bytes into one buffer. The first is limited by the
// copy; the second by the playback thread, which looks for a pending frame every 5 ms when it
// found none, so a hand-over takes up to that long.

#include "CaptureBenchCommon.h"

#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKRenderer.h"
#include "params/parameters/ZKChangeInfo.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAOutput.h"
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ajaBench {

using captureBench::BareUpload;
using captureBench::BenchClock;
using captureBench::bareUploadLoop;
using captureBench::memcpyRate;
using captureBench::median;
using captureBench::secondsSince;

struct Card
{
    Card()
    {
        system.log().setRecording(false);
        const auto id = NTV2DeviceID(0x10538700);
        system.addModel(id, zk::fake::makeCapabilities(zk::fake::NTV2Model{}));
        zk::fake::NTV2CardConfig config;
        config.deviceID = id;
        config.identifier = "AJA Bench";
        card = &system.addCard(config);
        // The card leaves the bytes as they are and keeps no copies: the bench measures the
        // hand-over, not the fake's picture generator or its records.
        card->setInputGenerator(NTV2_INPUTSOURCE_SDI1,
                                [](uint8_t*, uint32_t, uint32_t, size_t, NTV2VideoFormat, uint64_t) {});
        card->setRecordContent(false);
        CNTV2DeviceScanner scanner;
        for (const auto& info : scanner.GetDeviceInfoList())
            device = zk::CaptureDevice::create<zk::CaptureDeviceAJA>("AJA-bench", info);
        if (!device)
            return;
        input = std::dynamic_pointer_cast<zk::CaptureDeviceAJAInput>(device->getInput(0).lock());
        output = std::dynamic_pointer_cast<zk::CaptureDeviceAJAOutput>(device->getOutput(1).lock());
    }
    ~Card()
    {
        input.reset();
        output.reset();
        device.reset();
    }

    zk::fake::FakeNTV2System system;
    ScopedNTV2Driver driver{ &system };
    zk::fake::FakeNTV2Card* card = nullptr;
    std::shared_ptr<zk::CaptureDeviceAJA> device;
    std::shared_ptr<zk::CaptureDeviceAJAInput> input;
    std::shared_ptr<zk::CaptureDeviceAJAOutput> output;
};

inline void benchInput(zk::Renderer& renderer, double seconds)
{
    Card bench;
    bench.card->setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_1080p25);
    if (!bench.input || !bench.input->open())
    {
        std::printf("aja input 1080p: could not open\n");
        return;
    }
    const zk::TimeInfo time;
    const auto takeOne = [&](double limit) {
        const auto start = BenchClock::now();
        while (secondsSince(start) < limit)
            if (bench.input->getTexture(renderer, time))
                return true;
        return false;
    };

    // Latency, one interrupt at a time: the ring holds one frame, the next interrupt brings the
    // second and the thread transfers the older one.
    for (int i = 0; i < 10 && !takeOne(0.02); ++i)
        bench.card->stepVerticalInterrupts(1);
    std::vector<double> cardLatency;
    for (int i = 0; i < 30; ++i)
    {
        const auto start = BenchClock::now();
        bench.card->stepVerticalInterrupts(1);
        if (takeOne(2))
            cardLatency.push_back(secondsSince(start));
    }

    // Throughput with unpaced interrupts.
    bench.card->setClock(zk::fake::FakeNTV2Card::Clock::unpaced);
    const uint64_t capturedBefore = bench.card->capturedFrames(NTV2_CHANNEL1);
    uint64_t taken = 0;
    auto start = BenchClock::now();
    while (secondsSince(start) < seconds)
        if (bench.input->getTexture(renderer, time))
            ++taken;
    const double cardSeconds = secondsSince(start);
    const uint64_t captured = bench.card->capturedFrames(NTV2_CHANNEL1) - capturedBefore;
    bench.card->setClock(zk::fake::FakeNTV2Card::Clock::manual);
    const uint32_t width = bench.input->getWidth(), height = bench.input->getHeight();
    bench.input->close();

    const BareUpload bare = bareUploadLoop(renderer, width, height, seconds);

    const double cardFps = double(taken) / cardSeconds, bareFps = bare.fps;
    std::printf("aja input 1080p 8-bit 4:2:2: %.1f textures/s (card captured %.1f frames/s) vs bare upload loop %.1f/s: "
                "ratio %.2f\n",
                cardFps, double(captured) / cardSeconds, bareFps, bareFps > 0 ? cardFps / bareFps : 0.0);
    const double cardMs = median(cardLatency) * 1000, bareMs = bare.medianMs;
    std::printf("aja input 1080p interrupt-to-texture: median %.2f ms (%zu frames) vs bare updateAndFill+toTexture "
                "%.2f ms: ratio %.2f\n",
                cardMs, cardLatency.size(), bareMs, bareMs > 0 ? cardMs / bareMs : 0.0);
}

inline void benchOutput(double seconds)
{
    Card bench;
    if (!bench.output)
    {
        std::printf("aja output 1080p: no output\n");
        return;
    }
    bench.card->setClock(zk::fake::FakeNTV2Card::Clock::unpaced);
    bench.output->getVideoFormat()->setValue(zk::CaptureDeviceAJA::findDisplayModeRow(NTV2_FORMAT_1080p25),
                                             zk::ValueChangeInfo());
    if (!bench.output->open())
    {
        std::printf("aja output 1080p: could not open\n");
        return;
    }
    const size_t length = size_t(bench.output->getHeight()) * (bench.output->getWidth() / 2) * 4;
    const std::vector<uint8_t> picture(length, 0x80);
    const NTV2Channel channel = bench.output->getFramebuffers().front();

    // The render thread's cost: back-to-back calls, each copying the picture into the pending
    // frame (a frame that has not gone yet is replaced).
    uint64_t accepted = 0, calls = 0;
    auto start = BenchClock::now();
    while (secondsSince(start) < seconds)
    {
        ++calls;
        if (bench.output->processFrameData(picture.data(), picture.size()))
            ++accepted;
    }
    const double callSeconds = secondsSince(start);

    // The hand-over: one picture at a time until the card's transfer has taken it.
    std::vector<double> handOver;
    start = BenchClock::now();
    while (secondsSince(start) < seconds)
    {
        const size_t sent = bench.card->transferred(channel).size();
        const auto one = BenchClock::now();
        bench.output->processFrameData(picture.data(), picture.size());
        if (!bench.card->waitUntil([&] { return bench.card->transferred(channel).size() > sent; },
                                   std::chrono::milliseconds(1000)))
            break;
        handOver.push_back(secondsSince(one));
    }
    const double handOverSeconds = secondsSince(start);
    bench.output->close();

    const double copyFps = memcpyRate(length, seconds);
    const double callFps = double(accepted) / callSeconds;
    const double handFps = double(handOver.size()) / handOverSeconds;
    std::printf("aja output 1080p processFrameData: %.1f pictures/s accepted (%llu of %llu calls) vs memcpy of the same "
                "bytes %.1f/s: ratio %.2f\n",
                callFps, (unsigned long long)accepted, (unsigned long long)calls, copyFps,
                copyFps > 0 ? callFps / copyFps : 0.0);
    std::printf("aja output 1080p processFrameData to the card's transfer, one at a time: %.1f pictures/s, median %.2f "
                "ms each, vs memcpy of the same bytes %.1f/s: ratio %.2f\n",
                handFps, median(handOver) * 1000, copyFps, copyFps > 0 ? handFps / copyFps : 0.0);
}

// Both halves; the caller has a root with a current GL context.
inline void run(zk::Renderer& renderer, double seconds = 2.0)
{
    benchInput(renderer, seconds);
    benchOutput(seconds);
}

} // namespace ajaBench
