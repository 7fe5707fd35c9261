#pragma once

// Our own interface to AJA video cards in the shape the AJA capture devices use: the device
// scanner, the card handle (CNTV2Card) with the calls those classes make, the device-capability
// and video-format queries, and the enumeration values of their tables. Values that the device
// classes take from their tables are the platform's; the values of everything they only pass
// through these functions (frame-store crosspoints, the quad formats, the sizes of the records)
// are this layer's own.
//
// A card handle talks to the installed NTV2Driver (see installNTV2Driver). Without one, the
// scanner finds no card, a handle does not open and every capability query answers false or 0.
// Card calls answer false when the card is not open or has gone; a handle may be used from
// several threads.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// ----------------------------------------------------------------------------------------------
// Enumerations

enum NTV2DeviceID : uint32_t
{
    DEVICE_ID_NOTFOUND = 0xFFFFFFFFu,
};

enum NTV2Channel : int32_t
{
    NTV2_CHANNEL1 = 0,
    NTV2_CHANNEL2 = 1,
    NTV2_CHANNEL3 = 2,
    NTV2_CHANNEL4 = 3,
    NTV2_CHANNEL5 = 4,
    NTV2_CHANNEL6 = 5,
    NTV2_CHANNEL7 = 6,
    NTV2_CHANNEL8 = 7,
    NTV2_CHANNEL_INVALID = 8, // "no channel": connectors not tied to one
};

enum NTV2VideoFormat : int32_t
{
    NTV2_FORMAT_UNKNOWN = 0,
    NTV2_FORMAT_1080i50 = 1,
    NTV2_FORMAT_1080i5994 = 2,
    NTV2_FORMAT_1080i60 = 3,
    NTV2_FORMAT_720p5994 = 4,
    NTV2_FORMAT_720p60 = 5,
    NTV2_FORMAT_1080p2997 = 8,
    NTV2_FORMAT_1080p30 = 9,
    NTV2_FORMAT_1080p25 = 10,
    NTV2_FORMAT_1080p2398 = 11,
    NTV2_FORMAT_1080p24 = 12,
    NTV2_FORMAT_720p50 = 17,
    NTV2_FORMAT_1080p50 = 23,
    NTV2_FORMAT_1080p5994 = 24,
    NTV2_FORMAT_1080p60 = 25,
    NTV2_FORMAT_NTSC = 32, // 525 lines, interlaced, 29.97
    NTV2_FORMAT_PAL = 33,  // 625 lines, interlaced, 25
    NTV2_FORMAT_NTSC2398 = 34,
    NTV2_FORMAT_NTSCProgressive = 36,
    NTV2_FORMAT_PALProgressive = 37,
    NTV2_FORMAT_2K2398 = 66, // 2048 x 1556
    NTV2_FORMAT_2K24 = 67,
    NTV2_FORMAT_2K25 = 68,
    // Quad (3840 x 2160) formats: this layer's values.
    NTV2_FORMAT_UHD2398 = 200,
    NTV2_FORMAT_UHD24 = 201,
    NTV2_FORMAT_UHD25 = 202,
    NTV2_FORMAT_UHD2997 = 203,
    NTV2_FORMAT_UHD30 = 204,
    NTV2_FORMAT_UHD50 = 205,
    NTV2_FORMAT_UHD5994 = 206,
    NTV2_FORMAT_UHD60 = 207,
};

enum NTV2FrameBufferFormat : int32_t
{
    NTV2_FBF_10BIT_YCBCR = 0,
    NTV2_FBF_8BIT_YCBCR = 1, // packed 4:2:2, bytes Cb Y0 Cr Y1
    NTV2_FBF_INVALID = 0xFF, // in a transfer: the frame store's own format
};

enum NTV2Mode : int32_t
{
    NTV2_MODE_DISPLAY = 0,
    NTV2_MODE_CAPTURE = 1,
};

enum NTV2InputSource : int32_t
{
    NTV2_INPUTSOURCE_ANALOG = 0,
    NTV2_INPUTSOURCE_HDMI1 = 1,
    NTV2_INPUTSOURCE_HDMI2 = 2,
    NTV2_INPUTSOURCE_HDMI3 = 3,
    NTV2_INPUTSOURCE_HDMI4 = 4,
    NTV2_INPUTSOURCE_SDI1 = 5,
    NTV2_INPUTSOURCE_SDI2 = 6,
    NTV2_INPUTSOURCE_SDI3 = 7,
    NTV2_INPUTSOURCE_SDI4 = 8,
    NTV2_INPUTSOURCE_SDI5 = 9,
    NTV2_INPUTSOURCE_SDI6 = 10,
    NTV2_INPUTSOURCE_SDI7 = 11,
    NTV2_INPUTSOURCE_SDI8 = 12,
    NTV2_INPUTSOURCE_INVALID = 0xFF,
};

enum NTV2OutputDestination : int32_t
{
    NTV2_OUTPUTDESTINATION_ANALOG = 0,
    NTV2_OUTPUTDESTINATION_HDMI = 1,
    NTV2_OUTPUTDESTINATION_SDI1 = 2,
    NTV2_OUTPUTDESTINATION_SDI2 = 3,
    NTV2_OUTPUTDESTINATION_SDI3 = 4,
    NTV2_OUTPUTDESTINATION_SDI4 = 5,
    NTV2_OUTPUTDESTINATION_SDI5 = 6,
    NTV2_OUTPUTDESTINATION_SDI6 = 7,
    NTV2_OUTPUTDESTINATION_SDI7 = 8,
    NTV2_OUTPUTDESTINATION_SDI8 = 9,
};

enum NTV2ReferenceSource : int32_t
{
    NTV2_REFERENCE_EXTERNAL = 0,
    NTV2_REFERENCE_INPUT1 = 1,
    NTV2_REFERENCE_INPUT2 = 2,
    NTV2_REFERENCE_FREERUN = 3,
    NTV2_REFERENCE_ANALOG_INPUT = 4,
    NTV2_REFERENCE_HDMI_INPUT = 5,
    NTV2_REFERENCE_INPUT3 = 6,
    NTV2_REFERENCE_INPUT4 = 7,
    NTV2_REFERENCE_INPUT5 = 8,
    NTV2_REFERENCE_INPUT6 = 9,
    NTV2_REFERENCE_INPUT7 = 10,
    NTV2_REFERENCE_INPUT8 = 11,
};

enum NTV2EveryFrameTaskMode : int32_t
{
    NTV2_DISABLE_TASKS = 0,
    NTV2_STANDARD_TASKS = 1,
    NTV2_OEM_TASKS = 2,
};

enum NTV2AutoCirculateState : int32_t
{
    NTV2_AUTOCIRCULATE_DISABLED = 0,
    NTV2_AUTOCIRCULATE_INIT = 1,
    NTV2_AUTOCIRCULATE_STARTING = 2,
    NTV2_AUTOCIRCULATE_PAUSED = 3,
    NTV2_AUTOCIRCULATE_STOPPING = 4,
    NTV2_AUTOCIRCULATE_RUNNING = 5,
};

enum NTV2AudioSystem : int32_t
{
    NTV2_AUDIOSYSTEM_1 = 0,
    NTV2_AUDIOSYSTEM_INVALID = 8, // no audio
};

enum NTV2VANCMode : int32_t
{
    NTV2_VANCMODE_OFF = 0,
};

enum NTV2BitFileType : int32_t
{
    NTV2_BITFILE_MAIN = 0,
};

// Widgets (the card's signal-processing blocks), crosspoints (inputs and outputs of the routing
// matrix): plain numbers, as in the device tables.
enum NTV2WidgetID : int32_t
{
};
enum NTV2InputCrosspointID : int32_t
{
    NTV2_XPT_INPUT_NONE = 0,
};
enum NTV2OutputCrosspointID : int32_t
{
    NTV2_XPT_BLACK = 0,
};

// ----------------------------------------------------------------------------------------------
// Records

struct NTV2DeviceInfo
{
    NTV2DeviceID deviceID = DEVICE_ID_NOTFOUND;
    uint32_t deviceIndex = 0;   // position on the machine at the time of the scan
    uint64_t serialNumber = 0;
    std::string identifier;     // "Kona 4 - 0", as the driver names the card
    uint32_t numVideoInputs = 0;
    uint32_t numVideoOutputs = 0;
};

struct NTV2BitFileInfo
{
    char designName[64];
    char date[16];
    char time[16];
};

// What a kind of card can do: the answers of the NTV2Device* queries for its device id.
struct NTV2DeviceCapabilities
{
    uint32_t frameStores = 0;
    uint32_t videoInputs = 0;
    uint32_t videoOutputs = 0;
    uint32_t referenceInputs = 0;
    bool biDirectionalSDI = false;
    bool multiFormat = false;
    bool hdmiQuadRasterConversion = false;
    std::set<int32_t> widgets;
    std::set<int32_t> videoFormats;
    std::set<uint32_t> outputs12G; // SDI outputs (0-based) that carry 12G
};

struct AUTOCIRCULATE_STATUS
{
    NTV2AutoCirculateState state = NTV2_AUTOCIRCULATE_DISABLED;
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    int32_t activeFrame = -1;
    uint32_t bufferLevel = 0; // frames in the ring: captured and not transferred, or transferred and not shown
    uint32_t framesProcessed = 0;
    uint32_t framesDropped = 0;
    bool isInput = false;

    NTV2AutoCirculateState GetState() const { return state; }
    int32_t GetStartFrame() const { return startFrame; }
    int32_t GetEndFrame() const { return endFrame; }
    uint32_t GetBufferLevel() const { return bufferLevel; }
    uint32_t GetFrameCount() const { return uint32_t(endFrame - startFrame + 1); }
    bool IsRunning() const { return state == NTV2_AUTOCIRCULATE_RUNNING; }
};

// One frame to or from the card. The caller owns the buffer; a transfer reads or writes
// GetVideoWriteSize(format) bytes of it.
struct AUTOCIRCULATE_TRANSFER
{
    void* videoBuffer = nullptr;
    uint32_t videoBufferSize = 0;
    NTV2FrameBufferFormat frameBufferFormat = NTV2_FBF_INVALID;
    // Filled in by the transfer:
    uint64_t frameSerial = 0;   // the card's count of frames captured or transferred
    uint32_t bytesTransferred = 0;
    NTV2VideoFormat videoFormat = NTV2_FORMAT_UNKNOWN;
    uint32_t framesProcessed = 0;
    uint32_t framesDropped = 0;
    uint32_t bufferLevel = 0;

    bool SetVideoBuffer(void* buffer, uint32_t byteCount)
    {
        videoBuffer = buffer;
        videoBufferSize = buffer ? byteCount : 0;
        return true;
    }
    bool SetFrameBufferFormat(NTV2FrameBufferFormat format)
    {
        frameBufferFormat = format;
        return true;
    }
};

// ----------------------------------------------------------------------------------------------
// Format and routing helpers (pure functions)

NTV2Channel GetNTV2ChannelForIndex(uint32_t index);
NTV2InputCrosspointID GetFrameBufferInputXptFromChannel(NTV2Channel channel, bool isBInput = false);
NTV2OutputCrosspointID GetFrameBufferOutputXptFromChannel(NTV2Channel channel, bool isRGB = false, bool is425 = false);
NTV2OutputCrosspointID GetSDIInputOutputXptFromChannel(NTV2Channel channel, bool isDS2 = false);
NTV2InputCrosspointID GetSDIOutputInputXpt(NTV2Channel channel, bool isDS2 = false);

uint32_t GetDisplayWidth(NTV2VideoFormat format);
uint32_t GetDisplayHeight(NTV2VideoFormat format);
// Bytes one frame takes in host memory: rows of the raster in the frame-buffer format, rounded
// up to a multiple of 4096 for DMA. 0 for an unknown format or a format the cards cannot
// transfer.
uint32_t GetVideoWriteSize(NTV2VideoFormat format, NTV2FrameBufferFormat frameBufferFormat,
                           NTV2VANCMode vancMode = NTV2_VANCMODE_OFF);
bool Is4KFormat(NTV2VideoFormat format);
bool Is2KFormat(NTV2VideoFormat format);
bool IsProgressiveFormat(NTV2VideoFormat format); // true for progressive and segmented-frame formats
bool IsLowerFieldFirst(NTV2VideoFormat format);   // interlaced formats whose lower field comes first in time
// The quad-sized (four-link) format of a 1080 progressive format; any other format unchanged.
NTV2VideoFormat GetQuadSizedVideoFormat(NTV2VideoFormat format, bool isSquareDivision = true);
// One frame lasts duration / scale seconds; false for an unknown format.
bool GetFrameRate(NTV2VideoFormat format, int64_t& duration, int64_t& scale);
std::vector<NTV2VideoFormat> AllKnownVideoFormats();

// ----------------------------------------------------------------------------------------------
// Device-capability queries, answered by the installed driver for a device id.

bool NTV2DeviceHasBiDirectionalSDI(NTV2DeviceID id);
bool NTV2DeviceCanDoMultiFormat(NTV2DeviceID id);
bool NTV2DeviceCanDoWidget(NTV2DeviceID id, NTV2WidgetID widget);
bool NTV2DeviceCanDoVideoFormat(NTV2DeviceID id, NTV2VideoFormat format);
bool NTV2DeviceCanDo12GOut(NTV2DeviceID id, uint32_t outputIndex);
bool NTV2DeviceCanDoHDMIQuadRasterConversion(NTV2DeviceID id);
uint32_t NTV2DeviceGetNumFrameStores(NTV2DeviceID id);
uint32_t NTV2DeviceGetNumReferenceVideoInputs(NTV2DeviceID id);
uint32_t NTV2DeviceGetNumVideoInputs(NTV2DeviceID id);
uint32_t NTV2DeviceGetNumVideoOutputs(NTV2DeviceID id);

// ----------------------------------------------------------------------------------------------
// The driver behind the handles: one per process, installed by whoever provides cards (here only
// the fake cards of the tests and benchmarks).

class NTV2CardBackend;

class NTV2Driver
{
public:
    virtual ~NTV2Driver() = default;
    // The cards present now, indexed from 0 in the order the driver lists them.
    virtual std::vector<NTV2DeviceInfo> scan() = 0;
    // The card at an index (of the latest listing), or null.
    virtual std::shared_ptr<NTV2CardBackend> open(uint32_t index) = 0;
    // False when the id is unknown.
    virtual bool capabilities(NTV2DeviceID id, NTV2DeviceCapabilities& out) = 0;
};

// Installs the driver (null: none) and returns the previous one. The caller keeps a driver alive
// while it is installed and while handles it opened exist.
NTV2Driver* installNTV2Driver(NTV2Driver* driver);

class ScopedNTV2Driver
{
public:
    explicit ScopedNTV2Driver(NTV2Driver* driver) : previous(installNTV2Driver(driver)) {}
    ~ScopedNTV2Driver() { installNTV2Driver(previous); }
    ScopedNTV2Driver(const ScopedNTV2Driver&) = delete;
    ScopedNTV2Driver& operator=(const ScopedNTV2Driver&) = delete;

private:
    NTV2Driver* previous;
};

// What an open card does for its handle; the same calls as CNTV2Card. Results are true on
// success.
class NTV2CardBackend
{
public:
    virtual ~NTV2CardBackend() = default;

    virtual NTV2DeviceInfo info() = 0;
    virtual bool DriverGetBitFileInformation(NTV2BitFileInfo& info, NTV2BitFileType type) = 0;
    virtual std::string GetDriverVersionString() = 0;
    virtual bool GetEveryFrameServices(NTV2EveryFrameTaskMode& mode) = 0;
    virtual bool SetEveryFrameServices(NTV2EveryFrameTaskMode mode) = 0;
    virtual bool AcquireStreamForApplication(uint32_t appCode, int32_t processId) = 0;
    virtual bool ReleaseStreamForApplication(uint32_t appCode, int32_t processId) = 0;
    virtual bool GetStreamingApplication(uint32_t& appCode, int32_t& processId) = 0;

    virtual bool ClearRouting() = 0;
    virtual bool Connect(NTV2InputCrosspointID input, NTV2OutputCrosspointID output, bool validate) = 0;
    virtual bool GetConnectedOutput(NTV2InputCrosspointID input, NTV2OutputCrosspointID& output) = 0;
    virtual bool SetSDITransmitEnable(NTV2Channel channel, bool transmit) = 0;
    virtual bool GetSDITransmitEnable(NTV2Channel channel, bool& transmit) = 0;
    virtual bool SetReference(NTV2ReferenceSource reference) = 0;
    virtual bool GetReference(NTV2ReferenceSource& reference) = 0;

    virtual bool EnableChannel(NTV2Channel channel) = 0;
    virtual bool DisableChannel(NTV2Channel channel) = 0;
    virtual bool IsChannelEnabled(NTV2Channel channel, bool& enabled) = 0;
    virtual bool SetFrameBufferFormat(NTV2Channel channel, NTV2FrameBufferFormat format, bool ajaRetail,
                                      uint32_t transferCharacteristics, uint32_t colorimetry, uint32_t luminance) = 0;
    virtual bool GetFrameBufferFormat(NTV2Channel channel, NTV2FrameBufferFormat& format) = 0;
    virtual bool SetEnableVANCData(bool enable, bool wideVANC, NTV2Channel channel) = 0;
    virtual bool SetMode(NTV2Channel channel, NTV2Mode mode, bool isRetail) = 0;
    virtual bool GetMode(NTV2Channel channel, NTV2Mode& mode) = 0;
    virtual NTV2VideoFormat GetInputVideoFormat(NTV2InputSource source, bool progressivePicture) = 0;
    virtual bool SetVideoFormat(NTV2VideoFormat format, bool ajaRetail, bool keepVancSettings, NTV2Channel channel) = 0;
    virtual bool GetVideoFormat(NTV2VideoFormat& format, NTV2Channel channel) = 0;

    virtual bool AutoCirculateInitForInput(NTV2Channel channel, uint32_t frameCount, NTV2AudioSystem audioSystem,
                                           uint32_t optionFlags, uint32_t numChannels, int32_t startFrame,
                                           int32_t endFrame) = 0;
    virtual bool AutoCirculateInitForOutput(NTV2Channel channel, uint32_t frameCount, NTV2AudioSystem audioSystem,
                                            uint32_t optionFlags, uint32_t numChannels, int32_t startFrame,
                                            int32_t endFrame) = 0;
    virtual bool AutoCirculateStart(NTV2Channel channel, uint64_t startTime) = 0;
    virtual bool AutoCirculateStop(NTV2Channel channel, bool abort) = 0;
    virtual bool AutoCirculatePause(NTV2Channel channel) = 0;
    virtual bool AutoCirculateResume(NTV2Channel channel, bool clearDropCount) = 0;
    virtual bool AutoCirculateGetStatus(NTV2Channel channel, AUTOCIRCULATE_STATUS& status) = 0;
    virtual bool AutoCirculateTransfer(NTV2Channel channel, AUTOCIRCULATE_TRANSFER& transfer) = 0;

    virtual bool EnableInputInterrupt(NTV2Channel channel) = 0;
    virtual bool EnableOutputInterrupt(NTV2Channel channel) = 0;
    virtual bool SubscribeInputVerticalEvent(NTV2Channel channel) = 0;
    virtual bool UnsubscribeInputVerticalEvent(NTV2Channel channel) = 0;
    virtual bool SubscribeOutputVerticalEvent(NTV2Channel channel) = 0;
    virtual bool UnsubscribeOutputVerticalEvent(NTV2Channel channel) = 0;
    virtual bool WaitForInputVerticalInterrupt(NTV2Channel channel, uint32_t count) = 0;
    virtual bool WaitForOutputVerticalInterrupt(NTV2Channel channel, uint32_t count) = 0;

    virtual bool Set4kSquaresEnable(bool enable, NTV2Channel channel) = 0;
    virtual bool SetTsiFrameEnable(bool enable, NTV2Channel channel) = 0;
    virtual bool SetSDIOut6GEnable(NTV2Channel channel, bool enable) = 0;
};

// ----------------------------------------------------------------------------------------------
// Scanner and card handle

class CNTV2DeviceScanner
{
public:
    explicit CNTV2DeviceScanner(bool scanNow = true);
    void ScanHardware();
    const std::vector<NTV2DeviceInfo>& GetDeviceInfoList() const { return devices; }
    size_t GetNumDevices() const { return devices.size(); }

private:
    std::vector<NTV2DeviceInfo> devices;
};

class CNTV2Card
{
public:
    CNTV2Card() = default;
    // Opens the card at this index of the latest scan; the host name is for remote cards, which
    // this layer does not reach (a non-empty name opens nothing).
    explicit CNTV2Card(uint32_t index, const std::string& hostName = "");
    ~CNTV2Card();
    CNTV2Card(const CNTV2Card&) = delete;
    CNTV2Card& operator=(const CNTV2Card&) = delete;

    bool Open(uint32_t index, const std::string& hostName = "");
    bool Close();
    bool IsOpen() const { return backend != nullptr; }
    NTV2DeviceID GetDeviceID() const { return deviceInfo.deviceID; }
    uint32_t GetIndexNumber() const { return deviceInfo.deviceIndex; }
    uint64_t GetSerialNumber() const { return deviceInfo.serialNumber; }
    std::string GetDisplayName() const { return deviceInfo.identifier; }
    bool DeviceCanDoHDMIQuadRasterConversion() const;

    bool DriverGetBitFileInformation(NTV2BitFileInfo& info, NTV2BitFileType type = NTV2_BITFILE_MAIN);
    std::string GetDriverVersionString();
    bool GetEveryFrameServices(NTV2EveryFrameTaskMode& mode);
    bool SetEveryFrameServices(NTV2EveryFrameTaskMode mode);
    bool AcquireStreamForApplication(uint32_t appCode, int32_t processId);
    bool ReleaseStreamForApplication(uint32_t appCode, int32_t processId);
    bool GetStreamingApplication(uint32_t& appCode, int32_t& processId);

    bool ClearRouting();
    bool Connect(NTV2InputCrosspointID input, NTV2OutputCrosspointID output, bool validate = false);
    bool GetConnectedOutput(NTV2InputCrosspointID input, NTV2OutputCrosspointID& output);
    bool SetSDITransmitEnable(NTV2Channel channel, bool transmit);
    bool GetSDITransmitEnable(NTV2Channel channel, bool& transmit);
    bool SetReference(NTV2ReferenceSource reference);
    bool GetReference(NTV2ReferenceSource& reference);

    bool EnableChannel(NTV2Channel channel);
    bool DisableChannel(NTV2Channel channel);
    bool IsChannelEnabled(NTV2Channel channel, bool& enabled);
    bool SetFrameBufferFormat(NTV2Channel channel, NTV2FrameBufferFormat format, bool ajaRetail = true,
                              uint32_t transferCharacteristics = 0, uint32_t colorimetry = 0, uint32_t luminance = 0);
    bool GetFrameBufferFormat(NTV2Channel channel, NTV2FrameBufferFormat& format);
    bool SetEnableVANCData(bool enable, bool wideVANC = false, NTV2Channel channel = NTV2_CHANNEL1);
    bool SetMode(NTV2Channel channel, NTV2Mode mode, bool isRetail = false);
    bool GetMode(NTV2Channel channel, NTV2Mode& mode);
    // NTV2_FORMAT_UNKNOWN when no signal is recognised at the connector.
    NTV2VideoFormat GetInputVideoFormat(NTV2InputSource source, bool progressivePicture = false);
    bool SetVideoFormat(NTV2VideoFormat format, bool ajaRetail = false, bool keepVancSettings = false,
                        NTV2Channel channel = NTV2_CHANNEL1);
    bool GetVideoFormat(NTV2VideoFormat& format, NTV2Channel channel = NTV2_CHANNEL1);

    // A ring of frameCount frames on the channel (startFrame and endFrame 0), or of the frames
    // startFrame to endFrame; the channel must not be circulating already.
    bool AutoCirculateInitForInput(NTV2Channel channel, uint32_t frameCount = 7,
                                   NTV2AudioSystem audioSystem = NTV2_AUDIOSYSTEM_INVALID, uint32_t optionFlags = 0,
                                   uint32_t numChannels = 1, int32_t startFrame = 0, int32_t endFrame = 0);
    bool AutoCirculateInitForOutput(NTV2Channel channel, uint32_t frameCount = 7,
                                    NTV2AudioSystem audioSystem = NTV2_AUDIOSYSTEM_INVALID, uint32_t optionFlags = 0,
                                    uint32_t numChannels = 1, int32_t startFrame = 0, int32_t endFrame = 0);
    // From INIT to STARTING; the next vertical interrupt makes it RUNNING.
    bool AutoCirculateStart(NTV2Channel channel, uint64_t startTime = 0);
    // Back to DISABLED from any state; the ring is dropped.
    bool AutoCirculateStop(NTV2Channel channel, bool abort = false);
    bool AutoCirculatePause(NTV2Channel channel);
    bool AutoCirculateResume(NTV2Channel channel, bool clearDropCount = false);
    bool AutoCirculateGetStatus(NTV2Channel channel, AUTOCIRCULATE_STATUS& status);
    // Input: the oldest captured frame into the buffer. Output: the buffer into the ring.
    bool AutoCirculateTransfer(NTV2Channel channel, AUTOCIRCULATE_TRANSFER& transfer);

    bool EnableInputInterrupt(NTV2Channel channel = NTV2_CHANNEL1);
    bool EnableOutputInterrupt(NTV2Channel channel = NTV2_CHANNEL1);
    bool SubscribeInputVerticalEvent(NTV2Channel channel = NTV2_CHANNEL1);
    bool UnsubscribeInputVerticalEvent(NTV2Channel channel = NTV2_CHANNEL1);
    bool SubscribeOutputVerticalEvent(NTV2Channel channel = NTV2_CHANNEL1);
    bool UnsubscribeOutputVerticalEvent(NTV2Channel channel = NTV2_CHANNEL1);
    // Blocks until that many vertical interrupts have passed (subscribed channels only); false
    // when the driver's wait times out first.
    bool WaitForInputVerticalInterrupt(NTV2Channel channel = NTV2_CHANNEL1, uint32_t count = 1);
    bool WaitForOutputVerticalInterrupt(NTV2Channel channel = NTV2_CHANNEL1, uint32_t count = 1);

    bool Set4kSquaresEnable(bool enable, NTV2Channel channel);
    bool SetTsiFrameEnable(bool enable, NTV2Channel channel);
    bool SetSDIOut6GEnable(NTV2Channel channel, bool enable);

private:
    std::shared_ptr<NTV2CardBackend> backend;
    NTV2DeviceInfo deviceInfo;
};
