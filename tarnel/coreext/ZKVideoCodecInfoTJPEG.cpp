/*
 * Describes the JPEG codec to the codec registry and makes its compressor and decompressor. The
 * constructor adds the one FourCC choice before selecting it.
 */
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"

#include "tarnel/coreext/ZKCompressorTJPEG.h"
#include "tarnel/coreext/ZKTJPEGDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"

namespace zk {

namespace {

constexpr CodecFourCC kJpeg('j', 'p', 'e', 'g');

} // namespace

VideoCodecInfoTJPEG::VideoCodecInfoTJPEG()
{
    getFourCCParam()->addChoice("Turbo Photo JPEG", kJpeg, true, true);
    setFourCC(kJpeg);
}

VideoCodecInfo* VideoCodecInfoTJPEG::clone() const
{
    // The constructor builds the parameters first, so copyParamsTo finds matching ones to fill
    // with this object's values. The caller owns the copy.
    auto* copy = new VideoCodecInfoTJPEG();
    copyParamsTo(*copy);
    return copy;
}

void VideoCodecInfoTJPEG::fillSettings(VideoCodecSettings& settings) const
{
    settings.topDown = true;
    settings.codecName = "Turbo Photo JPEG";
    settings.fourCC = getFourCC();
}

Compressor* VideoCodecInfoTJPEG::createCompressor(VideoCodecSettings& settings) const
{
    return new CompressorTJPEG(settings);
}

Decompressor* VideoCodecInfoTJPEG::createDecompressor(VideoCodecSettings& settings, unsigned char* data,
                                                      int length) const
{
    return new TJPEGDecompressor(settings, data, length);
}

} // namespace zk
