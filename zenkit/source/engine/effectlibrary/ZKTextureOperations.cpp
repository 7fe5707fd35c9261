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

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace zk {

namespace {

// The pass's output for the group at the size; empty when the pass did not draw.
TextureRef runOnce(Renderer& renderer, RenderPass& pass, AffectableGroup& group, uint64_t width, uint64_t height)
{
    pass.setSize(int(width), int(height));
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
    return runOnce(renderer, pass, group, sized.getWidth(), sized.getHeight());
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
    // b is the pass's first input: channel value 0 takes b, 1 takes a.
    return runOnce(renderer, pass, { b, a }, *b);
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
    // Both are stretched over the larger of the two sizes.
    return runOnce(renderer, pass, group, std::max(source->getWidth(), mask->getWidth()),
                   std::max(source->getHeight(), mask->getHeight()));
}

} // namespace zk
