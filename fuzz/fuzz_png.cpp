// Hostile bytes decoded as a PNG: the header query and the whole image must agree, a refusal must
// name its cause, and a decoded image must hold exactly its rows and write back as PNG.
#include "video/formats/images/ZKMemoryStream.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    // Pictures of gigabytes only test the allocator.
    zk::ImageLimits limits;
    limits.maxSide = 8192;
    limits.maxBytes = 64u << 20;

    zk::ImageStatus status;
    std::unique_ptr<zk::Pixels> pixels(zk::PNGImageFormat::pixelsFromMemory(data, int(size), &status, limits));
    if (!pixels)
    {
        if (status.ok())
            abort();
        return 0;
    }
    const size_t expected = size_t(pixels->getWidth()) * pixels->getHeight() * pixels->getBPP();
    if (pixels->getDataSize() != expected || expected == 0)
        abort();
    volatile uint8_t last = pixels->getData()[expected - 1];
    (void)last;

    zk::MemoryInputStream in(data, size);
    uint32_t width = 0, height = 0, channels = 0;
    size_t rowBytes = 0;
    bool hasAlpha = false;
    if (!zk::PNGImageFormat::decodeHeader(in, width, height, rowBytes, channels, hasAlpha, nullptr, limits) ||
        width != pixels->getWidth() || height != pixels->getHeight() || rowBytes != pixels->getStride())
        abort();

    const bool writable = pixels->getBPP() == 1 || pixels->getBPP() == 4 || pixels->getBPP() == 8;
    if (writable && pixels->getWidth() * size_t(pixels->getHeight()) <= 256 * 256 &&
        zk::PNGImageFormat::writePixelsToPng(*pixels).empty())
        abort();
    return 0;
}
