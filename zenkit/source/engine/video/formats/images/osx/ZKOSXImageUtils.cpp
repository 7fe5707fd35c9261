#include "video/formats/images/osx/ZKOSXImageUtils.h"

#include "video/formats/avfoundation/media/ZKMediaPixelBuffer.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace zk {

NSImage NSImage::fromPixelBuffer(const avl::PixelBuffer& buffer)
{
    using avl::PixelFormat;
    NSImage image;
    const PixelFormat format = buffer.pixelFormat();
    if (buffer.isPlanar() || buffer.width() <= 0 || buffer.height() <= 0 ||
        (format != PixelFormat::RGBA32 && format != PixelFormat::BGRA32 && format != PixelFormat::ARGB32))
        return image;
    if (buffer.lockBaseAddress(avl::PixelBuffer::ReadOnly) != 0)
        return image;
    const uint8_t* base = buffer.baseAddress();
    if (base)
    {
        image.width = uint32_t(buffer.width());
        image.height = uint32_t(buffer.height());
        image.rowBytes = size_t(image.width) * 4;
        image.rgba.resize(image.rowBytes * image.height);
        // Where R, G, B and A sit in each source pixel, fixed per loop so each compiles to a
        // shuffle: whole frames pass through here for every thumbnail.
        const auto swizzle = [&](auto r, auto g, auto b, auto a) {
            for (uint32_t y = 0; y < image.height; ++y)
            {
                const uint8_t* src = base + size_t(y) * buffer.bytesPerRow();
                uint8_t* dst = image.rgba.data() + size_t(y) * image.rowBytes;
                for (uint32_t x = 0; x < image.width; ++x, src += 4, dst += 4)
                {
                    dst[0] = src[decltype(r)::value];
                    dst[1] = src[decltype(g)::value];
                    dst[2] = src[decltype(b)::value];
                    dst[3] = src[decltype(a)::value];
                }
            }
        };
        using I0 = std::integral_constant<int, 0>;
        using I1 = std::integral_constant<int, 1>;
        using I2 = std::integral_constant<int, 2>;
        using I3 = std::integral_constant<int, 3>;
        if (format == PixelFormat::BGRA32)
            swizzle(I2{}, I1{}, I0{}, I3{});
        else if (format == PixelFormat::ARGB32)
            swizzle(I1{}, I2{}, I3{}, I0{});
        else
            for (uint32_t y = 0; y < image.height; ++y)
                std::memcpy(image.rgba.data() + size_t(y) * image.rowBytes, base + size_t(y) * buffer.bytesPerRow(),
                            image.rowBytes);
    }
    buffer.unlockBaseAddress(avl::PixelBuffer::ReadOnly);
    return image;
}

namespace {

// The bytes the record's rows span, 0 when it does not hold them whole.
size_t recordBytes(const NSImage& image)
{
    size_t row = 0, lastRowStart = 0, needed = 0;
    if (image.width == 0 || image.height == 0 || __builtin_mul_overflow(size_t(image.width), size_t(4), &row) ||
        image.rowBytes < row || __builtin_mul_overflow(image.rowBytes, size_t(image.height) - 1, &lastRowStart) ||
        __builtin_add_overflow(lastRowStart, row, &needed) || image.rgba.size() < needed)
        return 0;
    return needed;
}

// Video frames are mostly opaque, where premultiplying changes nothing: a scan of the alpha bytes
// costs a fraction of a pass through the table.
void premultiplyUnlessOpaque(Pixels& pixels)
{
    const uint8_t* bytes = pixels.getData();
    const size_t size = pixels.getDataSize() & ~size_t(3);
    size_t i = 3;
    while (i < size && bytes[i] == 255)
        i += 4;
    if (i < size)
        Pixels::premultiply(4, pixels.getData(), pixels.getDataSize());
}

} // namespace

Pixels* OSXImageUtils::NSImageToPixels(const NSImage& image)
{
    if (recordBytes(image) == 0)
        return nullptr;
    const size_t row = size_t(image.width) * 4;
    auto* pixels = new Pixels(image.width, image.height, 4);
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(pixels->getData() + size_t(y) * row, image.rgba.data() + size_t(y) * image.rowBytes, row);
    premultiplyUnlessOpaque(*pixels);
    return pixels;
}

Pixels* OSXImageUtils::NSImageToPixels(NSImage&& image)
{
    const size_t needed = recordBytes(image);
    if (needed == 0 || image.rowBytes != size_t(image.width) * 4)
        return NSImageToPixels(static_cast<const NSImage&>(image));
    // Packed rows become the image's own bytes: no second copy of the frame.
    image.rgba.resize(needed);
    auto* pixels = new Pixels(image.width, image.height, 4, std::move(image.rgba));
    image = NSImage();
    premultiplyUnlessOpaque(*pixels);
    return pixels;
}

} // namespace zk
