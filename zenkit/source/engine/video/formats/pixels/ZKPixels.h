#pragma once

// The plain CPU image: packed bytes with width, height, bytes per pixel, row stride and the
// texture format the bytes correspond to. Image files decode into it, textures are read back into
// it, image parameters hold it and image writers encode it.
//
// RGBA layouts (4, 8 and 16 bytes per pixel) hold premultiplied alpha: straight data is
// premultiplied on entry (fromStraightData) and unpremultiplied on exit (toStraightData). No lock:
// one thread changes an image at a time; copies are deep.

#include "gfx/texture/ZKTextureFormat.h"
#include "math/ZKColor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zk {

// The 8-bit conversion tables, indexed alpha x 256 + colour, filled once at load by the two static
// objects below and read-only afterwards (so any thread may read them without a lock).
//   StraightToPremultiplied[a][c] = round(c x (a x k)), k = 1/255 as a float;
//   PremultipliedToStraight[a][c] = min(round(c / (a x k)), 255) for c <= a, 255 for c > a, and
//   row a = 0 all 0. The float steps are taken in that order, so the tables are reproducible.
extern uint8_t StraightToPremultiplied[256 * 256];
extern uint8_t PremultipliedToStraight[256 * 256];

class PremultiplyLut
{
public:
    PremultiplyLut();
};

class UnpremultiplyLut
{
public:
    UnpremultiplyLut();
};

extern PremultiplyLut premultiplyLut;
extern UnpremultiplyLut unpremultiplyLut;

using PixelVisitor = std::function<bool(const Color&)>;

// Walks size / bpp whole pixels of a packed layout as float colours (bpp 1 grey, 2 grey16, 3 RGB8,
// 4 RGBA8, 8 RGBA16, 12 RGB float, 16 RGBA float; uint16 samples in host order). Returns 0 when
// every pixel was visited, else the 1-based index of the pixel for which fn returned false. Other
// layouts, or no data, visit nothing and return 0.
uint32_t forEachPixel(uint16_t bpp, const uint8_t* data, size_t size, const PixelVisitor& fn);

class Pixels
{
public:
    // Zero-filled width x height x bpp bytes; stride width x bpp.
    Pixels(uint32_t width, uint32_t height, uint16_t bpp);
    // Copies width x height x bpp bytes from source (zero fill when it is null).
    Pixels(uint32_t width, uint32_t height, uint16_t bpp, const void* source);
    // Exactly byteSize bytes, zero-filled; stride byteSize / height (width x bpp when height is 0).
    Pixels(uint32_t width, uint32_t height, uint16_t bpp, size_t byteSize);
    // Copies byteSize bytes from source (zero fill when it is null); stride as above.
    Pixels(uint32_t width, uint32_t height, uint16_t bpp, size_t byteSize, const void* source);
    // Takes the bytes over without copying; stride width x bpp. The vector must hold at least
    // width x height x bpp bytes (std::invalid_argument otherwise).
    Pixels(uint32_t width, uint32_t height, uint16_t bpp, std::vector<uint8_t>&& bytes);

    Pixels(const Pixels& other) = default;
    Pixels& operator=(const Pixels& other) = default;
    Pixels(Pixels&& other) noexcept = default;
    Pixels& operator=(Pixels&& other) noexcept = default;

    // New images (owned by the caller) holding straight-alpha data premultiplied.
    static Pixels* fromStraightData(uint32_t width, uint32_t height, uint16_t bpp, const void* source);
    static Pixels* fromStraightData(uint32_t width, uint32_t height, uint16_t bpp, std::vector<uint8_t>&& bytes);

    uint8_t* getData() { return data.data(); }
    const uint8_t* getData() const { return data.data(); }
    size_t getDataSize() const { return data.size(); }
    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }
    size_t getStride() const { return stride; }
    uint16_t getBPP() const { return bpp; }
    const TextureFormat& getTextureFormat() const { return textureFormat; }
    bool isCompressed() const;

    // The 1-based index of the first RGBA pixel with a colour above its alpha (so the data cannot
    // be premultiplied), 0 when there is none or the layout has no alpha. Used as yes or no.
    uint32_t isDefinitelyStraight() const;
    // A straight-alpha copy of the bytes; the image is unchanged. Alpha 0 gives colour 0 at every
    // depth.
    std::vector<uint8_t> toStraightData() const;

    // Nothing when all three equal the current values; else zero-filled width x height x bpp bytes,
    // stride width x bpp and the format re-derived. Negative values throw std::invalid_argument.
    void resize(int newWidth, int newHeight, int newBpp);
    // byteSize zero-filled bytes; width, height, stride and format stay.
    void resize(size_t byteSize);
    // byteSize bytes copied from source (zero fill when null); width, height, stride and format stay.
    void updateData(size_t byteSize, const void* source);
    void setTextureFormat(const TextureFormat& format) { textureFormat = format; }
    // Mirrors the rows in place.
    void flip();
    void visitModifyableData(const std::function<void(uint8_t*)>& fn) { fn(data.data()); }
    uint32_t forEachPixel(const PixelVisitor& fn) const;

    // 1 I8, 2 I16I, 3 RGB8, 4 RGBA8, 8 RGBA16I, 12 RGB32F, 16 RGBA32F, else the unknown format.
    static TextureFormat determineTextureFormatForBytesPerPixel(uint16_t bpp);
    void determineTextureFormat() { textureFormat = determineTextureFormatForBytesPerPixel(bpp); }

    // In-place conversions of packed pixels of one layout (only bpp 4, 8 and 16 change).
    static void premultiply(uint16_t bpp, uint8_t* bytes, size_t size);
    static void unpremultiply(uint16_t bpp, uint8_t* bytes, size_t size);

private:
    std::vector<uint8_t> data;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bpp = 0;
    size_t stride = 0;
    TextureFormat textureFormat;
};

} // namespace zk
