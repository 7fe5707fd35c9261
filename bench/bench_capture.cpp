// Capture devices at 1080p on llvmpipe, beside bare GL in the same run.
//
// Inputs: frames of the tests' capture kind (BGRA, and 2vuy packed 4:2:2) pushed at full speed on
// a driver thread into the input's frame buffer, taken on the render thread through update and
// affect (the input's chain left empty, so the texture is the packed frame as uploaded). Peer: a
// bare glTexSubImage2D of the same bytes into one texture of the same layout, then glFinish.
// Figures: frames per second that reach a texture, and capture-to-texture latency (from the
// driver handing the frame over to the texture being ready after glFinish: median, 99th
// percentile) beside the peer's upload latency.
//
// Outputs: a 1080p picture drawn between begin and end, packed to UYVY and read back into the
// device class's processFrameData. Peer: the same draw into a plain target and a bare
// glReadPixels of the same bytes (960 x 1080 RGBA) into memory.
//
//   bench_capture [--seconds S]
//
// llvmpipe draws on the CPU's own threads, and the driver thread shares them: the ratios say what
// the framework costs beside bare GL on this machine, not on graphics hardware.

#include "BenchArgs.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "codec/ZKPlaneDraw.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTextureManager.h"
#include "video/tests/CaptureTestDevices.h"

#include "CaptureBenchAJA.h"
#include "CaptureBenchAVF.h"
#include "CaptureBenchDeckLink.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t W = 1920, H = 1080;

double msSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Figures
{
    double fps = 0;
    double medianMs = 0;
    double p99Ms = 0;
};

// A driver thread pushing as fast as the frame buffer takes frames, noting when each frame
// number was handed over.
class Driver
{
public:
    static constexpr size_t RING = 4096;

    // fps 0: as fast as frames are taken.
    Driver(zktest::TestCaptureInput& in, double fps) : input(in)
    {
        thread = std::thread([this, fps] {
            auto next = Clock::now();
            while (!stop.load())
            {
                if (fps > 0)
                {
                    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
                    std::this_thread::sleep_until(next);
                }
                const uint64_t number = input.getFramesPushed();
                handed[number % RING].store(Clock::now().time_since_epoch().count());
                input.pushFrame();
            }
        });
    }
    ~Driver()
    {
        stop = true;
        thread.join();
    }

    // Pushed so far; the newest frame is number pushed() - 1.
    uint64_t pushed() const { return input.getFramesPushed(); }
    Clock::time_point handedAt(uint64_t frame) const
    {
        return Clock::time_point(Clock::duration(handed[frame % RING].load()));
    }

private:
    zktest::TestCaptureInput& input;
    std::array<std::atomic<Clock::rep>, RING> handed{};
    std::atomic<bool> stop{ false };
    std::thread thread;
};

// Frames per second at full speed, or (feedFps > 0) latency at a steady feed, where a push seldom
// completes while affect runs and each sample belongs to a known frame.
Figures runInput(zk::Renderer& renderer, zk::CaptureFrameBuffer::PixelFormat format, bool async, double feedFps,
                 double seconds)
{
    auto device = zktest::TestCaptureDevice::make("bench", "Bench", { { "in", "In", W, H, format } }, {});
    auto input = device->input(0);
    input->open();
    if (async)
        input->start(0, zk::TimeUnit::now(), zk::TimeUnit::now());
    bool fetched = false;
    const zk::Texture* previous = nullptr;
    input->onUpdateRenderChain = [&](zk::RenderPassChain&, zk::Renderer&, const zk::TimeInfo&, zk::Texture& frame) {
        fetched = &frame != previous;
        previous = &frame;
        return true;
    };
    zk::AffectorContext context;
    context.addExtension(std::make_unique<zk::ContextExtensionGFX>(renderer));
    std::vector<double> latencies;
    uint64_t frames = 0;
    zk::TimeInfo time;
    {
        Driver driver(*input, feedFps);
        const auto start = Clock::now();
        while (msSince(start, Clock::now()) < seconds * 1000)
        {
            // The frame taken is the newest one when no push completes while affect runs.
            const uint64_t before = driver.pushed();
            time.setTime(time.getTime() + 1.0);
            input->update(time);
            fetched = false;
            zk::AffectableGroup group;
            input->affect(context, group);
            glFinish();
            const auto ready = Clock::now();
            const uint64_t after = driver.pushed();
            if (!fetched)
                continue;
            ++frames;
            if (before == after && before > 0)
                latencies.push_back(msSince(driver.handedAt(before - 1), ready));
        }
        const double elapsed = msSince(start, Clock::now()) / 1000;
        input->onUpdateRenderChain = nullptr;
        if (async)
            input->stop(zk::TimeUnit::now());
        input->close();
        return { double(frames) / elapsed, percentile(latencies, 0.5), percentile(latencies, 0.99) };
    }
}

Figures runUploadPeer(zk::CaptureFrameBuffer::PixelFormat format, double seconds)
{
    const uint32_t texWidth = format == zk::CaptureFrameBuffer::PF_BGRA8 ? W : W / 2;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(zktest::testFrame(W, H, format, uint64_t(i)));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(texWidth), H, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    std::vector<double> latencies;
    const auto start = Clock::now();
    uint64_t n = 0;
    while (msSince(start, Clock::now()) < seconds * 1000)
    {
        const auto begin = Clock::now();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(texWidth), H, GL_BGRA, GL_UNSIGNED_BYTE,
                        frames[n++ % frames.size()].data());
        glFinish();
        latencies.push_back(msSince(begin, Clock::now()));
    }
    const double elapsed = msSince(start, Clock::now()) / 1000;
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    return { double(n) / elapsed, percentile(latencies, 0.5), percentile(latencies, 0.99) };
}

// The picture an output gets: a 1080p texture drawn as it is.
double runOutput(zk::Renderer& renderer, const zk::TextureRef& picture, double seconds)
{
    auto device = zktest::TestCaptureDevice::make("bench", "Bench", {}, { { "out", "Out", W, H } });
    auto output = device->output(0);
    output->open();
    const zk::TimeInfo time(1);
    uint64_t pictures = 0;
    const auto start = Clock::now();
    while (msSince(start, Clock::now()) < seconds * 1000)
    {
        if (!output->begin(renderer, time))
            break;
        zk::drawTextureAsIs(renderer, *picture);
        output->end(renderer);
        output->takeFrames();
        ++pictures;
    }
    const double elapsed = msSince(start, Clock::now()) / 1000;
    output->close();
    return double(pictures) / elapsed;
}

double runReadPixelsPeer(zk::Renderer& renderer, const zk::TextureRef& picture, double seconds)
{
    zk::RenderTarget target;
    if (!target.create2D(renderer.getTextureManager(), W, H, zk::Texture::RGBA8))
        return 0;
    std::vector<uint8_t> bytes(size_t(W / 2) * H * 4);
    uint64_t pictures = 0;
    const auto start = Clock::now();
    while (msSince(start, Clock::now()) < seconds * 1000)
    {
        if (!renderer.pushRenderTarget(target))
            break;
        zk::drawTextureAsIs(renderer, *picture);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, W / 2, H, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        renderer.popRenderTarget();
        ++pictures;
    }
    const double elapsed = msSince(start, Clock::now()) / 1000;
    target.release();
    return double(pictures) / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 3;
    zk::bench::Args args(argc, argv, "[--seconds S]  (S in 0.5..600)");
    while (args.next())
        if (args.is("--seconds"))
            seconds = args.number(0.5, 600);
        else
            args.unknown();

    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root->setup() || !root->init(nullptr))
    {
        std::fprintf(stderr, "no root with a GL context\n");
        return 1;
    }
    {
        zk::ScopedContextSelector selector(*root->getContextManager()->getPrimaryContext());
        if (!selector.isContextUsable())
            return 1;
        zk::Renderer& renderer = *root->getContextManager()->getPrimaryContext()->getRenderer();
        renderer.bindDefaultVAO();

        std::printf("capture inputs, %ux%u, %.1f s per row; fps at full speed; latency from the driver's hand-over to the texture ready after glFinish\n", W, H, seconds);
        const struct
        {
            const char* name;
            zk::CaptureFrameBuffer::PixelFormat format;
        } kinds[] = { { "BGRA", zk::CaptureFrameBuffer::PF_BGRA8 }, { "2vuy", zk::CaptureFrameBuffer::PF_YUV422_BGRA } };
        for (const auto& k : kinds)
        {
            const Figures peer = runUploadPeer(k.format, seconds);
            std::printf("  %s bare glTexSubImage2D + glFinish:           %7.1f fps  latency median %6.2f ms  p99 %6.2f ms\n",
                        k.name, peer.fps, peer.medianMs, peer.p99Ms);
            for (bool async : { true, false })
            {
                const Figures full = runInput(renderer, k.format, async, 0, seconds);
                const Figures paced = runInput(renderer, k.format, async, 60, seconds);
                std::printf("  %s test kind, %s: %7.1f fps  latency at a 60 fps feed: median %6.2f ms  p99 %6.2f ms\n",
                            k.name, async ? "running (DMA uploads)" : "inline uploads       ", full.fps,
                            paced.medianMs, paced.p99Ms);
                std::printf("      ratio fps ours/peer %.2fx; median latency %.2f of a 60 fps frame\n",
                            peer.fps > 0 ? full.fps / peer.fps : 0, paced.medianMs / (1000.0 / 60.0));
            }
        }

        std::vector<uint8_t> rgba(size_t(W) * H * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = (i % 4 == 3) ? 255 : uint8_t(i * 7 / 3);
        const zk::TextureRef picture = renderer.getTextureManager().textureFromData(rgba.data(), W, H, 4);
        const double ours = runOutput(renderer, picture, seconds);
        const double peer = runReadPixelsPeer(renderer, picture, seconds);
        std::printf("capture outputs, %ux%u progressive\n", W, H);
        std::printf("  begin/end (draw, UYVY pass, read-back, processFrameData): %7.1f pictures/s\n", ours);
        std::printf("  bare draw + glReadPixels of the same bytes:                %7.1f pictures/s\n", peer);
        std::printf("  ratio ours/peer %.2fx\n", peer > 0 ? ours / peer : 0);
        deckLinkBench::run(renderer, seconds);
        ajaBench::run(renderer, seconds);
        avfBench::run(renderer, seconds);
    }
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    return 0;
}
