/*
 * Offers Photo JPEG as a codec choice and fills stream settings for it.
 */
#include "video/formats/ZKVideoCodecInfoPJPEG.h"

#include "video/formats/ZKVideoCodecSettings.h"

namespace zk {

VideoCodecInfoPJPEG::VideoCodecInfoPJPEG()
{
    getFourCCParam()->addChoice("Photo JPEG", CodecFourCC('j', 'p', 'e', 'g'), true, true);
    setFourCC(CodecFourCC('j', 'p', 'e', 'g'));
}

VideoCodecInfo* VideoCodecInfoPJPEG::clone() const
{
    auto* copy = new VideoCodecInfoPJPEG();
    copyParamsTo(*copy);
    return copy;
}

// Sets no alpha type, so the value already in the record stays, 2 by default.
void VideoCodecInfoPJPEG::fillSettings(VideoCodecSettings& settings) const
{
    settings.topDown = true;
    settings.codecName = "Photo JPEG";
    settings.fourCC = getFourCC();
}

} // namespace zk
