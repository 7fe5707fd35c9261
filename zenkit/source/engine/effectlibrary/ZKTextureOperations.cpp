// The graphics layer's texture operations that run one frame through a pass of this library.

#include "affector/ZKAffectable.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "effectlibrary/effects/ZKMask.h"
#include "effectlibrary/effects/ZKRedToAlpha.h"
#include "effectlibrary/effects/ZKUnpremultiply.h"
#include "effectlibrary/mixers/ZKMergeChannels.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"

#include <memory>
#include <vector>

namespace zk {

namespace {

// The pass's output for the group, sized by the first texture; empty when the pass did not draw.
TextureRef runOnce(Renderer& renderer, RenderPass& pass, AffectableGroup& group, const Texture& sized)
{
    pass.setSize(int(sized.getWidth()), int(sized.getHeight()));
    AffectorContext context;
    context.addExtension(std::make_unique<ContextExtensionGFX>(renderer));
    if (!pass.affect(context, group))
        return {};
    return pass.stealOutput();
}

TextureRef runOnce(Renderer& renderer, RenderPass& pass, const std::vector<TextureRef>& inputs, const Texture& sized)
{
    AffectableGroup group;
    for (const TextureRef& input : inputs)
        group.addNewAffectable<AffectableVideoTexture>(input);
    return runOnce(renderer, pass, group, sized);
}

} // namespace

TextureRef Texture::unpremulitply(Renderer& renderer, const Texture& texture)
{
    if (!texture.isValid())
        return {};
    Unpremultiply pass;
    // Not owned: the handle leaves the caller's texture alone.
    return runOnce(renderer, pass, { TextureRef(const_cast<Texture*>(&texture), [](Texture*) {}) }, texture);
}

TextureRef Texture::redToAlpha(Renderer& renderer, const TextureRef& texture)
{
    if (!texture || !texture->isValid())
        return {};
    RedToAlpha pass;
    return runOnce(renderer, pass, { texture }, *texture);
}

TextureRef Texture::mergeChannels(Renderer& renderer, const TextureRef& a, const TextureRef& b, float* channels)
{
    if (!a || !b || !a->isValid() || !b->isValid() || channels == nullptr)
        return {};
    MergeChannels pass;
    pass.setChannels(channels);
    return runOnce(renderer, pass, { a, b }, *b);
}

TextureRef Texture::applyMask(Renderer& renderer, const TextureRef& source, const TextureRef& mask)
{
    if (!source || !mask || !source->isValid() || !mask->isValid())
        return {};
    Mask pass;
    pass.setLayerMaskModeEnabled(true);
    AffectableGroup group;
    group.addNewAffectable<AffectableVideoTexture>(source);
    group.addNewAffectable<AffectableMaskTexture>(mask);
    return runOnce(renderer, pass, group, *source);
}

} // namespace zk
