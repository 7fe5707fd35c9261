#pragma once

#include <cstdint>

namespace zk {

// What drawing code asks of GL's fixed-function stages, as values the render context compares and
// applies (RenderContext::setRenderState): drawing code never sets this GL state itself.

enum FillMode : int32_t
{
    FM_FILL = 0,
    FM_LINE = 1,
    FM_POINT = 2,
};

// Culling on or off and which winding faces the front; the culled face stays GL's back face.
enum CullMode : int32_t
{
    CM_NONE = 0,
    CM_FRONT_CCW = 1,
    CM_FRONT_CW = 2,
};

enum BlendEquation : int32_t
{
    BE_ADD = 0,
    BE_REVERSE_SUBTRACT = 1,
    BE_SUBTRACT = 2,
    BE_MIN = 3,
    BE_MAX = 4,
};

// Relative to the side it is used on: "own" is the source for a source factor and the
// destination for a target factor, "other" the opposite side.
enum BlendFactor : int32_t
{
    BF_ZERO = 0,
    BF_ONE = 1,
    BF_OWN_ALPHA = 2,
    BF_ONE_MINUS_OWN_ALPHA = 3,
    BF_OTHER_ALPHA = 4,
    BF_ONE_MINUS_OTHER_ALPHA = 5,
    BF_OTHER_COLOR = 6,
    BF_ONE_MINUS_OTHER_COLOR = 7,
};

enum DepthFunc : int32_t
{
    DF_GREATER = 0,
    DF_LESS = 1,
    DF_GEQUAL = 2,
    DF_LEQUAL = 3,
    DF_EQUAL = 4,
    DF_NOTEQUAL = 5,
    DF_ALWAYS = 6,
    DF_NEVER = 7,
};

enum BlendPreset : int32_t
{
    BP_NONE = 0,
    BP_STRAIGHT = 1,
    BP_PREMULTIPLIED = 2,
    BP_ADDITIVE = 3,
    BP_MULTIPLY = 4,
};

// GL values by enumeration value.
extern const uint32_t FillModeToGLType[3];
extern const uint32_t BlendEquationToGLType[5];
extern const uint32_t BlendFactorSourceToGLType[8];
extern const uint32_t BlendFactorTargetToGLType[8];
extern const uint32_t DepthFuncToGLType[8];

// Blending, depth, culling, fill and colour mask.
struct RenderState
{
    FillMode fillMode = FM_FILL;
    CullMode cullMode = CM_NONE;
    bool blending = false;
    BlendEquation blendEquation = BE_ADD;
    BlendFactor sourceColorFactor = BF_ONE;
    BlendFactor sourceAlphaFactor = BF_ONE;
    BlendFactor targetColorFactor = BF_ZERO;
    BlendFactor targetAlphaFactor = BF_ZERO;
    bool depthWrite = true;
    DepthFunc depthFunc = DF_ALWAYS;
    bool colorWriteRed = true;
    bool colorWriteGreen = true;
    bool colorWriteBlue = true;
    bool colorWriteAlpha = true;

    // The context default.
    RenderState() = default;

    // What the render context assumes of a fresh GL context: fill, no culling, no blending, (one,
    // zero), depth written with an always-passing test, all channels written.
    static RenderState getContextDefault() { return RenderState(); }
    // Premultiplied blending (one, one minus source alpha); the rest as the context default.
    static RenderState getZKDefault();
    static RenderState getPremultiplied2D() { return getZKDefault(); }
    // Straight blending (source alpha, one minus source alpha).
    static RenderState getStraight2D();
    // (zero, source colour): the target multiplied by the source.
    static RenderState getMultiply2D();

    // Sets blending and the colour and alpha factor of each side; a value above BP_MULTIPLY
    // changes nothing.
    void setBlendPreset(BlendPreset preset);
    void setSourceFactors(BlendFactor factor);
    void setTargetFactors(BlendFactor factor);
    // On: depth written, and an always-passing test becomes DF_LESS. Off: no depth writes and
    // DF_ALWAYS. The depth test itself stays enabled.
    void setDepthBufferEnabled(bool enabled);
    void setColorWriteEnabled(bool red, bool green, bool blue, bool alpha);

    RenderState withBlendPreset(BlendPreset preset) const;
    RenderState withSourceFactors(BlendFactor factor) const;
    RenderState withTargetFactors(BlendFactor factor) const;
    RenderState withDepthBufferEnabled(bool enabled) const;
    RenderState withColorWriteEnabled(bool red, bool green, bool blue, bool alpha) const;

    bool operator==(const RenderState& other) const;
    bool operator!=(const RenderState& other) const { return !(*this == other); }
};

enum TextureFilter : int32_t
{
    TF_NEAREST = 0,
    TF_LINEAR = 1,
    TF_NEAREST_MIPMAP_NEAREST = 2,
    TF_LINEAR_MIPMAP_NEAREST = 3,
    TF_NEAREST_MIPMAP_LINEAR = 4,
    TF_LINEAR_MIPMAP_LINEAR = 5,
};

// Other values are stored but never reach GL.
enum TextureWrap : int32_t
{
    TW_CLAMP_TO_EDGE = 0,
    TW_REPEAT = 1,
};

// GL values by enumeration value (the mipmap filters only minify).
extern const uint32_t TextureFilterToGLType[6];
extern const uint32_t TextureWrapToGLType[2];

// Texture filtering and wrapping; the render context keeps one GL sampler object per distinct
// state.
class SamplerState
{
public:
    // GL's own defaults: nearest-mipmap-linear minification, linear magnification, repeat.
    SamplerState() = default;
    SamplerState(TextureFilter minFilter, TextureFilter magFilter, TextureWrap xWrap, TextureWrap yWrap);

    static SamplerState getContextDefault() { return SamplerState(); }
    // Linear filtering, clamped to the edge.
    static SamplerState getZKDefault();
    static SamplerState getZKEdgeClamp() { return getZKDefault(); }
    // Nearest filtering, clamped to the edge.
    static SamplerState getZKNoFilter();

    void setMinFilter(TextureFilter filter) { minFilter = filter; }
    // Only TF_NEAREST and TF_LINEAR magnify; anything else is logged and ignored.
    void setMagFilter(TextureFilter filter);
    void setWrap(TextureWrap wrap) { xWrap = yWrap = wrap; }
    void setXWrap(TextureWrap wrap) { xWrap = wrap; }
    void setYWrap(TextureWrap wrap) { yWrap = wrap; }

    TextureFilter getMinFilter() const { return minFilter; }
    TextureFilter getMagFilter() const { return magFilter; }
    TextureWrap getXWrap() const { return xWrap; }
    TextureWrap getYWrap() const { return yWrap; }

    SamplerState withMinFilter(TextureFilter filter) const;
    SamplerState withMagFilter(TextureFilter filter) const;
    SamplerState withWrap(TextureWrap wrap) const;

    bool operator==(const SamplerState& other) const;
    bool operator!=(const SamplerState& other) const { return !(*this == other); }

private:
    TextureFilter minFilter = TF_NEAREST_MIPMAP_LINEAR;
    TextureFilter magFilter = TF_LINEAR;
    TextureWrap xWrap = TW_REPEAT;
    TextureWrap yWrap = TW_REPEAT;
};

} // namespace zk
