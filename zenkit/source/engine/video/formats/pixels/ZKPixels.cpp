/*
 * Stores images as rows of pixels and converts their colours between straight and premultiplied
 * alpha. The 8-bit conversions look up two tables that global objects fill during start-up, while
 * 16-bit and float pixels are computed one by one. Sizes derived from width, height and bytes per
 * pixel pass through one overflow-checked calculation. Pixel visits share one loop that turns each
 * layout into a float colour and lets the visitor stop early.
 */
#include "video/formats/pixels/ZKPixels.h"

#include "core/ZKScopeTimer.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/pixels/ZKPixelSamples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace zk {

namespace {

// 1/255 and 1/65535 rounded to floats; every conversion multiplies by these, never divides by 255.
constexpr float k8 = 1.0f / 255.0f;
constexpr float k16 = 1.0f / 65535.0f;
// The exact bits matter: in float arithmetic 255 * k8 and 65535 * k16 both round to exactly 1, so
// full alpha leaves colours unchanged.
static_assert(std::bit_cast<uint32_t>(k8) == 0x3B808081u);
static_assert(std::bit_cast<uint32_t>(k16) == 0x37800080u);

// Calculates in 64 bits, because 65536 x 65536 x 4 is 17179869184 and would wrap in 32. Throws
// before anything is allocated.
size_t imageBytes(uint64_t width, uint64_t height, uint64_t bpp)
{
    uint64_t rowBytes = 0, total = 0;
    if (__builtin_mul_overflow(width, bpp, &rowBytes) || __builtin_mul_overflow(rowBytes, height, &total) ||
        total > std::numeric_limits<size_t>::max())
        throw std::length_error("Pixels: width x height x bytes per pixel overflows");
    return static_cast<size_t>(total);
}

// The vector arrives zero-filled, so a null source simply leaves it that way. Otherwise source
// must hold at least data.size() bytes.
void copyOrZero(std::vector<uint8_t>& data, const void* source)
{
    if (source && !data.empty())
        std::memcpy(data.data(), source, data.size());
}

// The colours of packed RGBA8 pixels through one of the 8-bit tables, by their alpha.
void applyTable(const uint8_t* table, uint8_t* bytes, size_t size)
{
    // An incomplete pixel at the end is left untouched.
    for (size_t i = 0; i + 4 <= size; i += 4)
    {
        // Each alpha owns a row of 256 entries: alpha 128 and colour 200 meet at 128 * 256 + 200 =
        // 32968. Alpha itself is not changed.
        const uint8_t* row = table + bytes[i + 3] * 256;
        bytes[i] = row[bytes[i]];
        bytes[i + 1] = row[bytes[i + 1]];
        bytes[i + 2] = row[bytes[i + 2]];
    }
}

} // namespace

uint8_t StraightToPremultiplied[256 * 256];
uint8_t PremultipliedToStraight[256 * 256];

// Rounds to nearest: colour 200 at alpha 128 is 200 * 0.50196 = 100.39, stored as 100.
PremultiplyLut::PremultiplyLut()
{
    ScopeTimer timer("Generating premultiply lut8 took: ", ScopeTimer::MILLISECONDS);
    for (int a = 0; a < 256; ++a)
    {
        const float f = static_cast<float>(a) * k8;
        for (int c = 0; c < 256; ++c)
            StraightToPremultiplied[a * 256 + c] = static_cast<uint8_t>(std::roundf(static_cast<float>(c) * f));
    }
}

UnpremultiplyLut::UnpremultiplyLut()
{
    ScopeTimer timer("Generating unpremultiply lut8 took: ", ScopeTimer::MILLISECONDS);
    // Alpha 0 has no colour to recover and would divide by zero, so its row is zero and the loop
    // starts at 1.
    std::memset(PremultipliedToStraight, 0, 256);
    for (int a = 1; a < 256; ++a)
    {
        const float f = static_cast<float>(a) * k8;
        for (int c = 0; c < 256; ++c)
        {
            // A premultiplied colour cannot exceed its alpha; one that does saturates at 255.
            // Otherwise 100 at alpha 128 gives 199.2, stored as 199, so a trip from 200 and back
            // may lose a step.
            uint8_t v = 255;
            if (c <= a)
                v = static_cast<uint8_t>(std::min(std::roundf(static_cast<float>(c) / f), 255.0f));
            PremultipliedToStraight[a * 256 + c] = v;
        }
    }
}

// Constructed in this order at load, before anything can convert pixels.
PremultiplyLut premultiplyLut;
UnpremultiplyLut unpremultiplyLut;

// Returns 0 when the visitor accepted every pixel or nothing could be visited, otherwise the
// position, counted from 1, of the pixel at which it returned false. Counting from 1 keeps a stop
// at the first pixel distinct from no stop.
uint32_t forEachPixel(uint16_t bpp, const uint8_t* data, size_t size, const PixelVisitor& fn)
{
    if (!data || size == 0 || !fn)
        return 0;
    switch (bpp)
    {
    case 1: case 2: case 3: case 4: case 8: case 12: case 16: break;
    default: return 0;
    }
    // Trailing bytes that make no whole pixel are ignored: 10 bytes at 4 per pixel are 2 pixels.
    const size_t count = size / bpp;
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* p = data + i * bpp;
        Color c;
        switch (bpp)
        {
        case 1: c = Color(p[0] * k8, 1.0f); break;
        case 2: c = Color(loadSample<uint16_t>(p) * k16, 1.0f); break;
        case 3: c = Color(p[0] * k8, p[1] * k8, p[2] * k8, 1.0f); break;
        case 4: c = Color(p[0] * k8, p[1] * k8, p[2] * k8, p[3] * k8); break;
        case 8:
            c = Color(loadSample<uint16_t>(p) * k16, loadSample<uint16_t>(p + 2) * k16,
                      loadSample<uint16_t>(p + 4) * k16, loadSample<uint16_t>(p + 6) * k16);
            break;
        // Float samples go through unscaled and may lie outside 0 to 1, unlike the integer
        // layouts.
        case 12: c = Color(loadSample<float>(p), loadSample<float>(p + 4), loadSample<float>(p + 8), 1.0f); break;
        default:
            c = Color(loadSample<float>(p), loadSample<float>(p + 4), loadSample<float>(p + 8),
                      loadSample<float>(p + 12));
            break;
        }
        // The position is capped at the largest uint32_t instead of wrapping round to 0, which
        // would read as no stop.
        if (!fn(c))
            return static_cast<uint32_t>(std::min<size_t>(i + 1, std::numeric_limits<uint32_t>::max()));
    }
    return 0;
}

Pixels::Pixels(uint32_t w, uint32_t h, uint16_t b)
    : data(imageBytes(w, h, b)), width(w), height(h), bpp(b), stride(size_t(w) * b),
      textureFormat(determineTextureFormatForBytesPerPixel(b))
{
}

Pixels::Pixels(uint32_t w, uint32_t h, uint16_t b, const void* source) : Pixels(w, h, b)
{
    copyOrZero(data, source);
}

// The stride follows the given size, so padded rows work: 3040 bytes over 10 rows give 304, even
// where 100 pixels of 3 bytes need 300. With no rows it falls back to the packed width.
Pixels::Pixels(uint32_t w, uint32_t h, uint16_t b, size_t byteSize)
    : data(byteSize), width(w), height(h), bpp(b), stride(h ? byteSize / h : size_t(w) * b),
      textureFormat(determineTextureFormatForBytesPerPixel(b))
{
}

Pixels::Pixels(uint32_t w, uint32_t h, uint16_t b, size_t byteSize, const void* source) : Pixels(w, h, b, byteSize)
{
    copyOrZero(data, source);
}

Pixels::Pixels(uint32_t w, uint32_t h, uint16_t b, std::vector<uint8_t>&& bytes)
    : width(w), height(h), bpp(b), stride(size_t(w) * b), textureFormat(determineTextureFormatForBytesPerPixel(b))
{
    // Checked before the move, so a caller whose vector is refused still has its bytes. A longer
    // vector is accepted and kept at full length.
    if (bytes.size() < imageBytes(w, h, b))
        throw std::invalid_argument("Pixels: fewer bytes than width x height x bytes per pixel");
    data = std::move(bytes);
}

// The caller owns the result. Layouts other than 4, 8 and 16 bytes have no alpha that premultiply
// handles and are stored as given.
Pixels* Pixels::fromStraightData(uint32_t w, uint32_t h, uint16_t b, const void* source)
{
    Pixels* p = new Pixels(w, h, b, source);
    premultiply(b, p->data.data(), p->data.size());
    return p;
}

Pixels* Pixels::fromStraightData(uint32_t w, uint32_t h, uint16_t b, std::vector<uint8_t>&& bytes)
{
    Pixels* p = new Pixels(w, h, b, std::move(bytes));
    premultiply(b, p->data.data(), p->data.size());
    return p;
}

// Works in place and must run once per buffer, as a second pass would multiply by alpha again.
void Pixels::premultiply(uint16_t b, uint8_t* bytes, size_t size)
{
    switch (b)
    {
    case 4:
        applyTable(StraightToPremultiplied, bytes, size);
        break;
    case 8:
        for (size_t i = 0; i + 8 <= size; i += 8)
        {
            // Alpha 32768 gives about 0.50001, turning colour 40000 into 20000. The factor never
            // exceeds 1, so the result fits 16 bits without clamping.
            const float f = static_cast<float>(loadSample<uint16_t>(bytes + i + 6)) * k16;
            for (size_t c = 0; c < 6; c += 2)
            {
                const float v = std::roundf(static_cast<float>(loadSample<uint16_t>(bytes + i + c)) * f);
                storeSample(bytes + i + c, static_cast<uint16_t>(static_cast<int>(v)));
            }
        }
        break;
    case 16:
        for (size_t i = 0; i + 16 <= size; i += 16)
        {
            const float a = loadSample<float>(bytes + i + 12);
            // Floats are neither rounded nor clamped here, so colours above 1 survive.
            for (size_t c = 0; c < 12; c += 4)
                storeSample(bytes + i + c, loadSample<float>(bytes + i + c) * a);
        }
        break;
    default:
        break;
    }
}

void Pixels::unpremultiply(uint16_t b, uint8_t* bytes, size_t size)
{
    switch (b)
    {
    case 4:
        applyTable(PremultipliedToStraight, bytes, size);
        break;
    case 8:
        for (size_t i = 0; i + 8 <= size; i += 8)
        {
            const uint16_t a = loadSample<uint16_t>(bytes + i + 6);
            const float f = static_cast<float>(a) * k16;
            for (size_t c = 0; c < 6; c += 2)
            {
                // No alpha, no colour: the quotient would be infinite or not a number.
                uint16_t out = 0;
                if (a != 0)
                {
                    const float v = std::roundf(static_cast<float>(loadSample<uint16_t>(bytes + i + c)) / f);
                    // A colour larger than its alpha would pass 65535 and not fit the sample,
                    // hence the limit before the cast.
                    out = static_cast<uint16_t>(std::min(v, 65535.0f));
                }
                storeSample(bytes + i + c, out);
            }
        }
        break;
    case 16:
        for (size_t i = 0; i + 16 <= size; i += 16)
        {
            const float a = loadSample<float>(bytes + i + 12);
            for (size_t c = 0; c < 12; c += 4)
            {
                // Alpha 0 (or negative, or not a number) leaves no colour to recover.
                float out = 0.0f;
                if (a > 0.0f)
                    out = std::min(loadSample<float>(bytes + i + c) / a, 1.0f);
                storeSample(bytes + i + c, out);
            }
        }
        break;
    default:
        break;
    }
}

bool Pixels::isCompressed() const
{
    return textureFormat == Texture::DXT1_RGB || textureFormat == Texture::DXT1_RGBA ||
           textureFormat == Texture::DXT5_RGBA;
}

uint32_t Pixels::isDefinitelyStraight() const
{
    if (bpp != 4 && bpp != 8 && bpp != 16)
        return 0;
    // The visitor returns false at the first straight pixel, so the result is that pixel's
    // position from 1, or 0 if there is none.
    return zk::forEachPixel(bpp, data.data(), data.size(), [](const Color& c) { return !c.isDefinitelyStraight(); });
}

// Converts a copy; the image keeps its premultiplied bytes.
std::vector<uint8_t> Pixels::toStraightData() const
{
    std::vector<uint8_t> out = data;
    unpremultiply(bpp, out.data(), out.size());
    return out;
}

// Does not scale: a changed size or depth replaces the contents with zeros, while unchanged values
// keep the pixels.
void Pixels::resize(int newWidth, int newHeight, int newBpp)
{
    if (newWidth < 0 || newHeight < 0 || newBpp < 0 || newBpp > std::numeric_limits<uint16_t>::max())
        throw std::invalid_argument("Pixels::resize: negative or oversized value");
    if (uint32_t(newWidth) == width && uint32_t(newHeight) == height && uint16_t(newBpp) == bpp)
        return;
    // Allocated before any member changes, so a throw leaves the image as it was.
    std::vector<uint8_t> fresh(imageBytes(uint32_t(newWidth), uint32_t(newHeight), uint16_t(newBpp)));
    data.swap(fresh);
    width = uint32_t(newWidth);
    height = uint32_t(newHeight);
    bpp = uint16_t(newBpp);
    stride = size_t(width) * bpp;
    determineTextureFormat();
}

// Replaces the bytes with zeros but leaves width, height, stride and format alone.
void Pixels::resize(size_t byteSize)
{
    data.assign(byteSize, 0);
}

// The old bytes are cleared first, so source must not point into this image's own data.
void Pixels::updateData(size_t byteSize, const void* source)
{
    data.assign(byteSize, 0);
    copyOrZero(data, source);
}

void Pixels::flip()
{
    if (height < 2 || stride == 0)
        return;
    // Rows that the buffer does not hold whole are left alone.
    const size_t rows = std::min<size_t>(height, data.size() / stride);
    std::vector<uint8_t> temp(stride);
    // Swaps from the outside in: of 5 rows, 0 trades with 4 and 1 with 3, while the middle row
    // stays.
    for (size_t r = 0; r < rows / 2; ++r)
    {
        uint8_t* top = data.data() + r * stride;
        uint8_t* bottom = data.data() + (rows - 1 - r) * stride;
        std::memcpy(temp.data(), top, stride);
        std::memcpy(top, bottom, stride);
        std::memcpy(bottom, temp.data(), stride);
    }
}

uint32_t Pixels::forEachPixel(const PixelVisitor& fn) const
{
    return zk::forEachPixel(bpp, data.data(), data.size(), fn);
}

// Covers the same pixel sizes as forEachPixel; a new layout needs an entry in both.
TextureFormat Pixels::determineTextureFormatForBytesPerPixel(uint16_t b)
{
    switch (b)
    {
    case 1: return Texture::I8;
    case 2: return Texture::I16I;
    case 3: return Texture::RGB8;
    case 4: return Texture::RGBA8;
    case 8: return Texture::RGBA16I;
    case 12: return Texture::RGB32F;
    case 16: return Texture::RGBA32F;
    default: return TextureFormat();
    }
}

} // namespace zk
