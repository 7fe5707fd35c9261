/*
 * Describes ProRes to the codec registry: it offers the profiles as parameter choices, names the
 * codec and creates its decompressor. One profile table feeds both choice lists, and the two
 * stored pixel formats pass through clone and createDecompressor to the decompressor. An entry
 * made without formats holds ProRes pixel format 0, which has no row size, so setProResPixelFormat
 * has to be called before createDecompressor if frames are to decode.
 */
#include "codec/prores/ZKVideoCodecInfoProRes.h"

#include "codec/prores/ZKProResDecompressor.h"
#include "gfx/texture/ZKTexture.h"
#include "params/parameters/ZKParamContainer.h"
#include "video/formats/ZKVideoCodecSettings.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zk {

namespace {

struct Profile
{
    const char* name;
    CodecFourCC fourCC;
};

// The first entry is also the default of "Format Type", so reordering the table changes that
// default.
const Profile kProfiles[] = {
    { "422 Normal Quality", CodecFourCC('a', 'p', 'c', 'n') }, { "422 High Quality", CodecFourCC('a', 'p', 'c', 'h') },
    { "422 LT", CodecFourCC('a', 'p', 'c', 's') },             { "422 Proxy", CodecFourCC('a', 'p', 'c', 'o') },
    { "4444", CodecFourCC('a', 'p', '4', 'h') },               { "4444_XQ", CodecFourCC('a', 'p', '4', 'x') },
};

} // namespace

VideoCodecInfoProRes::VideoCodecInfoProRes()
{
    for (const Profile& profile : kProfiles)
        getFourCCParam()->addChoice(profile.name, profile.fourCC, true, true);
}

VideoCodecInfoProRes::VideoCodecInfoProRes(uint32_t proResPixelFormat, int32_t sourcePixelFormat)
    : VideoCodecInfoProRes()
{
    this->proResPixelFormat = proResPixelFormat;
    this->sourcePixelFormat = sourcePixelFormat;
    const int apcn = int(kProfiles[0].fourCC.getCode());
    formatType = params->addParam(std::make_shared<ParamChoice<int>>("Format Type", apcn, apcn), false);
    for (const Profile& profile : kProfiles)
        formatType->addChoice(profile.name, int(profile.fourCC.getCode()), true, true);
}

VideoCodecInfo* VideoCodecInfoProRes::clone() const
{
    // formatType shows which constructor made this entry; the copy uses the same one so that it
    // has the same parameters before copyParamsTo runs. The formats are assigned again because
    // setProResPixelFormat may have changed an entry made without them. The caller owns the
    // result.
    auto copy = formatType ? std::make_unique<VideoCodecInfoProRes>(proResPixelFormat, sourcePixelFormat)
                           : std::make_unique<VideoCodecInfoProRes>();
    copy->proResPixelFormat = proResPixelFormat;
    copy->sourcePixelFormat = sourcePixelFormat;
    copyParamsTo(*copy);
    return copy.release();
}

void VideoCodecInfoProRes::fillSettings(VideoCodecSettings& settings) const
{
    settings.alphaType = 2;
    settings.topDown = true;
    if (getFourCC() == CodecFourCC('a', 'p', '4', 'x'))
    {
        // For 'y416' and 'b64a' the decompressor replaces both values in its own settings.
        settings.textureFormat = &Texture::RGBA16I;
        settings.bytesPerPixel = 2;
    }
}

std::string VideoCodecInfoProRes::getDescription() const
{
    return getFourCC() == CodecFourCC('a', 'p', 'c', 'h') ? "Apple ProRes HQ" : "Apple ProRes SD";
}

std::string VideoCodecInfoProRes::codecNameFor(int32_t sourcePixelFormat)
{
    std::string name = "Apple ProRes";
    switch (sourcePixelFormat)
    {
    case AV_PIX_FMT_YUYV422:
        return name + " YUV-422, 8-bit";
    case AV_PIX_FMT_YUV422P16LE:
        return name + " YUV-422, 16-bit";
    case AV_PIX_FMT_YUV422P10LE:
        return name + " YUV-422, 10-bit";
    case AV_PIX_FMT_YUV444P10LE:
        return name + " YUV-444, 10-bit";
    case AV_PIX_FMT_YUVA444P10LE:
        return name + " YUVA-4444, 10-bit";
    default:
        return name;
    }
}

Decompressor* VideoCodecInfoProRes::createDecompressor(VideoCodecSettings& settings, unsigned char* /*data*/,
                                                       int /*length*/) const
{
    // Set before the decompressor is built, since its constructor is given these settings.
    settings.codecName = codecNameFor(sourcePixelFormat);
    return new ProResDecompressor(settings, proResPixelFormat, sourcePixelFormat);
}

} // namespace zk
