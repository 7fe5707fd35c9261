#pragma once

// The codec-info entry of the JPEG codec, "Turbo Photo JPEG" with the FourCC "jpeg": every frame
// one complete JPEG image. The conversion codec "Motion JPEG" makes one for each JPEG conversion.
// The application's FFmpeg reader makes one for every "jpeg" stream, so that such movies decode
// through the TurboJPEG decompressor. Both factories hand the caller a new object it owns.

#include "codec/ZKVideoCodecInfo.h"

namespace zk {

class VideoCodecInfoTJPEG : public VideoCodecInfo
{
public:
    // "Four CC": the one choice "Turbo Photo JPEG" ("jpeg"), chosen.
    VideoCodecInfoTJPEG();

    VideoCodecInfo* clone() const override;
    int getIdentifier() const override { return 3; }
    // Top-down frames, codec name "Turbo Photo JPEG", the "Four CC" value; the rest as the
    // settings' constructor made it.
    void fillSettings(VideoCodecSettings& settings) const override;
    std::string getDescription() const override { return "Turbo Photo JPEG"; }
    Compressor* createCompressor(VideoCodecSettings& settings) const override;
    Decompressor* createDecompressor(VideoCodecSettings& settings, unsigned char* data, int length) const override;
};

} // namespace zk
