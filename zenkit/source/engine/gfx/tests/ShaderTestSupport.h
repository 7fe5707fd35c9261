#pragma once

// Helpers for tests that draw with shader programs before the renderer can: a float render target
// read back exactly, the unit quad drawn through a state cache, and a GL call table that records
// the names of the calls made through it.

#include "gfx/ZKGLCalls.h"
#include "gfx/ZKShaderProgram.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKVertexBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace zktest {

// A GLCalls whose every call is written down by name.
class RecordedCalls
{
public:
    RecordedCalls() : calls([this](const char* name) { names.emplace_back(name); }) {}

    const zk::GLCalls& get() const { return calls; }
    const std::vector<std::string>& list() const { return names; }
    void clear() { names.clear(); }
    size_t count(const std::string& name) const
    {
        size_t n = 0;
        for (const std::string& recorded : names)
            n += recorded == name;
        return n;
    }

private:
    std::vector<std::string> names;
    zk::GLCalls calls;
};

// An RGBA32F colour target of a few pixels, bound as the draw and read framebuffer with the
// viewport on it while it lives; pixels read back bottom row first.
class FloatTarget
{
public:
    FloatTarget(int w, int h) : width(w), height(h)
    {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, w, h);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, w, h);
        clear(0, 0, 0, 0);
    }
    ~FloatTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        glViewport(0, 0, 64, 64);
    }
    FloatTarget(const FloatTarget&) = delete;
    FloatTarget& operator=(const FloatTarget&) = delete;

    bool isComplete() const { return complete; }

    void clear(float r, float g, float b, float a) const
    {
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    std::vector<float> read() const
    {
        std::vector<float> pixels(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
        return pixels;
    }

    std::array<float, 4> at(int x, int y) const
    {
        const std::vector<float> all = read();
        const size_t i = (size_t(y) * width + x) * 4;
        return { all[i], all[i + 1], all[i + 2], all[i + 3] };
    }

private:
    int width;
    int height;
    GLuint texture = 0;
    GLuint framebuffer = 0;
    bool complete = false;
};

// The unit quad (x, y, u, v) from (0, 0) to (1, 1), as the renderer draws it.
class UnitQuad
{
public:
    UnitQuad() : buffer(zk::Vertex::Pos2Uv2::getFormat())
    {
        const float quad[16] = { 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1 };
        ok = buffer.init(zk::Vertex::Pos2Uv2::getFormat(), 4, zk::HBU_STATIC_DRAW) && buffer.update(sizeof(quad), quad);
    }

    bool isValid() const { return ok; }
    const zk::VertexBuffer& get() const { return buffer; }

    // Binds the program with the matrices that map the quad onto the whole viewport, lets the
    // caller set uniforms and textures, then draws.
    bool draw(zk::RenderContext& cache, zk::ShaderProgram& program,
              const std::function<void(zk::ShaderProgram&)>& setUp = {}) const
    {
        if (!cache.bindShader(program))
            return false;
        program.setMatrix4x4("WorldViewProj", toViewport);
        program.setMatrix4x4("World", identity);
        program.setMatrix4x4("WorldView", identity);
        if (setUp)
            setUp(program);
        if (!cache.bindVBO(buffer, 0))
            return false;
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        cache.unbindVBOs();
        return true;
    }

    static constexpr float toViewport[16] = { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1 };
    static constexpr float identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

private:
    zk::VertexBuffer buffer;
    bool ok = false;
};

inline void expectPixel(const std::array<float, 4>& actual, const std::array<float, 4>& expected, float tolerance,
                        const std::string& what)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << ", channel " << "rgba"[c];
}

} // namespace zktest
