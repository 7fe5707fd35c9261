#include "video/formats/ZKVideoCodecInfoGIF.h"

#include "video/formats/ZKVideoCodecSettings.h"

namespace zk {

VideoCodecInfoGIF::VideoCodecInfoGIF()
{
    addFourCCChoice("GIF", CodecFourCC('g', 'i', 'f', ' '));
    setFourCC(CodecFourCC('g', 'i', 'f', ' '));
}

VideoCodecInfo* VideoCodecInfoGIF::clone() const
{
    auto* copy = new VideoCodecInfoGIF();
    copyChoicesTo(*copy);
    return copy;
}

void VideoCodecInfoGIF::fillSettings(VideoCodecSettings& settings) const
{
    settings.topDown = true;
    settings.alphaType = 2;
    settings.codecName = "GIF";
    settings.fourCC = getFourCC();
}

} // namespace zk
