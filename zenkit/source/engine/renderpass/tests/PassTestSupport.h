/*
 * Gives render-pass tests a fixture that turns pixels in memory into a texture and a pass's output
 * texture back into pixels. A test builds an Image, hands it to upload, runs a pass with
 * renderer() and compares what readBack returns. Both directions use the same layout, packed RGBA8
 * with row 0 first, so coordinates of input and output compare directly.
 */
#pragma once

// Render-pass tests draw through a real renderer on Mesa llvmpipe (headless EGL) and read the
// passes' output textures back.

#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/RendererTestSupport.h"
#include "gfx/texture/ZKTexture.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zktest {

using Rgba = std::array<uint8_t, 4>;

// An RGBA8 image, row 0 first (the texture's first row).
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    // There is no bounds check, so pixels must hold width * height entries. In an image 6 wide,
    // (2, 3) is entry 20.
    const Rgba& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

class PassFixture : public RendererFixture
{
protected:
    zk::TextureRef upload(const Image& image) const
    {
        return renderer().getTextureManager().textureFromData(image.pixels.data(), uint64_t(image.width),
                                                              uint64_t(image.height), 4);
    }

    // The logical rectangle of an RGBA8 texture, row 0 first.
    static Image readBack(const zk::TextureRef& texture)
    {
        Image image;
        // An absent texture gives a 0 x 0 image, which a test's size check then reports.
        if (!texture)
            return image;
        image.width = int(texture->getWidth());
        image.height = int(texture->getHeight());
        const std::vector<uint8_t> all = texture->getPixels();
        // Rows are as long as the allocated width, which can exceed the logical one. With 6
        // logical and 8 allocated columns the stride is 32 bytes, and pixel (2, 1) starts at byte
        // 40.
        const size_t stride = size_t(texture->getHardwareWidth()) * 4;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
            {
                const uint8_t* p = all.data() + size_t(y) * stride + size_t(x) * 4;
                image.pixels.push_back({ p[0], p[1], p[2], p[3] });
            }
        return image;
    }

    static Image solid(int width, int height, Rgba colour)
    {
        return { width, height, std::vector<Rgba>(size_t(width) * height, colour) };
    }

    // Four opaque quadrants: red top-left, green top-right, blue bottom-left, white bottom-right
    // (top meaning row 0).
    static Image quadrants(int size)
    {
        Image image{ size, size, {} };
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                image.pixels.push_back(quadrantColour(size, x, y));
        return image;
    }

    static Rgba quadrantColour(int size, int x, int y)
    {
        // For odd sizes the middle column and row count as right and lower: size 5 splits into 2
        // and 3.
        const bool right = x >= size / 2;
        const bool lower = y >= size / 2;
        if (!lower)
            return right ? Rgba{ 0, 255, 0, 255 } : Rgba{ 255, 0, 0, 255 };
        return right ? Rgba{ 255, 255, 255, 255 } : Rgba{ 0, 0, 255, 255 };
    }

    static bool near(const Rgba& a, const Rgba& b, int tolerance)
    {
        // The tolerance is inclusive and applies to each channel separately, alpha too.
        for (size_t i = 0; i < 4; ++i)
            if (std::abs(int(a[i]) - int(b[i])) > tolerance)
                return false;
        return true;
    }

    static std::string text(const Rgba& p)
    {
        return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
               std::to_string(p[3]) + ")";
    }
};

} // namespace zktest
