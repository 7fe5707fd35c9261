/*
 * Connects the settings record with its codec-info entry: the constructor lets the entry fill the
 * record, and the other methods forward to the entry or give an empty result without one.
 */
#include "video/formats/ZKVideoCodecSettings.h"

#include "codec/ZKVideoCodecInfo.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/ZKCompressor.h"
#include "video/formats/ZKDecompressor.h"

namespace zk {

VideoCodecSettings::VideoCodecSettings(int w, int h, FrameRate rate, VideoCodecInfo* info)
    : width(w), height(h), textureFormat(&Texture::RGBA8), frameRate(rate)
{
    // Runs after the defaults are in place, so the entry can override them; codecInfo is still
    // null during the call.
    if (info != nullptr)
        info->fillSettings(*this);
    codecInfo = info;
}

std::string VideoCodecSettings::getDescription() const
{
    return codecInfo != nullptr ? codecInfo->getDescription() : std::string();
}

std::unique_ptr<Compressor> VideoCodecSettings::createCompressor()
{
    return std::unique_ptr<Compressor>(codecInfo != nullptr ? codecInfo->createCompressor(*this) : nullptr);
}

std::unique_ptr<Decompressor> VideoCodecSettings::createDecompressor(unsigned char* data, int length)
{
    return std::unique_ptr<Decompressor>(codecInfo != nullptr ? codecInfo->createDecompressor(*this, data, length)
                                                              : nullptr);
}

} // namespace zk
