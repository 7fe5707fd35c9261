#include "codec/ZKPlaneDraw.h"

#include "gfx/ZKShaderProgram.h"
#include "gfx/ZKShaders.h"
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
                float height)
{
    for (const PlaneBinding& plane : planes)
        if (plane.texture == nullptr || !plane.texture->isValid())
            return false;
    RenderContext& cache = renderer.getRenderContext();
    Matrix4x4 world;
    world.identity();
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
            bound = cache.bind2DTexture(unit, *plane.texture, state) && bound;
            program.setSampler(plane.sampler, int(unit));
            ++unit;
        }
        setScroll(program, "TexScroll1", scroll1);
        setScroll(program, "TexScroll2", scroll2);
        if (bound)
        {
            renderer.drawQuadVBO();
            drawn = true;
        }
        cache.unbindShader();
    }
    cache.unbind2DTextures();
    world.identity();
    renderer.setWorldMatrix(world);
    return drawn;
}

bool drawTextureAsIs(Renderer& renderer, const Texture& texture)
{
    if (!texture.isValid())
        return false;
    renderer.setupGuiMatrices(100);
    gfx::clear(0, 0, 0, 0, false);
    ShaderProgram& program = renderer.getShaders().textured;
    Matrix4x4 world;
    world.identity();
    world.m[0] = float(texture.getWidth());
    world.m[5] = float(texture.getHeight());
    renderer.setWorldMatrix(world);
    RenderContext& cache = renderer.getRenderContext();
    const bool drawn = renderer.beginShader(program) && cache.bind2DTexture(0, texture, SamplerState::getZKNoFilter());
    if (drawn)
    {
        program.setSampler("Texture", 0);
        program.setVec4("Albedo", 1, 1, 1, 1);
        program.setVec4("Emission", 0, 0, 0, 0);
        program.setVec2("MaxUV1", texture.getMaxUV().x, texture.getMaxUV().y);
        setScroll(program, "TexScroll1", texture);
        renderer.drawQuadVBO();
    }
    cache.unbindShader();
    cache.unbind2DTextures();
    world.identity();
    renderer.setWorldMatrix(world);
    return drawn;
}

} // namespace zk
