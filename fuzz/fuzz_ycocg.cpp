// YCoCg6 / YACoCg10 CPU decoder on hostile textures, and the encoder on arbitrary pixels.
// Input: byte 0 bit 0 the type (1: with alpha), bytes 1 and 2 width and height in units of 8
// (1 to 16), then the texture.
#include "codec/stages/ZKYCoCg.h"

#include <cstdlib>
#include <vector>

static void check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const bool alpha = data[0] & 1;
    const int width = 8 * (1 + data[1] % 16);
    const int height = 8 * (1 + data[2] % 16);
    const uint8_t* texture = data + 3;
    const size_t length = size - 3;
    const size_t need = alpha ? YACoCg10_TextureSize(width, height) : YCoCg6_TextureSize(width, height);

    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0xA5);
    const int r = alpha ? YACoCg10_ConvertInto_RGBA32(texture, length, width, height, rgba.data(), rgba.size())
                        : YCoCg6_ConvertInto_RGBA32(texture, length, width, height, rgba.data(), rgba.size());
    check((r == 0) == (length >= need));
    if (r != 0)
        for (uint8_t v : rgba)
            check(v == 0xA5);
    if (r == 0 && !alpha)
        for (size_t i = 3; i < rgba.size(); i += 4)
            check(rgba[i] == 255);

    // The same bytes as pixels, as far as they reach.
    std::vector<uint8_t> pixels(rgba.size(), 0);
    for (size_t i = 0; i < pixels.size() && i < length; ++i)
        pixels[i] = texture[i];
    std::vector<uint8_t> coded(need);
    check((alpha ? YACoCg10_Convertfrom_RGBA32(pixels.data(), width, height, coded.data())
                 : YCoCg6_Convertfrom_RGBA32(pixels.data(), width, height, coded.data())) == 0);
    return 0;
}
