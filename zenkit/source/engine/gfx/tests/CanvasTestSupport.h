#pragma once

// Drawing into an offscreen canvas (a render target pushed on the renderer) and reading it back:
// the pixel space there has its origin at the canvas's first row, so the pixel (x, y) of the
// drawing is row y of the read-back. With the built-in bitmap fonts' textures made for the test.

#include "gfx/fonts/ZKFont.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/tests/RendererTestSupport.h"
#include "gfx/texture/ZKTexture.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace zktest {

class Canvas
{
public:
    using Pixel = std::array<uint8_t, 4>;

    Canvas(zk::Renderer& renderer, int width, int height) : renderer(renderer), width(width), height(height)
    {
        pushed = target.create2D(renderer.getTextureManager(), uint32_t(width), uint32_t(height), zk::Texture::RGBA8) &&
                 renderer.pushRenderTarget(target);
        if (pushed)
            zk::gfx::clear(0, 0, 0, 0, false);
    }
    ~Canvas()
    {
        if (pushed)
            renderer.popRenderTarget();
        target.release();
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ok() const { return pushed; }
    void clear() const { zk::gfx::clear(0, 0, 0, 0, false); }

    // The canvas, RGBA rows from y = 0.
    std::vector<uint8_t> read() const
    {
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return rgba;
    }
    // What the drawing leaves on a cleared canvas.
    std::vector<uint8_t> draw(const std::function<void()>& drawing) const
    {
        clear();
        drawing();
        return read();
    }

    Pixel at(const std::vector<uint8_t>& rgba, int x, int y) const
    {
        const size_t i = (size_t(y) * width + x) * 4;
        return { rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] };
    }
    // Pixels with any channel set.
    std::set<std::pair<int, int>> lit(const std::vector<uint8_t>& rgba) const
    {
        return where(rgba, [](const Pixel& p) { return p[0] || p[1] || p[2] || p[3]; });
    }
    std::set<std::pair<int, int>> where(const std::vector<uint8_t>& rgba, const std::function<bool(const Pixel&)>& test) const
    {
        std::set<std::pair<int, int>> found;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (test(at(rgba, x, y)))
                    found.emplace(x, y);
        return found;
    }
    // That colour, within the rounding of its conversion to bytes.
    static std::function<bool(const Pixel&)> is(const zk::Color& c)
    {
        const float want[4] = { c.r * 255.0f, c.g * 255.0f, c.b * 255.0f, c.a * 255.0f };
        return [want](const Pixel& p) {
            for (int i = 0; i < 4; ++i)
                if (std::fabs(float(p[size_t(i)]) - want[i]) > 1.0f)
                    return false;
            return true;
        };
    }

    zk::Renderer& renderer;
    const int width;
    const int height;

private:
    zk::RenderTarget target;
    bool pushed = false;
};

// The renderer fixture with the built-in fonts' textures.
class FontRendererFixture : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        zk::Fonts::initialize();
    }
    void TearDown() override
    {
        zk::Fonts::release();
        RendererFixture::TearDown();
    }

    // What every drawing operation leaves behind: no program, no buffers, no 2D texture on unit
    // 0, the render-state stack as it was, no GL error.
    void expectCleanState(size_t renderStates = 0) const
    {
        GLint value = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(value, 0);
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(value, 0);
        glActiveTexture(GLenum(active));
        EXPECT_EQ(renderer().getNumPushedRenderStates(), renderStates);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
};

} // namespace zktest
