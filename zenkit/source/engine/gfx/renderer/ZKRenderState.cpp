/*
 * Provides the value types for blending, culling, depth, colour writes and sampling, with the
 * tables that turn their enums into GL constants. Nothing here calls GL: a state is built from a
 * preset or by the with methods, and RenderContext compares it with its current one and sends the
 * differences through these tables. The with methods change a copy and leave the original alone,
 * so they can be chained.
 */
#include "gfx/renderer/ZKRenderState.h"

#include "core/ZKLogger.h"
#include "gfx/ZKOpenGL.h"

namespace zk {

// Indexed by enum value. RenderContext::setRenderState reads its tables without a range check, so
// an enum and its table must keep the same order and length.
const uint32_t FillModeToGLType[3] = { GL_FILL, GL_LINE, GL_POINT };
const uint32_t BlendEquationToGLType[5] = { GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_SUBTRACT, GL_MIN,
                                            GL_MAX };
const uint32_t BlendFactorSourceToGLType[8] = { GL_ZERO,      GL_ONE,           GL_SRC_ALPHA,
                                                GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR };
// Own and other swap sides compared with the source table: entry 2 is the alpha of the side the
// factor belongs to, GL_SRC_ALPHA there and GL_DST_ALPHA here, and entry 4 is the alpha of the
// opposite side.
const uint32_t BlendFactorTargetToGLType[8] = { GL_ZERO,      GL_ONE,           GL_DST_ALPHA,
                                                GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR };
const uint32_t DepthFuncToGLType[8] = { GL_GREATER, GL_LESS,     GL_GEQUAL, GL_LEQUAL,
                                        GL_EQUAL,   GL_NOTEQUAL, GL_ALWAYS, GL_NEVER };
const uint32_t TextureFilterToGLType[6] = { GL_NEAREST,
                                            GL_LINEAR,
                                            GL_NEAREST_MIPMAP_NEAREST,
                                            GL_LINEAR_MIPMAP_NEAREST,
                                            GL_NEAREST_MIPMAP_LINEAR,
                                            GL_LINEAR_MIPMAP_LINEAR };
const uint32_t TextureWrapToGLType[2] = { GL_CLAMP_TO_EDGE, GL_REPEAT };

RenderState RenderState::getZKDefault()
{
    RenderState state;
    // These are the values of BP_PREMULTIPLIED, for colours already multiplied by their alpha.
    state.blending = true;
    state.setSourceFactors(BF_ONE);
    state.setTargetFactors(BF_ONE_MINUS_OTHER_ALPHA);
    return state;
}

RenderState RenderState::getStraight2D()
{
    return RenderState().withBlendPreset(BP_STRAIGHT);
}

RenderState RenderState::getMultiply2D()
{
    return RenderState().withBlendPreset(BP_MULTIPLY);
}

// Sets the blend switch and all four factors but not blendEquation, which keeps its value. With
// GL_FUNC_ADD and a source alpha of 0.25, BP_STRAIGHT gives 0.25 * source + 0.75 * target and
// BP_ADDITIVE gives 0.25 * source + target.
void RenderState::setBlendPreset(BlendPreset preset)
{
    struct Preset
    {
        bool blending;
        BlendFactor source;
        BlendFactor target;
    };
    static const Preset presets[] = {
        { false, BF_ONE, BF_ZERO },                     // BP_NONE
        { true, BF_OWN_ALPHA, BF_ONE_MINUS_OTHER_ALPHA }, // BP_STRAIGHT
        { true, BF_ONE, BF_ONE_MINUS_OTHER_ALPHA },       // BP_PREMULTIPLIED
        { true, BF_OWN_ALPHA, BF_ONE },                   // BP_ADDITIVE
        { true, BF_ZERO, BF_OTHER_COLOR },                // BP_MULTIPLY
    };
    // The value serves as an array index, so one outside the table leaves the state unchanged.
    if (preset < BP_NONE || preset > BP_MULTIPLY)
        return;
    blending = presets[preset].blending;
    setSourceFactors(presets[preset].source);
    setTargetFactors(presets[preset].target);
}

void RenderState::setSourceFactors(BlendFactor factor)
{
    sourceColorFactor = sourceAlphaFactor = factor;
}

void RenderState::setTargetFactors(BlendFactor factor)
{
    targetColorFactor = targetAlphaFactor = factor;
}

void RenderState::setDepthBufferEnabled(bool enabled)
{
    depthWrite = enabled;
    // Off is expressed as a test that always passes, since RenderContext keeps GL_DEPTH_TEST
    // enabled. Turning it on replaces only DF_ALWAYS and keeps another test, but off and on again
    // ends in DF_LESS because the former test is not remembered.
    if (!enabled)
        depthFunc = DF_ALWAYS;
    else if (depthFunc == DF_ALWAYS)
        depthFunc = DF_LESS;
}

void RenderState::setColorWriteEnabled(bool red, bool green, bool blue, bool alpha)
{
    colorWriteRed = red;
    colorWriteGreen = green;
    colorWriteBlue = blue;
    colorWriteAlpha = alpha;
}

RenderState RenderState::withBlendPreset(BlendPreset preset) const
{
    RenderState copy = *this;
    copy.setBlendPreset(preset);
    return copy;
}

RenderState RenderState::withSourceFactors(BlendFactor factor) const
{
    RenderState copy = *this;
    copy.setSourceFactors(factor);
    return copy;
}

RenderState RenderState::withTargetFactors(BlendFactor factor) const
{
    RenderState copy = *this;
    copy.setTargetFactors(factor);
    return copy;
}

RenderState RenderState::withDepthBufferEnabled(bool enabled) const
{
    RenderState copy = *this;
    copy.setDepthBufferEnabled(enabled);
    return copy;
}

RenderState RenderState::withColorWriteEnabled(bool red, bool green, bool blue, bool alpha) const
{
    RenderState copy = *this;
    copy.setColorWriteEnabled(red, green, blue, alpha);
    return copy;
}

bool RenderState::operator==(const RenderState& o) const
{
    // RenderContext::setRenderState compares the fields on its own, so a new field has to be added
    // in both places.
    return fillMode == o.fillMode && cullMode == o.cullMode && blending == o.blending &&
           blendEquation == o.blendEquation && sourceColorFactor == o.sourceColorFactor &&
           sourceAlphaFactor == o.sourceAlphaFactor && targetColorFactor == o.targetColorFactor &&
           targetAlphaFactor == o.targetAlphaFactor && depthWrite == o.depthWrite && depthFunc == o.depthFunc &&
           colorWriteRed == o.colorWriteRed && colorWriteGreen == o.colorWriteGreen &&
           colorWriteBlue == o.colorWriteBlue && colorWriteAlpha == o.colorWriteAlpha;
}

SamplerState::SamplerState(TextureFilter min, TextureFilter mag, TextureWrap x, TextureWrap y)
    : minFilter(min), xWrap(x), yWrap(y)
{
    // Goes through the setter so that a mipmap filter is refused here as well.
    setMagFilter(mag);
}

SamplerState SamplerState::getZKDefault()
{
    return SamplerState(TF_LINEAR, TF_LINEAR, TW_CLAMP_TO_EDGE, TW_CLAMP_TO_EDGE);
}

SamplerState SamplerState::getZKNoFilter()
{
    return SamplerState(TF_NEAREST, TF_NEAREST, TW_CLAMP_TO_EDGE, TW_CLAMP_TO_EDGE);
}

void SamplerState::setMagFilter(TextureFilter filter)
{
    // GL takes only nearest and linear for magnification, as mipmaps serve minification; for
    // anything else the former filter stays.
    if (filter != TF_NEAREST && filter != TF_LINEAR)
    {
        ZK_LOG_ESCAPE("setMagFilter", "Invalid magnification filter specified");
        return;
    }
    magFilter = filter;
}

SamplerState SamplerState::withMinFilter(TextureFilter filter) const
{
    SamplerState copy = *this;
    copy.setMinFilter(filter);
    return copy;
}

SamplerState SamplerState::withMagFilter(TextureFilter filter) const
{
    SamplerState copy = *this;
    copy.setMagFilter(filter);
    return copy;
}

SamplerState SamplerState::withWrap(TextureWrap wrap) const
{
    SamplerState copy = *this;
    copy.setWrap(wrap);
    return copy;
}

bool SamplerState::operator==(const SamplerState& o) const
{
    // RenderContext picks shared sampler objects by this comparison: a field left out would make
    // two different states share one object.
    return minFilter == o.minFilter && magFilter == o.magFilter && xWrap == o.xWrap && yWrap == o.yWrap;
}

} // namespace zk
