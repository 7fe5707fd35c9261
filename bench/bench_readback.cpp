// Frames drawn at 1080p and read back to the CPU on llvmpipe, three ways in the same run, at 4 and
// 8 bytes per pixel (RGBA8 and RGBA16 targets), every frame the same drawing (a 1080p picture
// drawn as it is):
//
//   ring      the pixel reader with two pending reads, one flush at the end: each frame's read
//             goes to a pixel buffer and is mapped one frame later
//   flushing  the same reader flushed after every frame (the converter's use)
//   sync      a plain target and glReadPixels straight into client memory (as the capture
//             benchmark's read-back peer)
//
// Every delivered frame is touched (one byte per row summed), as a writer would read it, and every
// frame ends with the render tick's freeing of GPU objects let go of.
// Figures: frames per second, and the share of the machine's cores the process used while each
// ran (llvmpipe draws and copies on its own threads). The last line is the two-pending ring over
// the synchronous read, the lower of the two depths.
//
//   bench_readback [--frames N]

#include "BenchArgs.h"
#include "codec/ZKPlaneDraw.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "tarnel/coreext/readback/ZKPixelReader.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/buffer/ZKPixelReadback.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKPixelsCached.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureManager.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 1920, H = 1080;

struct Figures
{
    double wall = 0; // seconds
    double cpu = 0;  // CPU seconds of the process
    uint64_t frames = 0;
    uint64_t checksum = 0;

    double fps() const { return wall > 0 ? double(frames) / wall : 0; }
    // CPU seconds over wall seconds times the cores.
    double coreShare() const { return wall > 0 ? cpu / (wall * std::max(1u, std::thread::hardware_concurrency())) : 0; }
    void add(const Figures& other)
    {
        wall += other.wall;
        cpu += other.cpu;
        frames += other.frames;
        checksum += other.checksum;
    }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

uint64_t touch(const uint8_t* data, size_t stride, int rows)
{
    uint64_t sum = 0;
    for (int y = 0; y < rows; ++y)
        sum += data[size_t(y) * stride + size_t(y) % stride];
    return sum;
}

// The render tick's share of a frame: read-backs the reader let go of are freed there.
void renderTick()
{
    if (zk::GfxObjectManager* manager = zk::Zenkit::getInstance()->getGfxObjectManager())
        manager->cleanAll();
}

template <typename Body>
Figures timed(int frames, Body&& body)
{
    Figures f;
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    body(f);
    f.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpu = cpuSeconds() - cpu0;
    (void)frames;
    return f;
}

Figures runReader(zk::Renderer& renderer, const zk::Texture& picture, int bytesPerPixel, int frames, bool flushEach)
{
    return timed(frames, [&](Figures& f) {
        zk::PixelReader reader(W, H, bytesPerPixel, 0, 2);
        reader.setDelegate(
            [&f](std::shared_ptr<zk::PixelsCached> pixels) {
                f.checksum += touch(pixels->getData(), size_t(pixels->getStride()), int(pixels->getHeight()));
                ++f.frames;
            },
            zk::TTM_IMMEDIATE);
        for (int i = 0; i < frames; ++i)
        {
            if (reader.beginRead(renderer) != 1)
                break;
            zk::drawTextureAsIs(renderer, picture);
            if (reader.endRead(renderer) < 0)
                break;
            if (flushEach)
                reader.flush();
            renderTick();
        }
        reader.flush();
        renderTick();
    });
}

Figures runSync(zk::Renderer& renderer, const zk::Texture& picture, int bytesPerPixel, int frames)
{
    return timed(frames, [&](Figures& f) {
        zk::RenderTarget target;
        if (!target.create2D(renderer.getTextureManager(), W, H,
                             bytesPerPixel == 8 ? zk::Texture::RGBA16I : zk::Texture::RGBA8))
            return;
        std::vector<uint8_t> bytes(size_t(W) * H * size_t(bytesPerPixel));
        for (int i = 0; i < frames; ++i)
        {
            if (!renderer.pushRenderTarget(target))
                break;
            zk::drawTextureAsIs(renderer, picture);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, W, H, GL_RGBA, bytesPerPixel == 8 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE,
                         bytes.data());
            renderer.popRenderTarget();
            f.checksum += touch(bytes.data(), size_t(W) * size_t(bytesPerPixel), H);
            ++f.frames;
            renderTick();
        }
        target.release();
    });
}

// Where a ring frame's time goes: the read into a pixel buffer, the map one frame later and the
// copy into the delivered frame, each timed on its own over the same frames, beside the plain
// synchronous read.
struct Split
{
    double startMs = 0, mapMs = 0, copyMs = 0, syncMs = 0;
};

Split measureSplit(zk::Renderer& renderer, const zk::Texture& picture, int bytesPerPixel, int frames)
{
    using Ms = std::chrono::duration<double, std::milli>;
    Split split;
    const zk::TextureFormat& format = bytesPerPixel == 8 ? zk::Texture::RGBA16I : zk::Texture::RGBA8;
    const uint32_t type = bytesPerPixel == 8 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
    zk::RenderTarget targets[2];
    std::unique_ptr<zk::PixelReadback> readbacks[2];
    for (int s = 0; s < 2; ++s)
    {
        readbacks[s] = zk::PixelReadback::Create(W, H, GL_RGBA, type, false);
        if (!targets[s].create2D(renderer.getTextureManager(), W, H, format) || !readbacks[s])
            return split;
    }
    std::vector<uint8_t> client(size_t(W) * H * size_t(bytesPerPixel));
    for (int i = 0; i <= frames; ++i)
    {
        const int s = i % 2;
        renderer.pushRenderTarget(targets[s]);
        zk::drawTextureAsIs(renderer, picture);
        const auto t0 = Clock::now();
        readbacks[s]->startPixelRead();
        const auto t1 = Clock::now();
        renderer.popRenderTarget();
        if (i > 0)
        {
            const auto t2 = Clock::now();
            const void* data = readbacks[1 - s]->beginPixelProcessing();
            const auto t3 = Clock::now();
            const zk::PixelsCached copy(W, H, uint16_t(bytesPerPixel), data);
            const auto t4 = Clock::now();
            readbacks[1 - s]->endPixelProcessing();
            split.mapMs += Ms(t3 - t2).count();
            split.copyMs += Ms(t4 - t3).count();
            split.startMs += Ms(t1 - t0).count();
        }
    }
    for (int i = 0; i < frames; ++i)
    {
        renderer.pushRenderTarget(targets[0]);
        zk::drawTextureAsIs(renderer, picture);
        const auto t0 = Clock::now();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, W, H, GL_RGBA, type, client.data());
        split.syncMs += Ms(Clock::now() - t0).count();
        renderer.popRenderTarget();
    }
    for (int s = 0; s < 2; ++s)
    {
        readbacks[s].reset();
        targets[s].release();
    }
    split.startMs /= frames;
    split.mapMs /= frames;
    split.copyMs /= frames;
    split.syncMs /= frames;
    return split;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 120;
    zk::bench::Args args(argc, argv, "[--frames N]  (N in 10..100000)");
    while (args.next())
        if (args.is("--frames"))
            frames = int(args.integer(10, 100000));
        else
            args.unknown();

    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root->setup() || !root->init(nullptr))
    {
        std::fprintf(stderr, "no root with a GL context\n");
        return 1;
    }
    double lowest = 0;
    {
        zk::ScopedContextSelector selector(*root->getContextManager()->getPrimaryContext());
        if (!selector.isContextUsable())
            return 1;
        zk::Renderer& renderer = *root->getContextManager()->getPrimaryContext()->getRenderer();
        renderer.bindDefaultVAO();

        std::vector<uint8_t> rgba(size_t(W) * H * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = (i % 4 == 3) ? 255 : uint8_t(i * 7 / 3);
        const zk::TextureRef picture = renderer.getTextureManager().textureFromData(rgba.data(), W, H, 4);
        if (!picture)
            return 1;

        std::printf("read-back of %dx%d frames on %s, %d frames a row in 8 alternating rounds, %u cores\n", W, H,
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER)), frames,
                    std::thread::hardware_concurrency());
        lowest = 1e9;
        for (int bytesPerPixel : { 4, 8 })
        {
            // One unmeasured round first: the pools and the driver's buffers are warm for all three.
            runSync(renderer, *picture, bytesPerPixel, 10);
            runReader(renderer, *picture, bytesPerPixel, 10, false);
            // The machine is shared: the three take turns in short rounds, so that a change of load
            // falls on all of them alike.
            Figures ring, flushing, sync;
            constexpr int rounds = 8;
            for (int round = 0; round < rounds; ++round)
            {
                const int n = std::max(10, frames / rounds);
                ring.add(runReader(renderer, *picture, bytesPerPixel, n, false));
                flushing.add(runReader(renderer, *picture, bytesPerPixel, n, true));
                sync.add(runSync(renderer, *picture, bytesPerPixel, n));
            }
            const double ratio = sync.fps() > 0 ? ring.fps() / sync.fps() : 0;
            std::printf("  %d bytes per pixel\n", bytesPerPixel);
            std::printf("    ring, two pending, flush at the end: %7.1f fps  %4.1f%% of the cores  (%llu frames)\n",
                        ring.fps(), ring.coreShare() * 100, static_cast<unsigned long long>(ring.frames));
            std::printf("    ring, flush after every frame:       %7.1f fps  %4.1f%% of the cores  (%llu frames)\n",
                        flushing.fps(), flushing.coreShare() * 100, static_cast<unsigned long long>(flushing.frames));
            std::printf("    glReadPixels into client memory:     %7.1f fps  %4.1f%% of the cores  (%llu frames)\n",
                        sync.fps(), sync.coreShare() * 100, static_cast<unsigned long long>(sync.frames));
            std::printf("    ring/sync %.2f  flushing/sync %.2f  (checksums %llu %llu %llu)\n", ratio,
                        sync.fps() > 0 ? flushing.fps() / sync.fps() : 0, static_cast<unsigned long long>(ring.checksum),
                        static_cast<unsigned long long>(flushing.checksum),
                        static_cast<unsigned long long>(sync.checksum));
            const Split split = measureSplit(renderer, *picture, bytesPerPixel, frames);
            std::printf("    per frame: read into the pixel buffer %.2f ms, map a frame later %.2f ms, copy out %.2f ms;"
                        " synchronous read %.2f ms\n",
                        split.startMs, split.mapMs, split.copyMs, split.syncMs);
            lowest = std::min(lowest, ratio);
        }
        // What the split shows on llvmpipe (measured, see the per-frame lines).
        std::printf("what limits the ring here: llvmpipe does the whole transfer inside glReadPixels even into\n"
                    "a pixel buffer (the read costs what the synchronous one does, the later map is free), so\n"
                    "nothing overlaps the next draw; the ring then pays the copy into the delivered frame on top.\n"
                    "Flushing after every frame also makes a render target and a pixel buffer per frame.\n");
    }
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    std::printf("ring/sync %.2f\n", lowest);
    return 0;
}
