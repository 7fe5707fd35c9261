#pragma once

// Fragment stages of the mask and channel passes; each pairs with zk::vsTransform.

// Linear filtering at the far row and column of a texture larger in memory than in use would
// blend in the unused texels: sampling stays half a texel inside the used area.
// sampleUsed(sampler, uv, TexScroll1 or TexScroll2); goes right after the #version line.
#define ZK_USED_AREA_SAMPLING \
    "uniform vec4 TexScroll1;\n" \
    "uniform vec4 TexScroll2;\n" \
    "vec4 sampleUsed(sampler2D s, vec2 uv, vec4 scroll)\n" \
    "{\n" \
    "    vec2 halfTexel = 0.5 / vec2(textureSize(s, 0));\n" \
    "    return texture(s, clamp(uv, scroll.zw + halfTexel, scroll.zw + scroll.xy - halfTexel));\n" \
    "}\n"

namespace zk {

// Content x m, m = dot(mask, channelMask), 1 - m when "invert" is 1. Samplers "textureSrc" and
// "textureMask".
extern const char* const fsClipMask;
// Content x mix(1, dot(mask, channelMask), mask alpha): a transparent mask keeps the content.
// Samplers "inputTexture" and "maskTexture".
extern const char* const fsLayerMask;
// (0, 0, 0, red). Sampler "Texture".
extern const char* const fsRedToAlpha;

} // namespace zk
