#pragma once

// The GLSL libraries that a shader pulls in with `#include "name"` (the shader compiler replaces the
// directive line with the text). Each text starts with blank lines and includes nothing itself.
//
//   "utils"     sub-region clamp for linear filtering
//   "color"     luminance, HSL and HSV conversions, saturation, dithering
//   "light"     face normals, attenuation, matcap, sRGB transfer functions
//   "math"      remapping, rotation matrices
//   "noise"     gradient, value and simplex noise
//   "sdf"       2D and 3D signed distances, combinations, masks
//   "blending"  layer blend operators on straight colours
//   "mixers"    two-layer mixers on premultiplied textures; include "color" and "blending" first
//
// mixerLibrary is put together when the library is loaded (its blend families come from one table),
// so it must not be read from another file's static initialiser.

namespace zk {

extern const char* const ShaderLibraryUtils;
extern const char* const colorLibrary;
extern const char* const lightLibrary;
extern const char* const mathLibrary;
extern const char* const noiseLibrary;
extern const char* const sdfLibrary;
extern const char* const blendingLibrary;
extern const char* const mixerLibrary;

} // namespace zk
