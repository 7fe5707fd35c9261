/*
 * Hands out copies of the codec entry, fills in stream settings and builds a decompressor from a
 * first frame. Returned objects belong to the caller.
 */
#include "codec/hap/ZKVideoCodecInfoHAP.h"

#include "codec/hap/ZKHAPDecompressor.h"
#include "core/ZKLogger.h"
#include "video/formats/ZKVideoCodecSettings.h"

#include <memory>

namespace zk {

VideoCodecInfo* VideoCodecInfoHAP::clone() const
{
    // Held by the smart pointer until the parameters are copied, so a throw on the way does not
    // leak it.
    auto copy = std::make_unique<VideoCodecInfoHAP>();
    copyParamsTo(*copy);
    return copy.release();
}

void VideoCodecInfoHAP::fillSettings(VideoCodecSettings& settings) const
{
    settings.codecName = "HAP";
    settings.fourCC = getFourCC();
    settings.uploadMode = 0;
    settings.alphaType = 1;
    settings.topDown = true;
}

Decompressor* VideoCodecInfoHAP::createDecompressor(VideoCodecSettings& settings, unsigned char* data,
                                                    int length) const
{
    // A negative length becomes 0; cast directly, -1 would turn into 4294967295 bytes.
    auto decompressor = std::make_unique<HAPDecompressor>(settings, data, length < 0 ? 0u : unsigned(length));
    if (!decompressor->hasHeader())
    {
        logPrint(ERROR, "HAP: no decompressor for a first frame of %d bytes at %dx%d: not a Hap frame this decoder "
                        "can read.",
                 length, settings.width, settings.height);
        return nullptr;
    }
    return decompressor.release();
}

} // namespace zk
