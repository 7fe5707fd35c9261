// Hostile bytes given to the texture loader's memory decoding (stb_image's formats, TIFF data to
// the TIFF reader): a refusal must name its cause, and a decoded image must hold exactly its rows
// in a layout a texture takes.
// Seeds (fuzz/corpus/image_memory): 7 x 5 pictures from the ffmpeg tool, e.g.
//   ffmpeg -f lavfi -i testsrc=s=7x5 -frames:v 1 rgb.bmp   (also .gif .jpg .pgm .ppm .tga)
// and one PNG and one TIFF of the png and tiff corpora.
#include "gfx/texture/ZKPixelsUtils.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures of gigabytes only test the allocator.
    zk::ImageLimits limits;
    limits.maxSide = 8192;
    limits.maxBytes = 64u << 20;

    zk::ImageStatus status;
    const std::unique_ptr<zk::Pixels> pixels = zk::PixelsUtils::pixelsFromMemory(data, size, &status, limits);
    if (!pixels)
    {
        if (status.ok())
            abort();
        return 0;
    }
    const size_t rows = size_t(pixels->getHeight()), rowBytes = size_t(pixels->getWidth()) * pixels->getBPP();
    if (rows == 0 || rowBytes == 0 || pixels->getStride() < rowBytes ||
        pixels->getDataSize() < pixels->getStride() * (rows - 1) + rowBytes)
        abort();
    volatile uint8_t last = pixels->getData()[pixels->getStride() * (rows - 1) + rowBytes - 1];
    (void)last;
    return 0;
}
