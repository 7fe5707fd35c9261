#pragma once

// GIF through FFmpeg's own encoder: an entry without a compressor of its own, so writers take
// FFmpeg's path for it.

#include "codec/ZKVideoCodecInfo.h"

namespace zk {

class VideoCodecInfoGIF : public VideoCodecInfo
{
public:
    // "Four CC": "GIF" = "gif " (with a trailing blank), chosen.
    VideoCodecInfoGIF();

    VideoCodecInfo* clone() const override;
    int getIdentifier() const override { return 6; }
    // Top-down, alpha type 2, codec name "GIF", the FourCC.
    void fillSettings(VideoCodecSettings& settings) const override;
    std::string getDescription() const override { return "GIF"; }
};

} // namespace zk
