// The shared JPEG decode with a handle of the harness's own: the header read, the size checked
// against small limits before the allocation, and the whole image decoded as stored and as RGB.
#include "video/formats/images/ZKJPEGDecoding.h"

#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tjhandle handle = tjInitDecompress();
    if (handle == nullptr)
        __builtin_trap();
    zk::ImageLimits limits;
    limits.maxSide = 4096;
    limits.maxBytes = uint64_t(64) << 20;
    for (zk::JPEGPixels pixels : { zk::JPEGPixels::AsStored, zk::JPEGPixels::RGB })
    {
        zk::JPEGHeader header;
        std::vector<uint8_t> out;
        zk::ImageStatus status;
        if (zk::decodeJPEG(handle, data, size, pixels, limits, header, out, &status))
        {
            const size_t channels = pixels == zk::JPEGPixels::AsStored && header.colourSpace == TJCS_GRAY ? 1 : 3;
            if (out.size() != size_t(header.width) * size_t(header.height) * channels)
                __builtin_trap();
        }
    }
    return 0;
}
