/*
 * Looks for texels whose colour cannot be premultiplied: scaling by alpha never leaves a colour
 * byte above the alpha byte, so one that is higher proves straight colour. run() clones the
 * texture into a comparable format, reads it back and passes the bytes to scanPixels(), which
 * keeps the tally and first hit until the next scan.
 */
#include "gfx/effectlibrary/ZKStraightAlphaScan.h"

#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"

#include <vector>

namespace zk {

void StraightAlphaScan::reset()
{
    count = 0;
    firstX = 0;
    firstY = 0;
    firstColor = Color::transparentBlack;
}

bool StraightAlphaScan::run(Renderer& renderer, const Texture& texture)
{
    // Tested before reset(), so an invalid texture keeps the earlier results.
    if (!texture.isValid())
        return false;
    reset();
    const TextureFormat* format = texture.isCompressed() ? DEFAULT_COLOR_FMT : &texture.getFormat();
    if (format->getBytesPerPixel() < 4)
        format = &Texture::RGBA8;
    const TextureRef copy = Texture::createClone(renderer, texture, 1.0f, 1.0f, *format);
    if (!copy || !copy->isValid())
        return false;
    const std::vector<uint8_t> pixels = copy->getPixels();
    return scanPixels(pixels.data(), pixels.size(), uint32_t(copy->getWidth()), uint32_t(copy->getHeight()),
                      uint32_t(copy->getHardwareWidth()), uint32_t(copy->getFormat().getBytesPerPixel()));
}

bool StraightAlphaScan::scanPixels(const uint8_t* pixels, size_t size, uint32_t width, uint32_t height,
                                   uint32_t rowTexels, uint32_t bytesPerTexel)
{
    reset();
    // Sides up to 65536 keep the largest coordinate, 65535, within uint16_t.
    if (!pixels || bytesPerTexel < 4 || width > rowTexels || width > UINT16_MAX + 1u || height > UINT16_MAX + 1u)
        return false;
    const uint64_t rowBytes = uint64_t(rowTexels) * bytesPerTexel;
    // The last row needs only its used texels: 3 x 2 texels of 4 bytes, stored 4 to a row, need 16
    // + 12 = 28 bytes, not 32.
    if (height != 0 && (uint64_t(height) - 1) * rowBytes + uint64_t(width) * bytesPerTexel > size)
        return false;
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* texel = pixels + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x, texel += bytesPerTexel)
        {
            const uint8_t a = texel[3];
            // Bytes (200, 10, 0, 128) count, as 128 < 200; equal bytes do not.
            if (!(a < texel[0] || a < texel[1] || a < texel[2]))
                continue;
            if (count == 0)
            {
                firstX = uint16_t(x);
                firstY = uint16_t(y);
                firstColor = Color(texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, a / 255.0f);
            }
            ++count;
        }
    }
    return true;
}

} // namespace zk
