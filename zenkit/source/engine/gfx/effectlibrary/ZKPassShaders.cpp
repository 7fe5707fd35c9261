/*
 * Holds the GLSL fragment sources as C strings; the pixel-format passes hand five of them to their
 * shader program at init, together with the shared vertex stage. Sampler and uniform names are a
 * contract with the drawing code, which sets them by string, so a rename here has to be made there
 * as well.
 */
#include "gfx/effectlibrary/ZKPassShaders.h"

namespace zk {

// The weights add up to 1, so white stays 1 and pure red (1, 0, 0) becomes grey 0.30.
const char* const fsToLuminosity = R"GLSL(#version 410
uniform sampler2D Texture;
in vec2 uv1;
out vec4 fragColor0;

void main()
{
    vec4 c = texture(Texture, uv1);
    float grey = dot(c.rgb, vec3(0.30, 0.59, 0.11));
    fragColor0 = vec4(grey, grey, grey, c.a);
}
)GLSL";

// Alpha takes the red value too: 0.5 gives (0.5, 0.5, 0.5, 0.5), which reads as half-transparent
// white in premultiplied form.
const char* const fsRedToIntensity = R"GLSL(#version 120
uniform sampler2D Texture;
varying vec2 uv1;

void main()
{
    float r = texture2D(Texture, uv1).r;
    gl_FragColor = vec4(r, r, r, r);
}
)GLSL";

// Colour is left alone and alpha only rises: (0.8, 0.2, 0.1, 0.5) gets alpha 0.8, while an alpha
// of 0.9 would stay.
const char* const fsAlphaLimiter = R"GLSL(#version 410
uniform sampler2D Texture1;
in vec2 uv1;
out vec4 fragColor0;

void main()
{
    vec4 c = texture(Texture1, uv1);
    fragColor0 = vec4(c.rgb, max(max(c.r, c.g), max(c.b, c.a)));
}
)GLSL";

// (0.8, 0.4, 0.2, 0.5) becomes (0.4, 0.2, 0.1, 0.5). Running it on a picture that is already
// premultiplied darkens the colour a second time.
const char* const fsPremultiply = R"GLSL(#version 410
uniform sampler2D Texture1;
in vec2 uv1;
out vec4 fragColor0;

void main()
{
    vec4 c = texture(Texture1, uv1);
    fragColor0 = vec4(c.rgb * c.a, c.a);
}
)GLSL";

// The order of the includes matters: "mixers" calls functions of "color" and "blending", and GLSL
// wants a function declared before its use.
const char* const fsAlphaMixer = R"GLSL(#version 410
#include "color"
#include "blending"
#include "mixers"
uniform sampler2D Texture1;
uniform sampler2D Texture2;
uniform float opacity;
uniform int transition;
in vec2 uv1;
in vec2 uv2;
out vec4 fragColor0;

void main()
{
    fragColor0 = mixAlpha(Texture1, uv1, Texture2, uv2, opacity, transition);
}
)GLSL";

// 8-bit video range out: luma in 219 steps from 16 (the standard's Kr, Kg, Kb scaled by 219/255),
// chroma in 224 steps about 128 (the same standard's colour differences scaled by 224/255).
const char* const psRGBAToYUV = R"GLSL(#version 120
uniform sampler2D rgbaTexture;
uniform int yuvMode;
uniform int colorRange;
uniform int colorSpace;
uniform float xstep;
varying vec2 uv1;

// Video-range RGB (16 to 235) stretched to full range.
vec3 toFullRange(vec3 rgb)
{
    return clamp((rgb - 16.0 / 255.0) * (255.0 / 219.0), 0.0, 1.0);
}

void main()
{
    // uv1 lies on the edge between the texel's two source pixels: sample both centres.
    vec3 rgb1 = texture2D(rgbaTexture, uv1 - vec2(0.5 * xstep, 0.0)).rgb;
    vec3 rgb2 = texture2D(rgbaTexture, uv1 + vec2(0.5 * xstep, 0.0)).rgb;
    if (colorRange == 1)
    {
        rgb1 = toFullRange(rgb1);
        rgb2 = toFullRange(rgb2);
    }

    vec3 k;
    if (colorSpace == 601)
        k = vec3(0.299, 0.587, 0.114);
    else if (colorSpace == 2020)
        k = vec3(0.2627, 0.678, 0.0593);
    else
        k = vec3(0.2126, 0.7152, 0.0722);
    vec3 wy = k * (219.0 / 255.0);
    vec3 uRow = (224.0 / 255.0) * vec3(-k.x, -k.y, 1.0 - k.z) / (2.0 * (1.0 - k.z));
    vec3 vRow = (224.0 / 255.0) * vec3(1.0 - k.x, -k.y, -k.z) / (2.0 * (1.0 - k.x));

    vec3 rgb12 = (rgb1 + rgb2) * 0.5;
    float u = dot(rgb12, uRow) + 128.0 / 255.0;
    float v = dot(rgb12, vRow) + 128.0 / 255.0;
    float y0 = dot(rgb1, wy) + 16.0 / 255.0;
    float y1 = dot(rgb2, wy) + 16.0 / 255.0;
    if (yuvMode == 1)
        gl_FragColor = vec4(y0, u, y1, v);
    else
        gl_FragColor = vec4(u, y0, v, y1);
}
)GLSL";

} // namespace zk
