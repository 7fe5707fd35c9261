#include "tarnel/coreext/ZKCompressorTJPEG.h"

#include "tarnel/coreext/ZKTJPEGHandleCache.h"

#include <turbojpeg.h>

namespace zk {

namespace {

constexpr int kQuality = 70;

} // namespace

unsigned CompressorTJPEG::getSafeBufferSize()
{
    if (TJPEGHandleCache::currentCompressHandle() == nullptr)
        return 0xFFFFFFFFu;
    const unsigned long size = tjBufSize(settings.width, settings.height, TJSAMP_422);
    // tjBufSize answers all bits set for a size it refuses, and anything above 32 bits is no
    // buffer a writer can allocate either.
    return size > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned>(size);
}

int CompressorTJPEG::compressFrame(unsigned char* destination, const unsigned char* source, unsigned capacity,
                                   unsigned, unsigned sourceStride)
{
    tjhandle handle = TJPEGHandleCache::currentCompressHandle();
    if (handle == nullptr || destination == nullptr || source == nullptr || settings.width <= 0 ||
        settings.height <= 0)
        return -1;
    // TurboJPEG would otherwise reallocate a buffer it does not own when short of room.
    const unsigned long worstCase = tjBufSize(settings.width, settings.height, TJSAMP_422);
    if (worstCase == static_cast<unsigned long>(-1) || capacity < worstCase)
        return -1;
    const int pixelFormat = settings.bytesPerPixel == 3 ? TJPF_RGB : TJPF_RGBA;
    unsigned char* jpeg = destination;
    unsigned long jpegSize = capacity;
    if (tjCompress2(handle, source, settings.width, static_cast<int>(sourceStride), settings.height, pixelFormat,
                    &jpeg, &jpegSize, TJSAMP_422, kQuality, TJFLAG_NOREALLOC) != 0 ||
        jpeg != destination || jpegSize > capacity)
        return -1;
    return static_cast<int>(jpegSize);
}

} // namespace zk
