/*
 * Draws input 0 through a channel shader into an RGBA target whose depth follows the input.
 * getTextureFormat makes that choice, init loads the program, and render does the drawing between
 * begin and end.
 */
#include "effectlibrary/effects/ZKRedToAlpha.h"

#include "codec/ZKPlaneDraw.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderState.h"
#include "effectlibrary/shaders/ZKChannelShaders.h"

namespace zk {

RedToAlpha::RedToAlpha() : Effect(1)
{
    setName(classType(), true);
    description = "Converts Red texture to RGBA alpha texture.";
}

TextureFormat RedToAlpha::getTextureFormat() const
{
    const TextureRef& input = getInput(0);
    if (!input)
        return Effect::getTextureFormat();
    // An input with 2 bytes per pixel gets 16-bit channels to keep its precision; other sizes get
    // 8-bit ones.
    return input->getFormat().getBytesPerPixel() == 2 ? Texture::RGBA16I : Texture::RGBA8;
}

void RedToAlpha::release()
{
    program.release();
    Effect::release();
}

bool RedToAlpha::init(Renderer& renderer)
{
    if (!program.loadString(vsTransform, fsRedToAlpha))
        return false;
    return Effect::init(renderer);
}

bool RedToAlpha::render(Renderer& renderer)
{
    if (!begin(renderer))
        return false;
    // Without an input nothing is drawn, but the pass is still closed and reports success.
    if (const TextureRef& input = getInput(0))
        drawPlanes(renderer, program, { { "Texture", input.get() } }, *input, *input,
                   SamplerState::getZKDefault(), float(width), float(height));
    end(renderer);
    return true;
}

} // namespace zk
