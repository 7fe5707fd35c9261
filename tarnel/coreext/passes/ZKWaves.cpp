/*
 * Draws a row of float values as bars by covering the target with one quad, while the fragment
 * shader decides for each pixel whether it belongs to a bar. init builds the program, setFftData
 * fills the one-row texture, and render combines the two with the spacing parameter. A render
 * before any values have arrived gives false, and so does one after release, because release drops
 * the texture.
 */
#include "tarnel/coreext/passes/ZKWaves.h"

#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKPassStrings.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureManager.h"
#include "math/ZKMatrix4x4.h"

namespace zk {

ZK_PASS_STRINGS(Waves, "Waves", "Waves", hashed(classType()))

namespace {

const char* const vsWaves = R"GLSL(#version 410
uniform mat4 WorldViewProj;
uniform mat4 World;
in vec3 vPosition;
in vec3 vNormal;
in vec2 vUV1;
in vec4 vColor;
out vec3 normal;
out vec2 uv1;
out vec4 color;
void main()
{
    normal = (World * vec4(vNormal, 0.0)).xyz;
    uv1 = vUV1;
    color = vColor;
    gl_Position = WorldViewProj * vec4(vPosition, 1.0);
}
)GLSL";

// fftMaxU: the FFT row may lie in a wider hardware texture.
const char* const fsWaves = R"GLSL(#version 410
uniform sampler2D FftTexture;
uniform vec3 iResolution;
uniform float Spacing;
uniform float fftMaxU = 1.0;
in vec2 uv1;
out vec4 fragColor0;
vec3 palette(float t)
{
    vec3 a = vec3(0.5, 0.5, 0.5);
    vec3 b = vec3(0.5, 0.5, 0.5);
    vec3 c = vec3(2.0, 1.0, 0.0);
    vec3 d = vec3(0.50, 0.20, 0.25);
    return a + b * cos(6.28318 * (c * t + d));
}
void main()
{
    vec2 pos = gl_FragCoord.xy / iResolution.xy;
    float peak = texture(FftTexture, vec2(pos.x * fftMaxU, 0.0)).r;
    if (mod(gl_FragCoord.x, Spacing) <= 1.0 && 0.5 - peak <= pos.y && pos.y <= 0.5 + peak)
        fragColor0 = vec4(palette(pos.y), 1.0);
    else
        fragColor0 = vec4(0.0);
}
)GLSL";

} // namespace

Waves::Waves()
{
    setName(classType(), true);
    description = "Waves";
    // The range starts at 1 because the shader uses the value as the divisor of mod, which has no
    // defined result for zero.
    spacing = params->addParamRange("Spacing", 12.0, ValueRange<double>(1.0, 24.0), true);
}

Waves::~Waves() = default;

bool Waves::update(const TimeInfo& info)
{
    time = info;
    return Generator::update(info);
}

void Waves::release()
{
    fftTexture.reset();
    program.release();
    Generator::release();
}

bool Waves::init(Renderer& renderer)
{
    if (!program.loadString(vsWaves, fsWaves))
        return false;
    return Generator::init(renderer);
}

void Waves::setFftData(TextureManager& manager, const std::vector<float>& values)
{
    const uint64_t count = values.size();
    if (!fftTexture || fftTexture->getWidth() != count || fftTexture->getHeight() != 1)
    {
        // Dropped before the count is tested, so an empty list also removes the earlier values
        // instead of leaving them on screen.
        fftTexture.reset();
        if (count == 0)
            return;
        fftTexture = manager.acquireTexture(count, 1, Texture::R32F);
        if (!fftTexture || !fftTexture->isValid())
        {
            // An invalid texture is not kept, so render takes its early exit instead of binding
            // it.
            fftTexture.reset();
            return;
        }
    }
    fftTexture->update(values.data(), count, 1);
}

bool Waves::render(Renderer& renderer)
{
    if (!begin(renderer))
        return false;
    if (!fftTexture)
    {
        // begin has succeeded by now, so end must run on this path too.
        end(renderer);
        return false;
    }
    renderer.setupGuiMatrices(100);
    Matrix4x4 t, s;
    // With the scale applied first, a y of 0 lands on height and a y of 1 on 0, which turns the
    // quad upside down.
    t.buildT(0.0f, float(height), 0.0f);
    s.buildS(float(width), -float(height), 1.0f);
    renderer.setWorldMatrix(t * s);
    RenderContext& cache = renderer.getRenderContext();
    cache.bind2DTexture(0, *fftTexture, SamplerState::getZKDefault());
    if (renderer.beginShader(program))
    {
        program.setSampler("FftTexture", 0);
        program.setVec3("iResolution", float(width), float(height), 1.0f);
        // Pixel centres lie at .5, so a spacing of 12 lights columns 0, 12, 24 and so on, each one
        // pixel wide. A peak of 0.2 fills such a column from 0.3 to 0.7 of the height.
        program.setFloat("Spacing", float(spacing->getValue()));
        program.setFloat("fftMaxU", float(fftTexture->getMaxU()));
        renderer.drawQuadVBO();
        cache.unbindShader();
    }
    cache.unbind2DTextures();
    renderer.setWorldMatrix(Matrix4x4());
    end(renderer);
    return true;
}

} // namespace zk
