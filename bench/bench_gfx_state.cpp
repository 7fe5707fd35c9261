// Draw-call state through zk::RenderContext beside the same state set on GL directly before every
// draw, as code without a cache does. Each draw: a render state, a program, two textures with their
// samplers, the unit quad's attributes, a small quad drawn. Two workloads: every draw asks for the
// same state (the common case the cache is for) and consecutive draws alternate between two blend
// states and two texture pairs. Same context, same draws, same run; each round ends with glFinish and
// every path must leave the same image.
#include "BenchArgs.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/renderer/ZKVertexBuffer.h"
#include "gfx/texture/ZKTexture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace zk;

constexpr int DRAWS = 20000;
constexpr int ROUNDS = 7;

// The unequal weights show which texture sits on which unit: textures 0 and 1 give red 0 * 0.5 +
// 60 * 0.25 = 15, swapped they would give 30, so a wrong binding shows up when the images are
// compared.
const char* const fragment = "#version 410\n"
                             "uniform sampler2D Texture1;\nuniform sampler2D Texture2;\n"
                             "in vec2 uv1;\nout vec4 fragColor0;\n"
                             "void main() { fragColor0 = texture(Texture1, uv1) * 0.5 + texture(Texture2, uv1) * 0.25; }\n";

// A quad of 2 x 2 pixels at a place that depends on the draw, in the 64 x 64 back buffer.
void placeQuad(ShaderProgram& program, int draw)
{
    // Places repeat every 31 * 31 = 961 draws. That is an odd number, so when states alternate
    // each place is blended with both of them in turn. Draw 32 is column 1, row 1: x = y =
    // -0.9375, pixel 2 from the corner.
    const float x = float(draw % 31) / 32.0f * 2.0f - 1.0f, y = float((draw / 31) % 31) / 32.0f * 2.0f - 1.0f;
    // The unit quad is scaled by 2/32 = 0.0625 clip units, 2 of the 64 pixels that span -1 to 1; x
    // and y are the translation.
    const float m[16] = { 2.0f / 32, 0, 0, 0, 0, 2.0f / 32, 0, 0, 0, 0, 1, 0, x, y, 0, 1 };
    program.setMatrix4x4("WorldViewProj", m);
}

struct Scene
{
    ShaderProgram program{ true };
    VertexBuffer quad{ Vertex::Pos2Uv2::getFormat() };
    // Two pairs, 0 with 1 and 2 with 3; the unchanging workload uses only the first pair and
    // states[0].
    Texture textures[4];
    RenderState states[2] = { RenderState::getPremultiplied2D(), RenderState::getStraight2D() };
    SamplerState sampler = SamplerState::getZKDefault();
    // Found or created by the render context's sampler lookup; only drawDirect binds it by name,
    // drawCached passes the sampler description instead.
    GLuint samplerObject = 0;
};

// What a draw without a cache issues: every piece of state, every time.
void drawDirect(Scene& s, int draw, bool alternate)
{
    const RenderState& r = s.states[alternate ? draw % 2 : 0];
    // When alternating, draw 5 takes states[1] and textures 2 and 3. drawCached has to choose the
    // same way or the images differ.
    const int pair = alternate ? (draw % 2) * 2 : 0;
    glPolygonMode(GL_FRONT_AND_BACK, FillModeToGLType[r.fillMode]);
    // Culling, blending and the colour mask are fixed here, not read from r, so an entry put into
    // Scene::states has to agree with these values.
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(BlendEquationToGLType[r.blendEquation]);
    glBlendFunc(BlendFactorSourceToGLType[r.sourceColorFactor], BlendFactorTargetToGLType[r.targetColorFactor]);
    glDepthMask(r.depthWrite);
    glDepthFunc(DepthFuncToGLType[r.depthFunc]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(s.program.getProgram());
    for (int unit = 0; unit < 2; ++unit)
    {
        // glBindTexture acts on the active unit, so the unit is selected first; glBindSampler
        // takes the unit as an argument.
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindSampler(GLuint(unit), s.samplerObject);
        glBindTexture(GL_TEXTURE_2D, s.textures[pair + unit].getGLName());
    }
    s.program.setSampler("Texture1", 0);
    s.program.setSampler("Texture2", 1);
    placeQuad(s.program, draw);
    glBindBuffer(GL_ARRAY_BUFFER, s.quad.getGLName());
    glEnableVertexAttribArray(VAL_POSITION);
    // A vertex is 16 bytes: a vec2 position at byte 0 and a vec2 uv at byte 8.
    glVertexAttribPointer(VAL_POSITION, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(VAL_UV1);
    glVertexAttribPointer(VAL_UV1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableVertexAttribArray(VAL_POSITION);
    glDisableVertexAttribArray(VAL_UV1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Only state, program, texture and buffer binding go through the cache. The uniforms and the draw
// call are issued as in drawDirect, so their cost falls on both sides.
void drawCached(Scene& s, RenderContext& cache, int draw, bool alternate)
{
    const int pair = alternate ? (draw % 2) * 2 : 0;
    cache.setRenderState(s.states[alternate ? draw % 2 : 0]);
    cache.bindShader(s.program);
    cache.bind2DTexture(0, s.textures[pair], s.sampler);
    cache.bind2DTexture(1, s.textures[pair + 1], s.sampler);
    s.program.setSampler("Texture1", 0);
    s.program.setSampler("Texture2", 1);
    placeQuad(s.program, draw);
    cache.bindVBO(s.quad, 0);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    cache.unbindVBOs();
}

std::vector<uint8_t> backBuffer()
{
    std::vector<uint8_t> pixels(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    auto context = Context::createOffscreenContext(0, nullptr);
    if (!context)
    {
        std::printf("no OpenGL context\n");
        return 1;
    }
    // Declared after the context, so it is destroyed before it; the GL calls down to the end of
    // main run in its scope.
    ScopedContextSelector selector(*context);
    RenderContext& cache = context->getRenderer()->getRenderContext();
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    Scene scene;
    // Four vertices of x, y, u, v, in order around the square as GL_TRIANGLE_FAN needs them.
    const float quad[16] = { 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1 };
    if (!scene.program.loadString(vsTransform, fragment) ||
        !scene.quad.init(Vertex::Pos2Uv2::getFormat(), 4, HBU_STATIC_DRAW) || !scene.quad.update(sizeof quad, quad))
    {
        std::printf("set-up failed: %s\n", scene.program.getLog().c_str());
        return 1;
    }
    for (int t = 0; t < 4; ++t)
    {
        const uint8_t texel[4] = { uint8_t(60 * t), uint8_t(200 - 40 * t), 90, 255 };
        scene.textures[t].create(texel, 1, 1, Texture::RGBA8);
    }
    scene.samplerObject = cache.findOrCreateSamplerObject(scene.sampler)->getGLID();
    cache.bindShader(scene.program);
    // Set once, since a program object keeps its uniforms between draws. Texture 0 can stand for
    // all four because they are created with the same size and format.
    scene.program.setVec4("TexScroll1", scene.textures[0].getMaxU(), scene.textures[0].getMaxV(), 0, 0);

    struct Candidate
    {
        const char* name;
        std::function<void(int, bool)> draw;
    };
    // The order matters: index 0 is the cache and index 1 the direct path, as the ratio below
    // assumes.
    const Candidate candidates[] = {
        { "RenderContext", [&](int d, bool alternate) { drawCached(scene, cache, d, alternate); } },
        { "direct GL state", [&](int d, bool alternate) { drawDirect(scene, d, alternate); } },
    };

    std::printf("draw-call state, %d draws of a 2 x 2 quad, best of %d alternating rounds (llvmpipe)\n", DRAWS, ROUNDS);
    for (bool alternate : { false, true })
    {
        double best[2] = { 1e30, 1e30 };
        std::vector<uint8_t> images[2];
        for (int round = 0; round < ROUNDS; ++round)
        {
            for (int c = 0; c < 2; ++c)
            {
                // GL and the cache start every round from the same known state.
                Context::cleanGLContextState(context.get());
                glBindVertexArray(vertexArray);
                glClearColor(0, 0, 0, 0);
                glClear(GL_COLOR_BUFFER_BIT);
                // Finishes the reset and the clear before the clock starts, so neither is counted.
                glFinish();
                const auto start = Clock::now();
                for (int d = 0; d < DRAWS; ++d)
                    candidates[c].draw(d, alternate);
                // GL may queue commands, so the clock is read only once the draws are complete.
                glFinish();
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / DRAWS;
                best[c] = std::min(best[c], us);
                // Read after the timing and overwritten each round, so the comparison below sees
                // the last round's images.
                images[c] = backBuffer();
            }
        }
        if (images[0] != images[1])
        {
            std::printf("the two paths drew different images\n");
            return 1;
        }
        std::printf("%s state per draw:\n", alternate ? "alternating" : "the same");
        for (int c = 0; c < 2; ++c)
            std::printf("  %-16s %7.2f us/draw\n", candidates[c].name, best[c]);
        // Above 1 the cache is faster: 6 us direct against 4 us cached prints 1.50.
        std::printf("  ratio (direct / cache): %.2f\n", best[1] / best[0]);
    }
    std::printf("What limits it: llvmpipe validates state at each draw whether or not a setter changed it, so\n"
                "redundant setters cost less here than on drivers that flush state on every call.\n");
    // The cache returns to default state before it is released, and all releases come while the
    // context still exists.
    cache.toDefaultContextState();
    cache.release();
    scene.program.release();
    for (Texture& t : scene.textures)
        t.release();
    scene.quad.release();
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    return 0;
}
