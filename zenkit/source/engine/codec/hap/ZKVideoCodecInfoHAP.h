#pragma once

// The codec-registry entry of Hap video (identifier 5): readers make it for a stream with a Hap
// FourCC and set "Four CC" to the stream's own; it has no compressor here.

#include "codec/ZKVideoCodecInfo.h"

namespace zk {

class VideoCodecInfoHAP : public VideoCodecInfo
{
public:
    VideoCodecInfoHAP() = default;

    VideoCodecInfo* clone() const override;
    int getIdentifier() const override { return 5; }
    // Codec name "HAP", the FourCC, upload as one texture (0), straight alpha (1), top-down.
    void fillSettings(VideoCodecSettings& settings) const override;
    // A HAPDecompressor described by the first frame; null (and a log line) when its header
    // cannot be read.
    Decompressor* createDecompressor(VideoCodecSettings& settings, unsigned char* data, int length) const override;
};

} // namespace zk
