/*
 * Presents TLX versions 3 and 4 as codec entries whose settings are parameters, and turns those
 * settings into encoders and decoders. The shared base adds the frame-type choice and fills the
 * per-stream settings; each version adds its FourCC choices and one flag. Creation runs through
 * two templates that build the object, ask it whether it can work, then hand it to the caller or
 * log and return null. The encoder is chosen by the parameters, the decoder by the bytes of the
 * first frame.
 */
#include "codec/tlx/ZKVideoCodecInfoTLX.h"

#include "codec/tlx/ZKTLXCompressor.h"
#include "codec/tlx/ZKTLXDecompressor.h"
#include "codec/tlx/ZKTlxFrame.h"
#include "core/ZKLogger.h"
#include "params/parameters/ZKParamContainer.h"
#include "video/formats/ZKVideoCodecSettings.h"

namespace zk {

namespace {

// The frame types offered, in this order; the mask is kept but cannot be chosen.
constexpr int kFormatTypes[] = { 0, 1, 2, 3, 6, 7 };
constexpr int kMaskType = 7;

const char* describeTLX3(int type)
{
    return tlx3::getTLXTypeDescription(static_cast<tlx3::TLXType>(type));
}

const char* describeTLX4(int type)
{
    return tlx4::getTLXTypeDescription(static_cast<tlx4::TLXType>(type));
}

// Shared by both versions: a front end the encoder can work with, or null and the reason.
template <typename FrontEnd>
Compressor* makeCompressor(VideoCodecSettings& settings, int type, bool flag, const char* version)
{
    // Refused before anything is built: the disabled list entry alone does not stop this type,
    // since saved settings or setFormatType can still bring it here.
    if (type == kMaskType)
    {
        logPrint(ERROR, "%s: no compressor for format type %d (MASK): the encoder writes no mask frames.", version,
                 type);
        return nullptr;
    }
    auto compressor = std::make_unique<FrontEnd>(settings, type, flag);
    if (!compressor->canCompress())
    {
        logPrint(ERROR, "%s: no compressor for format type %d at %dx%d.", version, type, settings.width,
                 settings.height);
        return nullptr;
    }
    // Until this point the unique_ptr owns the object, so a refusal above destroys it; from here
    // the caller must delete it.
    return compressor.release();
}

// Shared by both versions: a decompressor that read the first frame's header, or null and the reason.
template <typename Decoder>
Decompressor* makeDecompressor(const VideoCodecSettings& settings, const unsigned char* data, int length,
                               const char* version)
{
    // A negative length counts as an empty frame. Converted directly, -1 would become 4294967295
    // and claim bytes that do not exist.
    auto decompressor = std::make_unique<Decoder>(settings, data, length < 0 ? 0u : unsigned(length));
    if (!decompressor->hasHeader())
    {
        logPrint(ERROR, "%s: no decompressor for a first frame of %d bytes at %dx%d: its header names no frame the "
                        "decoder can read.",
                 version, length, settings.width, settings.height);
        return nullptr;
    }
    return decompressor.release();
}

} // namespace

// The type names come in as a function pointer because a virtual call made here would not reach
// the derived class, which is not yet constructed.
VideoCodecInfoTLXBase::VideoCodecInfoTLXBase(TypeDescription describe)
    : formatType(params->addParam(
          std::make_shared<ParamChoice<int>>("Format Type", kDefaultFormatType, kDefaultFormatType), false))
{
    // Types 4 and 5 are absent from the list, but setFormatType still accepts them, so readers of
    // the value must not assume that it matches a choice.
    for (int type : kFormatTypes)
        formatType->addChoice(describe(type), type, type != kMaskType, true);
}

void VideoCodecInfoTLXBase::setFormatType(int type)
{
    formatType->setValue(type, ValueChangeInfo());
}

void VideoCodecInfoTLXBase::fillSettings(VideoCodecSettings& settings) const
{
    settings.alphaType = 2;
    settings.topDown = true;
    settings.codecName = "TLX";
    settings.fourCC = getFourCC();
    // The UV map and the mask name their texture format; the others keep the record's.
    const int type = getFormatType();
    if (type == 6 || type == kMaskType)
        setTLXSourceLayout(settings, type);
    else
        settings.bytesPerPixel = 4;
}

std::string VideoCodecInfoTLXBase::getDescription() const
{
    // The sign is tested before the cast, as a negative index would turn into a huge size_t. Type
    // 4, for example, matches no choice and gives plain "TLX".
    const int64_t index = formatType->getChoiceIndexByValue(getFormatType());
    return index >= 0 ? "TLX " + formatType->getNameOfChoice(size_t(index)) : std::string("TLX");
}

VideoCodecInfoTLX3::VideoCodecInfoTLX3()
    : VideoCodecInfoTLXBase(&describeTLX3), dxtOnly(params->addParamBool("DXT Only", false, false))
{
    getFourCCParam()->addChoice("TLDI", CodecFourCC('T', 'L', 'D', 'I'), true, true);
    getFourCCParam()->addChoice("TLD3", CodecFourCC('T', 'L', 'D', '3'), true, true);
    setFourCC(CodecFourCC('T', 'L', 'D', '3'));
}

void VideoCodecInfoTLX3::setDXTOnly(bool value)
{
    dxtOnly->setValue(value, ValueChangeInfo());
}

// The constructor gives the copy parameter objects of its own and copyParamsTo then carries the
// values over, so changing the copy leaves this entry alone. The caller owns the result.
VideoCodecInfo* VideoCodecInfoTLX3::clone() const
{
    auto* copy = new VideoCodecInfoTLX3();
    copyParamsTo(*copy);
    return copy;
}

Compressor* VideoCodecInfoTLX3::createCompressor(VideoCodecSettings& settings) const
{
    return makeCompressor<TLX3Compressor>(settings, getFormatType(), getDXTOnly(), "TLX3");
}

// Neither "Format Type" nor "DXT Only" is passed on, so a stream opens the same way whatever this
// entry is set to.
Decompressor* VideoCodecInfoTLX3::createDecompressor(VideoCodecSettings& settings, unsigned char* data,
                                                     int length) const
{
    return makeDecompressor<TLX3Decompressor>(settings, data, length, "TLX3");
}

VideoCodecInfoTLX4::VideoCodecInfoTLX4()
    : VideoCodecInfoTLXBase(&describeTLX4), sliced(params->addParamBool("Sliced", true, false))
{
    getFourCCParam()->addChoice("TLD4", CodecFourCC('T', 'L', 'D', '4'), true, true);
    setFourCC(CodecFourCC('T', 'L', 'D', '4'));
}

void VideoCodecInfoTLX4::setSliced(bool value)
{
    sliced->setValue(value, ValueChangeInfo());
}

VideoCodecInfo* VideoCodecInfoTLX4::clone() const
{
    auto* copy = new VideoCodecInfoTLX4();
    copyParamsTo(*copy);
    return copy;
}

// "Sliced" travels in the same constructor position that "DXT Only" takes for version 3, which is
// what lets one template serve both.
Compressor* VideoCodecInfoTLX4::createCompressor(VideoCodecSettings& settings) const
{
    return makeCompressor<TLX4Compressor>(settings, getFormatType(), getSliced(), "TLX4");
}

Decompressor* VideoCodecInfoTLX4::createDecompressor(VideoCodecSettings& settings, unsigned char* data,
                                                     int length) const
{
    return makeDecompressor<TLX4Decompressor>(settings, data, length, "TLX4");
}

} // namespace zk
