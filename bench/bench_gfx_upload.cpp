// 1080p frames turned into textures on the render thread. A producer thread writes every frame
// from memory: into the texture uploader's buffers for its inline path (CPU memory, copied into a
// texture on the render thread) and its DMA path (mapped pixel buffers, copied by the DMA upload
// thread on its own context), and into plain reused CPU buffers for the peer, a bare
// glTexSubImage2D (glCompressedTexSubImage2D for DXT1) loop on the render thread into one texture
// with immutable storage. RGBA8 and DXT1; the same frames, contexts and run, rounds alternating.
//
// Every path draws a corner of each frame's texture into a 64 x 64 back buffer and ends the frame
// with the renderer's flush, so that the texture is used on the render thread; the last frames'
// images must match between paths. Figures: frames per second over the whole round (producer,
// DMA thread and render thread together) and the render thread's milliseconds per frame, from
// the frame being ready (begun by the producer; for DMA, its copies issued) to the end of the
// frame. The render thread takes a frame once LEAD more are begun, as a player whose decoder runs
// ahead.
#include "BenchArgs.h"
#include "core/memory/ZKMemoryManager.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKDMAUploadThread.h"
#include "gfx/texture/ZKTextureUploader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace zk;

constexpr uint64_t WIDTH = 1920;
constexpr uint64_t HEIGHT = 1080;
constexpr uint64_t PATCH = 16; // the corner drawn 1:1 into the back buffer
constexpr int FRAMES = 120;
constexpr int ROUNDS = 15;
constexpr size_t SOURCES = 4;
constexpr size_t LEAD = 2;

struct Format
{
    const char* name;
    const TextureFormat* format;
    GLenum internalFormat;
    uint64_t bytes;
};

struct Result
{
    std::vector<double> wall;   // seconds per round
    std::vector<double> render; // seconds of render-thread work per round
    std::vector<uint8_t> image;
    bool complete = true;
};

// The median round: the render thread's time varies with what the DMA thread does meanwhile, and
// the best round would hide that.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

enum class Path
{
    bare,
    inlinePath,
    dma,
    dmaApart, // the DMA path with the GL work of the DMA thread and of the render thread kept apart
};

void drawCorner(Renderer& renderer, GLuint sampler, GLuint name, uint64_t hardwareWidth, uint64_t hardwareHeight)
{
    ShaderProgram& program = renderer.getShaders().textured;
    if (!renderer.beginShader(program))
        return;
    Matrix4x4 size;
    size.buildS(float(PATCH), float(PATCH), 1);
    renderer.setWorldMatrix(size);
    program.setVec4(ShaderUniforms::TexScroll, float(PATCH) / float(hardwareWidth), float(PATCH) / float(hardwareHeight),
                    0, 0);
    program.setVec2(ShaderUniforms::MaxUV1, 1, 1);
    program.setVec4(ShaderUniforms::Albedo, 1, 1, 1, 1);
    program.setVec4(ShaderUniforms::Emission, 0, 0, 0, 0);
    program.setSampler(ShaderUniforms::Texture, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    glBindSampler(0, sampler);
    renderer.drawQuadVBO();
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    renderer.getRenderContext().unbindShader();
}

class Bench
{
public:
    // Filtering through a sampler object: setting it on each texture would change the shared
    // texture state every frame, and Mesa then revalidates under the share group's texture lock.
    Bench(Renderer& renderer, TextureUploader& uploader) : renderer(renderer), uploader(uploader)
    {
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    ~Bench() { glDeleteSamplers(1, &sampler); }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    void run(Path path, const Format& format, const std::vector<std::vector<uint8_t>>& sources, GLuint bare,
             Result& result)
    {
        // The bare loop's frames: plain CPU buffers the producer writes in turn, warm and reused.
        // The queue holds LEAD + 1 frames, the render thread one and the producer writes one.
        std::vector<std::vector<uint8_t>> ring(path == Path::bare ? LEAD + 3 : 0, std::vector<uint8_t>(format.bytes));
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        std::mutex mutex;
        std::condition_variable changed;
        // The apart variant: the producer's calls that make the DMA thread work (a buffer, the
        // copies) and the render thread's frame never overlap.
        std::mutex gate;
        std::deque<Frame> queue;
        bool done = false;
        bool allOnPath = true;
        const auto start = Clock::now();
        std::thread producer([&] {
            for (int frame = 0; frame < FRAMES; ++frame)
            {
                Frame produced;
                void* buffer = nullptr;
                if (path == Path::bare)
                {
                    produced.cpu = ring[size_t(frame) % ring.size()].data();
                    buffer = produced.cpu;
                }
                else
                {
                    std::unique_lock<std::mutex> gl(gate, std::defer_lock);
                    if (path == Path::dmaApart)
                        gl.lock();
                    produced.upload = uploader.allocateUpload(format.bytes, false, path == Path::inlinePath);
                    buffer = produced.upload->getBuffer();
                    allOnPath = allOnPath && buffer && produced.upload->isDMAUpload() == (path != Path::inlinePath);
                }
                if (buffer)
                    std::memcpy(buffer, sources[size_t(frame) % SOURCES].data(), format.bytes);
                if (produced.upload)
                {
                    std::unique_lock<std::mutex> gl(gate, std::defer_lock);
                    if (path == Path::dmaApart)
                        gl.lock();
                    produced.upload->addOutputConfig(0, WIDTH, HEIGHT, *format.format);
                    uploader.beginUpload(*produced.upload);
                    if (path == Path::dmaApart)
                        produced.upload->waitForDMAUploadStarted();
                }
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return queue.size() <= LEAD; });
                queue.push_back(std::move(produced));
                changed.notify_all();
            }
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        });
        double render = 0;
        TextureManager& textures = renderer.getTextureManager();
        for (int frame = 0; frame < FRAMES; ++frame)
        {
            Frame taken;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return queue.size() > LEAD || (done && !queue.empty()); });
                taken = std::move(queue.front());
                queue.pop_front();
                changed.notify_all();
            }
            // A DMA frame is ready once its copies are issued; waiting for that is waiting for the
            // frame, as above for the producer, not render-thread work.
            if (taken.upload)
                taken.upload->waitForDMAUploadStarted();
            std::unique_lock<std::mutex> gl(gate, std::defer_lock);
            if (path == Path::dmaApart)
                gl.lock();
            const auto t0 = Clock::now();
            if (taken.cpu)
            {
                glBindTexture(GL_TEXTURE_2D, bare);
                if (format.format->isCompressed())
                    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(WIDTH), GLsizei(HEIGHT),
                                              format.internalFormat, GLsizei(format.bytes), taken.cpu);
                else
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(WIDTH), GLsizei(HEIGHT), GL_RGBA, GL_UNSIGNED_BYTE,
                                    taken.cpu);
                glBindTexture(GL_TEXTURE_2D, 0);
                drawCorner(renderer, sampler, bare, WIDTH, HEIGHT);
            }
            else
            {
                TextureRef texture = taken.upload->getTexture(textures, 0);
                if (texture)
                    drawCorner(renderer, sampler, texture->getGLName(), texture->getHardwareWidth(),
                               texture->getHardwareHeight());
                else
                    result.complete = false;
                texture.reset();
                taken.upload.reset();
                uploader.update(0.0f);
            }
            renderer.flush();
            render += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        producer.join();
        glFinish();
        result.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        result.render.push_back(render);
        result.complete = result.complete && allOnPath;
        result.image.assign(64 * 64 * 4, 0);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, result.image.data());
    }

private:
    // A frame on its way: an upload of the uploader, or a CPU buffer for the bare loop.
    struct Frame
    {
        std::unique_ptr<TextureUpload> upload;
        void* cpu = nullptr;
    };

    Renderer& renderer;
    TextureUploader& uploader;
    GLuint sampler = 0;
};

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    // llvmpipe wakes its rasterizer threads at every flush; rasterising the small draw on the
    // calling thread keeps that hand-off out of every path's figure. An explicit setting is kept.
    setenv("LP_NUM_THREADS", "0", 0);
    auto primary = Context::createOffscreenContext(0, nullptr);
    std::shared_ptr<Context> dma = primary ? std::shared_ptr<Context>(Context::createOffscreenContext(2, primary.get()))
                                           : nullptr;
    if (!primary || !dma)
    {
        std::fprintf(stderr, "No OpenGL contexts (EGL surfaceless)\n");
        return 1;
    }
    ScopedContextSelector selector(*primary);
    Renderer& renderer = *primary->getRenderer();
    renderer.bindDefaultVAO();
    renderer.setupGuiMatrices(Renderer::GUI_DEPTH);
    glClearColor(0, 0, 0, 1);

    SystemMonitor system;
    MemoryManager memory(system);
    GPUMonitor gpuMonitor;
    gpuMonitor.init();
    TextureUploader uploader(memory, gpuMonitor);
    uploader.setPreferredUploadPath(TUP_DMA);
    if (!uploader.initialize(dma))
    {
        std::fprintf(stderr, "The texture uploader did not start\n");
        return 1;
    }

    const Format formats[] = {
        { "RGBA8", &Texture::RGBA8, GL_RGBA8, WIDTH * HEIGHT * 4 },
        { "DXT1", &Texture::DXT1_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, WIDTH * HEIGHT / 2 },
    };
    const struct
    {
        const char* name;
        Path path;
    } candidates[] = {
        { "bare glTexSubImage2D from memory", Path::bare },
        { "uploader, inline path", Path::inlinePath },
        { "uploader, DMA path", Path::dma },
        { "DMA path, GL work of the threads apart", Path::dmaApart },
    };
    constexpr size_t count = sizeof candidates / sizeof candidates[0];
    const char* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("%llu x %llu frames to textures, %d frames a round, median of %d alternating rounds, %zu frames\n"
                "begun ahead of the render thread (%s, LP_NUM_THREADS=%s, %u hardware threads)\n",
                static_cast<unsigned long long>(WIDTH), static_cast<unsigned long long>(HEIGHT), FRAMES, ROUNDS, LEAD,
                rendererName ? rendererName : "?", std::getenv("LP_NUM_THREADS"),
                std::thread::hardware_concurrency());
    Bench bench(renderer, uploader);
    bool allGood = true;
    for (const Format& format : formats)
    {
        // Random bytes: valid pixels, and valid blocks for DXT1.
        std::vector<std::vector<uint8_t>> sources(SOURCES, std::vector<uint8_t>(format.bytes));
        uint32_t seed = 2026;
        for (auto& source : sources)
            for (uint8_t& byte : source)
                byte = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        GLuint bare = 0;
        glGenTextures(1, &bare);
        glBindTexture(GL_TEXTURE_2D, bare);
        glTexStorage2D(GL_TEXTURE_2D, 1, format.internalFormat, GLsizei(WIDTH), GLsizei(HEIGHT));
        glBindTexture(GL_TEXTURE_2D, 0);

        Result results[count];
        for (int round = 0; round < ROUNDS; ++round)
            for (size_t i = 0; i < count; ++i)
                bench.run(candidates[i].path, format, sources, bare, results[i]);
        glDeleteTextures(1, &bare);

        bool same = true;
        for (const Result& r : results)
            same = same && r.complete && !r.image.empty() && r.image == results[0].image;
        allGood = allGood && same;
        std::printf(" %s, %.1f MB a frame:\n", format.name, double(format.bytes) / 1e6);
        double fps[count], ms[count];
        for (size_t i = 0; i < count; ++i)
        {
            fps[i] = FRAMES / median(results[i].wall);
            ms[i] = median(results[i].render) / FRAMES * 1e3;
            std::printf("  %-38s %8.1f frames/s %8.3f render-thread ms/frame\n", candidates[i].name, fps[i], ms[i]);
        }
        std::printf("  inline / bare: %.2fx frames/s (target >= 0.9); DMA / bare: %.2fx frames/s\n", fps[1] / fps[0],
                    fps[2] / fps[0]);
        std::printf("  DMA render-thread time / bare: %.2fx (target <= 0.5); inline / bare: %.2fx; DMA with the GL work\n"
                    "  of the threads apart / bare: %.2fx%s\n",
                    ms[2] / ms[0], ms[1] / ms[0], ms[3] / ms[0], same ? "" : "   IMAGES DIFFER OR FRAMES MISSING");
    }
    std::printf(
        "  The bare loop and the inline path copy each frame on the render thread (llvmpipe: a memcpy into\n"
        "  the texture's storage); the inline path adds the pool's texture and the producer's copy into a\n"
        "  block of the memory manager. The DMA path moves the copy to the DMA upload thread: the render\n"
        "  thread takes the texture, waits on its fence and draws. On llvmpipe that copy is CPU work done\n"
        "  under the texture lock the contexts of a share group have in common, which every draw of the\n"
        "  render thread takes too: its draws wait for the copy of a later frame. The last row keeps the GL\n"
        "  work of the two threads apart (its frame rate is not a figure of the path) and shows the render\n"
        "  thread's own cost. A GPU copies from the buffer by DMA, without that lock. For DXT1 the copy is\n"
        "  small beside the frame's fixed work (fence, draw, flush). Frame rates are bound by the\n"
        "  producer's copy of each frame, the hand-over between threads and the memory bandwidth the\n"
        "  machine's other work leaves.\n");
    uploader.release();
    return allGood ? 0 : 1;
}
