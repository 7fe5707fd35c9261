/*
 * Holds the GLSL texts of the built-in programs and loads, releases and names the programs made
 * from them. The constructor records each program's address and name in a table without compiling
 * anything. init() then walks builtIns, which pairs each program with its texts, and stops at the
 * first one that fails to link. release() and getNameOfShader() walk the table instead, so a new
 * program has to be entered in both lists. Since init() and release() do GL work, they need the
 * context to be current on the calling thread.
 */
#include "gfx/ZKShaders.h"

#include "core/ZKLogger.h"

namespace zk {

// TexScroll1 and TexScroll2 hold a scale in xy and an offset in zw: with (2, 2, 0.25, 0), a vUV1
// of (0.5, 0.5) becomes (1.25, 1.0). They must be set even when nothing scrolls, to (1, 1, 0, 0),
// because an unset uniform is zero and would put every vertex at the same texture coordinate. For
// rectangle textures the scale also has to turn the coordinates into texels. The normal gets w = 0
// so that World's translation leaves it alone. Fragment texts that ignore some outputs may lose
// the matching uniforms at link time, and setting those then returns false.
const char* const vsTransform = R"GLSL(#version 410
uniform mat4 WorldViewProj;
uniform mat4 World;
uniform vec4 TexScroll1;
uniform vec4 TexScroll2;
in vec3 vPosition;
in vec3 vNormal;
in vec2 vUV1;
in vec4 vColor;
out vec3 normal;
out vec2 uv1;
out vec2 uv2;
out vec4 color;
void main()
{
    gl_Position = WorldViewProj * vec4(vPosition, 1.0);
    normal = (World * vec4(vNormal, 0.0)).xyz;
    uv1 = vUV1 * TexScroll1.xy + TexScroll1.zw;
    uv2 = vUV1 * TexScroll2.xy + TexScroll2.zw;
    color = vColor;
}
)GLSL";

// Here uv1 is a vec3, with the array layer in z, so this text fits only fragment stages that
// declare a vec3 uv1 and read a sampler2DArray. All corners of one quad should carry the same z:
// it is interpolated like the rest and rounded to the nearest layer, so mixed values would switch
// layers inside the quad.
const char* const vsLayeredTransform = R"GLSL(#version 410
uniform mat4 WorldViewProj;
in vec3 vPosition;
in vec3 vUV1;
out vec3 uv1;
void main()
{
    gl_Position = WorldViewProj * vec4(vPosition, 1.0);
    uv1 = vUV1;
}
)GLSL";

// vColor carries no colour here but the line's two end points, the first in xy and the second in
// zw. With an identity WorldView, (10, 20, 110, 20) describes a line of 100 units from (10, 20) to
// (110, 20). Each vertex of a line must carry the same four values, or the interpolated ends would
// drift along it. The ends go through WorldView like the position, so the distances fsStipple
// measures are in that space and not in clip space.
const char* const vsStipple = R"GLSL(#version 410
uniform mat4 WorldViewProj;
uniform mat4 WorldView;
in vec3 vPosition;
in vec4 vColor;
out vec2 pos;
out vec2 lineBegin;
out vec2 lineEnd;
void main()
{
    gl_Position = WorldViewProj * vec4(vPosition, 1.0);
    pos = (WorldView * vec4(vPosition, 1.0)).xy;
    lineBegin = (WorldView * vec4(vColor.x, vColor.y, 1.0, 1.0)).xy;
    lineEnd = (WorldView * vec4(vColor.z, vColor.w, 1.0, 1.0)).xy;
}
)GLSL";

// The colour is interpolated between the vertices and written as it is, without premultiplying, so
// the blend mode has to suit the alpha convention of the vertex data.
const char* const fsVertexColor = R"GLSL(#version 410
in vec4 color;
out vec4 fragColor0;
void main()
{
    fragColor0 = color;
}
)GLSL";

// Color starts as zero after a link, so nothing but transparent black is written until it is set.
const char* const fsUniformColor = R"GLSL(#version 410
uniform vec4 Color;
out vec4 fragColor0;
void main()
{
    fragColor0 = Color;
}
)GLSL";

// The dash test passes while the cosine is above -0.5, which is two thirds of each period, so
// dashes are twice as long as gaps. At 12 units from the start the cosine is about 0.84 and the
// pixel gets Color; at 9 units it is about -0.91 and the pixel gets Color2. The pattern is
// measured from lineBegin, so swapping the ends shifts the dashes. Gaps are painted with Color2
// and not discarded, so they look empty only if Color2 is transparent and blending is on.
const char* const fsStipple = R"GLSL(#version 410
uniform vec4 Color;
uniform vec4 Color2;
in vec2 pos;
in vec2 lineBegin;
in vec2 lineEnd;
out vec4 fragColor0;
void main()
{
    // The ends are always drawn; between them dashes of about 2 pi units.
    if (distance(pos, lineBegin) < 5.0 || distance(pos, lineEnd) < 5.0)
        fragColor0 = Color;
    else if (cos(distance(pos, lineBegin)) + 0.5 > 0.0)
        fragColor0 = Color;
    else
        fragColor0 = Color2;
}
)GLSL";

// The include of "utils" is not GLSL that a driver accepts; the program's ShaderCompiler has to
// resolve it, and it supplies ApplyLinearFilteringUVClampFix. MaxUV1 defaults to the whole texture
// and needs setting only when the picture fills part of it. Albedo has no default, so while it is
// unset only Emission shows. Emission is added after the multiplication and to alpha as well: a
// texel alpha of 0.5 with Albedo.a 1 and Emission.a 0.25 gives 0.75.
const char* const fsTextured = R"GLSL(#version 410
#include "utils"
uniform vec4 Albedo;
uniform vec4 Emission;
uniform sampler2D Texture;
uniform vec2 MaxUV1 = vec2(1.0, 1.0);
in vec2 uv1;
out vec4 fragColor0;
void main()
{
    fragColor0 = texture(Texture, ApplyLinearFilteringUVClampFix(uv1, Texture, MaxUV1)) * Albedo + Emission;
}
)GLSL";

// Written for GLSL 1.20; the shader compiler raises it. Rectangle coordinates are in texels.
const char* const fsTexturedRect = R"GLSL(#version 120
uniform vec4 Albedo;
uniform vec4 Emission;
uniform sampler2DRect Texture;
varying vec2 uv1;
void main()
{
    gl_FragColor = texture2DRect(Texture, uv1) * Albedo + Emission;
}
)GLSL";

// Lights a plain colour from a fixed direction along +z and reads no texture. A normal facing +z
// gives n = 1, so 1.2 times Color and alpha 1; one at a right angle or facing away gives n = 0, so
// 0.2 times Color and alpha 0.1. Alpha therefore follows the angle, and Color.a has no effect. The
// normal is normalised here because interpolation and any scale in World change its length.
const char* const fsLitColor = R"GLSL(#version 410
uniform vec4 Color;
in vec3 normal;
out vec4 fragColor0;
void main()
{
    float n = clamp(dot(normalize(normal), vec3(0.0, 0.0, 1.0)), 0.0, 1.0);
    fragColor0 = vec4((0.2 + n) * Color.rgb, n * 0.9 + 0.1);
}
)GLSL";

// With order 1, a texel (r, g, b, a) comes out as (b, g, r, a); any other value, including the
// zero of an unset uniform, gives (a, r, g, b).
const char* const fsSwizzle = R"GLSL(#version 410
uniform sampler2D Texture1;
uniform int order;
in vec2 uv1;
out vec4 fragColor0;
void main()
{
    vec4 c = texture(Texture1, uv1);
    fragColor0 = order == 1 ? c.bgra : c.argb;
}
)GLSL";

// Decodes first, then swizzles, premultiplies and forces alpha, and that order matters:
// premultiply uses the alpha the swizzle produced, and forceOpaque comes last so it cannot change
// the colour. Packed modes find their texel from gl_FragCoord, so the viewport must start at x = 0
// and width must be the output width: at width 8, column 5 reads texel 2 of 4 as the pair's second
// pixel. For stacked planes of 5 x 3, rows are 6 long, and pixel (4, 1) finds V at (5, 3) and U at
// (2, 5). Without FC_RECT the two samplers need different texture units.
const char* const fsFormatConversion = R"GLSL(#version 410
uniform sampler2D inputTexture;
uniform sampler2DRect inputTextureRect;
uniform int useRectTexture;
uniform int premultiply;
uniform int swizzleMode;
uniform int YUVToRGBA;
uniform int YUVColorSpace;
uniform int YUVColorRangeFullRGB;
uniform int sequentialYUVToRGBA;
// The stacked planes' matrix (0 or 601 BT.601, 709, 2020) and range (0 full, 1 video).
uniform int planesColorSpace;
uniform int planesVideoRange;
uniform int forceOpaque;
uniform float width;
uniform float height;
// The stacked planes' picture width when the pass is sized otherwise (anamorphic); 0: width.
uniform float planesWidth;
uniform vec2 maxCoords;
in vec2 uv1;
out vec4 fragColor0;

// FC_RECT and FC_MODE, when defined, fix the input kind and the decoding at build time: a
// software rasteriser runs both sides of a branch, so a program made for one case draws faster.
vec4 sampleInput(vec2 uv)
{
#if defined(FC_RECT)
#if FC_RECT == 1
    return texture(inputTextureRect, uv);
#else
    return texture(inputTexture, uv);
#endif
#else
    if (useRectTexture != 0)
        return texture(inputTextureRect, uv);
    return texture(inputTexture, uv);
#endif
}

// Whole texels: a filtered read at a plane's first or last texel blends in whatever lies beyond it
// (the next plane, the other chroma line, the texture's border). inputTexels() turns sampling
// coordinates into texels; the picture spans maxCoords of them.
vec2 inputTexels()
{
#if defined(FC_RECT)
#if FC_RECT == 1
    return vec2(1.0);
#else
    return vec2(textureSize(inputTexture, 0));
#endif
#else
    return useRectTexture != 0 ? vec2(1.0) : vec2(textureSize(inputTexture, 0));
#endif
}

vec4 fetchInput(ivec2 p)
{
#if defined(FC_RECT)
#if FC_RECT == 1
    return texelFetch(inputTextureRect, p);
#else
    return texelFetch(inputTexture, p, 0);
#endif
#else
    if (useRectTexture != 0)
        return texelFetch(inputTextureRect, p);
    return texelFetch(inputTexture, p, 0);
#endif
}

// The picture's size in texels (at least one each way).
ivec2 pictureTexels()
{
    return max(ivec2(round(maxCoords * inputTexels())), ivec2(1));
}

// The texel at uv, kept inside the texel rectangle lo..hi (a plane of the input).
vec4 fetchWithin(vec2 uv, ivec2 lo, ivec2 hi)
{
    return fetchInput(clamp(ivec2(floor(uv * inputTexels())), lo, max(hi, lo)));
}

// The packed texel holding this output column and whether the column is the pair's second.
vec4 packedTexel(out bool odd)
{
    odd = mod(floor(gl_FragCoord.x), 2.0) >= 1.0;
    vec2 uv = vec2(((floor(gl_FragCoord.x / 2.0) + 0.5) / (width / 2.0)) * maxCoords.x, uv1.y);
    return fetchWithin(uv, ivec2(0), pictureTexels() - 1);
}

vec4 yuyvToRGBA()
{
    bool odd;
    vec4 t = packedTexel(odd);
    float y = (255.0 / 219.0) * ((odd ? t.b : t.r) - 16.0 / 255.0);
    float cb = t.g - 0.5;
    float cr = t.a - 0.5;
    if (y <= 0.0)
        return vec4(0.0, 0.0, 0.0, 1.0);
    // Blue in the first channel, red in the third.
    return vec4(y + 1.770 * cb, y - 0.344 * cb - 0.714 * cr, y + 1.403 * cr, 1.0);
}

vec4 uyvyToRGBA()
{
    bool odd;
    vec4 t = packedTexel(odd);
    float y = odd ? t.a : t.g;
    float u = t.b;
    float v = t.r;
    // 8-bit video range: luma 219 steps from 16, chroma 224 steps about 128. Full RGB stretches
    // luma and the colour differences alike by 255/219; video-range RGB keeps both in 219 steps,
    // so its colour differences are 219/255 of the full-range ones.
    bool full = YUVColorRangeFullRGB == 1;
    float luma = full ? (255.0 / 219.0) * (y - 16.0 / 255.0) : y;
    float steps = full ? 255.0 : 219.0;
    vec3 k;
    if (YUVColorSpace == 601)
        k = vec3(0.299, 0.587, 0.114);
    else if (YUVColorSpace == 709)
        k = vec3(0.2126, 0.7152, 0.0722);
    else if (YUVColorSpace == 2020)
        k = vec3(0.2627, 0.678, 0.0593);
    else
        return vec4(0.0);
    float du = (steps / 112.0) * (1.0 - k.z) * (u - 128.0 / 255.0);
    float dv = (steps / 112.0) * (1.0 - k.x) * (v - 128.0 / 255.0);
    return vec4(luma + dv, luma - du * k.z / k.y - dv * k.x / k.y, luma + du, 1.0);
}

// Planes in one texture, one after another in rows as long as the picture width rounded up to
// even: Y (w x h, one row each), then V and U (ceil(w/2) x h each, so two chroma lines share a
// row and U may start half-way along one). Every size fits in exactly twice the picture's rows.
// A texel may stand for several pixels along a row (a narrower texture of the same layout).
// Positions are worked out in whole pixels and fetched as whole texels: a filtered read would
// blend in the neighbouring plane or chroma line.
float stackedTexel(ivec2 at, vec2 texelsPerPixel)
{
    return fetchInput(clamp(ivec2((vec2(at) + 0.5) * texelsPerPixel), ivec2(0), pictureTexels() - 1)).a;
}

vec4 sequentialToRGBA()
{
    ivec2 size = max(ivec2(round(vec2(planesWidth > 0.0 ? planesWidth : width, height))), ivec2(1));
    ivec2 p = clamp(ivec2(floor(uv1 / maxCoords * vec2(size))), ivec2(0), size - 1);
    int chromaWidth = (size.x + 1) / 2;
    int rowLength = chromaWidth * 2;
    vec2 texelsPerPixel = vec2(pictureTexels()) / vec2(rowLength, size.y * 2);
    int v = p.y * chromaWidth + p.x / 2;
    int u = v + chromaWidth * size.y;
    float y = stackedTexel(p, texelsPerPixel);
    float cr = stackedTexel(ivec2(v % rowLength, size.y + v / rowLength), texelsPerPixel) - 0.5;
    float cb = stackedTexel(ivec2(u % rowLength, size.y + u / rowLength), texelsPerPixel) - 0.5;
    if (planesColorSpace == 0 || planesColorSpace == 601)
    {
        if (planesVideoRange == 0)
            return vec4(y + 1.403 * cr, y - 0.344 * cb - 0.714 * cr, y + 1.770 * cb, 1.0);
    }
    // Video range: luma 219 steps from 16, chroma 224 steps about 128 (stretched to full RGB).
    if (planesVideoRange == 1)
    {
        y = (255.0 / 219.0) * (y - 16.0 / 255.0);
        cr = (255.0 / 224.0) * (cr + 0.5 - 128.0 / 255.0);
        cb = (255.0 / 224.0) * (cb + 0.5 - 128.0 / 255.0);
    }
    vec3 k = vec3(0.299, 0.587, 0.114);
    if (planesColorSpace == 709)
        k = vec3(0.2126, 0.7152, 0.0722);
    else if (planesColorSpace == 2020)
        k = vec3(0.2627, 0.678, 0.0593);
    float r = 2.0 * (1.0 - k.x) * cr;
    float b = 2.0 * (1.0 - k.z) * cb;
    return vec4(y + r, y - (k.z * b + k.x * r) / k.y, y + b, 1.0);
}

void main()
{
    vec4 color;
#if defined(FC_MODE)
    // 1 YUYV, 2 UYVY, 4 planar, any other value the texel as it is.
#if FC_MODE == 1
    color = yuyvToRGBA();
#elif FC_MODE == 2
    color = uyvyToRGBA();
#elif FC_MODE == 4
    color = sequentialToRGBA();
#else
    color = sampleInput(uv1);
#endif
#else
    if (YUVToRGBA == 1)
        color = yuyvToRGBA();
    else if (YUVToRGBA == 2)
        color = uyvyToRGBA();
    else if (YUVToRGBA == 3)
        color = sampleInput(uv1);
    else if (sequentialYUVToRGBA == 1)
        color = sequentialToRGBA();
    else
        color = sampleInput(uv1);
#endif

    if (swizzleMode == 1)
        color = color.gbar;
    else if (swizzleMode == 2)
        color = color.bgra;
    if (premultiply == 1)
        color.rgb *= color.a;
    if (forceOpaque != 0)
        color.a = 1.0;
    fragColor0 = color;
}
)GLSL";

// The chroma planes are half as wide as luma but equally high, since all three are read at row
// p.y. An even column blends its chroma sample with the one to the left, an odd column with the
// one to the right. For bytes 100 and neighbour 102, the even column gives (300 + 102 + 1) >> 2 =
// 100 and the odd one (300 + 102 + 2) >> 2 = 101. At the picture's edges the neighbour is clamped
// to the sample itself, which returns it unchanged. Width must be at least 2, so that lastColumn
// does not fall below zero.
const char* const fsPlanarYUVToRGB = R"GLSL(#version 410
uniform sampler2D Texture1;
uniform sampler2D Texture2;
uniform sampler2D Texture3;
uniform int Width;
uniform vec2 MaxCoords1;
in vec2 uv1;
out vec4 fragColor0;

float planeAt(sampler2D plane, int x, int y)
{
    return texelFetch(plane, ivec2(x, y), 0).r;
}

int byteAt(sampler2D plane, int x, int y)
{
    return int(round(planeAt(plane, x, y) * 255.0));
}

// Three quarters of this chroma sample and one quarter of its neighbour plus the decoder's rounding
// bias (1 or 2 quarters), rounded down: floor((mix(n, c, 0.75) + bias / 1020) * 255) / 255, done on
// the bytes so that results landing on a whole step are not lost to float error.
float upsampled(sampler2D plane, int cx, int neighbour, int y, int bias)
{
    return float((3 * byteAt(plane, cx, y) + byteAt(plane, neighbour, y) + bias) >> 2) / 255.0;
}

void main()
{
    ivec2 p = ivec2(floor(uv1 * vec2(textureSize(Texture1, 0))));
    float Y = planeAt(Texture1, p.x, p.y);
    int lastColumn = Width / 2 - 1;
    int cx = clamp(p.x / 2, 0, lastColumn);
    float U;
    float V;
    if ((p.x & 1) == 0)
    {
        int previous = clamp(cx - 1, 0, lastColumn);
        U = upsampled(Texture2, cx, previous, p.y, 1);
        V = upsampled(Texture3, cx, previous, p.y, 1);
    }
    else
    {
        int next = clamp(cx + 1, 0, lastColumn);
        U = upsampled(Texture2, cx, next, p.y, 2);
        V = upsampled(Texture3, cx, next, p.y, 2);
    }
    U -= 128.0 / 255.0;
    V -= 128.0 / 255.0;
    fragColor0 = vec4(round((Y + 1.40200 * V) * 255.0) / 255.0,
                      round((Y - 0.34414 * U - 0.71414 * V) * 255.0) / 255.0,
                      round((Y + 1.77200 * U) * 255.0) / 255.0,
                      1.0);
}
)GLSL";

// The TLX reconstruction keeps G and then R inside what Y allows, so every channel stays in
// [0, 1] without clipping the others.
#define ZK_TLX_RECONSTRUCTION                                                                                         \
    "vec3 reconstructYCoCg(float Y, float Co, float Cg)\n"                                                           \
    "{\n"                                                                                                            \
    "    float G = Y + Cg;\n"                                                                                        \
    "    float lowG = Y > 0.5 ? 2.0 * Y - 1.0 : 0.0;\n"                                                              \
    "    float highG = Y < 0.5 ? 2.0 * Y : 1.0;\n"                                                                   \
    "    if (G < lowG)\n"                                                                                            \
    "    {\n"                                                                                                        \
    "        G = lowG;\n"                                                                                            \
    "        Cg = G - Y;\n"                                                                                          \
    "    }\n"                                                                                                        \
    "    else if (G > highG)\n"                                                                                      \
    "    {\n"                                                                                                        \
    "        G = highG;\n"                                                                                           \
    "        Cg = G - Y;\n"                                                                                          \
    "    }\n"                                                                                                        \
    "    float S = 4.0 * Y - 2.0 * G;\n"                                                                             \
    "    float lowR = S > 1.0 ? S - 1.0 : 0.0;\n"                                                                    \
    "    float highR = S < 1.0 ? S : 1.0;\n"                                                                         \
    "    float R = clamp(Y - Cg + Co, lowR, highR);\n"                                                               \
    "    return vec3(R, G, 4.0 * Y - 2.0 * G - R);\n"                                                                \
    "}\n"

// The literals join into one text, with the macro placing its function after the declarations and
// before main. Y is (R + 2G + B) / 4, and limiting G and then R keeps that sum. For Y = 0.9, Co =
// 0 and Cg = 0.3, G would be 1.2; it is held at 1.0 and Cg drops to 0.1, which gives R = 0.8 and B
// = 0.8, and Y is still 0.9. Chroma is sampled with uv2, so the two textures may be padded
// differently as long as TexScroll1 and TexScroll2 each fit their own.
const char* const fsTLXYCoCg = "#version 410\n"
                               "uniform sampler2D Y_TextureUnit;\n"
                               "uniform sampler2D CoCg_TextureUnit;\n"
                               "in vec2 uv1;\n"
                               "in vec2 uv2;\n"
                               "out vec4 fragColor0;\n" ZK_TLX_RECONSTRUCTION
                               "void main()\n"
                               "{\n"
                               "    float Y = texture(Y_TextureUnit, uv1).r;\n"
                               "    vec2 CoCg = texture(CoCg_TextureUnit, uv2).rg - 0.5;\n"
                               "    fragColor0 = vec4(reconstructYCoCg(Y, CoCg.x, CoCg.y), 1.0);\n"
                               "}\n";

// Alpha travels in the green channel beside Y in red, so it shares luma's resolution and
// coordinates. It bypasses the reconstruction and is not multiplied into the colour.
const char* const fsTLXYCoCgAlpha = "#version 410\n"
                                    "uniform sampler2D YA_TextureUnit;\n"
                                    "uniform sampler2D CoCg_TextureUnit;\n"
                                    "in vec2 uv1;\n"
                                    "in vec2 uv2;\n"
                                    "out vec4 fragColor0;\n" ZK_TLX_RECONSTRUCTION
                                    "void main()\n"
                                    "{\n"
                                    "    vec2 YA = texture(YA_TextureUnit, uv1).rg;\n"
                                    "    vec2 CoCg = texture(CoCg_TextureUnit, uv2).rg - 0.5;\n"
                                    "    fragColor0 = vec4(reconstructYCoCg(YA.x, CoCg.x, CoCg.y), YA.y);\n"
                                    "}\n";

#undef ZK_TLX_RECONSTRUCTION

// No conversion to RGB happens here: U and V go out in red and green, blue is 0, and alpha comes
// from the second texture's alpha channel, sampled with uv2. Whatever reads the result has to
// treat it as chroma and not as a picture.
const char* const fsTLXUVA = R"GLSL(#version 410
uniform sampler2D LA_TextureUnit;
uniform sampler2D A_TextureUnit;
in vec2 uv1;
in vec2 uv2;
out vec4 fragColor0;
void main()
{
    // A luminance-alpha texture: U in its red, V in its alpha.
    vec4 l = texture(LA_TextureUnit, uv1);
    float a = texture(A_TextureUnit, uv2).a;
    fragColor0 = vec4(l.r, l.a, 0.0, a);
}
)GLSL";

// A stored distance of 0.5 is the glyph's outline. fwidth gives the distance's change per pixel,
// so the soft edge stays about two pixels wide at any text size: with w = 0.1, d = 0.5 gives a
// coverage of 0.5 and d = 0.55 about 0.84. The output is premultiplied, so Albedo (1, 0, 0, 0.5)
// inside a glyph is written as (0.5, 0, 0, 0.5) and needs a blend mode that does not multiply by
// alpha again.
const char* const fsTextSDF = R"GLSL(#version 410
uniform vec4 Albedo = vec4(1.0, 1.0, 1.0, 1.0);
uniform sampler2DArray Texture;
// Outline and glow settings: declared for callers that set them, not used yet.
uniform vec4 GlowColour;
uniform vec4 OutlineColour;
uniform vec4 Emission;
uniform float SoftEdge;
uniform float OutlineWidth;
uniform float Min0;
uniform float Min1;
uniform float Max0;
uniform float Max1;
uniform int Outline;
in vec3 uv1;
out vec4 fragColor0;
void main()
{
    float d = texture(Texture, uv1).r;
    float w = fwidth(d);
    float edge = smoothstep(0.5 - w, 0.5 + w, d);
    fragColor0 = vec4(Albedo.rgb * edge * Albedo.a, Albedo.a * edge);
}
)GLSL";

// Coverage scales only the alpha and the colour stays unmultiplied, unlike fsTextSDF, so the two
// need different blend modes for the same look. Albedo has no default here, and text stays
// invisible until it is set.
const char* const fsTextBitmap = R"GLSL(#version 410
uniform vec4 Albedo;
uniform sampler2DArray Texture;
in vec3 uv1;
out vec4 fragColor0;
void main()
{
    // The glyph's own page: an atlas that outgrew its first page keeps glyphs on later layers.
    float a = texture(Texture, uv1).r;
    fragColor0 = vec4(Albedo.rgb, Albedo.a * a);
}
)GLSL";

namespace hap {

// Co and Cg are stored around 128/255 and scaled down by the factor in blue; Y is in alpha.
#define ZK_HAP_YCOCG                                                                                                  \
    "vec3 hapYCoCgToRGB(vec4 texel)\n"                                                                               \
    "{\n"                                                                                                            \
    "    vec4 t = texel + vec4(-0.50196078431373, -0.50196078431373, 0.0, 0.0);\n"                                   \
    "    float scale = t.z * (255.0 / 8.0) + 1.0;\n"                                                                 \
    "    float Co = t.x / scale;\n"                                                                                  \
    "    float Cg = t.y / scale;\n"                                                                                  \
    "    float Y = t.w;\n"                                                                                           \
    "    return vec3(Y + Co - Cg, Y + Cg, Y - Co - Cg);\n"                                                           \
    "}\n"

// The blue byte b stands for a divisor of b / 8 + 1, which lets small chroma use more of the
// stored range. With red 168, green 128, blue 8 and alpha 100, the divisor is 2, Co is (168 - 128)
// / 2 = 20 and Cg is 0, so the pixel becomes (120, 100, 80) in bytes. Only red and green are
// centred on 128; blue and alpha are used as they are.
const char* const fsHapY = "#version 410\n"
                           "uniform sampler2D cocgsy_src;\n"
                           "in vec2 uv1;\n"
                           "out vec4 fragColor0;\n" ZK_HAP_YCOCG
                           "void main()\n"
                           "{\n"
                           "    fragColor0 = vec4(hapYCoCgToRGB(texture(cocgsy_src, uv1)), 1.0);\n"
                           "}\n";

// Both textures are read at uv1, so the picture must fill the same fraction of each. The samplers
// both start on unit 0 after a link, so at least one must be set, or alpha would be taken from the
// colour texture's red. The colour is not multiplied by alpha.
const char* const fsHapM = "#version 410\n"
                           "uniform sampler2D cocgsy_src;\n"
                           "uniform sampler2D alpha_src;\n"
                           "in vec2 uv1;\n"
                           "out vec4 fragColor0;\n" ZK_HAP_YCOCG
                           "void main()\n"
                           "{\n"
                           "    fragColor0 = vec4(hapYCoCgToRGB(texture(cocgsy_src, uv1)), texture(alpha_src, uv1).r);\n"
                           "}\n";

#undef ZK_HAP_YCOCG

} // namespace hap

namespace {

// One row of the load list. It uses a member pointer and literals, so a single constant list
// serves any Shaders object.
struct BuiltIn
{
    // Names a member without an object; init() applies it to this.
    ShaderProgram Shaders::*program;
    // Used in the failure message. The constructor's table repeats the name for getNameOfShader(),
    // so both have to be changed together.
    const char* name;
    // Its outputs must match the fragment text's inputs in name and type, or the link fails: uv1
    // is a vec2 from vsTransform but a vec3 from vsLayeredTransform.
    const char* vertex;
    // Not owned; points to a literal that lives as long as the program runs.
    const char* fragment;
};

// Member (and loading) order; the table lists them in another order.
const BuiltIn builtIns[] = {
    { &Shaders::vertexColored, "Vertex Colored", vsTransform, fsVertexColor },
    { &Shaders::uniformColored, "Uniform Colored", vsTransform, fsUniformColor },
    { &Shaders::stippled, "Stippled", vsStipple, fsStipple },
    { &Shaders::textured, "Textured", vsTransform, fsTextured },
    { &Shaders::texturedRectangular, "Textured Rectangular", vsTransform, fsTexturedRect },
    { &Shaders::texturedLit, "Textured Lit", vsTransform, fsLitColor },
    { &Shaders::swizzleRGB, "Swizzle RGB", vsTransform, fsSwizzle },
    { &Shaders::formatConversion, "Format Conversion", vsTransform, fsFormatConversion },
    { &Shaders::planarYUVToRGB, "Planar YUV To RGB", vsTransform, fsPlanarYUVToRGB },
    { &Shaders::tlx3YCoCg, "TLX High Quality No Alpha", vsTransform, fsTLXYCoCg },
    { &Shaders::tlx3YCoCgAlpha, "TLX High Quality With Alpha", vsTransform, fsTLXYCoCgAlpha },
    { &Shaders::tlx3UVA, "TLX UVA", vsTransform, fsTLXUVA },
    { &Shaders::tlx4YCoCg, "TLX High Quality No Alpha", vsTransform, fsTLXYCoCg },
    { &Shaders::tlx4YCoCgAlpha, "TLX High Quality With Alpha", vsTransform, fsTLXYCoCgAlpha },
    { &Shaders::tlx4UVA, "TLX UVA", vsTransform, fsTLXUVA },
    { &Shaders::hapY, "HAP Y", vsTransform, hap::fsHapY },
    { &Shaders::hapM, "HAP M", vsTransform, hap::fsHapM },
    { &Shaders::textSDF, "Text SDF", vsLayeredTransform, fsTextSDF },
    { &Shaders::textBitmap, "Text Bitmap", vsLayeredTransform, fsTextBitmap },
};

} // namespace

// Makes no GL call, so the programs stay invalid until init() has run. The table holds addresses
// of this object's own members, which are right only while the object stays where it is in memory.
Shaders::Shaders()
{
    // The tlx3 and tlx4 programs share their names, so an entry is identified by its pointer and
    // not by its name. A container that drops duplicate names would lose some of them for
    // release() and getNameOfShader().
    table = {
        { "Vertex Colored", &vertexColored },
        { "Uniform Colored", &uniformColored },
        { "Stippled", &stippled },
        { "Textured", &textured },
        { "Textured Rectangular", &texturedRectangular },
        { "Textured Lit", &texturedLit },
        { "Swizzle RGB", &swizzleRGB },
        { "Format Conversion", &formatConversion },
        { "Planar YUV To RGB", &planarYUVToRGB },
        { "HAP Y", &hapY },
        { "HAP M", &hapM },
        { "TLX High Quality No Alpha", &tlx3YCoCg },
        { "TLX High Quality With Alpha", &tlx3YCoCgAlpha },
        { "TLX UVA", &tlx3UVA },
        { "TLX High Quality No Alpha", &tlx4YCoCg },
        { "TLX High Quality With Alpha", &tlx4YCoCgAlpha },
        { "TLX UVA", &tlx4UVA },
        { "Text SDF", &textSDF },
        { "Text Bitmap", &textBitmap },
    };
}

// Compiles and links the programs one by one and returns true only if all succeed. It may be
// called again, since loadString releases what a program already holds before building it anew.
bool Shaders::init()
{
    // Stays open across the loop; each way out closes it with EndScope at its own severity.
    ScopedLog log(INFO, "Loading shaders...");
    // The tlx3 and tlx4 rows use the same texts but are linked separately, so each program keeps
    // its own uniform values and has to be set up by itself.
    for (const BuiltIn& builtIn : builtIns)
    {
        // The overload with two texts builds no geometry stage. Varyings or defines wanted on a
        // program's compiler must be set before this call.
        if (!(this->*builtIn.program).loadString(builtIn.vertex, builtIn.fragment))
        {
            // Gives only the program's name; the compile errors are in that program's getLog().
            log.EndScope(ERROR, "Escaped from error in ", "init", "(", __LINE__, "): ", "Failed loading ", builtIn.name,
                         " Shader", ".");
            // Programs loaded before the failure stay linked, and those after it are untouched:
            // empty on a first run, still the previous build on a repeated one. A caller that
            // gives up can call release() to drop them all.
            return false;
        }
    }
    log.EndScope(INFO, "Successfully loaded shaders.");
    return true;
}

// Leaves the table as it is, so init() can build everything again afterwards. Program ids and
// uniform locations fetched earlier are no longer valid then.
void Shaders::release()
{
    // Goes by the table and not by builtIns: a program missing here would keep its GL objects
    // until its own destructor runs.
    for (auto& entry : table)
        entry.second->release();
}

// Compares addresses and not contents, so only this object's own programs are found, loaded or
// not. A program of another Shaders object, or one moved out of this one, gives the empty string.
std::string Shaders::getNameOfShader(const ShaderProgram& program) const
{
    // A linear search will do for so short a table, and since each address is listed once the
    // order does not affect the result. The returned name may belong to two programs, so it cannot
    // be used to find the program again.
    for (const auto& entry : table)
        if (entry.second == &program)
            return entry.first;
    // Not an error and not logged; a caller that needs to know checks for an empty name.
    return {};
}

} // namespace zk
