// Drawing through a library context, kept apart from the tests that include JUCE's OpenGL
// module: its GL names and the library's cannot meet in one file.
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKTexture.h"

#include <array>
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
