/*
 * Draws textures into the current render target, either several planes combined by a shader
 * program or one texture unchanged. drawPlanes checks its inputs before touching any renderer
 * state, then sets the world matrix, binds program and planes, draws, and undoes the bindings on
 * its way out. Both functions return false when there is no valid texture to draw.
 */
#include "codec/ZKPlaneDraw.h"

#include "gfx/ZKShaderProgram.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "math/ZKMatrix4x4.h"

namespace zk {

namespace {

void setScroll(ShaderProgram& program, const char* name, const Texture& texture)
{
    const TVec4<float> scroll = texture.buildScrollVector(0, 0);
    program.setVec4(name, scroll.x, scroll.y, scroll.z, scroll.w);
}

} // namespace

bool drawPlanes(Renderer& renderer, ShaderProgram& program, std::initializer_list<PlaneBinding> planes,
                const Texture& scroll1, const Texture& scroll2, const SamplerState& state, float width,
                float height, const std::function<void(ShaderProgram&)>& uniforms)
{
    // An empty list passes this check.
    for (const PlaneBinding& plane : planes)
        if (plane.texture == nullptr || !plane.texture->isValid())
            return false;
    RenderContext& cache = renderer.getRenderContext();
    Matrix4x4 world;
    world.identity();
    // Elements 0 and 5 are the x and y scale on the diagonal, stretching the unit quad to the
    // requested size.
    world.m[0] = width;
    world.m[5] = height;
    renderer.setWorldMatrix(world);
    bool drawn = false;
    if (renderer.beginShader(program))
    {
        uint32_t unit = 0;
        bool bound = true;
        for (const PlaneBinding& plane : planes)
        {
            // The bind call stands before the && so that later planes are still bound after one
            // fails; a single failure then suppresses the draw.
            bound = cache.bind2DTexture(unit, *plane.texture, state) && bound;
            program.setSampler(plane.sampler, int(unit));
            ++unit;
        }
        setScroll(program, "TexScroll1", scroll1);
        setScroll(program, "TexScroll2", scroll2);
        if (uniforms)
            uniforms(program);
        if (bound)
        {
            renderer.drawQuadVBO();
            drawn = true;
        }
        cache.unbindShader();
    }
    // Reached even when the program could not be bound, so the scaled world matrix never outlives
    // the call.
    cache.unbind2DTextures();
    world.identity();
    renderer.setWorldMatrix(world);
    return drawn;
}

bool drawTextureAsIs(Renderer& renderer, const Texture& texture)
{
    // Checked before the clear, so a failed call leaves the target's contents alone.
    if (!texture.isValid())
        return false;
    renderer.setupGuiMatrices(100);
    gfx::clear(0, 0, 0, 0, false);
    renderer.drawTexture(texture, 0, 0, float(texture.getWidth()), float(texture.getHeight()),
                         SamplerState::getZKNoFilter());
    return true;
}

} // namespace zk
