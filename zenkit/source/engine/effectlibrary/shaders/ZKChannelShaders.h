#pragma once

// Fragment stages of the mask and channel passes; each pairs with zk::vsTransform.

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
