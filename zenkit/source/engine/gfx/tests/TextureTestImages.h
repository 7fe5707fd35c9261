#pragma once

// Small pictures as textures for the texture-operation tests, and their read-back: RGBA8
// textures made from pixel functions (row 0 is the texture's first row), and the logical area of
// any 8-bit texture read back row by row.

#include "gfx/texture/ZKTexture.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zktest {

using Rgba = std::array<uint8_t, 4>;

// A texture of its own (deleted with its last handle); empty when creation fails.
inline zk::TextureRef makeTexture(uint64_t width, uint64_t height, const zk::TextureFormat& format, const void* data)
{
    auto* texture = new zk::Texture();
    if (!texture->create(data, width, height, format))
    {
        delete texture;
        return {};
    }
    return zk::TextureRef(texture, [](zk::Texture* t) { delete t; });
}

inline zk::TextureRef makeRgba(uint64_t width, uint64_t height, const std::function<Rgba(int x, int y)>& pixel)
{
    std::vector<uint8_t> bytes(width * height * 4);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
        {
            const Rgba p = pixel(int(x), int(y));
            std::copy(p.begin(), p.end(), bytes.begin() + long((y * width + x) * 4));
        }
    return makeTexture(width, height, zk::Texture::RGBA8, bytes.data());
}

inline zk::TextureRef makeSolid(uint64_t width, uint64_t height, Rgba colour)
{
    return makeRgba(width, height, [&](int, int) { return colour; });
}

// DXT1 blocks of one opaque RGB565 colour (both end points the colour, every index 0).
inline zk::TextureRef makeSolidDxt1(uint64_t width, uint64_t height, uint16_t rgb565)
{
    const uint64_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    std::vector<uint8_t> data(blocks * 8, 0);
    for (uint64_t b = 0; b < blocks; ++b)
    {
        data[b * 8 + 0] = data[b * 8 + 2] = uint8_t(rgb565 & 0xff);
        data[b * 8 + 1] = data[b * 8 + 3] = uint8_t(rgb565 >> 8);
    }
    return makeTexture(width, height, zk::Texture::DXT1_RGBA, data.data());
}

// The logical area of an 8-bit texture of up to four channels, as RGBA (missing channels 0).
inline std::vector<Rgba> readTexture(zk::Texture& texture)
{
    const std::vector<uint8_t> all = texture.getPixels();
    const uint64_t bpp = texture.getFormat().getBytesPerPixel();
    const uint64_t row = texture.getHardwareWidth() * bpp;
    std::vector<Rgba> pixels;
    for (uint64_t y = 0; y < texture.getHeight(); ++y)
        for (uint64_t x = 0; x < texture.getWidth(); ++x)
        {
            Rgba p{ 0, 0, 0, 0 };
            for (uint64_t c = 0; c < bpp && c < 4; ++c)
                p[c] = all[y * row + x * bpp + c];
            pixels.push_back(p);
        }
    return pixels;
}

inline bool near(const Rgba& a, const Rgba& b, int tolerance)
{
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance)
            return false;
    return true;
}

} // namespace zktest
