/*
 * Answers questions about video formats, crosspoints and device capabilities, and passes card
 * calls on to whatever NTV2Driver is installed. Format questions are looked up in one constant
 * table and crosspoint ids are computed from the channel, so neither needs a driver. Capability
 * queries, scans and opens reach the driver through a global pointer guarded by a shared mutex,
 * and with no driver installed they yield false, 0, an empty list or a closed card. An opened
 * CNTV2Card holds a shared pointer to its backend and forwards calls to it without that mutex. A
 * driver must therefore be installed before scanning or opening, while a card already open keeps
 * its backend when the driver is replaced.
 */
#include "video/sources/capture/aja/ntv2/ZKNTV2.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace {

// Order in which the lines of a frame are taken. The two interlaced values tell which field comes
// first in time, which IsLowerFieldFirst reports.
enum class Scan
{
    progressive,
    upperFirst,
    lowerFirst,
};

// One row of the format table. Width and height describe the whole frame, so an interlaced row
// counts the lines of both fields.
struct FormatInfo
{
    NTV2VideoFormat format;
    uint32_t width, height;
    // Length of a frame as the fraction duration / scale in seconds: 1001 / 30000 is 29.97 frames
    // per second. Whole numbers keep the 1001-based rates exact.
    int64_t duration, scale;
    Scan scan;
};

// Rasters and rates of the broadcast standards: interlaced HD and PAL upper field first, 525-line
// NTSC lower field first; 2K film scans as segmented frames (progressive pictures).
const FormatInfo formats[] = {
    { NTV2_FORMAT_1080i50, 1920, 1080, 1000, 25000, Scan::upperFirst },
    { NTV2_FORMAT_1080i5994, 1920, 1080, 1001, 30000, Scan::upperFirst },
    { NTV2_FORMAT_1080i60, 1920, 1080, 1000, 30000, Scan::upperFirst },
    { NTV2_FORMAT_720p5994, 1280, 720, 1001, 60000, Scan::progressive },
    { NTV2_FORMAT_720p60, 1280, 720, 1000, 60000, Scan::progressive },
    { NTV2_FORMAT_1080p2997, 1920, 1080, 1001, 30000, Scan::progressive },
    { NTV2_FORMAT_1080p30, 1920, 1080, 1000, 30000, Scan::progressive },
    { NTV2_FORMAT_1080p25, 1920, 1080, 1000, 25000, Scan::progressive },
    { NTV2_FORMAT_1080p2398, 1920, 1080, 1001, 24000, Scan::progressive },
    { NTV2_FORMAT_1080p24, 1920, 1080, 1000, 24000, Scan::progressive },
    { NTV2_FORMAT_720p50, 1280, 720, 1000, 50000, Scan::progressive },
    { NTV2_FORMAT_1080p50, 1920, 1080, 1000, 50000, Scan::progressive },
    { NTV2_FORMAT_1080p5994, 1920, 1080, 1001, 60000, Scan::progressive },
    { NTV2_FORMAT_1080p60, 1920, 1080, 1000, 60000, Scan::progressive },
    { NTV2_FORMAT_NTSC, 720, 486, 1001, 30000, Scan::lowerFirst },
    { NTV2_FORMAT_PAL, 720, 576, 1000, 25000, Scan::upperFirst },
    { NTV2_FORMAT_NTSC2398, 720, 486, 1001, 24000, Scan::lowerFirst },
    { NTV2_FORMAT_NTSCProgressive, 720, 486, 1001, 30000, Scan::progressive },
    { NTV2_FORMAT_PALProgressive, 720, 576, 1000, 25000, Scan::progressive },
    { NTV2_FORMAT_2K2398, 2048, 1556, 1001, 24000, Scan::progressive },
    { NTV2_FORMAT_2K24, 2048, 1556, 1000, 24000, Scan::progressive },
    { NTV2_FORMAT_2K25, 2048, 1556, 1000, 25000, Scan::progressive },
    { NTV2_FORMAT_UHD2398, 3840, 2160, 1001, 24000, Scan::progressive },
    { NTV2_FORMAT_UHD24, 3840, 2160, 1000, 24000, Scan::progressive },
    { NTV2_FORMAT_UHD25, 3840, 2160, 1000, 25000, Scan::progressive },
    { NTV2_FORMAT_UHD2997, 3840, 2160, 1001, 30000, Scan::progressive },
    { NTV2_FORMAT_UHD30, 3840, 2160, 1000, 30000, Scan::progressive },
    { NTV2_FORMAT_UHD50, 3840, 2160, 1000, 50000, Scan::progressive },
    { NTV2_FORMAT_UHD5994, 3840, 2160, 1001, 60000, Scan::progressive },
    { NTV2_FORMAT_UHD60, 3840, 2160, 1000, 60000, Scan::progressive },
};

// Linear search of the table. Null means the format has no row, and callers turn that into 0 or
// false, so a new format needs only a row here to be known to them; GetQuadSizedVideoFormat and
// Is2KFormat keep their own lists.
const FormatInfo* find(NTV2VideoFormat format)
{
    for (const auto& f : formats)
        if (f.format == format)
            return &f;
    return nullptr;
}

// Guards the crosspoint functions below, which use the channel as an index into eight-entry tables
// or as a factor. It relies on the eight channels having consecutive values starting at 0.
bool validChannel(NTV2Channel channel)
{
    return channel >= NTV2_CHANNEL1 && channel <= NTV2_CHANNEL8;
}

// The source crosspoints of the SDI inputs (first data stream), channel by channel.
constexpr int32_t sdiInputXpt[8] = { 1, 2, 48, 49, 69, 70, 73, 74 };
// The sink crosspoints of the SDI outputs (first data stream); the second stream is one more.
constexpr int32_t sdiOutputXpt[8] = { 45, 47, 49, 51, 53, 55, 57, 59 };

// Taken shared to use the installed driver and exclusively to replace it. As a function-local
// static it is built on first use, so it also works when called while other files' globals are
// being initialised.
std::shared_mutex& driverLock()
{
    static std::shared_mutex lock;
    return lock;
}

// Returned by reference so that installNTV2Driver can assign it. Read or write it only while
// holding driverLock(). The pointer does not own the driver: whoever installs one keeps it alive
// until another, or null, has taken its place.
NTV2Driver*& installedDriver()
{
    static NTV2Driver* driver = nullptr;
    return driver;
}

// Common path of the NTV2Device queries. The lock is held during the driver's call, so a driver
// must not call these queries, scan, open a card or install a driver from inside its own
// capabilities(): the thread would lock the same mutex twice. On false, out is not to be read.
bool capabilities(NTV2DeviceID id, NTV2DeviceCapabilities& out)
{
    std::shared_lock<std::shared_mutex> lock(driverLock());
    NTV2Driver* driver = installedDriver();
    return driver && driver->capabilities(id, out);
}

} // namespace

// ----------------------------------------------------------------------------------------------

NTV2Channel GetNTV2ChannelForIndex(uint32_t index)
{
    // An index of 8 or more gives the invalid channel, which the crosspoint functions then answer
    // with their none or black id.
    return index < 8 ? NTV2Channel(index) : NTV2_CHANNEL_INVALID;
}

NTV2InputCrosspointID GetFrameBufferInputXptFromChannel(NTV2Channel channel, bool isBInput)
{
    if (!validChannel(channel))
        return NTV2_XPT_INPUT_NONE;
    // Two consecutive ids per frame store, input A then B, filling 1 to 16. Channel value 2 with
    // the B input gives 1 + 4 + 1 = 6.
    return NTV2InputCrosspointID(1 + 2 * int32_t(channel) + (isBInput ? 1 : 0));
}

NTV2OutputCrosspointID GetFrameBufferOutputXptFromChannel(NTV2Channel channel, bool isRGB, bool is425)
{
    if (!validChannel(channel))
        return NTV2_XPT_BLACK;
    // Four ids per frame store, with the RGB flag worth 2 and the 425 flag worth 1, filling 128 to
    // 159. Channel value 2 with RGB only gives 128 + 8 + 2 = 138.
    return NTV2OutputCrosspointID(128 + 4 * int32_t(channel) + (isRGB ? 2 : 0) + (is425 ? 1 : 0));
}

NTV2OutputCrosspointID GetSDIInputOutputXptFromChannel(NTV2Channel channel, bool isDS2)
{
    if (!validChannel(channel))
        return NTV2_XPT_BLACK;
    // Second streams take 160 to 167, just above the frame store outputs, so the two ranges don't
    // overlap. Channel value 3 gives 49 for the first stream and 163 for the second.
    return NTV2OutputCrosspointID(isDS2 ? 160 + int32_t(channel) : sdiInputXpt[channel]);
}

NTV2InputCrosspointID GetSDIOutputInputXpt(NTV2Channel channel, bool isDS2)
{
    if (!validChannel(channel))
        return NTV2_XPT_INPUT_NONE;
    // The table steps by two, which leaves room for each second stream: channel value 3 gives 51
    // and 52, and the next channel starts at 53.
    return NTV2InputCrosspointID(sdiOutputXpt[channel] + (isDS2 ? 1 : 0));
}

uint32_t GetDisplayWidth(NTV2VideoFormat format)
{
    const FormatInfo* f = find(format);
    return f ? f->width : 0;
}

uint32_t GetDisplayHeight(NTV2VideoFormat format)
{
    const FormatInfo* f = find(format);
    return f ? f->height : 0;
}

// Bytes of one frame in memory, rounded up to whole 4096-byte pages. Only the two YCbCr layouts
// are sized; another layout or an unknown format gives 0, so check for that before allocating. The
// VANC mode is ignored and adds no lines.
uint32_t GetVideoWriteSize(NTV2VideoFormat format, NTV2FrameBufferFormat frameBufferFormat, NTV2VANCMode)
{
    const FormatInfo* f = find(format);
    if (!f)
        return 0;
    uint64_t rowBytes = 0;
    if (frameBufferFormat == NTV2_FBF_8BIT_YCBCR)
        rowBytes = uint64_t(f->width) * 2;
    else if (frameBufferFormat == NTV2_FBF_10BIT_YCBCR)
        rowBytes = (uint64_t(f->width) + 47) / 48 * 128; // 48 pixels in 128 bytes
    else
        return 0;
    const uint64_t bytes = rowBytes * f->height;
    // 1080 lines of 8-bit video at 1920 pixels are 4147200 bytes, or 1012.5 pages, so the result
    // is 1013 pages, 4149248 bytes. The 10-bit frame of 5529600 bytes is exactly 1350 pages and
    // stays as it is.
    return uint32_t((bytes + 4095) / 4096 * 4096);
}

bool Is4KFormat(NTV2VideoFormat format)
{
    const FormatInfo* f = find(format);
    // Goes by width alone, so the 2048-pixel film formats don't count.
    return f && f->width >= 3840;
}

bool Is2KFormat(NTV2VideoFormat format)
{
    // Names the formats one by one instead of testing a size. A 2K format added to the table must
    // be added here too.
    return format == NTV2_FORMAT_2K2398 || format == NTV2_FORMAT_2K24 || format == NTV2_FORMAT_2K25;
}

bool IsProgressiveFormat(NTV2VideoFormat format)
{
    const FormatInfo* f = find(format);
    // False for an unknown format as well, so false alone doesn't prove that a format is
    // interlaced.
    return f && f->scan == Scan::progressive;
}

bool IsLowerFieldFirst(NTV2VideoFormat format)
{
    const FormatInfo* f = find(format);
    return f && f->scan == Scan::lowerFirst;
}

// Maps a 1080p format to the one with twice its width and height at the same rate. Whatever has no
// such partner, such as 720p, interlaced or already quad-sized formats, comes back unchanged, so a
// caller can compare result and argument to see whether there was one. The flag is ignored.
NTV2VideoFormat GetQuadSizedVideoFormat(NTV2VideoFormat format, bool)
{
    switch (format)
    {
    case NTV2_FORMAT_1080p2398: return NTV2_FORMAT_UHD2398;
    case NTV2_FORMAT_1080p24: return NTV2_FORMAT_UHD24;
    case NTV2_FORMAT_1080p25: return NTV2_FORMAT_UHD25;
    case NTV2_FORMAT_1080p2997: return NTV2_FORMAT_UHD2997;
    case NTV2_FORMAT_1080p30: return NTV2_FORMAT_UHD30;
    case NTV2_FORMAT_1080p50: return NTV2_FORMAT_UHD50;
    case NTV2_FORMAT_1080p5994: return NTV2_FORMAT_UHD5994;
    case NTV2_FORMAT_1080p60: return NTV2_FORMAT_UHD60;
    default: return format;
    }
}

// Gives the rate in frames, not fields: NTV2_FORMAT_1080i5994 yields 1001 and 30000, although it
// has 59.94 fields a second. For an unknown format both outputs keep their old values.
bool GetFrameRate(NTV2VideoFormat format, int64_t& duration, int64_t& scale)
{
    const FormatInfo* f = find(format);
    if (!f)
        return false;
    duration = f->duration;
    scale = f->scale;
    return true;
}

std::vector<NTV2VideoFormat> AllKnownVideoFormats()
{
    std::vector<NTV2VideoFormat> out;
    for (const auto& f : formats)
        out.push_back(f.format);
    return out;
}

// ----------------------------------------------------------------------------------------------

bool NTV2DeviceHasBiDirectionalSDI(NTV2DeviceID id)
{
    // Here and in the queries below, c is read only after the lookup succeeded. An unknown device
    // and a missing driver thus look the same as a card without the feature.
    NTV2DeviceCapabilities c;
    return capabilities(id, c) && c.biDirectionalSDI;
}

bool NTV2DeviceCanDoMultiFormat(NTV2DeviceID id)
{
    NTV2DeviceCapabilities c;
    return capabilities(id, c) && c.multiFormat;
}

bool NTV2DeviceCanDoWidget(NTV2DeviceID id, NTV2WidgetID widget)
{
    NTV2DeviceCapabilities c;
    return capabilities(id, c) && c.widgets.count(int32_t(widget)) != 0;
}

bool NTV2DeviceCanDoVideoFormat(NTV2DeviceID id, NTV2VideoFormat format)
{
    NTV2DeviceCapabilities c;
    return capabilities(id, c) && c.videoFormats.count(int32_t(format)) != 0;
}

bool NTV2DeviceCanDo12GOut(NTV2DeviceID id, uint32_t outputIndex)
{
    NTV2DeviceCapabilities c;
    return capabilities(id, c) && c.outputs12G.count(outputIndex) != 0;
}

bool NTV2DeviceCanDoHDMIQuadRasterConversion(NTV2DeviceID id)
{
    NTV2DeviceCapabilities c;
    return capabilities(id, c) && c.hdmiQuadRasterConversion;
}

uint32_t NTV2DeviceGetNumFrameStores(NTV2DeviceID id)
{
    NTV2DeviceCapabilities c;
    // 0 can mean a card without frame stores, an unknown device or no driver at all.
    return capabilities(id, c) ? c.frameStores : 0;
}

uint32_t NTV2DeviceGetNumReferenceVideoInputs(NTV2DeviceID id)
{
    NTV2DeviceCapabilities c;
    return capabilities(id, c) ? c.referenceInputs : 0;
}

uint32_t NTV2DeviceGetNumVideoInputs(NTV2DeviceID id)
{
    NTV2DeviceCapabilities c;
    return capabilities(id, c) ? c.videoInputs : 0;
}

uint32_t NTV2DeviceGetNumVideoOutputs(NTV2DeviceID id)
{
    NTV2DeviceCapabilities c;
    return capabilities(id, c) ? c.videoOutputs : 0;
}

// Swaps the driver and returns the one before it, so that a caller can put it back later; null
// uninstalls. The exclusive lock waits for scans, opens and capability queries in progress, so
// once this returns none of them is still inside the previous driver. Backends opened earlier stay
// in use by their cards.
NTV2Driver* installNTV2Driver(NTV2Driver* driver)
{
    std::unique_lock<std::shared_mutex> lock(driverLock());
    NTV2Driver* previous = installedDriver();
    installedDriver() = driver;
    return previous;
}

// ----------------------------------------------------------------------------------------------

CNTV2DeviceScanner::CNTV2DeviceScanner(bool scanNow)
{
    if (scanNow)
        ScanHardware();
}

void CNTV2DeviceScanner::ScanHardware()
{
    std::shared_lock<std::shared_mutex> lock(driverLock());
    NTV2Driver* driver = installedDriver();
    // Replaces the whole list, so indexes taken from an earlier scan may no longer name the same
    // card. Without a driver the list becomes empty.
    devices = driver ? driver->scan() : std::vector<NTV2DeviceInfo>{};
}

CNTV2Card::CNTV2Card(uint32_t index, const std::string& hostName)
{
    // A constructor can't return the result, so a failed open shows only in the card not being
    // open.
    Open(index, hostName);
}

CNTV2Card::~CNTV2Card()
{
    Close();
}

bool CNTV2Card::Open(uint32_t index, const std::string& hostName)
{
    // Closing comes first, so any failure below leaves the card closed rather than still attached
    // to its former device.
    Close();
    // Only local cards can be opened: a host name fails before the driver is asked.
    if (!hostName.empty())
        return false;
    {
        std::shared_lock<std::shared_mutex> lock(driverLock());
        NTV2Driver* driver = installedDriver();
        backend = driver ? driver->open(index) : nullptr;
    }
    // The lock is already released here. The device info is fetched once and kept until Close.
    if (backend)
        deviceInfo = backend->info();
    return backend != nullptr;
}

bool CNTV2Card::Close()
{
    // Gives up this object's share of the backend. No ring is stopped and no stream released here,
    // so a caller that needs either does it before closing. The pointer has no lock of its own, so
    // don't close or reopen while another thread is calling through the same object.
    backend.reset();
    deviceInfo = NTV2DeviceInfo{};
    return true;
}

bool CNTV2Card::DeviceCanDoHDMIQuadRasterConversion() const
{
    // Asks the installed driver by device id, unlike the calls below, which go to the backend. The
    // answer thus depends on the driver installed now, not on the one that opened the card.
    return IsOpen() && NTV2DeviceCanDoHDMIQuadRasterConversion(GetDeviceID());
}

bool CNTV2Card::DriverGetBitFileInformation(NTV2BitFileInfo& info, NTV2BitFileType type)
{
    // The pattern of the calls that follow: a closed card returns false and leaves output
    // arguments untouched, so check the result before reading them.
    return backend && backend->DriverGetBitFileInformation(info, type);
}

std::string CNTV2Card::GetDriverVersionString()
{
    return backend ? backend->GetDriverVersionString() : std::string();
}

bool CNTV2Card::GetEveryFrameServices(NTV2EveryFrameTaskMode& mode)
{
    return backend && backend->GetEveryFrameServices(mode);
}

bool CNTV2Card::SetEveryFrameServices(NTV2EveryFrameTaskMode mode)
{
    return backend && backend->SetEveryFrameServices(mode);
}

bool CNTV2Card::AcquireStreamForApplication(uint32_t appCode, int32_t processId)
{
    return backend && backend->AcquireStreamForApplication(appCode, processId);
}

bool CNTV2Card::ReleaseStreamForApplication(uint32_t appCode, int32_t processId)
{
    return backend && backend->ReleaseStreamForApplication(appCode, processId);
}

bool CNTV2Card::GetStreamingApplication(uint32_t& appCode, int32_t& processId)
{
    return backend && backend->GetStreamingApplication(appCode, processId);
}

bool CNTV2Card::ClearRouting()
{
    return backend && backend->ClearRouting();
}

bool CNTV2Card::Connect(NTV2InputCrosspointID input, NTV2OutputCrosspointID output, bool validate)
{
    // Ids are passed on unchecked, including the none and black ids that the crosspoint functions
    // return for an invalid channel.
    return backend && backend->Connect(input, output, validate);
}

bool CNTV2Card::GetConnectedOutput(NTV2InputCrosspointID input, NTV2OutputCrosspointID& output)
{
    return backend && backend->GetConnectedOutput(input, output);
}

bool CNTV2Card::SetSDITransmitEnable(NTV2Channel channel, bool transmit)
{
    return backend && backend->SetSDITransmitEnable(channel, transmit);
}

bool CNTV2Card::GetSDITransmitEnable(NTV2Channel channel, bool& transmit)
{
    return backend && backend->GetSDITransmitEnable(channel, transmit);
}

bool CNTV2Card::SetReference(NTV2ReferenceSource reference)
{
    return backend && backend->SetReference(reference);
}

bool CNTV2Card::GetReference(NTV2ReferenceSource& reference)
{
    return backend && backend->GetReference(reference);
}

bool CNTV2Card::EnableChannel(NTV2Channel channel)
{
    return backend && backend->EnableChannel(channel);
}

bool CNTV2Card::DisableChannel(NTV2Channel channel)
{
    return backend && backend->DisableChannel(channel);
}

bool CNTV2Card::IsChannelEnabled(NTV2Channel channel, bool& enabled)
{
    return backend && backend->IsChannelEnabled(channel, enabled);
}

bool CNTV2Card::SetFrameBufferFormat(NTV2Channel channel, NTV2FrameBufferFormat format, bool ajaRetail,
                                     uint32_t transferCharacteristics, uint32_t colorimetry, uint32_t luminance)
{
    return backend &&
           backend->SetFrameBufferFormat(channel, format, ajaRetail, transferCharacteristics, colorimetry, luminance);
}

bool CNTV2Card::GetFrameBufferFormat(NTV2Channel channel, NTV2FrameBufferFormat& format)
{
    return backend && backend->GetFrameBufferFormat(channel, format);
}

bool CNTV2Card::SetEnableVANCData(bool enable, bool wideVANC, NTV2Channel channel)
{
    return backend && backend->SetEnableVANCData(enable, wideVANC, channel);
}

bool CNTV2Card::SetMode(NTV2Channel channel, NTV2Mode mode, bool isRetail)
{
    return backend && backend->SetMode(channel, mode, isRetail);
}

bool CNTV2Card::GetMode(NTV2Channel channel, NTV2Mode& mode)
{
    return backend && backend->GetMode(channel, mode);
}

NTV2VideoFormat CNTV2Card::GetInputVideoFormat(NTV2InputSource source, bool progressivePicture)
{
    // The result is the format itself, so a closed card can only answer with the unknown format.
    return backend ? backend->GetInputVideoFormat(source, progressivePicture) : NTV2_FORMAT_UNKNOWN;
}

bool CNTV2Card::SetVideoFormat(NTV2VideoFormat format, bool ajaRetail, bool keepVancSettings, NTV2Channel channel)
{
    return backend && backend->SetVideoFormat(format, ajaRetail, keepVancSettings, channel);
}

bool CNTV2Card::GetVideoFormat(NTV2VideoFormat& format, NTV2Channel channel)
{
    return backend && backend->GetVideoFormat(format, channel);
}

bool CNTV2Card::AutoCirculateInitForInput(NTV2Channel channel, uint32_t frameCount, NTV2AudioSystem audioSystem,
                                          uint32_t optionFlags, uint32_t numChannels, int32_t startFrame,
                                          int32_t endFrame)
{
    // Frame count and frame range go through as given; judging them is left to the backend.
    return backend && backend->AutoCirculateInitForInput(channel, frameCount, audioSystem, optionFlags, numChannels,
                                                         startFrame, endFrame);
}

bool CNTV2Card::AutoCirculateInitForOutput(NTV2Channel channel, uint32_t frameCount, NTV2AudioSystem audioSystem,
                                           uint32_t optionFlags, uint32_t numChannels, int32_t startFrame,
                                           int32_t endFrame)
{
    return backend && backend->AutoCirculateInitForOutput(channel, frameCount, audioSystem, optionFlags, numChannels,
                                                          startFrame, endFrame);
}

bool CNTV2Card::AutoCirculateStart(NTV2Channel channel, uint64_t startTime)
{
    return backend && backend->AutoCirculateStart(channel, startTime);
}

bool CNTV2Card::AutoCirculateStop(NTV2Channel channel, bool abort)
{
    return backend && backend->AutoCirculateStop(channel, abort);
}

bool CNTV2Card::AutoCirculatePause(NTV2Channel channel)
{
    return backend && backend->AutoCirculatePause(channel);
}

bool CNTV2Card::AutoCirculateResume(NTV2Channel channel, bool clearDropCount)
{
    return backend && backend->AutoCirculateResume(channel, clearDropCount);
}

bool CNTV2Card::AutoCirculateGetStatus(NTV2Channel channel, AUTOCIRCULATE_STATUS& status)
{
    return backend && backend->AutoCirculateGetStatus(channel, status);
}

bool CNTV2Card::AutoCirculateTransfer(NTV2Channel channel, AUTOCIRCULATE_TRANSFER& transfer)
{
    return backend && backend->AutoCirculateTransfer(channel, transfer);
}

bool CNTV2Card::EnableInputInterrupt(NTV2Channel channel)
{
    return backend && backend->EnableInputInterrupt(channel);
}

bool CNTV2Card::EnableOutputInterrupt(NTV2Channel channel)
{
    return backend && backend->EnableOutputInterrupt(channel);
}

bool CNTV2Card::SubscribeInputVerticalEvent(NTV2Channel channel)
{
    return backend && backend->SubscribeInputVerticalEvent(channel);
}

bool CNTV2Card::UnsubscribeInputVerticalEvent(NTV2Channel channel)
{
    return backend && backend->UnsubscribeInputVerticalEvent(channel);
}

bool CNTV2Card::SubscribeOutputVerticalEvent(NTV2Channel channel)
{
    return backend && backend->SubscribeOutputVerticalEvent(channel);
}

bool CNTV2Card::UnsubscribeOutputVerticalEvent(NTV2Channel channel)
{
    return backend && backend->UnsubscribeOutputVerticalEvent(channel);
}

bool CNTV2Card::WaitForInputVerticalInterrupt(NTV2Channel channel, uint32_t count)
{
    // The wait runs without the driver lock, so a thread blocked here doesn't hold up
    // installNTV2Driver.
    return backend && backend->WaitForInputVerticalInterrupt(channel, count);
}

bool CNTV2Card::WaitForOutputVerticalInterrupt(NTV2Channel channel, uint32_t count)
{
    return backend && backend->WaitForOutputVerticalInterrupt(channel, count);
}

bool CNTV2Card::Set4kSquaresEnable(bool enable, NTV2Channel channel)
{
    return backend && backend->Set4kSquaresEnable(enable, channel);
}

bool CNTV2Card::SetTsiFrameEnable(bool enable, NTV2Channel channel)
{
    return backend && backend->SetTsiFrameEnable(enable, channel);
}

bool CNTV2Card::SetSDIOut6GEnable(NTV2Channel channel, bool enable)
{
    return backend && backend->SetSDIOut6GEnable(channel, enable);
}
