#include "video/formats/ZKVideoCodecInfoPJPEG.h"

#include "video/formats/ZKVideoCodecSettings.h"

namespace zk {

VideoCodecInfoPJPEG::VideoCodecInfoPJPEG()
{
    addFourCCChoice("Photo JPEG", CodecFourCC('j', 'p', 'e', 'g'));
    setFourCC(CodecFourCC('j', 'p', 'e', 'g'));
}

VideoCodecInfo* VideoCodecInfoPJPEG::clone() const
{
    auto* copy = new VideoCodecInfoPJPEG();
    copyChoicesTo(*copy);
    return copy;
}

void VideoCodecInfoPJPEG::fillSettings(VideoCodecSettings& settings) const
{
    settings.topDown = true;
    settings.codecName = "Photo JPEG";
    settings.fourCC = getFourCC();
}

} // namespace zk
