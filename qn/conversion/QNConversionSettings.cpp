/*
 * Implements the choice lists, text conversions and XML state behind one conversion target. A
 * settings object owns a private clone of one of the codecs in a shared static list, and setCodec
 * makes the format and the optional values fit that codec. Writing stores most choices by their
 * texts, not by position, and reading turns those texts back into values through the same tables
 * and codec lists. Reading has to choose the codec first, because the format is looked up in that
 * codec and setCodec may clear options that are read later. A final step after reading tells
 * listeners that the state is complete.
 */
#include "qn/conversion/QNConversionSettings.h"

#include "codec/tlx/ZKTlxFrame.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/ZKLogger.h"
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"
#include "params/xml/ZKXmlTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <sstream>

namespace qn {

namespace {

// Both tables are indexed by the KeyFrameOffset value and must stay in step with the enum and with
// the bound 7 used below: KeyFrameHalf is 3, which gives "1/2" and 0.5. The texts are also what
// the XML holds, so after rewording one, documents with the old text read back as KeyFrameHalf.
const char* const kKeyFrameTexts[] = { "Every Frame", "1/8", "1/4", "1/2", "1/1", "x2", "x4" };
const double kKeyFrameSpacings[] = { 0.0, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };

// The description becomes the format's name, which is both shown as a text and written as the
// "Format" attribute. The alpha flag is worked out once here and then carried with the format.
template <typename Describe, typename HasAlpha>
std::vector<ConversionSettings::Codec::Format> tlxFormats(std::initializer_list<int32_t> ids, Describe describe,
                                                          HasAlpha hasAlpha)
{
    std::vector<ConversionSettings::Codec::Format> formats;
    for (int32_t id : ids)
        formats.push_back({ id, describe(id), hasAlpha(id) });
    return formats;
}

// The entry's "Format Type" takes the format's id only when it is one of its choices.
std::unique_ptr<zk::VideoCodecInfo> tlxCodecInfo(std::unique_ptr<zk::VideoCodecInfoTLXBase> info,
                                                 const ConversionSettings::Codec::Format& format)
{
    // For an id that is not among the choices, the entry keeps the format type it was constructed
    // with.
    if (info->getFormatTypeParam()->getChoiceIndexByValue(format.id) >= 0)
        info->setFormatType(format.id);
    return info;
}

// Points into the static list of getCodecs, so the result outlives the call; this relies on the
// loop taking its elements by reference. Names match exactly, case included, and null means that
// no codec has the name.
const std::shared_ptr<const ConversionSettings::Codec>* findCodec(const std::string& name)
{
    for (const auto& codec : ConversionSettings::getCodecs())
        if (codec->getName() == name)
            return &codec;
    return nullptr;
}

zk::XmlAttribute* textAttribute(zk::XmlPool& pool, const char* name, const std::string& value)
{
    return zk::createAttribute(pool, name, value);
}

// Decimal digits only, after optional leading blanks: the stream would take "-1" as the largest
// value.
template <typename T>
zk::optional<T> readUnsigned(const zk::XmlNode* node, const char* name)
{
    // A missing attribute, a text without leading digits and a number too large for T all give an
    // empty result.
    const zk::optional<std::string> text = zk::readFirstAttribute(node, name);
    if (!text)
        return {};
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    T value{};
    // For an unsigned T, from_chars accepts no sign and skips no blanks itself, hence the loop
    // above. It stops at the first character that is not a digit, so " 24 bit" reads as 24 while
    // "-1" and "+24" are refused.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == begin)
        return {};
    return value;
}

// A size of nothing or less is no size: such an item counts as missing.
zk::optional<int32_t> readDimension(const zk::XmlNode* node, const char* name)
{
    // Zero and negative numbers come back empty, so the caller's value_or puts the default
    // dimension in their place.
    const zk::optional<int32_t> value = zk::readFirstAttribute<int32_t>(node, name);
    if (value && *value > 0)
        return value;
    return {};
}

} // namespace

// The member initialiser of name copies this string, so settings objects may only be created once
// the globals here have been constructed.
const std::string ConversionSettings::defaultName = "TLX 3 Normal Quality No Alpha";
const std::string ConversionSettings::customName = "Custom";
// Also stands in for a single missing or unusable dimension when a stored size is read.
const ConversionSettings::Size ConversionSettings::defaultSize{ 1920, 1080 };

// Codec

ConversionSettings::Codec::Codec(std::string codecName, std::string fileExtension, std::vector<Format> codecFormats)
    : formats(std::move(codecFormats)), name(std::move(codecName)), extension(std::move(fileExtension))
{
}

ConversionSettings::Codec::~Codec() = default;

std::unique_ptr<zk::VideoCodecInfo> ConversionSettings::Codec::createCodecInfo(const Format&) const
{
    return nullptr;
}

// Compares id and name together. The id alone would not do, since the codecs number their formats
// independently and id 0 occurs in all three.
bool ConversionSettings::Codec::hasFormat(const Format& format) const
{
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

TLX3::TLX3()
    : Codec("TLX 3", ".mov",
            tlxFormats(
                { 0, 1, 2, 3 },
                [](int32_t id) { return std::string(zk::tlx3::getTLXTypeDescription(zk::tlx3::TLXType(id))); },
                [](int32_t id) { return zk::tlx3::typeHasAlphaChannel(zk::tlx3::TLXType(id)); }))
{
}

// A codec's data is fixed by its constructor, so a newly built object equals a copy.
std::unique_ptr<ConversionSettings::Codec> TLX3::clone() const
{
    return std::make_unique<TLX3>();
}

std::unique_ptr<zk::VideoCodecInfo> TLX3::createCodecInfo(const Format& format) const
{
    return tlxCodecInfo(std::make_unique<zk::VideoCodecInfoTLX3>(), format);
}

// Ids are not positions in the list: the fifth format has index 4 but id 6.
TLX4::TLX4()
    : Codec("TLX 4", ".mov",
            tlxFormats(
                { 0, 1, 2, 3, 6 },
                [](int32_t id) { return std::string(zk::tlx4::getTLXTypeDescription(zk::tlx4::TLXType(id))); },
                [](int32_t id) { return zk::tlx4::typeHasAlphaChannel(zk::tlx4::TLXType(id)); }))
{
}

std::unique_ptr<ConversionSettings::Codec> TLX4::clone() const
{
    return std::make_unique<TLX4>();
}

std::unique_ptr<zk::VideoCodecInfo> TLX4::createCodecInfo(const Format& format) const
{
    return tlxCodecInfo(std::make_unique<zk::VideoCodecInfoTLX4>(), format);
}

TJPEG::TJPEG() : Codec("Motion JPEG", ".mov", { { 0, "Normal Quality", false } }) {}

std::unique_ptr<ConversionSettings::Codec> TJPEG::clone() const
{
    return std::make_unique<TJPEG>();
}

// The format is ignored because this codec has only one.
std::unique_ptr<zk::VideoCodecInfo> TJPEG::createCodecInfo(const Format&) const
{
    return std::make_unique<zk::VideoCodecInfoTJPEG>();
}

// Tables

const std::vector<std::shared_ptr<const ConversionSettings::Codec>>& ConversionSettings::getCodecs()
{
    // The order matters: searches by name or format take the first match, so TLX 3 wins over TLX 4
    // if both offer an equal format. The entries are shared and const; settings objects take
    // clones.
    static const std::vector<std::shared_ptr<const Codec>> codecs = { std::make_shared<TLX3>(),
                                                                      std::make_shared<TLX4>(),
                                                                      std::make_shared<TJPEG>() };
    return codecs;
}

const ConversionSettings::Codec& ConversionSettings::getDefaultCodec()
{
    // A separate object from the TLX 3 entry in getCodecs, so compare codecs with ==, which goes
    // by name, and not by address.
    static const TLX3 defaultCodec;
    return defaultCodec;
}

const std::vector<zk::optional<zk::FrameRate>>& ConversionSettings::getFrameRateChoices()
{
    using zk::FrameRate;
    // The empty first entry stands for no rate being set. Fractional rates are kept as exact
    // fractions: 2997/125 is 23.976, 2997/100 is 29.97, 2997/50 is 59.94 and 25/2 is 12.5.
    static const std::vector<zk::optional<FrameRate>> choices = {
        std::nullopt,       FrameRate(5, 1),    FrameRate(7, 1),    FrameRate(10, 1),
        FrameRate(12, 1),   FrameRate(15, 1),   FrameRate(20, 1),   FrameRate(25, 2),
        FrameRate(2997, 125), FrameRate(24, 1), FrameRate(25, 1),   FrameRate(2997, 100),
        FrameRate(30, 1),   FrameRate(50, 1),   FrameRate(2997, 50), FrameRate(60, 1),
    };
    return choices;
}

const std::vector<ConversionSettings::KeyFrameOffset>& ConversionSettings::getKeyFrameOffsetChoices()
{
    // Listed in enum order, so a position in this list equals the enum value.
    static const std::vector<KeyFrameOffset> choices = { KeyFrameEveryFrame, KeyFrameEighth, KeyFrameQuarter,
                                                         KeyFrameHalf,       KeyFrameWhole,  KeyFrameTwice,
                                                         KeyFrameFourTimes };
    return choices;
}

const std::vector<zk::optional<ConversionSettings::Size>>& ConversionSettings::getSizeChoices()
{
    static const std::vector<zk::optional<Size>> choices = {
        std::nullopt,      Size{ 640, 480 },   Size{ 1024, 768 },  Size{ 1280, 720 },  Size{ 1920, 1080 },
        Size{ 1920, 1200 }, Size{ 3840, 1080 }, Size{ 5760, 1080 }, Size{ 3840, 2160 }, Size{ 7680, 4320 },
    };
    return choices;
}

const std::vector<zk::AutoSize>& ConversionSettings::getAutoSizeChoices()
{
    static const std::vector<zk::AutoSize> choices = { zk::AutoSize_Fit, zk::AutoSize_Fill, zk::AutoSize_Stretch };
    return choices;
}

const std::vector<zk::optional<double>>& ConversionSettings::getSampleRateChoices()
{
    // As in the other lists of optionals, the empty entry comes first and matches an unset member.
    static const std::vector<zk::optional<double>> choices = { std::nullopt, 44100.0, 48000.0, 88200.0, 96000.0 };
    return choices;
}

const std::vector<zk::optional<unsigned long>>& ConversionSettings::getBitDepthChoices()
{
    static const std::vector<zk::optional<unsigned long>> choices = { std::nullopt, 16ul, 24ul, 32ul };
    return choices;
}

// Texts

std::string ConversionSettings::keyFrameOffsetToString(KeyFrameOffset value)
{
    // The value is checked before it is used as an index, because an enum variable can hold
    // numbers outside the named choices.
    const int32_t index = value;
    return index >= 0 && index < 7 ? kKeyFrameTexts[index] : "Every Frame";
}

ConversionSettings::KeyFrameOffset ConversionSettings::keyFrameOffsetFromString(const std::string& text)
{
    // The comparison is exact, and an unknown text gives KeyFrameHalf, the same value setCodec
    // fills in for a codec that supports key-frame offsets.
    for (int32_t i = 0; i < 7; ++i)
        if (text == kKeyFrameTexts[i])
            return KeyFrameOffset(i);
    return KeyFrameHalf;
}

double ConversionSettings::keyFrameOffsetToSpacing(KeyFrameOffset value)
{
    const int32_t index = value;
    return index >= 0 && index < 7 ? kKeyFrameSpacings[index] : 0.5;
}

std::string ConversionSettings::autoSizeToString(zk::AutoSize value)
{
    switch (value)
    {
    case zk::AutoSize_Fit: return "Fit";
    case zk::AutoSize_Fill: return "Fill";
    case zk::AutoSize_Stretch: return "Stretch";
    // autoSizeFromString does not know this text, so such a value reads back as Fit.
    default: return "Undefined";
    }
}

zk::AutoSize ConversionSettings::autoSizeFromString(const std::string& text)
{
    if (text == "Fill")
        return zk::AutoSize_Fill;
    if (text == "Stretch")
        return zk::AutoSize_Stretch;
    return zk::AutoSize_Fit;
}

std::string ConversionSettings::frameRateToString(const zk::FrameRate& rate)
{
    std::ostringstream text;
    // Keeps the decimal point a dot whatever the program's global locale is: 25/2 gives "12.5",
    // never "12,5".
    text.imbue(std::locale::classic());
    text.precision(3);
    text << rate.getAsDouble();
    return text.str();
}

// Settings

ConversionSettings::ConversionSettings() : zk::XmlCapable("Conversion", std::string())
{
    // From here on codec is never null; operator== and writeStateDerived dereference it without a
    // check.
    setCodec(getDefaultCodec().getName());
}

ConversionSettings::~ConversionSettings() = default;

void ConversionSettings::setCodec(const std::string& codecName)
{
    // The name is not used after the codec is replaced below, so a caller may pass the current
    // codec's own name by reference.
    const auto* found = findCodec(codecName);
    // The assignment destroys the previous codec, so pointers obtained earlier from getCodec
    // become invalid.
    codec = found ? (*found)->clone() : getDefaultCodec().clone();
    // A format that the new codec also has, with the same id and name, survives the switch.
    if (!codec->hasFormat(format) && !codec->getFormats().empty())
        format = codec->getFormats().front();
    // For this and the two options below, a supported option keeps a value that is already set and
    // gets a default only when empty, while an unsupported one is cleared. The three codecs here
    // override none of the support queries, so choosing any of them clears all three options.
    if (codec->supportsFrameRate())
    {
        if (!frameRate)
            frameRate = codec->getDefaultFrameRate();
    }
    else
        frameRate.reset();
    if (codec->supportsBitrate())
    {
        if (!bitrate)
            bitrate = 0.8;
    }
    else
        bitrate.reset();
    if (codec->supportsKeyFrameOffset())
    {
        if (!keyFrameOffset)
            keyFrameOffset = KeyFrameHalf;
    }
    else
        keyFrameOffset.reset();
}

// Leaves the format member alone, so the caller has to assign it too for codec and format to
// agree. Like setCodec, it does not emit update.
void ConversionSettings::setCodecForFormat(const Codec::Format& newFormat)
{
    for (const auto& candidate : getCodecs())
        if (candidate->hasFormat(newFormat))
        {
            codec = candidate->clone();
            return;
        }
    codec = getDefaultCodec().clone();
}

zk::File ConversionSettings::getOutputDirectory(const zk::File& source) const
{
    // The index follows the order of the alternatives in OutputPath: 0 is beside the source, 1 a
    // subfolder named after these settings, 2 a fixed folder.
    switch (outputPath.index())
    {
    case 1:
    {
        // The parent taken as a folder whatever its name looks like; a name that would leave it
        // (getChildFile refuses those) keeps the output beside the source.
        const zk::File parent = source.getParentDirectory();
        const std::string& path = parent.getFullPath();
        // An empty parent path stays empty, since adding the slash would turn it into the root
        // folder. For a source /media/a.mov and the name "Web", the result is the child "Web" of
        // /media/.
        const zk::File folder(path.empty() || path.back() == '/' ? path : path + "/");
        const zk::File child = folder.getChildFile(name);
        return child.getFullPath().empty() ? parent : child;
    }
    case 2: return zk::File(std::get<std::string>(outputPath));
    default: return source.getParentDirectory();
    }
}

bool ConversionSettings::operator==(const ConversionSettings& other) const
{
    // Codecs are compared by value because each object owns its own clone. The name takes no part,
    // so presets that differ only in name are equal. trimRange and integerGroup do count although
    // they are not written to XML, so a copy made through XML can differ from its source until
    // they are copied as well.
    return *codec == *other.codec && format == other.format && trimRange == other.trimRange && size == other.size &&
           customSize == other.customSize && autoSize == other.autoSize && frameRate == other.frameRate &&
           audioEnabled == other.audioEnabled && sampleRate == other.sampleRate && bitDepth == other.bitDepth &&
           channels == other.channels && outputPath == other.outputPath && integerGroup == other.integerGroup;
}

zk::XmlNode* ConversionSettings::writeStateDerived(zk::XmlPool& pool, bool)
{
    // The full state is written whatever the flag says. Optional members are written only when
    // set, so for size, frame rate, sample rate, bit depth and channels a missing item reads back
    // as unset.
    zk::XmlNode* element = createElement(pool);
    element->append_attribute(textAttribute(pool, "Name", name));
    element->append_attribute(textAttribute(pool, "Codec", codec->getName()));
    // Stored by name, not id; reading searches the chosen codec's formats for this text.
    element->append_attribute(textAttribute(pool, "Format", format.name));
    if (bitrate)
        element->append_attribute(zk::createAttribute(pool, "Bitrate", *bitrate));
    if (keyFrameOffset)
        element->append_attribute(textAttribute(pool, "KeyFrameOffset", keyFrameOffsetToString(*keyFrameOffset)));
    element->append_attribute(textAttribute(pool, "AutoSize", autoSizeToString(autoSize)));
    element->append_attribute(zk::createAttribute(pool, "CustomSize", customSize));
    if (size)
    {
        zk::XmlNode* sizeNode = zk::createNode(pool, "Size");
        sizeNode->append_attribute(zk::createAttribute(pool, "Width", size->width));
        sizeNode->append_attribute(zk::createAttribute(pool, "Height", size->height));
        element->append_node(sizeNode);
    }
    if (frameRate)
    {
        // A copy, so that reducing the fraction leaves the member as it was.
        zk::FrameRate rate = *frameRate;
        if (!rate.hasFrames())
        {
            zk::logPrint(zk::ERROR, "ConversionSettings: frame rate %u/%u has no frames and is not stored.",
                         rate.numerator, rate.denominator);
        }
        else
        {
            // Reduced first: 60000/2002 packs as 30000/1001. The engine's text of a rate keeps a
            // part past 16 bits as "numerator/denominator", which the packed number would alias.
            const uint32_t divisor = std::gcd(rate.numerator, rate.denominator);
            // Reducing can also bring large parts back within 16 bits: 120000/4004 has the divisor
            // 4 and becomes 30000/1001.
            rate = zk::FrameRate(rate.numerator / divisor, rate.denominator / divisor);
            element->append_attribute(zk::createAttribute(pool, "FrameRate", rate));
        }
    }
    element->append_attribute(zk::createAttribute(pool, "AudioEnabled", audioEnabled));
    if (sampleRate)
        element->append_attribute(zk::createAttribute(pool, "SampleRate", *sampleRate));
    if (bitDepth)
        element->append_attribute(zk::createAttribute(pool, "BitDepth", *bitDepth));
    if (channels)
        element->append_attribute(zk::createAttribute(pool, "Channels", *channels));
    zk::XmlNode* output = zk::createNode(pool, "OutputPath");
    // The variant index is the stored number, so reordering the alternatives of OutputPath would
    // change the meaning of existing documents.
    output->append_attribute(zk::createAttribute(pool, "Type", int32_t(outputPath.index())));
    if (const std::string* path = std::get_if<std::string>(&outputPath))
        output->append_attribute(textAttribute(pool, "Path", *path));
    element->append_node(output);
    return element;
}

void ConversionSettings::readStateDerived(const zk::XmlNode* node)
{
    // Without a node, every member keeps its value.
    if (!node)
        return;
    // Must come before the optional values are read: setCodec clears the frame rate for a codec
    // that does not support it, which would discard a rate read earlier.
    setCodec(zk::readFirstAttribute(node, "Codec").value_or(getDefaultCodec().getName()));

    const std::vector<Codec::Format>& formats = codec->getFormats();
    if (!formats.empty())
    {
        // Replaces whatever format setCodec kept, so a missing or unknown name gives the codec's
        // first format and not a leftover from the object's earlier state.
        const std::string formatName = zk::readFirstAttribute(node, "Format").value_or(formats.front().name);
        const auto found = std::find_if(formats.begin(), formats.end(),
                                        [&](const Codec::Format& f) { return f.name == formatName; });
        format = found != formats.end() ? *found : formats.front();
    }

    // Without the attribute, the value left by setCodec stands.
    if (const zk::optional<std::string> text = zk::readFirstAttribute(node, "KeyFrameOffset"))
        keyFrameOffset = keyFrameOffsetFromString(*text);
    // AutoSize, CustomSize and OutputPath keep the object's present value when missing, so reading
    // into an object already in use can leave these from before.
    if (const zk::optional<std::string> text = zk::readFirstAttribute(node, "AutoSize"))
        autoSize = autoSizeFromString(*text);
    name = zk::readFirstAttribute(node, "Name").value_or("Undefined");
    if (const zk::optional<bool> value = zk::readFirstAttribute<bool>(node, "CustomSize"))
        customSize = *value;

    // Width and height fall back separately: a Width of 0 with a Height of 720 gives 1920 x 720.
    // Without the child element there is no size at all.
    if (const zk::XmlNode* sizeNode = node->first_node("Size"))
        size = Size{ readDimension(sizeNode, "Width").value_or(defaultSize.width),
                     readDimension(sizeNode, "Height").value_or(defaultSize.height) };
    else
        size.reset();

    // Packed or "numerator/denominator"; a rate without frames is none.
    frameRate = zk::readFirstAttribute<zk::FrameRate>(node, "FrameRate");
    if (frameRate && !frameRate->hasFrames())
        frameRate.reset();

    sampleRate = zk::readFirstAttribute<double>(node, "SampleRate");
    // The finite test is needed for infinity, which would pass the comparison with zero.
    if (sampleRate && !(std::isfinite(*sampleRate) && *sampleRate > 0.0))
        sampleRate.reset();
    audioEnabled = zk::readFirstAttribute<bool>(node, "AudioEnabled").value_or(true);
    // Numbers are not checked against the choice list, so a bit depth of 20 is kept as read.
    bitDepth = readUnsigned<unsigned long>(node, "BitDepth");
    channels = readUnsigned<unsigned long>(node, "Channels");

    if (const zk::XmlNode* output = node->first_node("OutputPath"))
    {
        // A missing or unknown type, or type 2 without a path, leaves the present rule in place.
        if (const zk::optional<int32_t> type = zk::readFirstAttribute<int32_t>(output, "Type"))
        {
            if (*type == 0)
                outputPath = SameAsSource{};
            else if (*type == 1)
                outputPath = PresetSubDirectory{};
            else if (*type == 2)
            {
                if (const zk::optional<std::string> path = zk::readFirstAttribute(output, "Path"))
                    outputPath = *path;
            }
        }
    }
}

void ConversionSettings::readStatePost()
{
    // Belongs after readStateDerived, so that listeners see the codec, format and options already
    // matched to each other.
    update(Loaded);
}

} // namespace qn
