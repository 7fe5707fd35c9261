#pragma once

// Textures for pass tests: made from colours in 0..1 (or raw bytes) and read back as floats, by
// logical pixel, row 0 being the texture's first row.

#include "gfx/ZKOpenGL.h"
#include "gfx/texture/ZKTexture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zktest {

using Rgba = std::array<float, 4>;

// A texture of the format from tightly packed rows in its pixel layout; deleted with its last handle.
inline zk::TextureRef makeTexture(int width, int height, const zk::TextureFormat& format, const void* data)
{
    auto* texture = new zk::Texture;
    if (!texture->create(data, uint64_t(width), uint64_t(height), format))
    {
        delete texture;
        return {};
    }
    return zk::TextureRef(texture, [](zk::Texture* t) {
        t->release();
        delete t;
    });
}

inline uint8_t toByte(float v)
{
    return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

// An RGBA8 texture, pixels row by row.
inline zk::TextureRef makeRGBA8(int width, int height, const std::vector<Rgba>& pixels)
{
    std::vector<uint8_t> bytes;
    for (const Rgba& p : pixels)
        for (float c : p)
            bytes.push_back(toByte(c));
    return makeTexture(width, height, zk::Texture::RGBA8, bytes.data());
}

inline zk::TextureRef makeFilled(int width, int height, const Rgba& colour)
{
    return makeRGBA8(width, height, std::vector<Rgba>(size_t(width) * height, colour));
}

// The logical pixels as RGBA floats, whatever the format.
inline std::vector<Rgba> readPixels(const zk::Texture& texture)
{
    const size_t hw = texture.getHardwareWidth(), hh = texture.getHardwareHeight();
    std::vector<float> all(hw * hh * 4);
    glBindTexture(GL_TEXTURE_2D, texture.getGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, all.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<Rgba> pixels;
    for (size_t y = 0; y < texture.getHeight(); ++y)
        for (size_t x = 0; x < texture.getWidth(); ++x)
        {
            const float* p = &all[(y * hw + x) * 4];
            pixels.push_back({ p[0], p[1], p[2], p[3] });
        }
    return pixels;
}

// Within one 8-bit step (and a little for rounding).
inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, float tolerance = 1.5f / 255.0f)
{
    for (size_t c = 0; c < 4; ++c)
        if (std::fabs(actual[c] - expected[c]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3] << ") vs ("
                   << expected[0] << ", " << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}

} // namespace zktest
