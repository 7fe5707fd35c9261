#pragma once

// The codec-registry entry of ProRes video (identifier 4): readers make it with the ProRes pixel
// format to decode into and the stream's source pixel format (libavutil's AVPixelFormat value).
// "Four CC" offers the six profiles; the entry made with formats also has a "Format Type" choice
// of the same profiles. It has no compressor here.

#include "codec/ZKVideoCodecInfo.h"

#include <cstdint>
#include <memory>

namespace zk {

class VideoCodecInfoProRes : public VideoCodecInfo
{
public:
    VideoCodecInfoProRes();
    VideoCodecInfoProRes(uint32_t proResPixelFormat, int32_t sourcePixelFormat);

    VideoCodecInfo* clone() const override;
    int getIdentifier() const override { return 4; }
    // Alpha premultiplied, top-down; for ap4x also RGBA16I with bytes-per-pixel 2.
    void fillSettings(VideoCodecSettings& settings) const override;
    // "Apple ProRes HQ" for apch, else "Apple ProRes SD".
    std::string getDescription() const override;
    // Names the codec after the source pixel format and returns a ProResDecompressor.
    Decompressor* createDecompressor(VideoCodecSettings& settings, unsigned char* data, int length) const override;

    void setProResPixelFormat(uint32_t format) { proResPixelFormat = format; }
    uint32_t getProResPixelFormat() const { return proResPixelFormat; }
    int32_t getSourcePixelFormat() const { return sourcePixelFormat; }
    // Null for the entry made without formats.
    const std::shared_ptr<ParamChoice<int>>& getFormatTypeParam() const { return formatType; }

    // "Apple ProRes" and the source pixel format's words (" YUV-422, 10-bit" and so on).
    static std::string codecNameFor(int32_t sourcePixelFormat);

private:
    int32_t sourcePixelFormat = -1;
    uint32_t proResPixelFormat = 0;
    std::shared_ptr<ParamChoice<int>> formatType;
};

} // namespace zk
