#pragma once

// Photo JPEG: an entry without a compressor of its own here; readers name the codec by it.

#include "codec/ZKVideoCodecInfo.h"

namespace zk {

class VideoCodecInfoPJPEG : public VideoCodecInfo
{
public:
    // "Four CC": "Photo JPEG" = "jpeg", chosen.
    VideoCodecInfoPJPEG();

    VideoCodecInfo* clone() const override;
    int getIdentifier() const override { return 3; }
    // Top-down, codec name "Photo JPEG", the FourCC.
    void fillSettings(VideoCodecSettings& settings) const override;
    std::string getDescription() const override { return "Photo JPEG"; }
};

} // namespace zk
