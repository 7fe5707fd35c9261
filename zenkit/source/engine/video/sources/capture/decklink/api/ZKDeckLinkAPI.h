#pragma once

// Our own declaration of the DeckLink card interfaces that the capture devices use: reference-
// counted COM-style objects (QueryInterface, AddRef, Release; S_OK is 0), FourCC items and the
// methods the device, input and output classes call, nothing more. Only the interface names,
// method names and the values that those classes depend on are fixed; everything else (types,
// signatures, the identifiers of interfaces whose identifier the classes do not name) is this
// layer's own. The objects come from the three factory functions in ZKDeckLinkAPILoader.h.
//
// Threads: the API calls IDeckLinkDeviceNotificationCallback on its notification thread,
// IDeckLinkInputCallback on its capture thread and IDeckLinkVideoOutputCallback on its playback
// thread. Every object may be called from any thread. While a callback runs, the API holds a
// reference on the callback object and on the objects it passes; keep one of your own
// (AddRef) to use them after the callback returns.

#include <array>
#include <cstdint>
#include <string_view>

// ----------------------------------------------------------------------------------------------
// Results and identifiers

using HRESULT = int32_t;
using ULONG = uint32_t;

// The CFPlugIn COM result values.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80000001u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x80000002u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80000003u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80000005u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80000008u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80000009u);

constexpr bool DeckLinkSucceeded(HRESULT result)
{
    return result >= 0;
}

// An interface identifier: the 16 bytes of a UUID in the order it is written.
struct DeckLinkIID
{
    std::array<uint8_t, 16> bytes{};

    // From "ABC11843-D966-44CB-96E2-A1CB5D3135C4" (hex digits, dashes ignored).
    static constexpr DeckLinkIID fromString(std::string_view text)
    {
        DeckLinkIID id;
        int nibble = 0;
        for (char c : text)
        {
            int v = -1;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            if (v < 0 || nibble >= 32)
                continue;
            id.bytes[size_t(nibble / 2)] = uint8_t(id.bytes[size_t(nibble / 2)] | (nibble % 2 ? v : v << 4));
            ++nibble;
        }
        return id;
    }
    friend constexpr bool operator==(const DeckLinkIID& a, const DeckLinkIID& b) { return a.bytes == b.bytes; }
};

using REFIID = const DeckLinkIID&;

// ----------------------------------------------------------------------------------------------
// FourCC values. The first character is the most significant byte.

constexpr uint32_t DeckLinkFourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

using DeckLinkDisplayMode = uint32_t;    // FourCC: 'Hi50', 'Hp25', 'ntsc', ...
using DeckLinkPixelFormat = uint32_t;    // FourCC: '2vuy', 'BGRA'
using DeckLinkFieldDominance = uint32_t; // 0 (not reported), 'lowr', 'uppr', 'prog', 'psf '
using DeckLinkItem = uint32_t;           // FourCC naming an attribute, status or configuration item
using DeckLinkTimecodeFormat = uint32_t; // FourCC: 'rpv1', 'rp18', ...
using DeckLinkTimeValue = int64_t;
using DeckLinkTimeScale = int64_t;

namespace decklink {

constexpr DeckLinkPixelFormat pixelFormat2vuy = DeckLinkFourCC("2vuy"); // 8-bit 4:2:2, Cb Y0 Cr Y1
constexpr DeckLinkPixelFormat pixelFormatBGRA = DeckLinkFourCC("BGRA"); // 8-bit B G R A

constexpr DeckLinkFieldDominance fieldUnknown = 0;
constexpr DeckLinkFieldDominance fieldLowerFirst = DeckLinkFourCC("lowr");
constexpr DeckLinkFieldDominance fieldUpperFirst = DeckLinkFourCC("uppr");
constexpr DeckLinkFieldDominance fieldProgressive = DeckLinkFourCC("prog");
constexpr DeckLinkFieldDominance fieldProgressiveSegmented = DeckLinkFourCC("psf ");

// DoesSupportVideoMode answers.
constexpr uint32_t modeNotSupported = 0;
constexpr uint32_t modeSupported = 1;
constexpr uint32_t modeSupportedWithConversion = 2;

// EnableVideoInput flags.
constexpr uint32_t inputDefault = 0;
constexpr uint32_t inputEnableFormatDetection = 1;

// EnableVideoOutput and DoesSupportVideoMode flags on the output.
constexpr uint32_t outputDefault = 0;
constexpr uint32_t outputRP188 = 4;

// VideoInputFormatChanged events (bits).
constexpr uint32_t formatChangedDisplayMode = 1;
constexpr uint32_t formatChangedFieldDominance = 2;
constexpr uint32_t formatChangedColorspace = 4;

// VideoInputFormatChanged detected-signal flags.
constexpr uint32_t detectedYCbCr422 = 1;
constexpr uint32_t detectedRGB444 = 2;

// Video frame flags.
constexpr uint32_t frameFlagDefault = 0;
constexpr uint32_t frameHasNoInputSource = 1;

// ScheduledFrameCompleted results.
constexpr uint32_t frameCompleted = 0;
constexpr uint32_t frameDisplayedLate = 1;
constexpr uint32_t frameDropped = 2;
constexpr uint32_t frameFlushed = 3;

// Timecode formats. Reading 'rp18' answers whichever RP188 timecode a frame carries.
constexpr DeckLinkTimecodeFormat timecodeRP188VITC1 = DeckLinkFourCC("rpv1");
constexpr DeckLinkTimecodeFormat timecodeRP188VITC2 = DeckLinkFourCC("rpv2");
constexpr DeckLinkTimecodeFormat timecodeRP188LTC = DeckLinkFourCC("rplt");
constexpr DeckLinkTimecodeFormat timecodeRP188Any = DeckLinkFourCC("rp18");

// Timecode flags.
constexpr uint32_t timecodeIsDropFrame = 1;

// Video connections (bits of a connection set).
constexpr int64_t connectionSDI = 0x01;
constexpr int64_t connectionHDMI = 0x02;
constexpr int64_t connectionOpticalSDI = 0x04;
constexpr int64_t connectionComponent = 0x08;
constexpr int64_t connectionComposite = 0x10;
constexpr int64_t connectionSVideo = 0x20;

// Attribute items (IDeckLinkAttributes).
constexpr DeckLinkItem attributeSubDeviceIndex = DeckLinkFourCC("subi");    // int
constexpr DeckLinkItem attributeSubDeviceCount = DeckLinkFourCC("nsbd");    // int
constexpr DeckLinkItem attributeInputConnections = DeckLinkFourCC("vicn");  // int, connection set
constexpr DeckLinkItem attributeOutputConnections = DeckLinkFourCC("vocn"); // int, connection set
constexpr DeckLinkItem attributeFormatDetection = DeckLinkFourCC("infd");   // flag
constexpr DeckLinkItem attributeInterface = DeckLinkFourCC("dbus");         // int, one of the bus kinds

constexpr int64_t busPCIExpress = DeckLinkFourCC("pcie");
constexpr int64_t busUSB = DeckLinkFourCC("usb ");
constexpr int64_t busThunderbolt = DeckLinkFourCC("thun");

// Status items (IDeckLinkStatus).
constexpr DeckLinkItem statusDuplex = DeckLinkFourCC("dupx"); // int, one of the duplex values
constexpr int64_t duplexFull = DeckLinkFourCC("fdup");
constexpr int64_t duplexHalf = DeckLinkFourCC("hdup");
constexpr int64_t duplexInactive = DeckLinkFourCC("inac");

// Configuration items (IDeckLinkConfiguration): the connection in use, one bit.
constexpr DeckLinkItem configInputConnection = DeckLinkFourCC("vicn");
constexpr DeckLinkItem configOutputConnection = DeckLinkFourCC("vocn");

// API information items.
constexpr DeckLinkItem apiVersion = DeckLinkFourCC("vers"); // int: major << 24 | minor << 16 | point << 8

} // namespace decklink

// Strings the API hands out belong to the caller, who frees them with DeckLinkReleaseString
// (from ZKDeckLinkAPILoader.h). They are UTF-8.
using DeckLinkString = const char*;

// ----------------------------------------------------------------------------------------------
// Interface identifiers. IUnknown's and those of the attributes, status and configuration
// interfaces are the platform's; the others are this layer's own.

inline constexpr DeckLinkIID IID_IUnknown = DeckLinkIID::fromString("00000000-0000-0000-C000-000000000046");
inline constexpr DeckLinkIID IID_IDeckLinkAttributes = DeckLinkIID::fromString("ABC11843-D966-44CB-96E2-A1CB5D3135C4");
inline constexpr DeckLinkIID IID_IDeckLinkStatus = DeckLinkIID::fromString("5F558200-4028-49BC-BEAC-DB3FA4A96E46");
inline constexpr DeckLinkIID IID_IDeckLinkConfiguration =
    DeckLinkIID::fromString("CB71734A-FE37-4E8D-8E13-802133A1C3F2");
inline constexpr DeckLinkIID IID_IDeckLink = DeckLinkIID::fromString("23FDF6C4-114C-423B-9FA8-2D9F7A192E59");
inline constexpr DeckLinkIID IID_IDeckLinkInput = DeckLinkIID::fromString("1BB5562B-C021-4F73-B254-EA8390C1B35D");
inline constexpr DeckLinkIID IID_IDeckLinkOutput = DeckLinkIID::fromString("2AE8A26F-2768-41DF-BCBD-799A363D6257");
inline constexpr DeckLinkIID IID_IDeckLinkInputCallback =
    DeckLinkIID::fromString("25B70773-CCE4-484B-822B-025E87E0AAE5");
inline constexpr DeckLinkIID IID_IDeckLinkVideoOutputCallback =
    DeckLinkIID::fromString("4667CAD6-77D4-4CAA-BD56-16A2ED632133");
inline constexpr DeckLinkIID IID_IDeckLinkDeviceNotificationCallback =
    DeckLinkIID::fromString("36DFF2D8-8C0B-4366-8CF9-4808DD0780F1");
inline constexpr DeckLinkIID IID_IDeckLinkDiscovery = DeckLinkIID::fromString("A8E008EE-11F8-4E83-BCF7-69AD0A9E04B4");
inline constexpr DeckLinkIID IID_IDeckLinkIterator = DeckLinkIID::fromString("82BC90D4-9696-4B83-AC21-77E9D9330213");
inline constexpr DeckLinkIID IID_IDeckLinkAPIInformation =
    DeckLinkIID::fromString("2D9223C3-6F5C-4AF6-9CA5-BC0AC4AF21C9");
inline constexpr DeckLinkIID IID_IDeckLinkDisplayMode = DeckLinkIID::fromString("FB3E2F6D-D38D-46BA-8FB1-FB2761766136");
inline constexpr DeckLinkIID IID_IDeckLinkDisplayModeIterator =
    DeckLinkIID::fromString("9B1355FF-CC42-46CC-9E11-86CDB7CCA971");
inline constexpr DeckLinkIID IID_IDeckLinkVideoFrame = DeckLinkIID::fromString("1902E87C-8F7F-4B69-88BC-E62EBDAB846E");
inline constexpr DeckLinkIID IID_IDeckLinkMutableVideoFrame =
    DeckLinkIID::fromString("4E148B40-CC21-4978-A22C-F650C70D8B1D");
inline constexpr DeckLinkIID IID_IDeckLinkVideoInputFrame =
    DeckLinkIID::fromString("9B740E35-2E8A-440F-97AD-279855B93D51");
inline constexpr DeckLinkIID IID_IDeckLinkAudioInputPacket =
    DeckLinkIID::fromString("76CBCC6D-D984-4691-B2B1-765A2F62CDC7");
inline constexpr DeckLinkIID IID_IDeckLinkTimecode = DeckLinkIID::fromString("DF1B4E0A-90CC-4E81-8B3F-C1C0B17A8613");

// ----------------------------------------------------------------------------------------------
// Interfaces. An object is deleted by its own Release when the count reaches 0, never through
// an interface pointer.

class IUnknown
{
public:
    // A null out pointer: E_POINTER. An identifier the object does not answer: *out = null,
    // E_NOINTERFACE. Otherwise *out holds the interface with one reference added for the caller.
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDeckLinkTimecode : public IUnknown
{
public:
    virtual HRESULT GetComponents(uint8_t* hours, uint8_t* minutes, uint8_t* seconds, uint8_t* frames) = 0;
    virtual uint32_t GetFlags() = 0;
};

class IDeckLinkDisplayMode : public IUnknown
{
public:
    virtual HRESULT GetName(DeckLinkString* name) = 0;
    virtual DeckLinkDisplayMode GetDisplayMode() = 0;
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    // One frame lasts duration / scale seconds.
    virtual HRESULT GetFrameRate(DeckLinkTimeValue* duration, DeckLinkTimeScale* scale) = 0;
    virtual DeckLinkFieldDominance GetFieldDominance() = 0;
};

class IDeckLinkDisplayModeIterator : public IUnknown
{
public:
    // S_OK with the next mode (one reference for the caller); S_FALSE and null after the last.
    virtual HRESULT Next(IDeckLinkDisplayMode** mode) = 0;
};

class IDeckLinkVideoFrame : public IUnknown
{
public:
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    virtual int32_t GetRowBytes() = 0;
    virtual DeckLinkPixelFormat GetPixelFormat() = 0;
    virtual uint32_t GetFlags() = 0;
    // The frame's bytes: GetRowBytes() * GetHeight() of them, valid while the frame lives.
    virtual HRESULT GetBytes(void** bytes) = 0;
    // One reference for the caller; E_FAIL and null when the frame carries none of that format.
    virtual HRESULT GetTimecode(DeckLinkTimecodeFormat format, IDeckLinkTimecode** timecode) = 0;
};

class IDeckLinkMutableVideoFrame : public IDeckLinkVideoFrame
{
public:
    virtual HRESULT SetFlags(uint32_t flags) = 0;
    virtual HRESULT SetTimecodeFromComponents(DeckLinkTimecodeFormat format, uint8_t hours, uint8_t minutes,
                                              uint8_t seconds, uint8_t frames, uint32_t flags) = 0;
};

class IDeckLinkVideoInputFrame : public IDeckLinkVideoFrame
{
public:
    // The frame's place in the capture stream, in units of the given scale.
    virtual HRESULT GetStreamTime(DeckLinkTimeValue* time, DeckLinkTimeValue* duration, DeckLinkTimeScale scale) = 0;
};

class IDeckLinkAudioInputPacket : public IUnknown
{
public:
    virtual int32_t GetSampleFrameCount() = 0;
    virtual HRESULT GetBytes(void** bytes) = 0;
};

class IDeckLinkInputCallback : public IUnknown
{
public:
    // events: formatChanged* bits; flags: detected* flags of the new signal.
    virtual HRESULT VideoInputFormatChanged(uint32_t events, IDeckLinkDisplayMode* mode, uint32_t flags) = 0;
    virtual HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* audio) = 0;
};

class IDeckLinkVideoOutputCallback : public IUnknown
{
public:
    // result: one of the frame* completion results.
    virtual HRESULT ScheduledFrameCompleted(IDeckLinkVideoFrame* frame, uint32_t result) = 0;
    virtual HRESULT ScheduledPlaybackHasStopped() = 0;
};

class IDeckLinkInput : public IUnknown
{
public:
    // *support: modeNotSupported, modeSupported or modeSupportedWithConversion. *mode (when not
    // null) receives the card's mode object for a supported mode, else null.
    virtual HRESULT DoesSupportVideoMode(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags,
                                         uint32_t* support, IDeckLinkDisplayMode** modeObject) = 0;
    virtual HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) = 0;
    // The API keeps one reference on the callback until it is replaced (null removes it).
    virtual HRESULT SetCallback(IDeckLinkInputCallback* callback) = 0;
    // Allowed while the streams are stopped or paused; E_ACCESSDENIED while they run.
    virtual HRESULT EnableVideoInput(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags) = 0;
    virtual HRESULT DisableVideoInput() = 0;
    virtual HRESULT StartStreams() = 0;
    // After these return no new callback starts; one that already runs may still be running.
    virtual HRESULT StopStreams() = 0;
    virtual HRESULT PauseStreams() = 0;
    virtual HRESULT FlushStreams() = 0;
};

class IDeckLinkOutput : public IUnknown
{
public:
    virtual HRESULT DoesSupportVideoMode(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags,
                                         uint32_t* support, IDeckLinkDisplayMode** modeObject) = 0;
    virtual HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) = 0;
    // E_ACCESSDENIED when the output is already enabled.
    virtual HRESULT EnableVideoOutput(DeckLinkDisplayMode mode, uint32_t flags) = 0;
    // Stops playback first when it runs; scheduled frames complete as flushed.
    virtual HRESULT DisableVideoOutput() = 0;
    virtual HRESULT CreateVideoFrame(int32_t width, int32_t height, int32_t rowBytes, DeckLinkPixelFormat pixelFormat,
                                     uint32_t flags, IDeckLinkMutableVideoFrame** frame) = 0;
    // The API keeps one reference on the frame until its completion has been delivered.
    virtual HRESULT ScheduleVideoFrame(IDeckLinkVideoFrame* frame, DeckLinkTimeValue displayTime,
                                       DeckLinkTimeValue duration, DeckLinkTimeScale scale) = 0;
    virtual HRESULT SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback* callback) = 0;
    virtual HRESULT GetBufferedVideoFrameCount(uint32_t* count) = 0;
    virtual HRESULT StartScheduledPlayback(DeckLinkTimeValue startTime, DeckLinkTimeScale scale, double speed) = 0;
    // Stops at once. Frames still scheduled then complete as flushed, on the playback thread,
    // followed by ScheduledPlaybackHasStopped.
    virtual HRESULT StopScheduledPlayback(DeckLinkTimeValue stopTime, DeckLinkTimeValue* actualStopTime,
                                          DeckLinkTimeScale scale) = 0;
    virtual HRESULT IsScheduledPlaybackRunning(bool* running) = 0;
    // The time of the latest vertical sync of the running playback, in the given scale;
    // E_ACCESSDENIED while playback does not run.
    virtual HRESULT GetScheduledStreamTime(DeckLinkTimeScale scale, DeckLinkTimeValue* streamTime,
                                           double* playbackSpeed) = 0;
};

class IDeckLinkAttributes : public IUnknown
{
public:
    virtual HRESULT GetFlag(DeckLinkItem item, bool* value) = 0;
    virtual HRESULT GetInt(DeckLinkItem item, int64_t* value) = 0;
    virtual HRESULT GetFloat(DeckLinkItem item, double* value) = 0;
    virtual HRESULT GetString(DeckLinkItem item, DeckLinkString* value) = 0;
};

class IDeckLinkStatus : public IUnknown
{
public:
    virtual HRESULT GetFlag(DeckLinkItem item, bool* value) = 0;
    virtual HRESULT GetInt(DeckLinkItem item, int64_t* value) = 0;
};

class IDeckLinkConfiguration : public IUnknown
{
public:
    virtual HRESULT GetFlag(DeckLinkItem item, bool* value) = 0;
    virtual HRESULT SetFlag(DeckLinkItem item, bool value) = 0;
    virtual HRESULT GetInt(DeckLinkItem item, int64_t* value) = 0;
    virtual HRESULT SetInt(DeckLinkItem item, int64_t value) = 0;
};

class IDeckLink : public IUnknown
{
public:
    virtual HRESULT GetModelName(DeckLinkString* name) = 0;
    virtual HRESULT GetDisplayName(DeckLinkString* name) = 0;
};

class IDeckLinkIterator : public IUnknown
{
public:
    // S_OK with the next card (one reference for the caller); S_FALSE and null after the last.
    virtual HRESULT Next(IDeckLink** card) = 0;
};

class IDeckLinkDeviceNotificationCallback : public IUnknown
{
public:
    virtual HRESULT DeckLinkDeviceArrived(IDeckLink* card) = 0;
    virtual HRESULT DeckLinkDeviceRemoved(IDeckLink* card) = 0;
};

class IDeckLinkDiscovery : public IUnknown
{
public:
    // The API then reports every present card through DeckLinkDeviceArrived, and later arrivals
    // and removals as they happen; it keeps one reference on the callback until uninstalled.
    // E_ACCESSDENIED when a callback is already installed.
    virtual HRESULT InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback) = 0;
    virtual HRESULT UninstallDeviceNotifications() = 0;
};

class IDeckLinkAPIInformation : public IUnknown
{
public:
    virtual HRESULT GetFlag(DeckLinkItem item, bool* value) = 0;
    virtual HRESULT GetInt(DeckLinkItem item, int64_t* value) = 0;
    virtual HRESULT GetString(DeckLinkItem item, DeckLinkString* value) = 0;
};
