#pragma once

#include "math/ZKColor.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zk {

class Renderer;
class Texture;

// Whether a picture's colour is definitely straight (not premultiplied): counts the texels whose
// alpha byte is below one of their colour bytes, on the CPU after one GPU copy and read-back.
// Meant for occasional checks of one picture. Render thread only.
class StraightAlphaScan
{
public:
    // Copies the texture (compressed ones into the default colour format, formats of fewer than
    // four bytes a texel into RGBA8, so that every texel has four bytes to compare), reads the
    // copy back and scans its used area. False, with the results as they were, for an invalid
    // texture; false with no straight texel when the copy or read-back fails.
    bool run(Renderer& renderer, const Texture& texture);

    // Scans width x height texels of bytesPerTexel (at least 4) whose rows lie rowTexels apart;
    // the first four bytes of a texel are red, green, blue and alpha. False, finding nothing, when
    // the pixels do not hold that area.
    bool scanPixels(const uint8_t* pixels, size_t size, uint32_t width, uint32_t height, uint32_t rowTexels,
                    uint32_t bytesPerTexel);

    void reset();

    bool isStraight() const { return count != 0; }
    int32_t getNumStraightTexels() const { return count; }
    // The first straight texel in scan order (rows from the first).
    std::pair<uint16_t, uint16_t> getStraightTexelCoordinate() const { return { firstX, firstY }; }
    // That texel's bytes divided by 255.
    const Color& getStraightColor() const { return firstColor; }

private:
    int32_t count = 0;
    uint16_t firstX = 0;
    uint16_t firstY = 0;
    Color firstColor = Color::transparentBlack;
};

} // namespace zk
