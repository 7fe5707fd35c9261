#pragma once

// One RGB or RGBA frame into one baseline JPEG image, quality 70, 4:2:2 chroma: the compressor of
// "Turbo Photo JPEG". Each calling thread compresses with its own handle from the root's cache,
// so the writer may compress several frames at once.

#include "video/formats/ZKCompressor.h"

namespace zk {

class CompressorTJPEG : public Compressor
{
public:
    explicit CompressorTJPEG(const VideoCodecSettings& settings) : Compressor(settings) {}

    // The worst-case JPEG of the settings' size; 0xFFFFFFFF without a handle for the thread.
    unsigned getSafeBufferSize() override;
    bool isMultiThreadSafe() override { return true; }
    // Rows sourceStride bytes apart, 3 bytes a pixel when the settings say so, else 4 with the
    // fourth ignored. The JPEG's size, or -1: no handle, a capacity below the worst case, or a
    // failed compression. Never writes beyond capacity bytes; sourceLength is not read.
    int compressFrame(unsigned char* destination, const unsigned char* source, unsigned capacity,
                      unsigned sourceLength, unsigned sourceStride) override;
};

} // namespace zk
