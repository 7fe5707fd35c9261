#include "effectlibrary/shaders/ZKChannelShaders.h"

namespace zk {

const char* const fsClipMask = "#version 410\n" ZK_USED_AREA_SAMPLING R"GLSL(
uniform sampler2D textureSrc;
uniform sampler2D textureMask;
uniform vec4 channelMask;
uniform int invert;
in vec2 uv1;
in vec2 uv2;
out vec4 fragColor0;

void main()
{
    float m = dot(sampleUsed(textureMask, uv2, TexScroll2), channelMask);
    if (invert == 1)
        m = 1.0 - m;
    fragColor0 = sampleUsed(textureSrc, uv1, TexScroll1) * m;
}
)GLSL";

const char* const fsLayerMask = "#version 410\n" ZK_USED_AREA_SAMPLING R"GLSL(
uniform sampler2D inputTexture;
uniform sampler2D maskTexture;
uniform vec4 channelMask;
in vec2 uv1;
in vec2 uv2;
out vec4 fragColor0;

void main()
{
    vec4 mask = sampleUsed(maskTexture, uv2, TexScroll2);
    float m = mix(1.0, dot(mask, channelMask), mask.a);
    fragColor0 = sampleUsed(inputTexture, uv1, TexScroll1) * m;
}
)GLSL";

const char* const fsRedToAlpha = R"GLSL(#version 410
uniform sampler2D Texture;
in vec2 uv1;
out vec4 fragColor0;

void main()
{
    fragColor0 = vec4(0.0, 0.0, 0.0, texture(Texture, uv1).r);
}
)GLSL";

} // namespace zk
