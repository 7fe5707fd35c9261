/*
 * Supplies GLSL function libraries as C strings for other shaders to include: texture coordinates,
 * colour, light, maths, noise, signed distances, blending and mixers. All but the mixers are plain
 * literals. The mixer text is put together at load time from a hand-written head, two families of
 * functions generated from the tables near the end, and a hand-written tail. The mixers call into
 * the colour and blending libraries, so a shader has to include those two first. Within each text,
 * helpers stand above their callers, because GLSL needs a declaration before a call.
 */
#include "gfx/effectlibrary/ZKShaderLibraries.h"

#include <string>

namespace zk {

// For a texture 1024 texels wide with MaxUV.x 0.5, the used part ends after texel 511. Sampling at
// 0.5 would blend texels 511 and 512 equally; the upper limit 0.5 - 0.5 / 1024 is the centre of
// texel 511, so texel 512 gets no weight. The lower limit is plain 0, as the region begins at the
// texture's own edge. MaxUV has to be at least half a texel, because clamp is undefined when its
// lower bound exceeds its upper one.
const char* const ShaderLibraryUtils = R"GLSL(

// uv (already scaled by MaxUV) kept half a texel inside the used sub-region at the texture's origin,
// so that linear filtering never blends in texels beyond it.
vec2 ApplyLinearFilteringUVClampFix(vec2 uv, sampler2D sampler, vec2 MaxUV)
{
    vec2 halfTexel = vec2(0.5) / vec2(textureSize(sampler, 0));
    return clamp(uv, vec2(0.0), MaxUV - halfTexel);
}
)GLSL";

// RGBToHSL returns early for grey, where delta is 0 and hue would divide by it. (1, 0, 0.5) gives
// hue -1/12, saturation 1, lightness 0.5; Hue_2_RGB adds 1 to a negative hue, so HSLToRGB still
// returns (1, 0, 0.5). The tiny e in rgb2hsv keeps its divisions defined for grey and black.
// saturate maps amount 0.83 to half the saturation, and its grey is the largest channel, not the
// luminance: (0.2, 0.6, 0.4) becomes 0.6. dithered shifts a colour by at most dither / 2 steps of
// 1/255 either way.
const char* const colorLibrary = R"GLSL(

float perceivedLuminance(vec3 rgb)
{
    return dot(rgb, vec3(0.30, 0.59, 0.11));
}

float sRGBToLuminance(vec3 srgb)
{
    return dot(pow(srgb, vec3(2.2)), vec3(0.212, 0.701, 0.087));
}

// Hue, saturation, lightness in [0, 1]; a negative hue is left as it is.
vec3 RGBToHSL(vec3 color)
{
    float cmin = min(min(color.r, color.g), color.b);
    float cmax = max(max(color.r, color.g), color.b);
    float delta = cmax - cmin;
    vec3 hsl = vec3(0.0, 0.0, (cmax + cmin) / 2.0);
    if (delta == 0.0)
        return hsl;
    if (hsl.z < 0.5)
        hsl.y = delta / (cmax + cmin);
    else
        hsl.y = delta / (2.0 - cmax - cmin);
    if (color.r == cmax)
        hsl.x = (color.g - color.b) / delta;
    else if (color.g == cmax)
        hsl.x = 2.0 + (color.b - color.r) / delta;
    else
        hsl.x = 4.0 + (color.r - color.g) / delta;
    hsl.x /= 6.0;
    return hsl;
}

float Hue_2_RGB(float x, float y, float hue)
{
    float h = hue;
    if (h < 0.0)
        h += 1.0;
    else if (h > 1.0)
        h -= 1.0;
    if (6.0 * h < 1.0)
        return x + (y - x) * 6.0 * h;
    if (2.0 * h < 1.0)
        return y;
    if (3.0 * h < 2.0)
        return x + (y - x) * (2.0 / 3.0 - h) * 6.0;
    return x;
}

vec3 HSLToRGB(vec3 hsl)
{
    if (hsl.y == 0.0)
        return vec3(hsl.z);
    float y = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.y * hsl.z;
    float x = 2.0 * hsl.z - y;
    return vec3(Hue_2_RGB(x, y, hsl.x + 1.0 / 3.0), Hue_2_RGB(x, y, hsl.x), Hue_2_RGB(x, y, hsl.x - 1.0 / 3.0));
}

vec3 HSLToRGB_Fast(float h, float s, float l)
{
    vec3 rgb = clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return l + s * (rgb - 0.5) * (1.0 - abs(2.0 * l - 1.0));
}

vec3 rgb2hsv(vec3 c)
{
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsv2rgb(vec3 c)
{
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}

// 0.66 and below give grey, 1 keeps the colour.
vec3 saturate(vec3 rgb, float amount)
{
    vec3 hsv = rgb2hsv(rgb);
    hsv.y *= clamp(amount - 0.66, 0.0, 1.0) / (1.0 - 0.66);
    return hsv2rgb(hsv);
}

vec3 dithered(in vec3 color, in vec2 uv, in float dither)
{
    if (dither > 0.0)
    {
        float f = fract(52.9829189 * fract(dot(uv, vec2(0.06711056, 0.00583715))));
        return clamp(color + (dither / 255.0) * f - (dither * 0.5) / 255.0, 0.0, 1.0);
    }
    return color;
}
)GLSL";

const char* const lightLibrary = R"GLSL(

vec3 faceNormal(vec3 pos)
{
    return normalize(cross(dFdx(pos), dFdy(pos)));
}

float attenuation(float r, float f, float d)
{
    float denominator = d / r + 1.0;
    float a = 1.0 / (denominator * denominator);
    return max((a - f) / (1.0 - f), 0.0);
}

vec2 matcap(vec3 eye, vec3 normal)
{
    vec3 r = reflect(eye, normal);
    return r.xy / (2.8284271247461903 * sqrt(r.z + 1.0)) + 0.5;
}

float LinearToSRGB(float v)
{
    if (v < 0.0031308)
        return v * 12.92;
    return 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}
vec2 LinearToSRGB(vec2 v) { return vec2(LinearToSRGB(v.x), LinearToSRGB(v.y)); }
vec3 LinearToSRGB(vec3 v) { return vec3(LinearToSRGB(v.x), LinearToSRGB(v.y), LinearToSRGB(v.z)); }
vec4 LinearToSRGB(vec4 v) { return vec4(LinearToSRGB(v.rgb), v.a); }

float SRGBToLinear(float v)
{
    if (v < 0.04045)
        return v / 12.92;
    return pow((v + 0.055) / 1.055, 2.4);
}
vec2 SRGBToLinear(vec2 v) { return vec2(SRGBToLinear(v.x), SRGBToLinear(v.y)); }
vec3 SRGBToLinear(vec3 v) { return vec3(SRGBToLinear(v.x), SRGBToLinear(v.y), SRGBToLinear(v.z)); }
vec4 SRGBToLinear(vec4 v) { return vec4(SRGBToLinear(v.rgb), v.a); }
)GLSL";

// remap does not clamp: from 0..10 to 100..200, 5 gives 150 and 15 gives 250; low1 and high1 must
// differ. Angles are in radians. GLSL fills a mat4 column by column, so each line of four numbers
// is a column, not a row. With matrix * vector, rotationZ at 90 degrees therefore takes (1, 0) to
// (0, -1), and rotationY takes +x to +z; writing vector * matrix turns the opposite way. Keep the
// multiplication order in mind before changing a sign.
const char* const mathLibrary = R"GLSL(

float remap(in float value, in float low1, in float high1, in float low2, in float high2)
{
    return low2 + (value - low1) * (high2 - low2) / (high1 - low1);
}

mat4 rotationX(in float angle)
{
    float c = cos(angle);
    float s = sin(angle);
    return mat4(1.0, 0.0, 0.0, 0.0,
                0.0, c, -s, 0.0,
                0.0, s, c, 0.0,
                0.0, 0.0, 0.0, 1.0);
}

mat4 rotationY(in float angle)
{
    float c = cos(angle);
    float s = sin(angle);
    return mat4(c, 0.0, s, 0.0,
                0.0, 1.0, 0.0, 0.0,
                -s, 0.0, c, 0.0,
                0.0, 0.0, 0.0, 1.0);
}

mat4 rotationZ(in float angle)
{
    float c = cos(angle);
    float s = sin(angle);
    return mat4(c, -s, 0.0, 0.0,
                s, c, 0.0, 0.0,
                0.0, 0.0, 1.0, 0.0,
                0.0, 0.0, 0.0, 1.0);
}
)GLSL";

// Gradient noise is 0 at lattice points, where the offset to the corner is zero; value noise
// returns the corner's hash there, in [0, 1) for val_noise and [-1, 1) for val_noise_derivatives.
// The cubic fade has zero slope at cell borders, and the quintic also has zero second derivative,
// which keeps the returned derivatives continuous. In fract_noise the matrix rotates and doubles
// the frequency, since 1.6² + 1.2² = 4. The weights sum to 0.9375, so with noise within -1 to 1
// the result stays between about 0.031 and 0.969. Hashes built on sin may differ between GPUs.
const char* const noiseLibrary = R"GLSL(

vec3 grad_hash(vec3 p)
{
    p = vec3(dot(p, vec3(127.1, 311.7, 74.7)),
             dot(p, vec3(269.5, 183.3, 246.1)),
             dot(p, vec3(113.5, 271.9, 124.6)));
    return -1.0 + 2.0 * fract(sin(p) * 43758.5453123);
}

// 3D gradient noise over the unit lattice, cubic fade.
float grad_noise(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(dot(grad_hash(i + vec3(0.0, 0.0, 0.0)), f - vec3(0.0, 0.0, 0.0)),
                       dot(grad_hash(i + vec3(1.0, 0.0, 0.0)), f - vec3(1.0, 0.0, 0.0)), u.x),
                   mix(dot(grad_hash(i + vec3(0.0, 1.0, 0.0)), f - vec3(0.0, 1.0, 0.0)),
                       dot(grad_hash(i + vec3(1.0, 1.0, 0.0)), f - vec3(1.0, 1.0, 0.0)), u.x), u.y),
               mix(mix(dot(grad_hash(i + vec3(0.0, 0.0, 1.0)), f - vec3(0.0, 0.0, 1.0)),
                       dot(grad_hash(i + vec3(1.0, 0.0, 1.0)), f - vec3(1.0, 0.0, 1.0)), u.x),
                   mix(dot(grad_hash(i + vec3(0.0, 1.0, 1.0)), f - vec3(0.0, 1.0, 1.0)),
                       dot(grad_hash(i + vec3(1.0, 1.0, 1.0)), f - vec3(1.0, 1.0, 1.0)), u.x), u.y), u.z);
}

vec2 grad_noise_derivatives_hash(in vec2 x)
{
    const vec2 k = vec2(0.3183099, 0.3678794);
    x = x * k + k.yx;
    return -1.0 + 2.0 * fract(16.0 * k * fract(x.x * x.y * (x.x + x.y)));
}

// 2D gradient noise, quintic fade: (value, d/dx, d/dy).
vec3 grad_noise_derivatives(in vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    vec2 du = 30.0 * f * f * (f * (f - 2.0) + 1.0);
    vec2 ga = grad_noise_derivatives_hash(i + vec2(0.0, 0.0));
    vec2 gb = grad_noise_derivatives_hash(i + vec2(1.0, 0.0));
    vec2 gc = grad_noise_derivatives_hash(i + vec2(0.0, 1.0));
    vec2 gd = grad_noise_derivatives_hash(i + vec2(1.0, 1.0));
    float va = dot(ga, f - vec2(0.0, 0.0));
    float vb = dot(gb, f - vec2(1.0, 0.0));
    float vc = dot(gc, f - vec2(0.0, 1.0));
    float vd = dot(gd, f - vec2(1.0, 1.0));
    return vec3(va + u.x * (vb - va) + u.y * (vc - va) + u.x * u.y * (va - vb - vc + vd),
                ga + u.x * (gb - ga) + u.y * (gc - ga) + u.x * u.y * (ga - gb - gc + gd)
                    + du * (u.yx * (va - vb - vc + vd) + vec2(vb, vc) - va));
}

float val_hash(vec3 p)
{
    p = fract(p * 0.3183099 + 0.1);
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

// 3D value noise, cubic fade.
float val_noise(vec3 x)
{
    vec3 i = floor(x);
    vec3 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(val_hash(i + vec3(0.0, 0.0, 0.0)), val_hash(i + vec3(1.0, 0.0, 0.0)), f.x),
                   mix(val_hash(i + vec3(0.0, 1.0, 0.0)), val_hash(i + vec3(1.0, 1.0, 0.0)), f.x), f.y),
               mix(mix(val_hash(i + vec3(0.0, 0.0, 1.0)), val_hash(i + vec3(1.0, 0.0, 1.0)), f.x),
                   mix(val_hash(i + vec3(0.0, 1.0, 1.0)), val_hash(i + vec3(1.0, 1.0, 1.0)), f.x), f.y), f.z);
}

float val_noise_hash_derivatives(vec2 p)
{
    p = 50.0 * fract(p * 0.3183099 + vec2(0.71, 0.113));
    return -1.0 + 2.0 * fract(p.x * p.y * (p.x + p.y));
}

// 2D value noise, quintic fade: (value, d/dx, d/dy).
vec3 val_noise_derivatives(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    vec2 du = 30.0 * f * f * (f * (f - 2.0) + 1.0);
    float a = val_noise_hash_derivatives(i + vec2(0.0, 0.0));
    float b = val_noise_hash_derivatives(i + vec2(1.0, 0.0));
    float c = val_noise_hash_derivatives(i + vec2(0.0, 1.0));
    float d = val_noise_hash_derivatives(i + vec2(1.0, 1.0));
    float k1 = b - a;
    float k2 = c - a;
    float k4 = a - b - c + d;
    return vec3(a + k1 * u.x + k2 * u.y + k4 * u.x * u.y, du * vec2(k1 + k4 * u.y, k2 + k4 * u.x));
}

vec2 sim_hash(vec2 p)
{
    p = vec2(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)));
    return -1.0 + 2.0 * fract(sin(p) * 43758.5453123);
}

// 2D simplex noise.
float sim_noise(vec2 p)
{
    const float K1 = 0.366025404;
    const float K2 = 0.211324865;
    vec2 i = floor(p + (p.x + p.y) * K1);
    vec2 a = p - i + (i.x + i.y) * K2;
    vec2 o = (a.x > a.y) ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    vec2 b = a - o + K2;
    vec2 c = a - 1.0 + 2.0 * K2;
    vec3 h = max(0.5 - vec3(dot(a, a), dot(b, b), dot(c, c)), 0.0);
    vec3 n = h * h * h * h * vec3(dot(a, sim_hash(i + 0.0)), dot(b, sim_hash(i + o)), dot(c, sim_hash(i + 1.0)));
    return dot(n, vec3(70.0));
}

// Four octaves of simplex noise, in [0, 1].
float fract_noise(vec2 p, float rep)
{
    p *= rep;
    mat2 m = mat2(1.6, 1.2, -1.2, 1.6);
    float f = 0.5 * sim_noise(p);
    p = m * p;
    f += 0.25 * sim_noise(p);
    p = m * p;
    f += 0.125 * sim_noise(p);
    p = m * p;
    f += 0.0625 * sim_noise(p);
    return 0.5 + 0.5 * f;
}
)GLSL";

// pMod1 folds p into one cell and returns the cell's number: p = 7 with size 4 becomes -1 in cell
// 2. In boxDist size is the half extent, rounding included: size (10, 5), radius 2 and p (13, 0)
// give 5 - 2 = 3. ringDist takes innerSize as a divisor, so size 10 and innerSize 2 leave a hole
// of radius 5. semiCircleDist treats angle 0 as the full ring. The rotate functions turn the
// sample point, so the shape turns the opposite way. The masks ramp over one distance unit, giving
// one-pixel edges when distances are in pixels.
const char* const sdfLibrary = R"GLSL(

// Signed distances: negative inside.

float length2(vec2 p)
{
    return sqrt(p.x * p.x + p.y * p.y);
}

float length8(vec2 p)
{
    p = p * p;
    p = p * p;
    p = p * p;
    return pow(p.x + p.y, 1.0 / 8.0);
}

void pR(inout vec2 p, float a)
{
    p = cos(a) * p + sin(a) * vec2(p.y, -p.x);
}

void pR45(inout vec2 p)
{
    p = (p + vec2(p.y, -p.x)) * sqrt(0.5);
}

float pMod1(inout float p, float size)
{
    float halfSize = size * 0.5;
    float c = floor((p + halfSize) / size);
    p = mod(p + halfSize, size) - halfSize;
    return c;
}

float fOpUnion(float d1, float d2) { return min(d1, d2); }
float fOpIntersect(float d1, float d2) { return max(d1, d2); }

float fOpUnionRound(float a, float b, float r)
{
    vec2 u = max(vec2(r - a, r - b), vec2(0.0));
    return max(r, min(a, b)) - length(u);
}

float fOpUnionChamfer(float a, float b, float r)
{
    return min(min(a, b), (a - r + b) * sqrt(0.5));
}

float fOpUnionStairs(float a, float b, float r, float n)
{
    float s = r / n;
    float u = b - r;
    return min(min(a, b), 0.5 * (u + a + abs(mod(u - a + s, 2.0 * s) - s)));
}

float fOpUnionColumns(float a, float b, float r, float n)
{
    if (a < r && b < r)
    {
        vec2 p = vec2(a, b);
        float c = r * sqrt(2.0) / ((n - 1.0) * 2.0 + sqrt(2.0));
        pR45(p);
        p.x += c * sqrt(2.0) - r * sqrt(2.0) / 2.0;
        if (mod(n, 2.0) == 1.0)
            p.y += c;
        pMod1(p.y, c * 2.0);
        float result = min(length(p) - c, p.x);
        return min(min(result, a), b);
    }
    return min(a, b);
}

float fOpIntersectionRound(float a, float b, float r)
{
    vec2 u = max(vec2(r + a, r + b), vec2(0.0));
    return min(-r, max(a, b)) + length(u);
}

float fOpSubtract(float a, float b) { return fOpIntersect(-a, b); }
float fOpSubtractRound(float a, float b, float r) { return fOpIntersectionRound(-a, b, r); }

vec2 rotateCCW(vec2 p, float a)
{
    mat2 m = mat2(cos(a), sin(a), -sin(a), cos(a));
    return p * m;
}

vec2 rotateCW(vec2 p, float a)
{
    mat2 m = mat2(cos(a), -sin(a), sin(a), cos(a));
    return p * m;
}

vec2 translate(vec2 p, vec2 t) { return p - t; }
vec3 translate3D(vec3 p, vec3 t) { return p - t; }

// angle in degrees.
float pie(vec2 p, float angle)
{
    float h = radians(angle) / 2.0;
    return abs(p.x) * cos(h) + p.y * sin(h);
}

float hexagonDist(vec2 p, vec2 h)
{
    vec2 q = abs(p);
    return max(q.x * 0.866025 + q.y * 0.5, q.y) - h.x;
}

float triangleDist(vec2 p, float radius)
{
    return max(abs(p.x) * 0.866025 + p.y * 0.5, -p.y) - radius * 0.5;
}

float triangleDist(vec2 p, float width, float height)
{
    vec2 n = normalize(vec2(height, width / 2.0));
    return max(abs(p.x) * n.x + p.y * n.y - height * n.y, -p.y);
}

float boxDist(vec2 p, vec2 size, float radius)
{
    vec2 d = abs(p) - (size - radius);
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - radius;
}

float lineDist(vec2 p, vec2 start, vec2 end, float width)
{
    vec2 dir = normalize(start - end);
    float len = length(start - end);
    vec2 w = start - p;
    return length(w - clamp(dot(w, dir), 0.0, len) * dir) - width / 2.0;
}

float circleDist(vec2 p, float radius)
{
    return length(p) - radius;
}

float semiCircleDist(vec2 p, float radius, float angle, float width)
{
    float w = width / 2.0;
    float R = radius - w;
    float k = abs(length(p) - R) - w;
    if (angle != 0.0)
        return fOpSubtract(pie(p, angle), k);
    return k;
}

float ringDist(vec2 p, float size, float innerSize)
{
    return max(length(p) - size, -(length(p) - size / innerSize));
}

float ellipseDist(in vec2 p, in vec2 r)
{
    return (length(p / r) - 1.0) * min(r.x, r.y);
}

const float SQRT_2 = 1.4142135623730951;

float crossDist(vec2 p, float size)
{
    float x = (p.x - p.y) * SQRT_2 / 2.0;
    float y = (p.x + p.y) * SQRT_2 / 2.0;
    float r1 = max(abs(x - size / 3.0), abs(x + size / 3.0));
    float r2 = max(abs(y - size / 3.0), abs(y + size / 3.0));
    float r3 = max(abs(x), abs(y));
    return max(min(r1, r2), r3) - size / 2.0;
}

float asteriskDist(vec2 p, float size)
{
    float x = (p.x - p.y) * SQRT_2 / 2.0;
    float y = (p.x + p.y) * SQRT_2 / 2.0;
    float r1 = max(abs(x) - size / 2.0, abs(y) - size / 10.0);
    float r2 = max(abs(y) - size / 2.0, abs(x) - size / 10.0);
    float r3 = max(abs(p.x) - size / 2.0, abs(p.y) - size / 10.0);
    float r4 = max(abs(p.y) - size / 2.0, abs(p.x) - size / 10.0);
    return min(min(r1, r2), min(r3, r4));
}

float chevronDist(vec2 p, float size)
{
    float x = (p.x - p.y) * SQRT_2 / 2.0;
    float y = (p.x + p.y) * SQRT_2 / 2.0;
    float r1 = max(abs(x), abs(y)) - size / 3.0;
    float r2 = max(abs(x - size / 3.0), abs(y - size / 3.0)) - size / 3.0;
    return max(r1, -r2);
}

float sphereDist(vec3 p, float radius)
{
    return length(p) - radius;
}

float hexagonDist3D(vec3 p, vec2 h)
{
    vec3 q = abs(p);
    return max(q.z - h.y, max(q.x * 0.866025 + q.y * 0.5, q.y) - h.x);
}

float torusDist(vec3 p, vec2 t)
{
    return length(vec2(length(p.xz) - t.x, p.y)) - t.y;
}

float torus82Dist(vec3 p, vec2 t)
{
    return length8(vec2(length2(p.xz) - t.x, p.y)) - t.y;
}

float prismDist(vec3 p, vec2 h)
{
    vec3 q = abs(p);
    return max(q.z - h.y, max(q.x * 0.866025 + p.y * 0.5, -p.y) - h.x * 0.5);
}

float boxDist3D(vec3 p, vec3 b, float r)
{
    return length(max(abs(p) - b, 0.0)) - r;
}

float fillMask(float dist)
{
    return clamp(-dist, 0.0, 1.0);
}

float innerBorderMask(float dist, float width)
{
    return clamp(dist + width, 0.0, 1.0) - clamp(dist, 0.0, 1.0);
}

float outerBorderMask(float dist, float width)
{
    return clamp(dist, 0.0, 1.0) - clamp(dist - width, 0.0, 1.0);
}
)GLSL";

// psAlpha(0.5, 0.5) is 0.75, the coverage of two stacked layers. At full amount psMixer gives the
// blend where both layers are opaque, A where B is empty and A opaque, and B where A is empty.
// unPremul passes zero alpha through, avoiding a division by zero; the 0.00001 floors do the same
// in colorBurn and colorDodge. Overlay and the five light operators return A unchanged for B =
// 0.5, a handy check after an edit: overlay(0.75, 0.5) is 1 - 0.5 * 0.5 = 0.75. The branching
// operators work on one channel, with vec3 overloads calling them per channel.
const char* const blendingLibrary = R"GLSL(

// Blend operators on straight colours: A the lower (outgoing) layer, B the upper (incoming) one.

const vec3 white = vec3(1.0);

float psAlpha(float A, float B)
{
    return A + (1.0 - A) * B;
}

// Blends only where both layers are opaque; amount fades from A to the result.
vec4 psMixer(vec4 A, vec4 B, vec4 blend, float amount)
{
    vec4 r = mix(A, blend, B.a);
    r = mix(B, r, A.a);
    return mix(A, r, amount);
}

// 0: B over A (premultiplied); otherwise B.
vec4 transitionMixer(vec4 A, vec4 B, int transition)
{
    if (transition == 0)
        return A * (1.0 - B.a) + B;
    return B;
}

vec4 unPremul(vec4 c)
{
    if (c.a > 0.0)
        return vec4(c.rgb / c.a, c.a);
    return c;
}

vec3 darken(vec3 A, vec3 B) { return min(A, B); }
vec3 lighten(vec3 A, vec3 B) { return max(A, B); }
vec3 multiply(vec3 A, vec3 B) { return A * B; }
vec3 screen(vec3 A, vec3 B) { return white - (white - A) * (white - B); }
vec3 colorBurn(vec3 A, vec3 B) { return clamp(white - (white - A) / max(B, vec3(0.00001)), 0.0, 1.0); }
vec3 linearBurn(vec3 A, vec3 B) { return max(A + B - white, vec3(0.0)); }
vec3 colorDodge(vec3 A, vec3 B) { return min(A / max(white - B, vec3(0.00001)), white); }
vec3 linearDodge(vec3 A, vec3 B) { return min(A + B, white); }

float overlay(float A, float B)
{
    return A > 0.5 ? 1.0 - (1.0 - 2.0 * (A - 0.5)) * (1.0 - B) : 2.0 * A * B;
}
vec3 overlay(vec3 A, vec3 B) { return vec3(overlay(A.r, B.r), overlay(A.g, B.g), overlay(A.b, B.b)); }

float softLight(float A, float B)
{
    return B > 0.5 ? 1.0 - (1.0 - A) * (1.0 - (B - 0.5)) : A * (B + 0.5);
}
vec3 softLight(vec3 A, vec3 B)
{
    return clamp(vec3(softLight(A.r, B.r), softLight(A.g, B.g), softLight(A.b, B.b)), 0.0, 1.0);
}

float hardLight(float A, float B)
{
    return B > 0.5 ? 1.0 - (1.0 - A) * (1.0 - 2.0 * (B - 0.5)) : 2.0 * A * B;
}
vec3 hardLight(vec3 A, vec3 B)
{
    return clamp(vec3(hardLight(A.r, B.r), hardLight(A.g, B.g), hardLight(A.b, B.b)), 0.0, 1.0);
}

float vividLight(float A, float B)
{
    return B > 0.5 ? 1.0 - (1.0 - A) / (2.0 * (B - 0.5)) : A + 2.0 * B - 1.0;
}
vec3 vividLight(vec3 A, vec3 B)
{
    return clamp(vec3(vividLight(A.r, B.r), vividLight(A.g, B.g), vividLight(A.b, B.b)), 0.0, 1.0);
}

float linearLight(float A, float B)
{
    return B > 0.5 ? A + 2.0 * (B - 0.5) : A + 2.0 * B - 1.0;
}
vec3 linearLight(vec3 A, vec3 B)
{
    return clamp(vec3(linearLight(A.r, B.r), linearLight(A.g, B.g), linearLight(A.b, B.b)), 0.0, 1.0);
}

float pinLight(float A, float B)
{
    return B > 0.5 ? max(A, 2.0 * (B - 0.5)) : min(A, 2.0 * B);
}
vec3 pinLight(vec3 A, vec3 B)
{
    return clamp(vec3(pinLight(A.r, B.r), pinLight(A.g, B.g), pinLight(A.b, B.b)), 0.0, 1.0);
}

vec3 difference(vec3 A, vec3 B) { return abs(A - B); }
vec3 differenceInverse(vec3 A, vec3 B) { return white - abs(A - B); }
vec3 exclusion(vec3 A, vec3 B) { return clamp(0.5 - 2.0 * (A - 0.5) * (B - 0.5), 0.0, 1.0); }
vec3 subtract(vec3 A, vec3 B) { return max(A - B, vec3(0.0)); }
)GLSL";

namespace {

// Helpers and the first mixers.
const char* const mixerLibraryHead = R"GLSL(

// Two-layer mixers: texture1 is the lower layer A (sampled at uv1), texture2 the upper layer B (at
// uv2), both premultiplied; opacity fades from A (0) to B (1). Needs "color" and "blending".

vec4 additive(vec4 a, vec4 b, float amount)
{
    return b + a * clamp(amount, 0.0, 1.0);
}

vec4 mixAlpha(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, int transition)
{
    vec4 A = texture(texture1, uv1);
    vec4 B = texture(texture2, uv2);
    if (transition == 1)
        return mix(A, B, opacity);
    vec4 fadedB = B * opacity;
    return A * (1.0 - fadedB.a) + fadedB;
}

// First half: blend in with psMixer; second half: on towards the transition.
vec4 mixTwoHalves(vec4 A, vec4 B, vec3 blendedRGB, float opacity, int transition)
{
    float fader1 = min(1.0, 2.0 * opacity);
    float fader2 = max(0.0, 2.0 * (opacity - 0.5));
    float alpha = psAlpha(A.a, B.a);
    vec4 blend = vec4(blendedRGB * alpha, alpha);
    return mix(psMixer(A, B, blend, fader1), transitionMixer(A, B, transition), fader2);
}

vec4 mixOneFader(vec4 A, vec4 B, vec3 blendedRGB, float opacity)
{
    float alpha = psAlpha(A.a, B.a);
    return psMixer(A, B, vec4(blendedRGB * alpha, alpha), opacity);
}

)GLSL";

// The rest of the mixers, after the generated blend families.
const char* const mixerLibraryTail = R"GLSL(
vec4 mixBlackAndWhite(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, int transition)
{
    vec4 A = texture(texture1, uv1);
    vec4 B = texture(texture2, uv2);
    float fader1 = min(1.0, 2.0 * opacity);
    float fader2 = max(0.0, 2.0 * (opacity - 0.5));
    float alpha = psAlpha(A.a, B.a);
    vec4 blend = vec4(saturate((unPremul(A) + unPremul(B)).rgb / 2.0, 0.0) * alpha, alpha);
    return mix(mix(A, blend, fader1), transitionMixer(A, B, transition), fader2);
}

vec4 mixDisplaceMixer(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, int transition)
{
    vec4 A = texture(texture1, uv1);
    vec4 B = texture(texture2, uv2);
    float fader1 = min(1.0, 2.0 * opacity);
    float fader2 = max(0.0, 2.0 * (opacity - 0.5));
    float amount = 1.0 - 2.0 * abs(opacity - 0.5);
    float d = mix((0.5 - perceivedLuminance(A.rgb)) * amount * A.a,
                  (0.5 - perceivedLuminance(B.rgb)) * amount * B.a, opacity);
    vec4 displaced = texture(texture1, uv1 + vec2(d, 0.0));
    return mix(mix(A, displaced, fader1), transitionMixer(A, B, transition), fader2);
}

vec4 mixCut(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity)
{
    if (opacity > 0.5)
        return texture(texture2, uv2);
    return texture(texture1, uv1);
}

vec4 mixDistance50(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity)
{
    vec4 A = texture(texture1, uv1);
    vec4 B = texture(texture2, uv2);
    float t = sqrt(dot(A.rg, B.rg));
    return mix(A, mix(B, A, clamp(t, 0.0, 1.0)), opacity);
}

vec4 mixMask50(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity)
{
    vec4 A = texture(texture1, uv1);
    vec4 B = texture(texture2, uv2);
    vec4 straightA = unPremul(A);
    vec4 straightB = unPremul(B);
    float alpha = perceivedLuminance(straightB.rgb) * B.a * A.a;
    straightA.a = mix(straightA.a, alpha, opacity);
    return vec4(straightA.rgb * straightA.a, straightA.a);
}

// 1 where the layer shows: a hard cut at the level, or a smooth step around the key.
float lumaKeyThreshold(float key, float level, float smoothness)
{
    if (smoothness > 0.0)
        return smoothstep(max(0.0, key - smoothness), min(1.0, key + smoothness), level);
    return key >= level ? 0.0 : 1.0;
}

vec4 lumaKeyLowerLayer(vec4 A, float opacity, int transition, float smoothness)
{
    if (transition != 1)
        return A;
    float level = (1.0 - max(0.0, min(1.0, 2.0 * (opacity - 0.5)))) * 1.00001;
    return A * lumaKeyThreshold(1.0 - perceivedLuminance(A.rgb), level, smoothness);
}

vec4 mixLumaKey(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, int transition,
                float smoothness)
{
    vec4 A = lumaKeyLowerLayer(texture(texture1, uv1), opacity, transition, smoothness);
    vec4 B = texture(texture2, uv2);
    float threshold = lumaKeyThreshold(1.0 - perceivedLuminance(B.rgb), opacity * 1.00001, smoothness);
    return A * (1.0 - B.a * threshold) + B * threshold;
}

vec4 mixLumaKeyI(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, int transition,
                 float smoothness)
{
    vec4 A = lumaKeyLowerLayer(texture(texture1, uv1), opacity, transition, smoothness);
    vec4 B = texture(texture2, uv2);
    float threshold =
        1.0 - lumaKeyThreshold(1.0 - perceivedLuminance(B.rgb), (1.0 - opacity) * 1.00001, smoothness);
    return A * (1.0 - B.a * threshold) + B * threshold;
}

vec4 mixLumaIsAlpha(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, int transition)
{
    vec4 A = texture(texture1, uv1);
    vec4 B = texture(texture2, uv2);
    B *= clamp(perceivedLuminance(B.rgb) + 2.0 * (opacity - 0.5), 0.0, 1.0);
    if (transition == 1)
        A *= 1.0 - clamp(perceivedLuminance(A.rgb) + 2.0 * (opacity - 0.5), 0.0, 1.0);
    return A * (1.0 - B.a) + B;
}

vec4 mixMetaMix(sampler2D texture1, vec2 uv1, vec2 maxCoords1, sampler2D texture2, vec2 uv2, vec2 maxCoords2,
                float opacity)
{
    float op = 2.0 * opacity;
    float n = floor(1.0 + 100.0 * op);
    if (n < 2.0)
        return texture(texture1, uv1 * maxCoords1);
    vec2 cell = floor(uv1 * n);
    vec2 local = uv1 * n - cell;
    vec2 centre = (cell + 0.5) / n;
    vec4 tint = mix(vec4(1.0), texture(texture2, centre * maxCoords2), clamp(op, 0.0, 1.0));
    vec4 cells = texture(texture1, local * maxCoords1) * tint;
    return mix(cells, texture(texture2, uv1 * maxCoords2), clamp(op - 1.0, 0.0, 1.0));
}

vec4 mixRGB(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, int transition)
{
    vec4 A = texture(texture1, uv1);
    vec4 B = texture(texture2, uv2);
    B.g *= clamp(opacity - 0.33, 0.0, 1.0) / (1.0 - 0.33);
    B.b *= clamp(opacity - 0.66, 0.0, 1.0) / (1.0 - 0.66);
    if (transition == 1)
    {
        float redAlpha = clamp(3.0 * (1.0 - opacity), 0.0, 1.0);
        A.b *= 1.0 - opacity;
        A.g *= clamp(1.5 * (1.0 - opacity), 0.0, 1.0);
        A.r *= redAlpha;
        A.a *= redAlpha;
    }
    vec4 m1 = additive(B, A, 2.0 * opacity);
    vec4 m2 = additive(A, B, 2.0 * (1.0 - opacity));
    return mix(m1, m2, opacity * B.a);
}

vec4 mixToBlack(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity)
{
    if (opacity < 0.5)
    {
        vec4 A = texture(texture1, uv1);
        return vec4(A.rgb - 2.0 * opacity, A.a);
    }
    vec4 B = texture(texture2, uv2);
    return vec4(B.rgb - 2.0 * (1.0 - opacity), B.a);
}

vec4 mixToWhite(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity)
{
    if (opacity < 0.5)
        return texture(texture1, uv1) + 2.0 * opacity;
    return texture(texture2, uv2) + 2.0 * (1.0 - opacity);
}

vec4 mixToColor(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, vec4 color)
{
    if (opacity < 0.5)
        return mix(texture(texture1, uv1), color, 2.0 * opacity);
    return mix(texture(texture2, uv2), color, 1.0 - 2.0 * (opacity - 0.5));
}

vec4 mixToColorExposure(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity, vec4 color)
{
    float e = opacity < 0.5 ? -0.5 + 2.0 * opacity : -0.5 + 2.0 * (1.0 - opacity);
    vec4 c = mix(texture(texture1, uv1), texture(texture2, uv2), opacity);
    if (e > -0.485)
    {
        float stops = e + 1.41421356237;
        return min(vec4(1.0), c + log2(stops * stops) * color);
    }
    return c;
}
)GLSL";

// The two blend families differ only in their blend operator: one member per (name, operator).
struct BlendMixer
{
    // Becomes the name of the generated GLSL function, so it has to be a valid identifier and must
    // not repeat a mixer with the same parameters.
    const char* name;
    // Names a function of the "blending" library that takes two vec3 and returns a vec3. It is
    // pasted in as text, so a misspelling shows up when a shader is compiled, not in the C++
    // build.
    const char* blendOperator;
};

// These take a transition argument and go through mixTwoHalves. At opacity 0.25 the first fader is
// 0.5 and the second 0: halfway from A to the blend. At 0.5 the blend is complete. At 0.75 the
// second fader is 0.5: halfway from the blend to transitionMixer's result. At 1 that result stands
// alone: B over A for transition 0, otherwise B. The blend is thus strongest in the middle of the
// fade.
const BlendMixer twoHalfMixers[] = {
    { "mixAdd", "linearDodge" },     { "mixBurn", "colorBurn" },     { "mixDarken", "darken" },
    { "mixDifference", "difference" }, { "mixDifferenceI", "differenceInverse" }, { "mixDodge", "colorDodge" },
    { "mixExclusion", "exclusion" }, { "mixHardLight", "hardLight" }, { "mixLighten", "lighten" },
    { "mixMultiply", "multiply" },   { "mixOverlay", "overlay" },    { "mixScreen", "screen" },
    { "mixSoftLight", "softLight" },
};

// These go through mixOneFader, with one fade over the whole opacity range: 0 gives A, 0.5 is
// halfway, and 1 gives the finished blend instead of B alone. Their generated signature has no
// transition argument, so a caller must not pass one.
const BlendMixer oneFaderMixers[] = {
    { "mixAdd50", "linearDodge" },       { "mixBurn50", "colorBurn" },    { "mixDifference50", "difference" },
    { "mixDodge50", "colorDodge" },      { "mixLighten50", "lighten" },   { "mixMultiply50", "multiply" },
    { "mixOverlay50", "overlay" },       { "mixSubtract50", "subtract" },
};

// Joins head, generated functions and tail into one GLSL text. The row { "mixAdd50", "linearDodge"
// }, for instance, yields a vec4 mixAdd50 that samples both textures, calls linearDodge on the two
// straight colours and returns mixOneFader of the result. A new mixer of either family needs just
// one more table row.
std::string buildMixerLibrary()
{
    // The head goes first because the generated functions call its mixTwoHalves and mixOneFader,
    // which GLSL must have seen by then.
    std::string text = mixerLibraryHead;
    // Appends one function to text, captured by reference. twoHalves decides both the parameter
    // list and the returned call; the two have to agree, since mixTwoHalves needs the transition
    // argument that only the longer list declares.
    auto member = [&](const BlendMixer& mixer, bool twoHalves) {
        // The leading std::string makes the + signs join strings, as two literals cannot be added,
        // and the conditionals need their parentheses because ?: binds more loosely than +. The
        // operators expect straight colours, hence unPremul; the fader helpers multiply the
        // combined alpha back in. For mixAdd50, premultiplied A grey 0.2 at alpha 0.5 becomes 0.4;
        // with an opaque B of 0.5 linearDodge gives 0.9, and the combined alpha is 1.
        text += std::string("vec4 ") + mixer.name + "(sampler2D texture1, vec2 uv1, sampler2D texture2, vec2 uv2, float opacity" +
                (twoHalves ? ", int transition" : "") +
                ")\n"
                "{\n"
                "    vec4 A = texture(texture1, uv1);\n"
                "    vec4 B = texture(texture2, uv2);\n"
                "    vec3 blended = " +
                mixer.blendOperator +
                "(unPremul(A).rgb, unPremul(B).rgb);\n"
                "    return " +
                (twoHalves ? "mixTwoHalves(A, B, blended, opacity, transition)" : "mixOneFader(A, B, blended, opacity)") +
                ";\n}\n\n";
    };
    // true gives this family the transition parameter and the two-part fade.
    for (const BlendMixer& mixer : twoHalfMixers)
        member(mixer, true);
    // false leaves the transition parameter out and selects the single fade.
    for (const BlendMixer& mixer : oneFaderMixers)
        member(mixer, false);
    // The tail uses the head's additive, so it too has to follow the head. Its luma keys scale the
    // level by 1.00001 for the end of the fade: a black pixel of B has key 1, and at opacity 1 a
    // level of exactly 1 would fail the key >= level test and keep it hidden. At opacity 0 a white
    // pixel has key 0 and level 0, so it is still hidden. mixMetaMix shows A whole while n is 1;
    // at opacity 0.5 n is 101, a grid of 101 by 101 small copies of A, each tinted by B.
    return text + mixerLibraryTail;
}

// Gives the mixer text an owner that outlives the raw pointer taken from it. The plain literal
// libraries have their values before any code runs, but mixerLibrary receives its pointer during
// dynamic initialisation, so it can be used only after that.
const std::string& mixerLibraryText()
{
    // Built on the first call and kept until the program's static objects are destroyed. The text
    // is const and is not changed afterwards, which keeps the pointer from c_str valid.
    static const std::string text = buildMixerLibrary();
    // Returned by reference on purpose: with a returned copy, c_str would point into a temporary
    // that is gone at the end of the statement.
    return text;
}

} // namespace

// Built when the library is loaded.
const char* const mixerLibrary = mixerLibraryText().c_str();

} // namespace zk
