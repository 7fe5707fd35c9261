#pragma once

// Fake AJA cards behind our NTV2 interface (ZKNTV2.h), for tests and benchmarks.
//
// A FakeNTV2System is the installed driver: install it with ScopedNTV2Driver, register the kinds
// of card (device ids and what they can do) and add cards; scans list the cards present at the
// time. A card keeps the state the capture classes program (every-frame mode, stream owner,
// routing matrix, SDI directions, reference, frame stores) and runs AutoCirculate rings on
// vertical interrupts, which come from a clock the test steps, a steady timer or (unpaced) from
// every wait. An input ring fills at each interrupt with a frame of the signal routed to the
// frame store, when the test has set a signal at that connector and the frame store is in
// capture mode with the signal's format; an output ring shows one frame per interrupt while it
// runs. Frames are 8-bit 4:2:2 YCbCr. Every card call is logged with its arguments (the polling
// calls only when asked) and any of them can be made to fail through failures().

#include "video/sources/capture/aja/ntv2/ZKNTV2.h"
#include "video/sources/capture/fake/ZKFakeCallLog.h"
#include "video/sources/capture/fake/ZKFakeStateWaiter.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zk::fake {

// A kind of card described by its connectors; makeCapabilities turns it into the answers of the
// capability queries, with the widgets of those connectors.
struct NTV2Model
{
    uint32_t frameStores = 4;
    uint32_t sdiInputs = 2;  // SDI 1 .. n; on a bidirectional card the SDI connectors are
    uint32_t sdiOutputs = 4; // max(sdiInputs, sdiOutputs), each usable either way
    bool analogInput = false;
    bool analogOutput = false;
    uint32_t hdmiInputs = 0; // HDMI 1 .. n
    bool hdmiOutput = false;
    uint32_t referenceInputs = 1;
    bool biDirectionalSDI = false;
    bool multiFormat = true;
    bool hdmiQuadRasterConversion = false;
    std::set<uint32_t> outputs12G;
    std::set<int32_t> extraWidgets;
    // Video formats the card accepts; none: every known format but the quad ones.
    std::optional<std::set<int32_t>> videoFormats;
};
NTV2DeviceCapabilities makeCapabilities(const NTV2Model& model);

struct NTV2CardConfig
{
    NTV2DeviceID deviceID = NTV2DeviceID(0x10000001);
    uint64_t serialNumber = 1;
    std::string identifier = "Fake Card - 0";
    // Default: the model's numbers.
    std::optional<uint32_t> numVideoInputs, numVideoOutputs;
    NTV2EveryFrameTaskMode everyFrameMode = NTV2_STANDARD_TASKS;
    NTV2ReferenceSource reference = NTV2_REFERENCE_FREERUN;
    std::string designName = "fake_design";
    std::string date = "2020/01/01";
    std::string time = "12:00:00";
    std::string driverVersion = "16.2.0";
    // Names the card in the call log ("aja0 Connect(...)"); "aja<n>" when empty.
    std::string id;
};

class FakeNTV2System;

class FakeNTV2Card final : public NTV2CardBackend
{
public:
    enum class Clock
    {
        manual,  // interrupts only when the test steps the clock
        steady,  // an interrupt every period on the steady clock
        unpaced, // every wait for an interrupt makes one at once
    };

    // Fills a captured frame (rows of rowBytes, height of them) from a signal of this format.
    using Generator = std::function<void(uint8_t* bytes, uint32_t width, uint32_t height, size_t rowBytes,
                                         NTV2VideoFormat format, uint64_t frameSerial)>;

    struct ChannelState
    {
        bool enabled = false;
        NTV2FrameBufferFormat frameBufferFormat = NTV2_FBF_10BIT_YCBCR;
        NTV2Mode mode = NTV2_MODE_DISPLAY;
        NTV2VideoFormat videoFormat = NTV2_FORMAT_UNKNOWN;
        bool vanc = false;
        bool squares4k = false;
        bool tsiFrame = false;
        bool sdiOut6G = false;
        bool inputInterrupt = false;
        bool outputInterrupt = false;
        bool inputSubscribed = false;
        bool outputSubscribed = false;
    };

    struct Displayed
    {
        uint64_t vsync;
        uint64_t serial; // the transfer that brought the frame (counts from 1 per channel)
        NTV2VideoFormat format;
        uint64_t checksum;
        std::array<uint8_t, 16> head; // the frame's first bytes
    };

    struct Transferred
    {
        uint64_t serial;
        uint32_t bytes;
        uint64_t checksum;
    };

    FakeNTV2Card(std::shared_ptr<CallRecorder> recorder, NTV2CardConfig config, NTV2DeviceCapabilities model);
    ~FakeNTV2Card() override;
    FakeNTV2Card(const FakeNTV2Card&) = delete;
    FakeNTV2Card& operator=(const FakeNTV2Card&) = delete;

    // --- for tests
    const NTV2CardConfig& config() const { return cardConfig; }
    bool isPresent() const;
    void setInputSignal(NTV2InputSource source, NTV2VideoFormat format);
    void removeInputSignal(NTV2InputSource source);
    // Null: colour bars (ZKFakeVideoPattern.h).
    void setInputGenerator(NTV2InputSource source, Generator generator);
    // Interlaced frames whose first field in time (by the format's field order) has luma
    // firstLuma and the other field secondLuma.
    void setInputFieldPattern(NTV2InputSource source, uint8_t firstLuma, uint8_t secondLuma);
    void setClock(Clock clock, std::chrono::microseconds period = std::chrono::microseconds(16683));
    void stepVerticalInterrupts(unsigned count = 1);
    uint64_t verticalInterrupts() const;
    // How long a wait for an interrupt lasts before it gives up (manual and steady clocks).
    void setWaitTimeout(std::chrono::milliseconds timeout);
    // Log the polling calls too (status, format queries, interrupt waits).
    void setLogPolling(bool on);
    // Off: no checksums or picture copies of shown and transferred frames (benchmarks).
    void setRecordContent(bool on);
    // A card that misreports: input transfers write this many bytes (never beyond the buffer
    // given) whatever the size of the captured frame; none: the frame's own size.
    void setInputWriteSize(std::optional<uint32_t> bytes);
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = StateWaiter::defaultLimit);

    NTV2EveryFrameTaskMode everyFrameMode() const;
    // (0, 0) when no application holds the card.
    std::pair<uint32_t, int32_t> streamOwner() const;
    std::map<int32_t, int32_t> routing() const; // input crosspoint -> output crosspoint
    bool sdiTransmitting(NTV2Channel channel) const;
    NTV2ReferenceSource reference() const;
    ChannelState channel(NTV2Channel channel) const;
    AUTOCIRCULATE_STATUS autoCirculate(NTV2Channel channel) const;
    // The connector whose signal reaches the frame store's first input through the routing
    // (through intermediate widgets), or NTV2_INPUTSOURCE_INVALID.
    NTV2InputSource routedSource(NTV2Channel channel) const;
    std::vector<Displayed> displayed(NTV2Channel channel) const;
    std::vector<uint8_t> lastDisplayedBytes(NTV2Channel channel) const;
    std::vector<Transferred> transferred(NTV2Channel channel) const;
    uint64_t underruns(NTV2Channel channel) const;
    uint64_t capturedFrames(NTV2Channel channel) const;

    // --- for the system
    void setPresent(bool present);
    void setIndex(uint32_t index);

    // --- NTV2CardBackend
    NTV2DeviceInfo info() override;
    bool DriverGetBitFileInformation(NTV2BitFileInfo& info, NTV2BitFileType type) override;
    std::string GetDriverVersionString() override;
    bool GetEveryFrameServices(NTV2EveryFrameTaskMode& mode) override;
    bool SetEveryFrameServices(NTV2EveryFrameTaskMode mode) override;
    bool AcquireStreamForApplication(uint32_t appCode, int32_t processId) override;
    bool ReleaseStreamForApplication(uint32_t appCode, int32_t processId) override;
    bool GetStreamingApplication(uint32_t& appCode, int32_t& processId) override;
    bool ClearRouting() override;
    bool Connect(NTV2InputCrosspointID input, NTV2OutputCrosspointID output, bool validate) override;
    bool GetConnectedOutput(NTV2InputCrosspointID input, NTV2OutputCrosspointID& output) override;
    bool SetSDITransmitEnable(NTV2Channel channel, bool transmit) override;
    bool GetSDITransmitEnable(NTV2Channel channel, bool& transmit) override;
    bool SetReference(NTV2ReferenceSource reference) override;
    bool GetReference(NTV2ReferenceSource& reference) override;
    bool EnableChannel(NTV2Channel channel) override;
    bool DisableChannel(NTV2Channel channel) override;
    bool IsChannelEnabled(NTV2Channel channel, bool& enabled) override;
    bool SetFrameBufferFormat(NTV2Channel channel, NTV2FrameBufferFormat format, bool ajaRetail,
                              uint32_t transferCharacteristics, uint32_t colorimetry, uint32_t luminance) override;
    bool GetFrameBufferFormat(NTV2Channel channel, NTV2FrameBufferFormat& format) override;
    bool SetEnableVANCData(bool enable, bool wideVANC, NTV2Channel channel) override;
    bool SetMode(NTV2Channel channel, NTV2Mode mode, bool isRetail) override;
    bool GetMode(NTV2Channel channel, NTV2Mode& mode) override;
    NTV2VideoFormat GetInputVideoFormat(NTV2InputSource source, bool progressivePicture) override;
    bool SetVideoFormat(NTV2VideoFormat format, bool ajaRetail, bool keepVancSettings, NTV2Channel channel) override;
    bool GetVideoFormat(NTV2VideoFormat& format, NTV2Channel channel) override;
    bool AutoCirculateInitForInput(NTV2Channel channel, uint32_t frameCount, NTV2AudioSystem audioSystem,
                                   uint32_t optionFlags, uint32_t numChannels, int32_t startFrame,
                                   int32_t endFrame) override;
    bool AutoCirculateInitForOutput(NTV2Channel channel, uint32_t frameCount, NTV2AudioSystem audioSystem,
                                    uint32_t optionFlags, uint32_t numChannels, int32_t startFrame,
                                    int32_t endFrame) override;
    bool AutoCirculateStart(NTV2Channel channel, uint64_t startTime) override;
    bool AutoCirculateStop(NTV2Channel channel, bool abort) override;
    bool AutoCirculatePause(NTV2Channel channel) override;
    bool AutoCirculateResume(NTV2Channel channel, bool clearDropCount) override;
    bool AutoCirculateGetStatus(NTV2Channel channel, AUTOCIRCULATE_STATUS& status) override;
    bool AutoCirculateTransfer(NTV2Channel channel, AUTOCIRCULATE_TRANSFER& transfer) override;
    bool EnableInputInterrupt(NTV2Channel channel) override;
    bool EnableOutputInterrupt(NTV2Channel channel) override;
    bool SubscribeInputVerticalEvent(NTV2Channel channel) override;
    bool UnsubscribeInputVerticalEvent(NTV2Channel channel) override;
    bool SubscribeOutputVerticalEvent(NTV2Channel channel) override;
    bool UnsubscribeOutputVerticalEvent(NTV2Channel channel) override;
    bool WaitForInputVerticalInterrupt(NTV2Channel channel, uint32_t count) override;
    bool WaitForOutputVerticalInterrupt(NTV2Channel channel, uint32_t count) override;
    bool Set4kSquaresEnable(bool enable, NTV2Channel channel) override;
    bool SetTsiFrameEnable(bool enable, NTV2Channel channel) override;
    bool SetSDIOut6GEnable(NTV2Channel channel, bool enable) override;

private:
    struct RingFrame
    {
        uint64_t serial = 0;
        NTV2VideoFormat format = NTV2_FORMAT_UNKNOWN;
        NTV2InputSource source = NTV2_INPUTSOURCE_INVALID;
        std::vector<uint8_t> bytes; // output frames only
    };
    struct Ring
    {
        NTV2AutoCirculateState state = NTV2_AUTOCIRCULATE_DISABLED;
        bool input = false;
        int32_t startFrame = 0, endFrame = 0;
        std::deque<RingFrame> frames;
        uint32_t processed = 0, dropped = 0;
        int32_t active = -1;
        uint64_t serial = 0;
    };
    struct Pattern
    {
        enum Kind
        {
            bars,
            fields,
            generated,
        } kind = bars;
        uint8_t firstLuma = 0, secondLuma = 0;
        Generator generator;
        uint64_t version = 1;
        // The last picture drawn, reused while format and pattern stay the same.
        NTV2VideoFormat cachedFormat = NTV2_FORMAT_UNKNOWN;
        uint64_t cachedVersion = 0;
        std::vector<uint8_t> cached;
    };
    using Lock = std::unique_lock<std::mutex>;

    CallRecorder::Pending begin(const char* method, std::string args = {}, bool polling = false);
    // The bracket of the calls that change (or read) one frame store or its ring.
    bool changeChannel(const char* method, std::string args, NTV2Channel channel,
                       const std::function<bool(ChannelState&)>& change);
    bool readChannel(const char* method, NTV2Channel channel, const std::function<void(const ChannelState&)>& read);
    bool changeRing(const char* method, std::string args, NTV2Channel channel, const std::function<bool(Ring&)>& change);
    bool usable(CallRecorder::Pending& call) const;
    bool validChannel(NTV2Channel channel) const;
    void tickLocked();
    bool waitLocked(Lock& lock, NTV2Channel channel, uint32_t count, bool input);
    bool initLocked(NTV2Channel channel, uint32_t frameCount, int32_t startFrame, int32_t endFrame, bool input);
    NTV2InputSource sourceOfLocked(NTV2InputCrosspointID input) const;
    NTV2VideoFormat signalLocked(NTV2InputSource source) const;
    bool sourceExistsLocked(NTV2InputSource source) const;
    void fillFrameLocked(RingFrame& frame, uint8_t* out, uint32_t size);
    void changed();
    void startTimer();
    void stopTimer();

    std::shared_ptr<CallRecorder> recorder;
    const NTV2CardConfig cardConfig;
    const NTV2DeviceCapabilities model;
    StateWaiter waiter;

    mutable std::mutex mutex;
    std::condition_variable interrupt;
    bool present = true;
    uint32_t index = 0;
    NTV2EveryFrameTaskMode everyFrame;
    uint32_t ownerApp = 0;
    int32_t ownerProcess = 0;
    std::map<int32_t, int32_t> matrix;
    std::array<bool, 8> transmit{};
    NTV2ReferenceSource referenceSource;
    std::array<ChannelState, 8> channels{};
    std::array<Ring, 8> rings{};
    std::map<int32_t, NTV2VideoFormat> signals;
    std::map<int32_t, Pattern> patterns;
    uint64_t vsyncs = 0;
    Clock clock = Clock::manual;
    std::chrono::microseconds period{ 16683 };
    std::chrono::milliseconds waitTimeout{ 50 };
    bool logPolling = false;
    bool recordContent = true;
    std::optional<uint32_t> inputWriteSize;
    std::array<std::vector<Displayed>, 8> shown;
    std::array<std::vector<uint8_t>, 8> lastShown;
    std::array<std::vector<Transferred>, 8> sent;
    std::array<uint64_t, 8> underrunCount{};
    std::array<uint64_t, 8> captured{};

    std::thread timer;
    bool timerStop = false;
    std::condition_variable timerWake;
};

class FakeNTV2System final : public NTV2Driver
{
public:
    FakeNTV2System();
    ~FakeNTV2System() override;
    FakeNTV2System(const FakeNTV2System&) = delete;
    FakeNTV2System& operator=(const FakeNTV2System&) = delete;

    void addModel(NTV2DeviceID id, NTV2DeviceCapabilities capabilities);
    // Present from the next scan on. Its model must have been added.
    FakeNTV2Card& addCard(NTV2CardConfig config);
    // Gone from the next scan on; handles opened on it see it gone at once.
    void removeCard(FakeNTV2Card& card);
    FakeNTV2Card* findCard(uint64_t serialNumber);

    CallLog& log() { return recorder->log(); }
    FailurePlan& failures() { return recorder->failures(); }

    std::vector<NTV2DeviceInfo> scan() override;
    std::shared_ptr<NTV2CardBackend> open(uint32_t index) override;
    bool capabilities(NTV2DeviceID id, NTV2DeviceCapabilities& out) override;

private:
    std::shared_ptr<CallRecorder> recorder;
    std::mutex mutex;
    std::map<uint32_t, NTV2DeviceCapabilities> models;
    std::vector<std::shared_ptr<FakeNTV2Card>> cards;   // every card ever added
    std::vector<std::shared_ptr<FakeNTV2Card>> present; // in scan order
    std::vector<std::shared_ptr<FakeNTV2Card>> listed;  // as the latest scan listed them
    uint32_t added = 0;
};

} // namespace zk::fake
