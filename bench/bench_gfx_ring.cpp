// 1 KB vertex blocks streamed to the GPU, one block per draw: through zk::StreamingRingBuffer (map
// an unsynchronised range of one large buffer, write, unmap, draw, fence each bucket once passed)
// beside one buffer re-specified per draw (glBufferData orphaning, then glBufferSubData). Same
// context, same vertex data from memory, same draws, same run; every round ends with glFinish,
// and every path must leave the same image.
#include "BenchArgs.h"
#include "core/memory/ZKStreamingRingBuffer.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKVertexBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t BLOCK_BYTES = 1024;
constexpr GLsizei STRIDE = 8;  // vec2 positions
constexpr int VERTICES = 126;  // 42 triangles: 1008 of the 1024 bytes
constexpr int DISTINCT_BLOCKS = 256;
constexpr int DRAWS = 20000;
constexpr int ROUNDS = 7;

GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint solidProgram()
{
    const GLuint program = glCreateProgram();
    const GLuint vs = compile(GL_VERTEX_SHADER, "#version 410 core\n"
                                                "layout(location = 0) in vec2 vPosition;\n"
                                                "void main() { gl_Position = vec4(vPosition, 0.0, 1.0); }\n");
    const GLuint fs = compile(GL_FRAGMENT_SHADER, "#version 410 core\n"
                                                  "out vec4 fragColor;\n"
                                                  "void main() { fragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

// Small triangles scattered over the 64 x 64 back buffer, different in every block.
std::vector<std::vector<uint8_t>> makeBlocks()
{
    std::vector<std::vector<uint8_t>> blocks(DISTINCT_BLOCKS, std::vector<uint8_t>(BLOCK_BYTES, 0));
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    for (auto& block : blocks)
    {
        float* v = reinterpret_cast<float*>(block.data());
        for (int t = 0; t < VERTICES / 3; ++t)
        {
            const float x = next(), y = next();
            const float corner[6] = { x, y, x + 0.04f, y, x, y + 0.04f };
            std::memcpy(v + t * 6, corner, sizeof corner);
        }
    }
    return blocks;
}

struct Candidate
{
    const char* name;
    std::function<void()> prepare; // once before a round
    std::function<void(const std::vector<uint8_t>&)> draw;
};

struct Result
{
    double best = 1e30;
    std::vector<uint8_t> image;
};

void runRound(const Candidate& c, Result& r, const std::vector<std::vector<uint8_t>>& blocks)
{
    glClear(GL_COLOR_BUFFER_BIT);
    c.prepare();
    glFinish();
    const auto start = Clock::now();
    for (int i = 0; i < DRAWS; ++i)
        c.draw(blocks[size_t(i) % blocks.size()]);
    glFinish();
    r.best = std::min(r.best, std::chrono::duration<double>(Clock::now() - start).count());
    r.image.assign(64 * 64 * 4, 0);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, r.image.data());
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    auto context = zk::Context::createOffscreenContext(0, nullptr);
    if (!context)
    {
        std::fprintf(stderr, "No OpenGL context (EGL surfaceless)\n");
        return 1;
    }
    zk::ScopedContextSelector selector(*context);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    const GLuint program = solidProgram();
    glUseProgram(program);
    glEnableVertexAttribArray(0);
    glClearColor(0, 0, 0, 1);
    const auto blocks = makeBlocks();

    // The renderer's position ring: three buckets of 6 MiB.
    zk::StreamingRingBuffer ring(std::make_unique<zk::VertexBuffer>(zk::Vertex::Pos2::getFormat()));
    if (!ring.init(3, 6u << 20))
        return 1;
    zk::HardwareBuffer& ringBuffer = ring.getHardwareBuffer();
    auto writeBlock = [&](const std::vector<uint8_t>& block) {
        const zk::StreamingRingBufferHandle h = ring.mapBlock(BLOCK_BYTES);
        std::memcpy(h.getMemory(), block.data(), BLOCK_BYTES);
        ring.unmapLastBlock();
        return h.getOffset();
    };
    GLuint single = 0;
    glGenBuffers(1, &single);
    // The floor: every block already on the GPU in one static buffer, only the draws remain.
    GLuint resident = 0;
    glGenBuffers(1, &resident);
    glBindBuffer(GL_ARRAY_BUFFER, resident);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(BLOCK_BYTES * blocks.size()), nullptr, GL_STATIC_DRAW);
    for (size_t i = 0; i < blocks.size(); ++i)
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(i * BLOCK_BYTES), BLOCK_BYTES, blocks[i].data());

    Candidate candidates[] = {
        // The attribute points at the ring's start once; each draw starts at its block's first
        // vertex (blocks are 8-byte aligned, one vec2 each).
        { "StreamingRingBuffer, draw from the block's first vertex",
          [&] {
              ringBuffer.bind();
              glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, STRIDE, nullptr);
          },
          [&](const std::vector<uint8_t>& block) {
              const uint64_t offset = writeBlock(block);
              glDrawArrays(GL_TRIANGLES, GLint(offset / STRIDE), VERTICES);
              ring.blockUsageFinished();
          } },
        // The peer the ring replaces.
        { "one buffer, glBufferData orphaning + glBufferSubData", [&] { glBindBuffer(GL_ARRAY_BUFFER, single); },
          [&](const std::vector<uint8_t>& block) {
              glBufferData(GL_ARRAY_BUFFER, BLOCK_BYTES, nullptr, GL_STREAM_DRAW);
              glBufferSubData(GL_ARRAY_BUFFER, 0, BLOCK_BYTES, block.data());
              glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, STRIDE, nullptr);
              glDrawArrays(GL_TRIANGLES, 0, VERTICES);
          } },
        // The same peer in one call, in case that suits the driver better.
        { "one buffer, glBufferData with the data", [&] { glBindBuffer(GL_ARRAY_BUFFER, single); },
          [&](const std::vector<uint8_t>& block) {
              glBufferData(GL_ARRAY_BUFFER, BLOCK_BYTES, block.data(), GL_STREAM_DRAW);
              glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, STRIDE, nullptr);
              glDrawArrays(GL_TRIANGLES, 0, VERTICES);
          } },
        // The ring again, but re-pointing the attribute at every block: what that costs.
        { "StreamingRingBuffer, attribute re-pointed per draw", [&] { ringBuffer.bind(); },
          [&](const std::vector<uint8_t>& block) {
              const uint64_t offset = writeBlock(block);
              glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, STRIDE, reinterpret_cast<const void*>(uintptr_t(offset)));
              glDrawArrays(GL_TRIANGLES, 0, VERTICES);
              ring.blockUsageFinished();
          } },
        { "draws only (every block resident on the GPU)",
          [&] {
              glBindBuffer(GL_ARRAY_BUFFER, resident);
              glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, STRIDE, nullptr);
          },
          [&](const std::vector<uint8_t>& block) {
              // Blocks come by reference from the vector the resident buffer was filled from.
              const size_t index = size_t(&block - blocks.data());
              glDrawArrays(GL_TRIANGLES, GLint(index * (BLOCK_BYTES / STRIDE)), VERTICES);
          } },
    };
    Result results[sizeof candidates / sizeof candidates[0]];

    // Rounds alternate between the candidates so that load on the machine falls on all alike;
    // each keeps its best round.
    const size_t count = sizeof candidates / sizeof candidates[0];
    for (int round = 0; round < ROUNDS; ++round)
        for (size_t i = 0; i < count; ++i)
            runRound(candidates[i], results[i], blocks);
    bool sameImage = true;
    for (const Result& r : results)
        sameImage = sameImage && r.image == results[0].image;

    glDeleteBuffers(1, &single);
    glDeleteBuffers(1, &resident);
    ring.release();
    glDeleteProgram(program);
    glDeleteVertexArrays(1, &vao);

    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("Streaming 1 KB vertex blocks, %d draws of %d vertices a round, best of %d rounds (%s)\n", DRAWS,
                VERTICES, ROUNDS, renderer ? renderer : "?");
    for (size_t i = 0; i < count; ++i)
        std::printf("  %-58s %8.0f draws/s %6.2f us/draw\n", candidates[i].name, DRAWS / results[i].best,
                    results[i].best / DRAWS * 1e6);
    const double peer = std::min(results[1].best, results[2].best);
    std::printf("  ratio ring / orphaning peer: %.2fx, ring / best single-buffer peer: %.2fx (target >= 1.0)%s\n",
                results[1].best / results[0].best, peer / results[0].best, sameImage ? "" : "   IMAGES DIFFER");
    std::printf("  ring at %.0f%% of the draws-only floor: llvmpipe's draw call, vertex shading and binning bound\n"
                "  it; the single buffer also re-specifies its storage every draw. Re-pointing the attribute per\n"
                "  block makes the driver revalidate its vertex state on every draw.\n",
                100.0 * results[4].best / results[0].best);
    return sameImage ? 0 : 1;
}
