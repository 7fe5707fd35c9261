// A 1080p RGBA8 texture per frame: acquired from the renderer's texture manager, a 64 x 64 patch
// uploaded into it (the frame's content), that patch drawn over the 64 x 64 back buffer with the
// built-in textured program, the texture dropped and the frame ended with the renderer's flush
// (which gives the texture back to the pools) -- beside a GL texture created and deleted per frame
// for the same work, through zk::Texture and through raw GL with immutable storage. A fourth row
// keeps one texture for the whole round: the floor of the work every path shares. Same context,
// same data from memory, same run; rounds alternate, every round ends with glFinish, and every
// path must leave the same image.
#include "BenchArgs.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <malloc.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace zk;

constexpr uint64_t WIDTH = 1920;
constexpr uint64_t HEIGHT = 1080;
// What each frame puts into its texture and draws from it: a patch of this many pixels square,
// drawn 1:1 into the back buffer's corner. The back buffer is 64 x 64.
struct Workload
{
    uint64_t patch;
};
constexpr Workload WORKLOADS[] = { { 8 }, { 64 } };
constexpr int FRAMES = 200;
constexpr int ROUNDS = 9;

struct Candidate
{
    const char* name;
    std::function<TextureRef()> acquire;
};

struct Result
{
    double best = 1e30;
    std::vector<uint8_t> image;
};

TextureRef deletedWhenDropped(Texture* texture)
{
    return TextureRef(texture, [](Texture* t) {
        t->release();
        delete t;
    });
}

void drawFrame(Renderer& renderer, Texture& texture, const std::vector<uint32_t>& patch, uint64_t PATCH)
{
    // The same upload call for every path (a wrapped GL texture has no pixel format of ours).
    glBindTexture(GL_TEXTURE_2D, texture.getGLName());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(PATCH), GLsizei(PATCH), GL_RGBA, GL_UNSIGNED_BYTE, patch.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    ShaderProgram& program = renderer.getShaders().textured;
    if (!renderer.beginShader(program))
        return;
    Matrix4x4 size;
    size.buildS(float(PATCH), float(PATCH), 1);
    renderer.setWorldMatrix(size);
    program.setVec4(ShaderUniforms::TexScroll, float(PATCH) / float(texture.getHardwareWidth()),
                    float(PATCH) / float(texture.getHardwareHeight()), 0, 0);
    program.setVec2(ShaderUniforms::MaxUV1, 1, 1);
    program.setVec4(ShaderUniforms::Albedo, 1, 1, 1, 1);
    program.setVec4(ShaderUniforms::Emission, 0, 0, 0, 0);
    program.setSampler(ShaderUniforms::Texture, 0);
    RenderContext& state = renderer.getRenderContext();
    state.bind2DTexture(0, texture, SamplerState::getZKNoFilter());
    renderer.drawQuadVBO();
    state.unbind2DTextures();
    state.unbindShader();
}

void runRound(Renderer& renderer, const Candidate& c, Result& r, const std::vector<std::vector<uint32_t>>& patches,
              uint64_t patch)
{
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    const auto start = Clock::now();
    for (int frame = 0; frame < FRAMES; ++frame)
    {
        TextureRef texture = c.acquire();
        if (!texture)
            return;
        drawFrame(renderer, *texture, patches[size_t(frame) % patches.size()], patch);
        texture.reset();
        renderer.flush();
    }
    glFinish();
    r.best = std::min(r.best, std::chrono::duration<double>(Clock::now() - start).count());
    r.image.assign(64 * 64 * 4, 0);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, r.image.data());
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    // llvmpipe wakes its rasterizer threads at every flush; with a flush per frame on a loaded
    // machine that hand-off (0.5-1 ms) would be the figure for every path. Rasterising on the
    // calling thread measures the textures instead. An explicit setting is kept.
    setenv("LP_NUM_THREADS", "0", 0);
    // llvmpipe takes texture memory from malloc. glibc serves an 8 MB block by mmap (fresh pages,
    // faulted in and cleared by the kernel, then unmapped) or from its heap, depending on the
    // history of the process: the peers' cost jumped between 0.3 and 5 ms a frame from run to run.
    // Their best configuration, kept for the whole run, is the heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    auto context = Context::createOffscreenContext(0, nullptr);
    if (!context)
    {
        std::fprintf(stderr, "No OpenGL context (EGL surfaceless)\n");
        return 1;
    }
    ScopedContextSelector selector(*context);
    Renderer& renderer = *context->getRenderer();
    renderer.bindDefaultVAO();
    renderer.setupGuiMatrices(Renderer::GUI_DEPTH);
    glClearColor(0, 0, 0, 1);

    std::vector<std::vector<uint32_t>> patches(16, std::vector<uint32_t>(64 * 64));
    uint32_t seed = 2024;
    for (auto& patch : patches)
        for (uint32_t& pixel : patch)
            pixel = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;

    TextureRef kept = renderer.acquireTexture(WIDTH, HEIGHT, Texture::RGBA8);
    const Candidate candidates[] = {
        { "TextureManager: acquire, drop, flush",
          [&] { return renderer.acquireTexture(WIDTH, HEIGHT, Texture::RGBA8); } },
        { "zk::Texture created and deleted per frame",
          [] {
              auto* texture = new Texture();
              if (texture->create(WIDTH, HEIGHT, Texture::RGBA8))
                  return deletedWhenDropped(texture);
              delete texture;
              return TextureRef();
          } },
        { "GL texture, glTexStorage2D, deleted per frame",
          [] {
              GLuint name = 0;
              glGenTextures(1, &name);
              glBindTexture(GL_TEXTURE_2D, name);
              glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(WIDTH), GLsizei(HEIGHT));
              glBindTexture(GL_TEXTURE_2D, 0);
              auto* texture = new Texture();
              texture->setGLData(WIDTH, HEIGHT, WIDTH, HEIGHT, GL_TEXTURE_2D, name, GL_RGBA8, false);
              return deletedWhenDropped(texture);
          } },
        { "floor: one texture kept all round", [&] { return kept; } },
    };
    constexpr size_t count = sizeof candidates / sizeof candidates[0];
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("A %llu x %llu RGBA8 texture per frame: a patch uploaded into it and drawn 1:1 into the back\n"
                "buffer, %d frames a round, best of %d alternating rounds (%s, LP_NUM_THREADS=%s)\n",
                static_cast<unsigned long long>(WIDTH), static_cast<unsigned long long>(HEIGHT), FRAMES, ROUNDS,
                name ? name : "?", std::getenv("LP_NUM_THREADS"));
    bool sameImage = true;
    for (const Workload& workload : WORKLOADS)
    {
        Result results[count];
        for (int round = 0; round < ROUNDS; ++round)
            for (size_t i = 0; i < count; ++i)
                runRound(renderer, candidates[i], results[i], patches, workload.patch);
        bool same = true;
        for (const Result& r : results)
            same = same && !r.image.empty() && r.image == results[0].image;
        sameImage = sameImage && same;
        std::printf(" %llu x %llu patch:\n", static_cast<unsigned long long>(workload.patch),
                    static_cast<unsigned long long>(workload.patch));
        double us[count];
        for (size_t i = 0; i < count; ++i)
        {
            us[i] = results[i].best / FRAMES * 1e6;
            std::printf("  %-48s %9.1f frames/s %8.1f us/frame\n", candidates[i].name, 1e6 / us[i], us[i]);
        }
        const double peer = std::min(us[1], us[2]);
        const double floor = us[3];
        std::printf("  ratio pool / best create-and-delete peer: %.1fx per frame (target >= 10)%s\n", peer / us[0],
                    same ? "" : "   IMAGES DIFFER");
        std::printf("  pool at %.0f%% of the floor's time, the peer at %.0f%% of it\n", 100.0 * us[0] / floor,
                    100.0 * peer / floor);
    }
    kept.reset();
    std::printf("  GPU memory pressure %.2f. The pool makes no GL call for a texture it has: its frame is the floor\n"
                "  (upload, draw and flush on llvmpipe, all on the CPU) plus a lock and a list search. The peers\n"
                "  create the texture, which llvmpipe clears (8 MB memset), and delete it every frame. The shared\n"
                "  floor bounds the per-frame ratio: the larger the draw, the smaller the ratio.\n",
                context->getGPUMonitor().getMemoryPressure());
    return sameImage ? 0 : 1;
}
