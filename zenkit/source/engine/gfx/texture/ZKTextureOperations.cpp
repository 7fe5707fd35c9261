// The texture operations that draw into render targets.

#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "math/ZKColor.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace zk {

namespace {

// Block-compressed formats cannot be rendered into, so their results use the default colour
// format, read at each call and thus following a later change of it.
const TextureFormat& resultFormat(const TextureFormat& source)
{
    return source.isCompressed() ? *DEFAULT_COLOR_FMT : source;
}

// A render target of that size and format from the renderer's pool, pushed, drawn into by draw
// and popped; its colour texture, or an empty handle when it could not be made or pushed. The
// matrix stack is balanced on every path.
TextureRef drawIntoTarget(Renderer& renderer, uint64_t width, uint64_t height, const TextureFormat& format,
                          const std::function<void()>& draw)
{
    // Zero is also how scaled reports an unusable scale; it ends as an empty handle before the
    // renderer is touched.
    if (width == 0 || height == 0 || width > UINT16_MAX || height > UINT16_MAX)
        return {};
    renderer.pushMatrix();
    RenderTarget target;
    TextureRef result;
    if (target.create2D(renderer.getTextureManager(), uint32_t(width), uint32_t(height), format) &&
        renderer.pushRenderTarget(target))
    {
        draw();
        renderer.popRenderTarget();
        // Taken after the pop and before the release, so that the texture outlives the target.
        result = target.stealTexture(0);
    }
    target.release();
    renderer.popMatrix();
    return result;
}

// The scaled size, truncated; 0 for a scale that gives no size.
uint64_t scaled(uint64_t size, float scale)
{
    // Out-of-range and NaN products fail the test and give 0 instead of being clamped, which also
    // keeps the conversion defined. 33 * 0.5 = 16.5 gives 16; 1 * 0.5 gives 0, so a 100 x 1
    // texture has no clone at half scale.
    const double v = double(size) * double(scale);
    return v >= 1.0 && v <= double(UINT16_MAX) ? uint64_t(v) : 0;
}

} // namespace

TextureRef Texture::createClone(Renderer& renderer, const Texture& texture, float scale, float intensity)
{
    return createClone(renderer, texture, scale, intensity, resultFormat(texture.getFormat()));
}

TextureRef Texture::createClone(Renderer& renderer, const Texture& texture, float scale, float intensity,
                                const TextureFormat& format)
{
    const uint64_t w = scaled(texture.getWidth(), scale);
    const uint64_t h = scaled(texture.getHeight(), scale);
    // Capturing by reference works because draw runs before drawIntoTarget returns.
    return drawIntoTarget(renderer, w, h, format, [&] {
        // Premultiplied blending over transparent black leaves the source as drawn; straight
        // blending would multiply its colour by alpha. The same intensity on all four channels
        // keeps colour and alpha in step.
        renderer.pushRenderState(RenderState::getPremultiplied2D());
        gfx::clear(0, 0, 0, 0, false);
        renderer.drawTexture(texture, 0, 0, float(w), float(h), Color(intensity, intensity, intensity, intensity),
                             SamplerState::getZKDefault());
        renderer.popRenderState();
    });
}

// Lays b over a with straight-alpha blending, both stretched to the larger width and height: 100 x
// 50 and 80 x 200 give 100 x 200. The result takes b's format.
TextureRef Texture::applyAlpha(Renderer& renderer, const Texture& a, const Texture& b)
{
    const uint64_t w = std::max(a.getWidth(), b.getWidth());
    const uint64_t h = std::max(a.getHeight(), b.getHeight());
    return drawIntoTarget(renderer, w, h, resultFormat(b.getFormat()), [&] {
        gfx::clear(0, 0, 0, 0, false);
        renderer.drawTexture(a, 0, 0, float(w), float(h), SamplerState::getZKDefault());
        renderer.pushRenderState(RenderState::getStraight2D());
        renderer.drawTexture(b, 0, 0, float(w), float(h), SamplerState::getZKDefault());
        renderer.popRenderState();
    });
}

// b goes down first and a is blended onto it with the multiply preset, while the result takes a's
// format.
TextureRef Texture::multiply(Renderer& renderer, const Texture& a, const Texture& b)
{
    const uint64_t w = std::max(a.getWidth(), b.getWidth());
    const uint64_t h = std::max(a.getHeight(), b.getHeight());
    return drawIntoTarget(renderer, w, h, resultFormat(a.getFormat()), [&] {
        gfx::clear(0, 0, 0, 0, false);
        renderer.drawTexture(b, 0, 0, float(w), float(h), SamplerState::getZKDefault());
        renderer.pushRenderState(RenderState().withBlendPreset(BP_MULTIPLY));
        renderer.drawTexture(a, 0, 0, float(w), float(h), SamplerState::getZKDefault());
        renderer.popRenderState();
    });
}

TextureRef Texture::composeOnColor(Renderer& renderer, const Texture& texture, const Color& color)
{
    const uint64_t w = texture.getWidth();
    const uint64_t h = texture.getHeight();
    return drawIntoTarget(renderer, w, h, resultFormat(texture.getFormat()), [&] {
        // The colour fills the target first, so it shows through where alpha is below 1: with
        // straight blending, white at alpha 0.25 over black gives 0.25.
        gfx::clear(color, false);
        renderer.pushRenderState(RenderState().withBlendPreset(BP_STRAIGHT));
        renderer.drawTexture(texture, 0, 0, float(w), float(h), SamplerState::getZKDefault());
        renderer.popRenderState();
    });
}

TextureRef Texture::flipY(Renderer& renderer, const Texture& texture)
{
    const uint64_t w = texture.getWidth();
    const uint64_t h = texture.getHeight();
    return drawIntoTarget(renderer, w, h, resultFormat(texture.getFormat()), [&] {
        gfx::clear(0, 0, 0, 0, false);
        // setupGuiMatrices changes the current matrices, hence a push and pop of its own inside
        // those of drawIntoTarget.
        renderer.pushMatrix();
        renderer.setupGuiMatrices(Renderer::GUI_DEPTH);
        renderer.pushRenderState(RenderState());
        // Starting at y = h with a negative height mirrors the image: for h = 100, the edge
        // normally at y = 0 lands at 100 and the opposite edge at 0.
        renderer.drawTexture(texture, 0, float(h), float(w), -float(h), SamplerState::getZKDefault());
        renderer.popRenderState();
        renderer.popMatrix();
    });
}

TextureRef Texture::areTexturesEqual(Renderer&, const TextureRef&, const TextureRef&, float, int32_t)
{
    return {};
}

} // namespace zk
