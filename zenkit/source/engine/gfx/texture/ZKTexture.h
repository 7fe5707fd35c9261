#pragma once

#include "gfx/texture/ZKTextureFormat.h"

namespace zk {

// The library's predefined texture formats. Only the formats CPU images name live here until the
// graphics layer's texture class (GL storage, uploads, read-backs) takes this header's place.
class Texture
{
public:
    static const TextureFormat R8, RGB8, RGBA8, BGRA8, RGBA16I, I8, A8, I16I, RGB32F, RGBA32F, DXT1_RGB, DXT1_RGBA,
        DXT5_RGBA;
    static const TextureFormat UNKNOWN_FORMAT;
};

} // namespace zk
