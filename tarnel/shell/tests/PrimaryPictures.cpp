// Apart from the JUCE tests: the core library's GL header clashes with JUCE's in one source file.

#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureManager.h"

#include <cstdint>

namespace tntest {

// An RGBA8 texture of the context's, first row first; finished before it returns, so another
// context sharing with this one sees it whole. Empty when the context cannot be selected.
zk::TextureRef makeTexture(const std::shared_ptr<zk::Context>& context, const uint8_t* rgba, int width, int height)
{
    zk::ScopedContextSelector selector(context);
    if (!selector.isContextUsable())
        return {};
    zk::TextureRef texture = context->getRenderer()->getTextureManager().textureFromData(
        rgba, static_cast<uint64_t>(width), static_cast<uint64_t>(height), 4);
    glFinish();
    return texture;
}

// One texel per unit from (0, 0), unfiltered.
void drawTexture(zk::Renderer& renderer, const zk::Texture& texture, int width, int height)
{
    renderer.drawTexture(texture, 0, 0, static_cast<float>(width), static_cast<float>(height),
                         zk::SamplerState::getZKNoFilter());
}

// Gives the texture back with its context current.
void releaseTexture(const std::shared_ptr<zk::Context>& context, zk::TextureRef& texture)
{
    zk::ScopedContextSelector selector(context);
    texture = {};
}

} // namespace tntest
