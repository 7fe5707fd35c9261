// The texture operations that run a pixel-format pass of the graphics layer for one frame (those
// of the effect library's passes are defined beside them).

#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/effectlibrary/ZKIsDefinitelyStraightEffect.h"
#include "gfx/effectlibrary/ZKPixelFormatPasses.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zk {

namespace {

void setSize(RenderPass& pass, uint64_t width, uint64_t height)
{
    pass.setSize(int(std::min<uint64_t>(width, UINT16_MAX)), int(std::min<uint64_t>(height, UINT16_MAX)));
}

// One frame of the pass from the inputs at the size, the pass released afterwards. A pass that
// did not draw hands its first input back: that is no result (and for a borrowed source, a
// handle that would outlive the caller's texture), so it gives an empty handle.
TextureRef runPass(RenderPass& pass, Renderer& renderer, const std::vector<TextureRef>& inputs, uint64_t width,
                   uint64_t height)
{
    setSize(pass, width, height);
    TextureRef result = pass.produceFrame(renderer, inputs);
    pass.release();
    if (!inputs.empty() && result.get() == inputs.front().get())
        return {};
    return result;
}

// The caller's texture as a handle that does not own it.
TextureRef borrowed(const Texture& texture)
{
    return TextureRef(const_cast<Texture*>(&texture), [](Texture*) {});
}

TextureRef runOn(RenderPass& pass, Renderer& renderer, const Texture& texture)
{
    return runPass(pass, renderer, { borrowed(texture) }, texture.getWidth(), texture.getHeight());
}

TextureRef runOn(RenderPass& pass, Renderer& renderer, const TextureRef& texture)
{
    if (!texture)
        return {};
    return runPass(pass, renderer, { texture }, texture->getWidth(), texture->getHeight());
}

} // namespace

TextureRef Texture::premulitply(Renderer& renderer, const Texture& texture)
{
    Premultiply pass;
    return runOn(pass, renderer, texture);
}

TextureRef Texture::limitAlpha(Renderer& renderer, const Texture& texture)
{
    AlphaLimiter pass;
    return runOn(pass, renderer, texture);
}

TextureRef Texture::toLuminosity(Renderer& renderer, const Texture& texture)
{
    ToLuminosity pass;
    return runOn(pass, renderer, texture);
}

TextureRef Texture::swizzleColors(Renderer& renderer, const Texture& texture, int32_t swizzleMode)
{
    FormatConversion pass;
    pass.setSwizzleMode(SwizzleMode(swizzleMode));
    // Without a swizzle the pass has nothing to draw: the result is a plain copy.
    if (!pass.needsToBeRendered())
        return createClone(renderer, texture, 1.0f, 1.0f);
    return runOn(pass, renderer, texture);
}

TextureRef Texture::redToIntensity(Renderer& renderer, const TextureRef& texture)
{
    RedToIntensity pass;
    return runOn(pass, renderer, texture);
}

int32_t Texture::isDefinitelyStraight(Renderer& renderer, const Texture& texture)
{
    IsDefinitelyStraightEffect pass;
    setSize(pass, texture.getWidth(), texture.getHeight());
    pass.produceFrame(renderer, borrowed(texture));
    pass.release();
    return pass.getLastRenderNumStraightTexels();
}

} // namespace zk
