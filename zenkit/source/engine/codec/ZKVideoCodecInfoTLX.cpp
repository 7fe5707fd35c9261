/*
 * Describes the TLX version 3 and 4 codecs to the engine: the frame types on offer, their FourCCs,
 * how a settings record is filled and which compressor is made. A common base builds the type list
 * and fills the settings, while each version adds its FourCC choices and one flag of its own. The
 * chosen type and that flag go through makeCompressor, which hands out a front end only once it
 * has said it can compress.
 */
#include "codec/ZKVideoCodecInfoTLX.h"

#include "codec/ZKTLXCompressor.h"
#include "codec/ZKTlxFrame.h"
#include "core/ZKLogger.h"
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
    if (type == kMaskType)
    {
        logPrint(ERROR, "%s: no compressor for format type %d (MASK): the encoder writes no mask frames.", version,
                 type);
        return nullptr;
    }
    // The unique_ptr frees the front end when canCompress refuses it; release then passes
    // ownership to the caller.
    auto compressor = std::make_unique<FrontEnd>(settings, type, flag);
    if (!compressor->canCompress())
    {
        logPrint(ERROR, "%s: no compressor for format type %d at %dx%d.", version, type, settings.width,
                 settings.height);
        return nullptr;
    }
    return compressor.release();
}

} // namespace

// The describing function comes in as an argument because a virtual call made from this
// constructor would not reach the subclass.
VideoCodecInfoTLXBase::VideoCodecInfoTLXBase(TypeDescription describe)
{
    for (int type : kFormatTypes)
        formatTypeChoices.push_back({ describe(type), type, type != kMaskType, true });
}

void VideoCodecInfoTLXBase::fillSettings(VideoCodecSettings& settings) const
{
    settings.alphaType = 2;
    settings.topDown = true;
    settings.codecName = "TLX";
    // The record takes the FourCC as it stands at this call; a later change shows only after
    // another fill.
    settings.fourCC = getFourCC();
    // The UV map and the mask name their texture format; the others keep the record's.
    if (formatType == 6 || formatType == kMaskType)
        setTLXSourceLayout(settings, formatType);
    else
        settings.bytesPerPixel = 4;
}

std::string VideoCodecInfoTLXBase::getDescription() const
{
    for (const CodecChoice<int>& choice : formatTypeChoices)
        if (choice.value == formatType)
            return "TLX " + choice.name;
    // Reached when formatType has no entry in the list, for example 4, which the constructor does
    // not add.
    return "TLX";
}

// Carries over what both versions share. A subclass flag is not included, so each clone copies its
// own, or the copy would keep the default.
void VideoCodecInfoTLXBase::copyTLXChoicesTo(VideoCodecInfoTLXBase& other) const
{
    copyChoicesTo(other);
    other.formatType = formatType;
}

VideoCodecInfoTLX3::VideoCodecInfoTLX3() : VideoCodecInfoTLXBase(&describeTLX3)
{
    addFourCCChoice("TLDI", CodecFourCC('T', 'L', 'D', 'I'));
    addFourCCChoice("TLD3", CodecFourCC('T', 'L', 'D', '3'));
    // TLD3 is the starting value although TLDI comes first in the list.
    setFourCC(CodecFourCC('T', 'L', 'D', '3'));
}

VideoCodecInfo* VideoCodecInfoTLX3::clone() const
{
    auto* copy = new VideoCodecInfoTLX3();
    copyTLXChoicesTo(*copy);
    copy->dxtOnly = dxtOnly;
    return copy;
}

Compressor* VideoCodecInfoTLX3::createCompressor(VideoCodecSettings& settings) const
{
    return makeCompressor<TLX3Compressor>(settings, getFormatType(), dxtOnly, "TLX3");
}

VideoCodecInfoTLX4::VideoCodecInfoTLX4() : VideoCodecInfoTLXBase(&describeTLX4)
{
    addFourCCChoice("TLD4", CodecFourCC('T', 'L', 'D', '4'));
    setFourCC(CodecFourCC('T', 'L', 'D', '4'));
}

VideoCodecInfo* VideoCodecInfoTLX4::clone() const
{
    // The constructor sets the defaults first, so the values copied afterwards replace them.
    auto* copy = new VideoCodecInfoTLX4();
    copyTLXChoicesTo(*copy);
    copy->sliced = sliced;
    return copy;
}

Compressor* VideoCodecInfoTLX4::createCompressor(VideoCodecSettings& settings) const
{
    return makeCompressor<TLX4Compressor>(settings, getFormatType(), sliced, "TLX4");
}

} // namespace zk
