#pragma once

// Fragment stages of the built-in single-shader passes; each pairs with the shared vertex stage
// zk::vsTransform (gfx/ZKShaders.h). The format-conversion pass uses zk::fsFormatConversion.

namespace zk {

// (grey, grey, grey, a) with grey = 0.30 r + 0.59 g + 0.11 b. Sampler "Texture".
extern const char* const fsToLuminosity;
// (r, r, r, r). Sampler "Texture"; written for GLSL 1.20, raised by the shader compiler.
extern const char* const fsRedToIntensity;
// (r, g, b, max(r, g, b, a)). Sampler "Texture1".
extern const char* const fsAlphaLimiter;
// (r a, g a, b a, a). Sampler "Texture1".
extern const char* const fsPremultiply;
// The alpha mixer through the "mixers" library's mixAlpha: samplers "Texture1" and "Texture2",
// float "opacity", int "transition".
extern const char* const fsAlphaMixer;
// Two RGB pixels to one 4:2:2 texel (U, Y0, V, Y1), or (Y0, U, Y1, V) with yuvMode 1. Sampler
// "rgbaTexture"; ints "yuvMode", "colorRange", "colorSpace"; float "xstep" (one source pixel in
// texture coordinates).
// Written for GLSL 1.20, raised by the shader compiler.
extern const char* const psRGBAToYUV;

} // namespace zk
