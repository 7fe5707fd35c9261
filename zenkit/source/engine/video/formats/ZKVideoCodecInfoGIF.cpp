/*
 * Offers GIF as a codec choice and fills stream settings for it, reading the FourCC back from the
 * parameter.
 */
#include "video/formats/ZKVideoCodecInfoGIF.h"

#include "video/formats/ZKVideoCodecSettings.h"

namespace zk {

VideoCodecInfoGIF::VideoCodecInfoGIF()
{
    getFourCCParam()->addChoice("GIF", CodecFourCC('g', 'i', 'f', ' '), true, true);
    setFourCC(CodecFourCC('g', 'i', 'f', ' '));
}

VideoCodecInfo* VideoCodecInfoGIF::clone() const
{
    // The constructor registers the choice first; then this entry's parameters are copied over.
    auto* copy = new VideoCodecInfoGIF();
    copyParamsTo(*copy);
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
