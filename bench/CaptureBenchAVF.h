#pragma once

// The camera kind of bench_capture: a fake camera at 1080p BGRA against the bare upload loop of the
// same bytes, in one run.
//
// Frames: a thread of the bench asks the camera for frames back to back. Each frame is the
// camera's pattern made anew (one 8 MB write, as a camera's own frame memory), handed through
// the running session to the input's video-data output, which queues it (late frames dropped) on
// the input's serial queue; there the frame callback copies it into the capture frame buffer.
// The render thread updates and affects the input: the frame buffer's texture, then the input's
// chain (the format conversion that makes BGRA opaque), then glFinish. Textures per second are
// the affects that took a new frame.
//
// Latency: one frame asked of the camera until affect has made its texture and glFinish returned,
// beside the camera's own part (making the frame and handing it over) and beside one bare
// updateAndFill + toTexture + glFinish.
//
// The peer is the bare upload loop on one thread: the same bytes through
// CaptureFrameBuffer::updateAndFill and toTexture, then glFinish. The camera's thread makes and
// copies frames while the render thread uploads and converts the one before, so on a machine
// with spare cores the camera may come near the one-thread loop; on llvmpipe the conversion pass
// and the uploads share the CPU's threads with the camera's.

#include "CaptureBenchCommon.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/formats/avfoundation/media/ZKFakeCamera.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVF.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVFInput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace avfBench {

using captureBench::BareUpload;
using captureBench::BenchClock;
using captureBench::bareUploadLoop;
using captureBench::median;
using captureBench::secondsSince;

constexpr int W = 1920, H = 1080;

struct Camera
{
    Camera()
    {
        zk::avl::CaptureDeviceDescription description;
        description.uniqueID = "bench-camera";
        description.manufacturer = "Bench";
        description.localizedName = "Bench Camera";
        zk::avl::CaptureFormat format;
        format.width = W;
        format.height = H;
        format.mediaSubType = zk::avl::fourCC("BGRA");
        format.videoSupportedFrameRateRanges = { { 1, 1000 } };
        description.formats = { format };
        camera = zk::avl::FakeCamera::create(description);
        camera->setDeliveryFormat(zk::avl::PixelFormat::BGRA32);
        camera->plug();
        device = zk::CaptureDevice::create<zk::CaptureDeviceAVF>(camera);
        input = device->getAVFInput();
    }
    ~Camera()
    {
        input.reset();
        device.reset();
        camera->unplug();
    }

    std::shared_ptr<zk::avl::FakeCamera> camera;
    std::shared_ptr<zk::CaptureDeviceAVF> device;
    std::shared_ptr<zk::CaptureDeviceAVFInput> input;
};

// The render side: update and affect with a new time, then glFinish. An affect that began with a
// new frame waiting takes it (the frame buffer's front plane holds an upload from the moment a
// fill ends until it is taken); whether the flag still says taken after affect is a stricter
// check that misses frames filled during affect, which the DMA path makes common.
class RenderSide
{
public:
    RenderSide(zk::Renderer& renderer, zk::CaptureDeviceInput& input) : input(input)
    {
        context.addExtension(std::make_unique<zk::ContextExtensionGFX>(renderer));
    }
    // 0: no new frame; 1: a new frame taken; 2: taken and still marked taken after affect. Before
    // the first frame the flag is clear with nothing to take: the counts start after one frame.
    int step()
    {
        time.setTime(time.getTime() + 1.0);
        input.update(time);
        const bool fresh = !input.getFrameBuffer().isTaken();
        zk::AffectableGroup group;
        input.affect(context, group);
        glFinish();
        return fresh ? (input.getFrameBuffer().isTaken() ? 2 : 1) : 0;
    }

private:
    zk::CaptureDeviceInput& input;
    zk::AffectorContext context;
    zk::TimeInfo time;
};

struct CameraFigures
{
    double texturesPerSecond = 0;
    double strictPerSecond = 0;
    double deliveredPerSecond = 0;
    double madeAlonePerSecond = 0;
    double latencyMs = 0;
    double cameraPartMs = 0;
};

inline CameraFigures benchCamera(zk::Renderer& renderer, bool async, double seconds)
{
    CameraFigures figures;
    Camera bench;
    if (!bench.input || !bench.input->open())
    {
        std::printf("camera input: could not open\n");
        return figures;
    }
    bench.input->waitForQueue();
    if (async)
        bench.input->start(0, zk::TimeUnit::now(), zk::TimeUnit::now());
    RenderSide render(renderer, *bench.input);

    // Latency, one frame at a time; each frame is taken before the next is asked for, which also
    // leaves the flag set for the counts below.
    std::vector<double> latency, cameraPart;
    for (int i = 0; i < 30; ++i)
    {
        const auto start = BenchClock::now();
        if (!bench.camera->deliverFrame())
            continue;
        cameraPart.push_back(secondsSince(start));
        while (secondsSince(start) < 2)
            if (render.step() == 2)
            {
                latency.push_back(secondsSince(start));
                break;
            }
    }

    // Throughput with the camera at full speed on a thread of its own.
    std::atomic<bool> stop{ false };
    const uint64_t deliveredBefore = bench.camera->framesDelivered();
    std::thread producer([&] {
        while (!stop.load())
            bench.camera->deliverFrame();
    });
    uint64_t taken = 0, strict = 0;
    const auto start = BenchClock::now();
    while (secondsSince(start) < seconds)
    {
        const int got = render.step();
        taken += got != 0;
        strict += got == 2;
    }
    const double elapsed = secondsSince(start);
    stop = true;
    producer.join();
    const uint64_t delivered = bench.camera->framesDelivered() - deliveredBefore;
    if (async)
        bench.input->stop(zk::TimeUnit::now());
    bench.input->close();
    bench.input->waitForQueue();

    // The camera alone: frames made and offered with no session running to take them.
    uint64_t made = 0;
    const auto alone = BenchClock::now();
    while (secondsSince(alone) < std::min(seconds, 1.0))
    {
        bench.camera->deliverFrame();
        ++made;
    }
    figures.madeAlonePerSecond = double(made) / secondsSince(alone);
    figures.texturesPerSecond = double(taken) / elapsed;
    figures.strictPerSecond = double(strict) / elapsed;
    figures.deliveredPerSecond = double(delivered) / elapsed;
    figures.latencyMs = median(latency) * 1000;
    figures.cameraPartMs = median(cameraPart) * 1000;
    return figures;
}

// The caller has a root with a current GL context.
inline void run(zk::Renderer& renderer, double seconds = 2.0)
{
    const BareUpload bare = bareUploadLoop(renderer, W, H, seconds, zk::CaptureFrameBuffer::PF_BGRA8, true);
    std::printf("camera input 1080p BGRA, bare upload loop (updateAndFill + toTexture + glFinish): %.1f/s, median %.2f "
                "ms\n",
                bare.fps, bare.medianMs);
    for (bool async : { false, true })
    {
        const CameraFigures cam = benchCamera(renderer, async, seconds);
        std::printf("camera input 1080p BGRA, %s: %.1f textures/s through affect (%.1f/s still marked taken after "
                    "it; camera delivered %.1f frames/s, makes %.1f/s alone) vs bare loop: ratio %.2f\n",
                    async ? "running (DMA uploads)" : "inline uploads", cam.texturesPerSecond, cam.strictPerSecond,
                    cam.deliveredPerSecond, cam.madeAlonePerSecond,
                    bare.fps > 0 ? cam.texturesPerSecond / bare.fps : 0.0);
        std::printf("camera input 1080p BGRA, %s capture-to-texture: median %.2f ms (the camera's making and hand-over "
                    "%.2f ms) vs bare %.2f ms: ratio %.2f\n",
                    async ? "running" : "inline", cam.latencyMs, cam.cameraPartMs, bare.medianMs,
                    bare.medianMs > 0 ? cam.latencyMs / bare.medianMs : 0.0);
    }
}

} // namespace avfBench
