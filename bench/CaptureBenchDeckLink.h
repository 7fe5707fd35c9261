#pragma once

// The DeckLink kind of bench_capture: a fake DeckLink card at full speed against the bare paths
// of the same work, in one run.
//
// Input, 2160p and 1080p 2vuy: the card's capture thread delivers frames back to back into the
// DeckLink input (VideoInputFrameArrived, one copy into the capture frame buffer) while the
// render thread takes every new frame as a texture; frames per second taken. The peer is the bare
// upload loop on one thread: the same bytes through CaptureFrameBuffer::updateAndFill and
// toTexture. Latency: one frame requested from the card until its texture is taken on the render
// thread, beside one updateAndFill + toTexture of the bare loop; the difference is the card's
// thread hand-over (a wake-up) and the input's callback. At full speed the card's thread copies
// frames while the render thread uploads the one before, so the card may beat the one-thread loop.
//
// Output, 1080p: processFrameData (a free frame taken, the picture copied, timecode stamped,
// frame scheduled) on a card whose clock completes frames as soon as they are scheduled, beside
// memcpy of the same bytes into one buffer. The output's figure is limited by the copy and by the
// completions coming back from the card's playback thread.

#include "CaptureBenchCommon.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkInput.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkOutput.h"
#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace deckLinkBench {

using captureBench::BareUpload;
using captureBench::BenchClock;
using captureBench::bareUploadLoop;
using captureBench::memcpyRate;
using captureBench::median;
using captureBench::secondsSince;

struct Card
{
    explicit Card(DeckLinkDisplayMode mode)
    {
        driver.log().setRecording(false);
        zk::fake::DeckLinkCardConfig config;
        config.displayName = "DeckLink Bench";
        config.duplex = decklink::duplexFull;
        config.inputSupport = std::vector<zk::fake::DeckLinkModeSupport>{ { mode, decklink::pixelFormat2vuy } };
        config.outputSupport = std::vector<zk::fake::DeckLinkModeSupport>{ { mode, decklink::pixelFormat2vuy } };
        card = &driver.addCard(config);
        // The card leaves the bytes as they are: the bench measures the hand-over, not the fake's
        // picture generator.
        card->input().setGenerator([](uint8_t*, int32_t, int32_t, int32_t, DeckLinkPixelFormat, uint64_t) {});
        card->output().setRecordContent(false);
        device = std::make_shared<zk::CaptureDeviceDeckLink>(card->instance(), "DeckLink Bench");
        input = std::dynamic_pointer_cast<zk::CaptureDeviceDeckLinkInput>(device->getInput(0).lock());
        output = std::dynamic_pointer_cast<zk::CaptureDeviceDeckLinkOutput>(device->getOutput(0).lock());
    }
    ~Card()
    {
        input.reset();
        output.reset();
        device.reset();
    }

    zk::fake::FakeDeckLinkDriver driver;
    zk::ScopedDeckLinkAPI api{ &driver };
    zk::fake::FakeDeckLinkCard* card = nullptr;
    std::shared_ptr<zk::CaptureDeviceDeckLink> device;
    std::shared_ptr<zk::CaptureDeviceDeckLinkInput> input;
    std::shared_ptr<zk::CaptureDeviceDeckLinkOutput> output;
};

inline void benchInput(zk::Renderer& renderer, const char* name, DeckLinkDisplayMode mode, double seconds)
{
    Card bench(mode);
    if (!bench.input || !bench.input->open())
    {
        std::printf("decklink input %s: could not open\n", name);
        return;
    }
    const uint32_t width = bench.input->getWidth(), height = bench.input->getHeight();
    const zk::TimeInfo time;

    // Latency, one frame at a time.
    std::vector<double> cardLatency;
    for (int i = 0; i < 30; ++i)
    {
        const auto start = BenchClock::now();
        bench.card->input().requestFrames(1);
        zk::TextureRef texture;
        while (!(texture = bench.input->getTexture(renderer, time)) && secondsSince(start) < 2)
        {
        }
        if (texture)
            cardLatency.push_back(secondsSince(start));
    }

    // Throughput at the card's full speed.
    bench.card->input().setPacing(zk::fake::FakeDeckLinkCapture::Pacing::fullSpeed);
    const uint64_t deliveredBefore = bench.card->input().framesDelivered();
    uint64_t taken = 0;
    auto start = BenchClock::now();
    while (secondsSince(start) < seconds)
    {
        if (bench.input->getTexture(renderer, time))
            ++taken;
    }
    const double cardSeconds = secondsSince(start);
    const uint64_t delivered = bench.card->input().framesDelivered() - deliveredBefore;
    bench.card->input().setPacing(zk::fake::FakeDeckLinkCapture::Pacing::onDemand);
    bench.input->close();

    const BareUpload bare = bareUploadLoop(renderer, width, height, seconds);

    const double cardFps = double(taken) / cardSeconds, bareFps = bare.fps;
    std::printf("decklink input %s 2vuy: %.1f textures/s (card delivered %.1f frames/s) vs bare upload loop %.1f/s: "
                "ratio %.2f\n",
                name, cardFps, double(delivered) / cardSeconds, bareFps, bareFps > 0 ? cardFps / bareFps : 0.0);
    const double cardMs = median(cardLatency) * 1000, bareMs = bare.medianMs;
    std::printf("decklink input %s capture-to-texture: median %.2f ms vs bare updateAndFill+toTexture %.2f ms: ratio "
                "%.2f\n",
                name, cardMs, bareMs, bareMs > 0 ? cardMs / bareMs : 0.0);
}

inline void benchOutput(const char* name, DeckLinkDisplayMode mode, double seconds)
{
    Card bench(mode);
    bench.card->output().setClock(zk::fake::FakeDeckLinkPlayback::Clock::fullSpeed);
    if (!bench.output || !bench.output->open())
    {
        std::printf("decklink output %s: could not open\n", name);
        return;
    }
    const size_t length = size_t(bench.output->getHeight()) * (bench.output->getWidth() / 2) * 4;
    const std::vector<uint8_t> picture(length, 0x80);
    uint64_t accepted = 0, calls = 0;
    auto start = BenchClock::now();
    while (secondsSince(start) < seconds)
    {
        ++calls;
        if (bench.output->processFrameData(picture.data(), picture.size()))
            ++accepted;
    }
    const double outputSeconds = secondsSince(start);
    bench.output->close();

    const double copyFps = memcpyRate(length, seconds);
    const double outFps = double(accepted) / outputSeconds;
    std::printf("decklink output %s processFrameData: %.1f pictures/s scheduled (%llu of %llu calls; the others found "
                "no free frame) vs memcpy of the same bytes %.1f/s: ratio %.2f\n",
                name, outFps, (unsigned long long)accepted, (unsigned long long)calls, copyFps,
                copyFps > 0 ? outFps / copyFps : 0.0);
}

// Both halves; the caller has a root with a current GL context.
inline void run(zk::Renderer& renderer, double seconds = 2.0)
{
    benchInput(renderer, "2160p", DeckLinkFourCC("4k25"), seconds);
    benchInput(renderer, "1080p", DeckLinkFourCC("Hp25"), seconds);
    benchOutput("1080p", DeckLinkFourCC("Hp25"), seconds);
}

} // namespace deckLinkBench
