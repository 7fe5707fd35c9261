/*
 * Defines the exporter's settings in the host's dialog and turns their current values into the
 * record, the summary texts and the bitrate estimate. Defaults are taken from the source and added
 * first; post-processing then supplies names, ranges and choices. An edit copies one value into
 * the record, while TLX_GetParams rereads the full set wherever up-to-date figures are needed, the
 * audio pass included. The parameters are tied together only by their identifier strings. The
 * converters at the end carry text between wide strings, UTF-8 and the host's UTF-16 fields.
 */
#include "TlxExport.h"

#include "codec/tlx/ZKTlxFrame.h"
#include "core/text/ZKUnicode.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cwchar>
#include <string>

namespace tlxexport {

namespace {

// These strings are the keys under which parameters are added, named, read and compared, so a
// changed spelling has to change everywhere at once. The ADBE ones are the host SDK's standard
// identifiers; TLXTYPE is the exporter's own.
const char* const kVideoWidth = "ADBEVideoWidth";
const char* const kVideoHeight = "ADBEVideoHeight";
const char* const kVideoAspect = "ADBEVideoAspect";
const char* const kVideoFPS = "ADBEVideoFPS";
const char* const kVideoFieldType = "ADBEVideoFieldType";
const char* const kTLXType = "TLXTYPE";
const char* const kAudioRate = "ADBEAudioRatePerSecond";
const char* const kAudioChannels = "ADBEAudioNumChannels";
const char* const kBasicVideoGroup = "ADBEBasicVideoGroup";
const char* const kBasicAudioGroup = "ADBEBasicAudioGroup";

// Limits in pixels for width and height, given when the parameters are added and again in
// post-processing.
constexpr csSDK_int32 kMinSize = 16;
constexpr csSDK_int32 kMaxSize = 16384;
constexpr csSDK_int32 kParamsVersion = 15;

struct RatioChoice {
    csSDK_int32 numerator, denominator;
    const wchar_t* name;
};
// The ratio goes to the host as exact integers, and the decimal in the name is only for reading:
// 768 / 702 is 1.0940, 1024 / 702 is 1.4587.
const RatioChoice kAspects[] = {
    { 1, 1, L"Square pixels (1.0)" },
    { 10, 11, L"D1/DV NTSC (0.9091)" },
    { 40, 33, L"D1/DV NTSC Widescreen 16:9 (1.2121)" },
    { 768, 702, L"D1/DV PAL (1.0940)" },
    { 1024, 702, L"D1/DV PAL Widescreen 16:9 (1.4587)" },
    { 2, 1, L"Anamorphic 2:1 (2.0)" },
    { 4, 3, L"HD Anamorphic 1080 (1.3333)" },
    { 3, 2, L"DVCPRO HD (1.5)" },
};

// Frames per second as a / b.
struct RateChoice {
    PrTime a, b;
    const wchar_t* name;
};
// Broadcast rates are kept as fractions, since 23.976 is only the rounded form of 24000 / 1001 and
// would give a wrong frame duration.
const RateChoice kFrameRates[] = {
    { 1, 1, L"1" },           { 5, 1, L"5" },        { 6, 1, L"6" },
    { 8, 1, L"8" },           { 10, 1, L"10" },      { 12, 1, L"12" },
    { 15, 1, L"15" },         { 24000, 1001, L"23.976" }, { 24, 1, L"24" },
    { 25, 1, L"25 (PAL)" },   { 30000, 1001, L"29.97 (NTSC)" }, { 30, 1, L"30" },
    { 50, 1, L"50" },         { 60000, 1001, L"59.94" }, { 60, 1, L"60" },
};

// Only these four are offered as choices, though bytesPerPixelOfType and the bitrate estimate also
// have cases for 5, 6 and 7.
const csSDK_int32 kTLXTypes[] = { 0, 1, 2, 3 };

struct RateName {
    double rate;
    const wchar_t* name;
};
const RateName kSampleRates[] = {
    { 8000.0, L"8000 Hz" },   { 16000.0, L"16000 Hz" }, { 32000.0, L"32000 Hz" },
    { 44100.0, L"44100 Hz" }, { 48000.0, L"48000 Hz" }, { 96000.0, L"96000 Hz" },
};

struct ChannelName {
    csSDK_int32 type;
    const wchar_t* name;
};
// Type 4 has no entry here, which is why the defaults turn it into stereo.
const ChannelName kChannelTypes[] = {
    { kPrAudioChannelType_Mono, L"Mono" },
    { kPrAudioChannelType_Stereo, L"Stereo" },
    { kPrAudioChannelType_51, L"5.1" },
};

ExportSettings* settingsOf(void* privateData) { return static_cast<ExportSettings*>(privateData); }

// Lenient: what cannot be decoded becomes "?".
std::wstring wideFromUTF8(const char* text)
{
    std::wstring out;
    // A null text reads as an empty one.
    zk::forEachCodepoint(text ? text : "", [&](uint32_t code) {
        // A U+FFFD that really stands in the text becomes "?" too, as it cannot be told from a
        // decoding failure. Each element holds a whole code point, which needs a 32-bit wchar_t
        // for anything above 0xFFFF.
        out += code == 0xFFFD || (code >= 0xD800 && code < 0xE000) ? L'?' : static_cast<wchar_t>(code);
    });
    return out;
}

std::wstring typeDescription(csSDK_int32 type)
{
    return wideFromUTF8(zk::tlx3::getTLXTypeDescription(static_cast<zk::tlx3::TLXType>(type)));
}

// Names longer than the host's field are cut to fit it, with the closing zero kept.
void setName(PrSDKExportParamSuite* suite, csSDK_uint32 id, csSDK_int32 group, const char* identifier,
             const wchar_t* name)
{
    prUTF16Char text[kPrMaxName];
    copyConvertStringLiteralIntoUTF16(name, text);
    suite->SetParamName(id, group, identifier, text);
}

// The value is a union, so the caller zeroes it and sets the one member that matches the
// parameter's type.
void addChoice(PrSDKExportParamSuite* suite, csSDK_uint32 id, csSDK_int32 group, const char* identifier,
               const exOneParamValueRec& value, const wchar_t* name)
{
    prUTF16Char text[kPrMaxName];
    copyConvertStringLiteralIntoUTF16(name, text);
    suite->AddConstrainedValuePair(id, group, identifier, &value, text);
}

// Everything not set here is zero, including the value and its range, so a caller fills in only
// what its parameter type uses. An identifier too long for its field is cut, still with a closing
// zero.
exNewParamInfo newParam(const char* identifier, exParamType type)
{
    exNewParamInfo info;
    std::memset(&info, 0, sizeof info);
    info.structVersion = 1;
    std::snprintf(info.identifier, sizeof info.identifier, "%s", identifier);
    info.paramType = type;
    info.flags = 0;
    info.paramValues.structVersion = 1;
    info.paramValues.disabled = kPrFalse;
    info.paramValues.hidden = kPrFalse;
    return info;
}

// A parameter value as the host holds it; zeroes when it has none.
exParamValues paramValue(ExportSettings& s, csSDK_uint32 id, csSDK_int32 group, const char* identifier, bool* found = nullptr)
{
    // Cleared before the call and again after a failure, so a half-filled answer never reaches the
    // caller. The Export Param suite must be present; the selectors check for it before they come
    // here.
    exParamValues values;
    std::memset(&values, 0, sizeof values);
    const prSuiteError result = s.exportParam->GetParamValue(id, group, identifier, &values);
    if (found)
        *found = result == suiteError_NoError;
    if (result != suiteError_NoError)
        std::memset(&values, 0, sizeof values);
    return values;
}

// All zeroes when the host lacks the suite or refuses the key. The caller reads the union member
// that belongs to its key: mBool for the source flags, mPrTime for the frame duration.
PrParam sourceInfo(ExportSettings& s, csSDK_uint32 id, PrExportSourceInfoSelector key)
{
    PrParam p;
    std::memset(&p, 0, sizeof p);
    if (s.exportInfo && s.exportInfo->GetExportSourceInfo(id, key, &p) != suiteError_NoError)
        std::memset(&p, 0, sizeof p);
    return p;
}

// Zero without the time suite or when it fails, and the frame rate computed from it is then zero
// too.
PrTime ticksPerSecondOf(ExportSettings& s)
{
    PrTime ticks = 0;
    if (s.time && s.time->GetTicksPerSecond(&ticks) != suiteError_NoError)
        ticks = 0;
    return ticks;
}

// The host stores a frame rate as the length of one frame. With 254016000000 ticks per second, a
// frame of 8475667200 ticks gives 29.97. A zero or negative length answers 0.0 rather than
// dividing.
double framesPerSecond(PrTime ticksPerSecond, PrTime ticksPerFrame)
{
    return ticksPerFrame > 0 ? static_cast<double>(ticksPerSecond) / static_cast<double>(ticksPerFrame) : 0.0;
}

// The host's export dialog shows the summary; it is written whole or cut at the field's end.
void writeSummary(const std::wstring& text, prUTF16Char* field) { copyConvertStringLiteralIntoUTF16(text.c_str(), field); }

} // namespace

csSDK_int32 GetNumberOfAudioChannels(csSDK_int32 channelType)
{
    switch (channelType) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 6;
    case 4: return 2;
    // Callers must allow for this: the audio pass refuses a count that is not positive, and the
    // output settings raise it to zero.
    default: return -1;
    }
}

csSDK_int32 bytesPerPixelOfType(csSDK_int32 tlxType) { return tlxType == 6 || tlxType == 7 ? 8 : 4; }

// Without the suite this still answers success and leaves the record's earlier values standing, so
// the result does not tell whether anything was read.
prMALError TLX_GetParams(ExportSettings& s, csSDK_uint32 id, csSDK_int32 group)
{
    if (!s.exportParam)
        return exportReturn_ErrNone;
    s.width = paramValue(s, id, group, kVideoWidth).value.intValue;
    s.height = paramValue(s, id, group, kVideoHeight).value.intValue;
    const exRatioValue aspect = paramValue(s, id, group, kVideoAspect).value.ratioValue;
    s.pixelAspectNumerator = aspect.numerator;
    s.pixelAspectDenominator = aspect.denominator;
    // A host without a field-type parameter for us gets progressive frames (0).
    s.fieldType = paramValue(s, id, group, kVideoFieldType).value.intValue;
    s.sourceHasVideo = sourceInfo(s, id, kExportInfo_SourceHasVideo).mBool != 0;
    s.sourceHasAudio = sourceInfo(s, id, kExportInfo_SourceHasAudio).mBool != 0;
    s.ticksPerFrame = paramValue(s, id, group, kVideoFPS).value.timeValue;
    s.ticksPerSecond = ticksPerSecondOf(s);
    // Derived fields follow the values they come from: both tick figures before fps, the type
    // before bytesPerPixel, the channel type before its count.
    s.fps = framesPerSecond(s.ticksPerSecond, s.ticksPerFrame);
    s.tlxType = paramValue(s, id, group, kTLXType).value.intValue;
    s.bytesPerPixel = bytesPerPixelOfType(s.tlxType);
    s.audioSampleRate = paramValue(s, id, group, kAudioRate).value.floatValue;
    s.audioChannelType = paramValue(s, id, group, kAudioChannels).value.intValue;
    s.audioChannelCount = GetNumberOfAudioChannels(s.audioChannelType);
    // Bytes per sample, matching the 16-bit values that floatToPCM16 yields.
    s.audioSampleSize = 2;
    return exportReturn_ErrNone;
}

// Reads the source's figures, replaces them as a whole if they are unusable, then adds the groups
// and the parameters inside them. The source flags are stored in the record even when there is no
// suite to add parameters to.
prMALError exSDKGenerateDefaultParams(exportStdParms*, exGenerateDefaultParamRec* record)
{
    ExportSettings* s = record ? settingsOf(record->privateData) : nullptr;
    if (!s)
        return exportReturn_InternalError;
    const csSDK_uint32 id = record->exporterPluginID;
    s->sourceHasVideo = sourceInfo(*s, id, kExportInfo_SourceHasVideo).mBool != 0;
    s->sourceHasAudio = sourceInfo(*s, id, kExportInfo_SourceHasAudio).mBool != 0;
    csSDK_int32 width = sourceInfo(*s, id, kExportInfo_VideoWidth).mInt32;
    csSDK_int32 height = sourceInfo(*s, id, kExportInfo_VideoHeight).mInt32;
    PrTime frameDuration = sourceInfo(*s, id, kExportInfo_VideoFrameRate).mPrTime;
    csSDK_int32 parNum = sourceInfo(*s, id, kExportInfo_PixelAspectNumerator).mInt32;
    csSDK_int32 parDen = sourceInfo(*s, id, kExportInfo_PixelAspectDenominator).mInt32;
    csSDK_int32 channelType = sourceInfo(*s, id, kExportInfo_AudioChannelsType).mInt32;
    double sampleRate = sourceInfo(*s, id, kExportInfo_AudioSampleRate).mFloat64;
    const PrTime ticksPerSecond = ticksPerSecondOf(*s);

    // All or nothing: if the width or the height is zero, the source's rate, aspect and sound are
    // discarded as well, giving 1920x1080 with square pixels, 30 fps and 48 kHz stereo.
    if (s->exportInfo && width != 0 && height != 0) {
        if (channelType == 4)
            channelType = kPrAudioChannelType_Stereo;
    } else {
        width = 1920;
        height = 1080;
        parNum = 1;
        parDen = 1;
        // One thirtieth of a second as a frame length: 8467200000 ticks at 254016000000 per
        // second.
        frameDuration = ticksPerSecond / 30;
        sampleRate = 48000.0;
        channelType = kPrAudioChannelType_Stereo;
    }

    PrSDKExportParamSuite* p = s->exportParam;
    if (!p)
        return exportReturn_ErrNone;
    // The host fills in the index of the new group, and all that follows is added under it.
    csSDK_int32 group = 0;
    p->AddMultiGroup(id, &group);

    struct Group {
        const char* parent;
        const char* id;
        const wchar_t* name;
    };
    // A parent has to stand before its children, since the groups are added in this order: each
    // tab group comes ahead of the basic group that names it.
    const Group groups[] = {
        { "ADBETopParamGroup", "ADBEVideoTabGroup", L"Sample top-level video param group" },
        { "ADBEVideoTabGroup", kBasicVideoGroup, L"Basic Video Settings" },
        { "ADBETopParamGroup", "ADBEAudioTabGroup", L"Sample top-level audio param group" },
        { "ADBEAudioTabGroup", kBasicAudioGroup, L"Basic Audio Settings" },
    };
    for (const Group& g : groups) {
        prUTF16Char name[kPrMaxName];
        copyConvertStringLiteralIntoUTF16(g.name, name);
        p->AddParamGroup(id, group, g.parent, g.id, name, kPrFalse, kPrFalse, kPrFalse);
    }

    exNewParamInfo info = newParam(kVideoWidth, exParamType_int);
    info.paramValues.rangeMin.intValue = kMinSize;
    info.paramValues.rangeMax.intValue = kMaxSize;
    info.paramValues.value.intValue = width;
    p->AddParam(id, group, kBasicVideoGroup, &info);

    info = newParam(kVideoHeight, exParamType_int);
    info.paramValues.rangeMin.intValue = kMinSize;
    info.paramValues.rangeMax.intValue = kMaxSize;
    info.paramValues.value.intValue = height;
    p->AddParam(id, group, kBasicVideoGroup, &info);

    info = newParam(kVideoAspect, exParamType_ratio);
    // The bounds are the smallest and the largest entry of kAspects, 0.9091 and 2.0; an added
    // choice outside them needs them widened.
    info.paramValues.rangeMin.ratioValue = { 10, 11 };
    info.paramValues.rangeMax.ratioValue = { 2, 1 };
    info.paramValues.value.ratioValue = { parNum, parDen };
    p->AddParam(id, group, kBasicVideoGroup, &info);

    info = newParam(kVideoFPS, exParamType_ticksFrameRate);
    // The range is one of frame lengths, not rates: the upper bound of one second is the slowest
    // choice, 1 fps.
    info.paramValues.rangeMin.timeValue = 1;
    info.paramValues.rangeMax.timeValue = ticksPerSecond;
    info.paramValues.value.timeValue = frameDuration;
    p->AddParam(id, group, kBasicVideoGroup, &info);

    // No range is set for the type; post-processing limits it to the list in kTLXTypes.
    info = newParam(kTLXType, exParamType_int);
    info.paramValues.value.intValue = 0;
    p->AddParam(id, group, kBasicVideoGroup, &info);

    info = newParam(kAudioRate, exParamType_float);
    info.paramValues.value.floatValue = sampleRate;
    p->AddParam(id, group, kBasicAudioGroup, &info);

    info = newParam(kAudioChannels, exParamType_int);
    info.paramValues.value.intValue = channelType;
    p->AddParam(id, group, kBasicAudioGroup, &info);

    p->SetParamsVersion(id, kParamsVersion);
    return exportReturn_ErrNone;
}

// Gives the parameters their visible names and fills the choice lists. Nothing is stored in the
// record here.
prMALError exSDKPostProcessParams(exportStdParms*, exPostProcessParamsRec* record)
{
    ExportSettings* s = record ? settingsOf(record->privateData) : nullptr;
    if (!s)
        return exportReturn_InternalError;
    PrSDKExportParamSuite* p = s->exportParam;
    if (!p)
        return exportReturn_ErrNone;
    const csSDK_uint32 id = record->exporterPluginID;
    const csSDK_int32 group = 0;

    setName(p, id, group, kBasicVideoGroup, L"Basic Video Settings");
    const struct {
        const char* identifier;
        const wchar_t* name;
    } sizes[] = { { kVideoWidth, L"Width" }, { kVideoHeight, L"Height" } };
    // The current values are read, given their range and written back, so the width or height
    // already chosen survives.
    for (const auto& size : sizes) {
        setName(p, id, group, size.identifier, size.name);
        exParamValues values = paramValue(*s, id, group, size.identifier);
        values.rangeMin.intValue = kMinSize;
        values.rangeMax.intValue = kMaxSize;
        p->ChangeParam(id, group, size.identifier, &values);
    }

    exOneParamValueRec value;
    setName(p, id, group, kVideoAspect, L"Source Pixel Aspect Ratio");
    // Old choices are cleared before the list is filled, here and for each parameter below, so a
    // repeated call does not add every entry twice.
    p->ClearConstrainedValues(id, group, kVideoAspect);
    for (const RatioChoice& c : kAspects) {
        std::memset(&value, 0, sizeof value);
        value.ratioValue = { c.numerator, c.denominator };
        addChoice(p, id, group, kVideoAspect, value, c.name);
    }

    const PrTime ticksPerSecond = ticksPerSecondOf(*s);
    setName(p, id, group, kVideoFPS, L"Frame Rate (fps)");
    p->ClearConstrainedValues(id, group, kVideoFPS);
    for (const RateChoice& c : kFrameRates) {
        std::memset(&value, 0, sizeof value);
        // Frame length in ticks, dividing first to keep the numbers small. It loses nothing when a
        // divides the ticks per second: 254016000000 / 30000 is 8467200, and times 1001 that is
        // 8475667200.
        value.timeValue = ticksPerSecond / c.a * c.b;
        addChoice(p, id, group, kVideoFPS, value, c.name);
    }

    setName(p, id, group, kTLXType, L"Compression");
    p->ClearConstrainedValues(id, group, kTLXType);
    for (csSDK_int32 type : kTLXTypes) {
        std::memset(&value, 0, sizeof value);
        value.intValue = type;
        // The temporary string lives until the call has returned, long enough for addChoice to
        // convert it.
        addChoice(p, id, group, kTLXType, value, typeDescription(type).c_str());
    }

    setName(p, id, group, kBasicAudioGroup, L"Basic Audio Settings");
    setName(p, id, group, kAudioRate, L"Sample Rate");
    p->ClearConstrainedValues(id, group, kAudioRate);
    for (const RateName& c : kSampleRates) {
        std::memset(&value, 0, sizeof value);
        value.floatValue = c.rate;
        addChoice(p, id, group, kAudioRate, value, c.name);
    }

    setName(p, id, group, kAudioChannels, L"Channels");
    p->ClearConstrainedValues(id, group, kAudioChannels);
    for (const ChannelName& c : kChannelTypes) {
        std::memset(&value, 0, sizeof value);
        value.intValue = c.type;
        addChoice(p, id, group, kAudioChannels, value, c.name);
    }
    return exportReturn_ErrNone;
}

// Brings the record up to date with a single edit. Unlike the other parameter selectors, it
// answers an error when the Export Param suite is absent.
prMALError exSDKValidateParamChanged(exportStdParms*, exParamChangedRec* record)
{
    ExportSettings* s = record ? settingsOf(record->privateData) : nullptr;
    if (!s)
        return exportReturn_InternalError;
    if (!s->exportParam)
        return exportReturn_ErrMemory;
    const csSDK_uint32 id = record->exporterPluginID;
    const csSDK_int32 group = record->multiGroupIndex;
    // The field has a fixed size, so the search for its end stops there even if no zero is found.
    const std::string changed(record->changedParamIdentifier,
                              strnlen(record->changedParamIdentifier, sizeof record->changedParamIdentifier));
    // An identifier without a branch, such as the channel layout, changes nothing here and still
    // answers success; TLX_GetParams picks its value up on its next call.
    if (changed == kVideoWidth) {
        s->width = paramValue(*s, id, group, kVideoWidth).value.intValue;
    } else if (changed == kVideoHeight) {
        s->height = paramValue(*s, id, group, kVideoHeight).value.intValue;
    } else if (changed == kVideoAspect) {
        const exRatioValue aspect = paramValue(*s, id, group, kVideoAspect).value.ratioValue;
        s->pixelAspectNumerator = aspect.numerator;
        s->pixelAspectDenominator = aspect.denominator;
    } else if (changed == kVideoFPS) {
        // A new frame length also changes fps, so the tick rate is fetched again and fps
        // recomputed with it.
        s->ticksPerFrame = paramValue(*s, id, group, kVideoFPS).value.timeValue;
        s->ticksPerSecond = ticksPerSecondOf(*s);
        s->fps = framesPerSecond(s->ticksPerSecond, s->ticksPerFrame);
    } else if (changed == kTLXType) {
        s->tlxType = paramValue(*s, id, group, kTLXType).value.intValue;
        s->bytesPerPixel = bytesPerPixelOfType(s->tlxType);
    } else if (changed == kAudioRate) {
        s->audioSampleRate = paramValue(*s, id, group, kAudioRate).value.floatValue;
    }
    return exportReturn_ErrNone;
}

// Refreshes the record first, so the texts show the dialog's present values. Without the Export
// Param suite the summary fields stay as the host passed them.
prMALError exSDKGetParamSummary(exportStdParms*, exParamSummaryRec* record)
{
    ExportSettings* s = record ? settingsOf(record->privateData) : nullptr;
    if (!s)
        return exportReturn_InternalError;
    TLX_GetParams(*s, record->exporterPluginID, 0);
    if (!s->exportParam)
        return exportReturn_ErrNone;

    wchar_t text[kPrMaxName];
    std::swprintf(text, kPrMaxName, L"%ix%ip %.2f fps 1:1 %ls", s->width, s->height,
                  static_cast<double>(static_cast<float>(s->fps)), typeDescription(s->tlxType).c_str());
    writeSummary(text, record->videoSummary);

    std::swprintf(text, kPrMaxName, L"%.0f Hz, ", s->audioSampleRate);
    std::wstring audio = text;
    switch (s->audioChannelType) {
    case kPrAudioChannelType_Mono: audio += L"Mono"; break;
    case kPrAudioChannelType_Stereo: audio += L"Stereo"; break;
    case kPrAudioChannelType_51: audio += L"5.1"; break;
    default: audio += L"Unknown channel type"; break;
    }
    writeSummary(audio, record->audioSummary);
    writeSummary(L"", record->bitrateSummary);
    return exportReturn_ErrNone;
}

prMALError exSDKQueryOutputSettings(exportStdParms*, exQueryOutputSettingsRec* record)
{
    ExportSettings* s = record ? settingsOf(record->privateData) : nullptr;
    if (!s)
        return exportReturn_InternalError;
    TLX_GetParams(*s, record->exporterPluginID, 0);

    float video = 0.0f;
    float audio = 0.0f;
    // Only the halves the host asks for are filled in; the other one adds zero to the bitrate.
    if (record->inExportVideo) {
        record->outVideoWidth = s->width;
        record->outVideoHeight = s->height;
        record->outVideoFrameRate = s->ticksPerFrame;
        record->outVideoAspectNum = s->pixelAspectNumerator;
        record->outVideoAspectDen = s->pixelAspectDenominator;
        record->outVideoFieldType = s->fieldType;
        // Estimated bytes per pixel for the type: an eighth for type 0 and any type not listed, a
        // quarter or a whole byte for the others.
        float k = 0.125f;
        switch (s->tlxType) {
        case 1: case 2: case 5: k = 0.25f; break;
        case 3: case 6: case 7: k = 1.0f; break;
        default: break;
        }
        // 32-bit product as the host's own estimate takes it; widths and heights are at most 16384.
        const int64_t pixels = int64_t(s->width) * int64_t(s->height);
        video = static_cast<float>(pixels) * static_cast<float>(s->fps) * k;
    }
    if (record->inExportAudio) {
        record->outAudioSampleRate = s->audioSampleRate;
        // The sample type in which the audio pass asks the host for its sound, not the 16-bit one
        // that goes to the writer.
        record->outAudioSampleType = kPrAudioSampleType_32BitFloat;
        record->outAudioChannelType = s->audioChannelType;
        // An unknown channel type carries no sound (its count, -1, would make the rate negative).
        const csSDK_int32 channels = std::max(GetNumberOfAudioChannels(s->audioChannelType), 0);
        // Two bytes for each 16-bit sample: 48000 Hz stereo comes to 192000 bytes per second.
        audio = 2.0f * static_cast<float>(s->audioSampleRate) * static_cast<float>(channels);
    }
    // Bytes per second to kilobits per second. For 1920x1080 at 30 fps, type 0, with 48 kHz
    // stereo: 7776000 + 192000 bytes give 63744.
    const float kbits = (video + audio) * 8.0f / 1000.0f;
    // Out-of-range figures (a negative rate, a huge one) are clamped rather than converted undefined.
    record->outBitratePerSecond = kbits >= 4294967295.0f ? 0xFFFFFFFFu
                                  : kbits > 0.0f           ? static_cast<csSDK_uint32>(kbits)
                                                           : 0u;
    record->outUseMaximumRenderPrecision = kPrTrue;
    return exportReturn_ErrNone;
}

// ---- host texts ------------------------------------------------------------------------------------

void copyConvertStringLiteralIntoUTF16(const wchar_t* text, prUTF16Char* out, size_t capacity)
{
    // With no room even for the closing zero nothing is written; a null text, by contrast, gives
    // an empty string.
    if (!out || capacity == 0)
        return;
    size_t n = 0;
    for (; text && *text && n + 1 < capacity; ++text) {
        const uint32_t code = static_cast<uint32_t>(*text);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            // A pair needs two units and the zero after them. With capacity 4 and 2 units written
            // it no longer fits, and the text ends there rather than with half a character.
            if (n + 2 >= capacity)
                break;
            // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            out[n++] = static_cast<prUTF16Char>(0xD800 + ((code - 0x10000) >> 10));
            out[n++] = static_cast<prUTF16Char>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<prUTF16Char>(code <= 0xFFFF ? code : '?');
        }
    }
    out[n] = 0;
}

std::string UTF16toUTF8(const prUTF16Char* text, size_t capacity)
{
    if (!text)
        return {};
    // Whole code points, one per element; a lone surrogate becomes "?".
    std::wstring codes;
    // The bound is tested before the unit is read, so a field filled to its last unit without a
    // zero is not overrun.
    for (size_t i = 0; i < capacity && text[i]; ++i) {
        const uint32_t unit = text[i];
        // The second half must also lie within capacity; a pair split by the limit counts as a
        // lone surrogate.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // The reverse of the split above: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200,
            // which is 0x1F600.
            codes += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            // Steps over the second half, which would otherwise be read again as a lone surrogate.
            ++i;
        } else {
            codes += unit >= 0xD800 && unit < 0xE000 ? L'?' : static_cast<wchar_t>(unit);
        }
    }
    return zk::utf16ToUtf8(codes);
}

bool UTF8toUTF16(const std::string& text, prUTF16Char* out, size_t capacity)
{
    std::wstring codes = wideFromUTF8(text.c_str());
    // Every "?" beyond those of the text stands for a character that did not convert.
    const bool complete = std::count(codes.begin(), codes.end(), L'?') == std::count(text.begin(), text.end(), '?');
    // Collected in full before anything is written, because the number of units is known only
    // after pairs are split and a text that does not fit must leave the output untouched.
    std::u16string units;
    for (wchar_t code : codes) {
        if (static_cast<uint32_t>(code) >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((static_cast<uint32_t>(code) - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((static_cast<uint32_t>(code) - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
    }
    // Equal size is already too much, as the closing zero needs a place: 255 units fit a capacity
    // of 256, 256 units do not.
    if (!out || units.size() >= capacity)
        return false;
    std::copy(units.begin(), units.end(), out);
    out[units.size()] = 0;
    // False at this point still means the text was written, with "?" in some places, so a caller
    // cannot conclude from false alone that the output is unchanged.
    return complete;
}

} // namespace tlxexport
