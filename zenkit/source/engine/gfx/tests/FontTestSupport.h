#pragma once

// What the font, atlas and text tests share: DejaVu from fonts-dejavu-core, a fresh folder per
// test, small generated glyph images and pages.

#include "core/tests/IoTestSupport.h"
#include "gfx/texture/ZKPixelImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zktest {

inline const std::string dejaVuSans = ZK_DEJAVU_SANS;
inline const std::string dejaVuSansMono = ZK_DEJAVU_SANS_MONO;

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A glyph image whose bytes tell where they came from: seed + x + 7 y, never 0.
inline zk::AlphaImage8 patternImage(uint64_t width, uint64_t height, uint8_t seed)
{
    zk::AlphaImage8 image(width, height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            image.at(x, y).a = static_cast<unsigned char>(1 + (seed + x + 7 * y) % 255);
    return image;
}

} // namespace zktest
