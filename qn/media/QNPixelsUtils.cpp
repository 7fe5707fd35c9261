/*
 * Copies pixels between JUCE images and zk::Pixels, in both directions by whole rows, because the
 * two sides may space their rows differently. Towards the engine, red and blue are swapped in
 * place after each row is copied. Towards JUCE, the depth in bytes picks a converter that fills a
 * packed four-byte buffer, and the image's pixels are written only once that has succeeded.
 */
#include "qn/media/QNPixelsUtils.h"

#include "gfx/texture/ZKPixelsUtils.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cstring>
#include <vector>

namespace qn {
namespace PixelsUtils {

zk::Pixels* imageToPixels(const juce::Image& image)
{
    if (!image.isValid())
        return nullptr;
    const juce::Image::PixelFormat format = image.getFormat();
    if (format != juce::Image::RGB && format != juce::Image::ARGB)
        return nullptr;
    const int bytes = format == juce::Image::ARGB ? 4 : 3;
    const juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::readOnly);
    // The loops below step by the format's byte count, so a bitmap with another pixel spacing is
    // refused.
    if (bitmap.data == nullptr || bitmap.pixelStride != bytes)
        return nullptr;
    const size_t row = size_t(bitmap.width) * size_t(bytes);
    auto* pixels = new zk::Pixels(uint32_t(bitmap.width), uint32_t(bitmap.height), uint16_t(bytes));
    // Row by row: JUCE pads RGB rows to four bytes.
    pixels->visitModifyableData([&](uint8_t* data) {
        for (int y = 0; y < bitmap.height; ++y)
        {
            uint8_t* line = data + size_t(y) * row;
            std::memcpy(line, bitmap.getLinePointer(y), row);
            // Swaps bytes 0 and 2 of each pixel, which turns blue-first into red-first; green, and
            // alpha in four-byte pixels, stay where they are.
            for (size_t x = 0; x < row; x += size_t(bytes))
                std::swap(line[x], line[x + 2]);
        }
    });
    return pixels;
}

bool pixelsToImage(const zk::Pixels& pixels, juce::Image& image, bool swapRedAndBlue)
{
    const uint16_t bytes = pixels.getBPP();
    // Decided before the size checks, so a valid image is cleared at whatever size it has and is
    // not replaced.
    if (bytes == 2)
    {
        if (image.isValid())
            image.clear(image.getBounds());
        return false;
    }
    const int width = int(pixels.getWidth());
    const int height = int(pixels.getHeight());
    if (width <= 0 || height <= 0)
        return false;
    // The bitmap below takes four bytes a pixel: an RGB or single-channel image of the right size
    // would be overrun.
    if (!image.isValid() || image.getWidth() != width || image.getHeight() != height ||
        image.getFormat() != juce::Image::ARGB)
        image = juce::Image(juce::Image::ARGB, width, height, true);

    const juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::readWrite);
    if (bitmap.data == nullptr || bitmap.pixelStride != 4)
        return false;

    // Holds the result without row padding. A failed conversion therefore leaves the image as it
    // was, or cleared if it was replaced above.
    std::vector<uint8_t> packed(size_t(width) * size_t(height) * 4);
    bool converted = false;
    switch (bytes)
    {
    case 1:
        converted = zk::PixelsUtils::copyPixels8BitTo32BitBuffer(pixels, packed.data(), 0, 0);
        break;
    case 3:
        converted = zk::PixelsUtils::copyPixels24BitTo32BitBuffer(pixels, packed.data(), 0, 0, swapRedAndBlue);
        break;
    case 4:
        // Without a swap the rows are copied as they are. The source stride may exceed width x 4,
        // so each row starts at y x stride, and the data must hold stride x height bytes before
        // anything is read.
        if (swapRedAndBlue)
            converted = zk::PixelsUtils::copyPixelsToBufferAndSwapRB(pixels, packed.data(), 0, 0);
        else if (pixels.getStride() >= size_t(width) * 4 && pixels.getDataSize() >= pixels.getStride() * size_t(height))
        {
            const size_t row = size_t(width) * 4;
            for (int y = 0; y < height; ++y)
                std::memcpy(packed.data() + size_t(y) * row, pixels.getData() + size_t(y) * pixels.getStride(), row);
            converted = true;
        }
        break;
    case 8:
        converted = zk::PixelsUtils::copyPixels64BitTo32BitBuffer(pixels, packed.data(), 0, 0, swapRedAndBlue);
        break;
    case 16:
        converted = zk::PixelsUtils::copyPixels128FloatBitTo32BitBuffer(pixels, packed.data(), 0, 0, swapRedAndBlue);
        break;
    default:
        break;
    }
    if (!converted)
        return false;
    // The bitmap's own line pointers account for any padding in its rows.
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap.getLinePointer(y), packed.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return true;
}

} // namespace PixelsUtils
} // namespace qn
