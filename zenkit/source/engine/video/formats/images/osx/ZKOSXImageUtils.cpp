#include "video/formats/images/osx/ZKOSXImageUtils.h"

#include "video/formats/avfoundation/media/ZKMediaPixelBuffer.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cstring>

namespace zk {

NSImage NSImage::fromPixelBuffer(const avl::PixelBuffer& buffer)
{
    using avl::PixelFormat;
    NSImage image;
    const PixelFormat format = buffer.pixelFormat();
    if (buffer.isPlanar() || buffer.width() <= 0 || buffer.height() <= 0 ||
        (format != PixelFormat::RGBA32 && format != PixelFormat::BGRA32 && format != PixelFormat::ARGB32))
        return image;
    // Where R, G, B and A sit in each source pixel.
    int order[4] = { 0, 1, 2, 3 };
    if (format == PixelFormat::BGRA32)
        order[0] = 2, order[1] = 1, order[2] = 0, order[3] = 3;
    else if (format == PixelFormat::ARGB32)
        order[0] = 1, order[1] = 2, order[2] = 3, order[3] = 0;

    if (buffer.lockBaseAddress(avl::PixelBuffer::ReadOnly) != 0)
        return image;
    const uint8_t* base = buffer.baseAddress();
    if (base)
    {
        image.width = uint32_t(buffer.width());
        image.height = uint32_t(buffer.height());
        image.rowBytes = size_t(image.width) * 4;
        image.rgba.resize(image.rowBytes * image.height);
        for (uint32_t y = 0; y < image.height; ++y)
        {
            const uint8_t* src = base + size_t(y) * buffer.bytesPerRow();
            uint8_t* dst = image.rgba.data() + size_t(y) * image.rowBytes;
            for (uint32_t x = 0; x < image.width; ++x, src += 4, dst += 4)
                for (int c = 0; c < 4; ++c)
                    dst[c] = src[order[c]];
        }
    }
    buffer.unlockBaseAddress(avl::PixelBuffer::ReadOnly);
    return image;
}

Pixels* OSXImageUtils::NSImageToPixels(const NSImage& image)
{
    size_t row = 0, lastRowStart = 0, needed = 0;
    if (image.width == 0 || image.height == 0 || __builtin_mul_overflow(size_t(image.width), size_t(4), &row) ||
        image.rowBytes < row || __builtin_mul_overflow(image.rowBytes, size_t(image.height) - 1, &lastRowStart) ||
        __builtin_add_overflow(lastRowStart, row, &needed) || image.rgba.size() < needed)
        return nullptr;
    auto* pixels = new Pixels(image.width, image.height, 4);
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(pixels->getData() + size_t(y) * row, image.rgba.data() + size_t(y) * image.rowBytes, row);
    Pixels::premultiply(4, pixels->getData(), pixels->getDataSize());
    return pixels;
}

} // namespace zk
