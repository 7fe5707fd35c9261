#pragma once

// A codec's own frame compressor, made by its codec-info entry for one stream. Writers size the
// output buffer by getSafeBufferSize and may call compressFrame from several threads at once when
// isMultiThreadSafe answers true.

#include "video/formats/ZKVideoCodecSettings.h"

namespace zk {

class Compressor
{
public:
    explicit Compressor(const VideoCodecSettings& settings) : settings(settings) {}
    virtual ~Compressor() = default;

    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The most bytes one compressed frame can take.
    virtual unsigned getSafeBufferSize() = 0;
    virtual bool isMultiThreadSafe() { return false; }
    // One frame from source rows sourceStride bytes apart into the destination (capacity bytes);
    // the number of bytes written, 0 or less on failure. sourceLength is not read by every codec.
    virtual int compressFrame(unsigned char* destination, const unsigned char* source, unsigned capacity,
                              unsigned sourceLength, unsigned sourceStride) = 0;

    const VideoCodecSettings& getSettings() const { return settings; }
    CodecFourCC getFourCC() const { return settings.fourCC; }

protected:
    VideoCodecSettings settings;
};

} // namespace zk
