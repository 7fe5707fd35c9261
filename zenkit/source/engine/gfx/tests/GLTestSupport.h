#pragma once

// A real OpenGL context for tests, headless through EGL's surfaceless platform: no display
// needed. Any subsystem's tests may use it: derive a fixture from zktest::GLContextTest (a fresh
// offscreen primary context, current on the test's thread for the whole test, with a vertex array
// bound as core-profile drawing needs), or keep a zktest::ScopedGLContext in a fixture of your
// own. The solid-colour program draws attribute 0 (vec2 positions in clip space) in the colour of
// its "Color" uniform; readBackBuffer reads the 64 x 64 back buffer.

#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zktest {

class ScopedGLContext
{
public:
    ScopedGLContext()
    {
        context = zk::Context::createOffscreenContext(0, nullptr);
        if (!context)
            return;
        selector.emplace(*context);
        if (!selector->isContextUsable())
            return;
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
    }

    ~ScopedGLContext()
    {
        if (vertexArray != 0)
        {
            glBindVertexArray(0);
            glDeleteVertexArrays(1, &vertexArray);
        }
        selector.reset();
        context.reset();
    }

    ScopedGLContext(const ScopedGLContext&) = delete;
    ScopedGLContext& operator=(const ScopedGLContext&) = delete;

    bool usable() const { return selector && selector->isContextUsable(); }
    zk::Context& get() const { return *context; }

private:
    std::unique_ptr<zk::Context> context;
    std::optional<zk::ScopedContextSelector> selector;
    GLuint vertexArray = 0;
};

class GLContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gl.emplace();
        ASSERT_TRUE(gl->usable()) << "no OpenGL context from EGL's surfaceless platform";
    }
    void TearDown() override { gl.reset(); }

    zk::Context& context() const { return gl->get(); }

    std::optional<ScopedGLContext> gl;
};

// Draws vec2 positions from attribute 0 in one colour.
class SolidColourProgram
{
public:
    SolidColourProgram()
    {
        const char* vertex = "#version 410 core\n"
                             "layout(location = 0) in vec2 vPosition;\n"
                             "void main() { gl_Position = vec4(vPosition, 0.0, 1.0); }\n";
        const char* fragment = "#version 410 core\n"
                               "uniform vec4 Color;\n"
                               "out vec4 fragColor;\n"
                               "void main() { fragColor = Color; }\n";
        program = glCreateProgram();
        const GLuint shaders[2] = { compile(GL_VERTEX_SHADER, vertex), compile(GL_FRAGMENT_SHADER, fragment) };
        for (GLuint s : shaders)
            glAttachShader(program, s);
        glLinkProgram(program);
        for (GLuint s : shaders)
            glDeleteShader(s);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ok = linked == GL_TRUE;
        colour = glGetUniformLocation(program, "Color");
    }
    ~SolidColourProgram() { glDeleteProgram(program); }

    bool isValid() const { return ok; }
    void use(float r, float g, float b, float a) const
    {
        glUseProgram(program);
        glUniform4f(colour, r, g, b, a);
    }

private:
    static GLuint compile(GLenum type, const char* source)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    }

    GLuint program = 0;
    GLint colour = -1;
    bool ok = false;
};

// The current context's back buffer (64 x 64 for offscreen contexts), RGBA8, bottom row first.
inline std::vector<uint8_t> readBackBuffer(int width = 64, int height = 64)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

inline std::array<uint8_t, 4> pixelAt(const std::vector<uint8_t>& rgba, int x, int y, int width = 64)
{
    const size_t i = (size_t(y) * width + x) * 4;
    return { rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] };
}

} // namespace zktest
