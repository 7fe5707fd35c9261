// Hostile bytes loaded as a TIFF: the header query and the decoded image must agree, a refusal
// must name its cause, and a decoded image must hold exactly its rows. Both alpha treatments run.
#include "video/formats/images/tiff/ZKTIFFImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures of gigabytes only test the allocator; libtiff's own allocations share the bound.
    zk::ImageLimits limits;
    limits.maxSide = 8192;
    limits.maxBytes = 64u << 20;

    const bool keepAsStored = size % 2 == 1;
    zk::ImageStatus status;
    uint32_t alphaType = 99;
    std::unique_ptr<zk::Pixels> pixels(
        zk::TIFFImageFormat::pixelsFromMemory(data, size, keepAsStored, &alphaType, &status, limits));
    if (!pixels)
    {
        if (status.ok())
            abort();
        return 0;
    }
    const size_t expected = size_t(pixels->getWidth()) * pixels->getHeight() * pixels->getBPP();
    if (pixels->getDataSize() != expected || expected == 0 || alphaType > 2)
        abort();
    const uint16_t bpp = pixels->getBPP();
    if (bpp != 4 && bpp != 8 && bpp != 16)
        abort();
    volatile uint8_t last = pixels->getData()[expected - 1];
    (void)last;

    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    if (!zk::TIFFImageFormat::getInfo(data, size, width, height, bytesPerPixel, nullptr, limits) ||
        width != pixels->getWidth() || height != pixels->getHeight() || bytesPerPixel != bpp)
        abort();
    return 0;
}
