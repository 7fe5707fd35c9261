// Drawing through a library context, kept apart from the tests that include JUCE's OpenGL
// module: its GL names and the library's cannot meet in one file.
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKTexture.h"

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

namespace tntest {
void drawTexture(zk::Renderer& renderer, const zk::Texture& texture, int width, int height);
}

namespace qntest {

// Clears the context's width x height back buffer to opaque black, draws the texture one texel a
// pixel from the top left, and reads the buffer back (rows bottom up). Empty when the context
// cannot be made current or a GL error was left.
std::vector<std::array<uint8_t, 4>> drawAndReadBack(const std::shared_ptr<zk::Context>& context, const zk::Texture& texture,
                                                    int width, int height)
{
    zk::ScopedContextSelector selector(context);
    if (!selector.isContextUsable() || context->getRenderer() == nullptr)
        return {};
    zk::Renderer& renderer = *context->getRenderer();
    renderer.setupBackbufferInfo({ uint16_t(width), uint16_t(height) }, 1.0f);
    renderer.bindDefaultVAO();
    renderer.setupGuiMatrices(zk::Renderer::GUI_DEPTH);
    zk::gfx::clear(0, 0, 0, 1, true);
    tntest::drawTexture(renderer, texture, int(texture.getWidth()), int(texture.getHeight()));
    renderer.flush();
    glFinish();
    std::vector<std::array<uint8_t, 4>> read(size_t(width) * size_t(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (glGetError() != GL_NO_ERROR)
        return {};
    return read;
}

} // namespace qntest

namespace qntest {

// Fills the context's width x height surface in four quadrants of the colours (top left, top
// right, bottom left, bottom right; RGB) and presents it with the given swap; false when the
// context cannot be made current.
bool drawQuadrants(const std::shared_ptr<zk::Context>& context, int width, int height,
                   const std::array<std::array<uint8_t, 3>, 4>& colours, const std::function<void()>& swap)
{
    zk::ScopedContextSelector selector(context);
    if (!selector.isContextUsable())
        return false;
    glViewport(0, 0, width, height);
    glEnable(GL_SCISSOR_TEST);
    const int halfW = width / 2, halfH = height / 2;
    // GL rows count from the bottom.
    const int boxes[4][4] = { { 0, height - halfH, halfW, halfH },
                              { halfW, height - halfH, width - halfW, halfH },
                              { 0, 0, halfW, height - halfH },
                              { halfW, 0, width - halfW, height - halfH } };
    for (int i = 0; i < 4; ++i)
    {
        glScissor(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
        glClearColor(colours[size_t(i)][0] / 255.0f, colours[size_t(i)][1] / 255.0f, colours[size_t(i)][2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glFinish();
    swap();
    return glGetError() == GL_NO_ERROR;
}

} // namespace qntest
