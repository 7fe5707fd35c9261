#pragma once

// One conversion target: codec and format, frame rate, key-frame spacing, size and scaling, audio
// options and the destination folder rule. Presets store it, the settings panels edit it, the
// planner gives a copy to every destination and the converter reads it while a job runs; copies
// are made by writing one object's XML state and reading it into another.
//
// The class owns the conversion-settings XML of the whole system (a "Conversion" element, see
// writeStateDerived) and the fixed choice lists every editor offers, with their texts.
//
// Settings documents and preset files come from outside: reading never fails and never throws;
// each missing or unreadable item falls back on its own default.
//
// No locks: settings are edited and read on the message thread, and a running job only reads
// its own. `update` delivers on the emitting thread.

#include "animation/time/ZKFrameRate.h"
#include "core/files/ZKFile.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"
#include "core/ZKOptional.h"
#include "core/ZKVariant.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "params/parameters/ZKValueRange.h"
#include "tarnel/coreext/ZKResponder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {
class VideoCodecInfo;
}

namespace qn {

class ConversionSettings : public zk::XmlCapable
{
public:
    struct Size
    {
        int32_t width = 0;
        int32_t height = 0;
        bool operator==(const Size& other) const { return width == other.width && height == other.height; }
    };

    // Key-frame spacing choices; the values are stored by their texts.
    enum KeyFrameOffset : int32_t
    {
        KeyFrameEveryFrame = 0,
        KeyFrameEighth = 1,
        KeyFrameQuarter = 2,
        KeyFrameHalf = 3,
        KeyFrameWhole = 4,
        KeyFrameTwice = 5,
        KeyFrameFourTimes = 6,
    };

    enum Update : int32_t
    {
        Changed = 0, // an editor or the planner changed members
        Loaded = 1,  // the whole state was just read from XML
    };

    // The destination folder rules; the string alternative is a folder path.
    struct SameAsSource
    {
        bool operator==(const SameAsSource&) const { return true; }
    };
    struct PresetSubDirectory
    {
        bool operator==(const PresetSubDirectory&) const { return true; }
    };
    using OutputPath = zk::variant<SameAsSource, PresetSubDirectory, std::string>;

    // One codec that settings can choose. Two codecs are the same codec when their names are.
    class Codec
    {
    public:
        struct Format
        {
            int32_t id = 0; // the codec's frame type
            std::string name;
            bool hasAlpha = false;
            // The alpha flag follows from the rest and is not compared.
            bool operator==(const Format& other) const { return id == other.id && name == other.name; }
        };

        Codec(std::string codecName, std::string fileExtension, std::vector<Format> codecFormats);
        virtual ~Codec();

        virtual bool supportsFrameRate() const { return false; }
        virtual zk::FrameRate getDefaultFrameRate() const { return zk::FrameRate(25, 1); }
        virtual bool supportsBitrate() const { return false; }
        virtual bool supportsKeyFrameOffset() const { return false; }
        virtual std::unique_ptr<Codec> clone() const = 0;
        // The codec-info entry set up for the format; none in the base.
        virtual std::unique_ptr<zk::VideoCodecInfo> createCodecInfo(const Format& format) const;

        const std::string& getName() const { return name; }
        // With the dot.
        const std::string& getExtension() const { return extension; }
        const std::vector<Format>& getFormats() const { return formats; }
        bool hasFormat(const Format& format) const;
        bool operator==(const Codec& other) const { return name == other.name; }

    protected:
        std::vector<Format> formats;
        std::string name;
        std::string extension;
    };

    static const std::string defaultName;
    static const std::string customName;
    static const Size defaultSize;

    ConversionSettings();
    ~ConversionSettings() override;

    ConversionSettings(const ConversionSettings&) = delete;
    ConversionSettings& operator=(const ConversionSettings&) = delete;

    Codec* getCodec() const { return codec.get(); }
    // The first codec of that name (TLX 3 when none has it); a format the new codec lacks becomes
    // its first; the frame-rate, bit-rate and key-frame options follow what the codec supports.
    void setCodec(const std::string& codecName);
    // The first codec offering the format (TLX 3 when none does); nothing else changes.
    void setCodecForFormat(const Codec::Format& newFormat);

    // The folder the output of this source goes to.
    zk::File getOutputDirectory(const zk::File& source) const;

    bool operator==(const ConversionSettings& other) const;
    bool operator!=(const ConversionSettings& other) const { return !(*this == other); }

    static std::string keyFrameOffsetToString(KeyFrameOffset value);
    static KeyFrameOffset keyFrameOffsetFromString(const std::string& text);
    static double keyFrameOffsetToSpacing(KeyFrameOffset value);
    static std::string autoSizeToString(zk::AutoSize value);
    static zk::AutoSize autoSizeFromString(const std::string& text);
    static std::string frameRateToString(const zk::FrameRate& rate);

    static const std::vector<std::shared_ptr<const Codec>>& getCodecs();
    static const Codec& getDefaultCodec();
    static const std::vector<zk::optional<zk::FrameRate>>& getFrameRateChoices();
    static const std::vector<KeyFrameOffset>& getKeyFrameOffsetChoices();
    static const std::vector<zk::optional<Size>>& getSizeChoices();
    static const std::vector<zk::AutoSize>& getAutoSizeChoices();
    static const std::vector<zk::optional<double>>& getSampleRateChoices();
    static const std::vector<zk::optional<unsigned long>>& getBitDepthChoices();

    // Attributes "Name", "Codec", "Format", ["Bitrate"], ["KeyFrameOffset"], "AutoSize",
    // "CustomSize", ["FrameRate"], "AudioEnabled", ["SampleRate"], ["BitDepth"], ["Channels"]; the
    // children ["Size"] and "OutputPath". The frame rate is packed as numerator × 65536 +
    // denominator after reducing the fraction; a reduced rate with a part past 16 bits is written
    // as "numerator/denominator" instead of aliasing, and a rate without frames is left out.
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;
    // Emits `update` with Loaded.
    void readStatePost() override;

    std::string name = defaultName;
    Codec::Format format;
    zk::optional<zk::FrameRate> frameRate;
    zk::optional<double> bitrate;
    zk::optional<KeyFrameOffset> keyFrameOffset;
    zk::optional<Size> size;
    bool customSize = false;
    // Takes precedence over size when set (a command's size); never stored.
    zk::optional<Size> overrideSize;
    zk::AutoSize autoSize = zk::AutoSize_Fit;
    bool trimmed = false;
    zk::optional<zk::ValueRange<double>> trimRange; // milliseconds of source time
    bool audioEnabled = true;
    zk::optional<double> sampleRate;
    zk::optional<unsigned long> bitDepth;
    zk::optional<unsigned long> channels;
    // Four further values that equal settings share; never stored.
    zk::optional<std::array<int32_t, 4>> integerGroup;
    OutputPath outputPath = SameAsSource{};
    // Set by the planner when it reserves the output file; never stored.
    std::string outputFileName;

    zk::Signal<Update> update{ zk::TTM_IMMEDIATE };
    // Subscriptions released (and so detached) with the settings.
    zk::Observer<ConversionSettings> subscriptions{ this };

private:
    std::unique_ptr<Codec> codec;

public:
    // Hook-ups that write into these settings (the panels' combo boxes) end with them: declared
    // last, so they are detached before any member goes.
    zk::Responder responder;
};

// TLX version 3: the frame types 0 to 3.
class TLX3 : public ConversionSettings::Codec
{
public:
    TLX3();
    std::unique_ptr<Codec> clone() const override;
    std::unique_ptr<zk::VideoCodecInfo> createCodecInfo(const Format& format) const override;
};

// TLX version 4: the frame types 0 to 3 and the UV map (6).
class TLX4 : public ConversionSettings::Codec
{
public:
    TLX4();
    std::unique_ptr<Codec> clone() const override;
    std::unique_ptr<zk::VideoCodecInfo> createCodecInfo(const Format& format) const override;
};

// Motion JPEG: one format, "Normal Quality".
class TJPEG : public ConversionSettings::Codec
{
public:
    TJPEG();
    std::unique_ptr<Codec> clone() const override;
    std::unique_ptr<zk::VideoCodecInfo> createCodecInfo(const Format& format) const override;
};

} // namespace qn
