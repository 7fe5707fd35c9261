#pragma once

// Fake DeckLink cards behind our DeckLink API (ZKDeckLinkAPI.h), for tests and benchmarks.
//
// A FakeDeckLinkDriver is the installed API: install it with zk::ScopedDeckLinkAPI and the three
// factory functions hand out its objects. Tests add cards with the properties the capture
// classes read (names, duplex status, sub-devices, modes per pixel format, connections), plug
// and unplug them (arrivals and removals reach discovery callbacks on the driver's notification
// thread), feed an input with frames and format changes (delivered on the card's capture
// thread) and drive scheduled playback with the card's hardware clock (completions on the
// card's playback thread). Every API call is logged with its arguments, and any of them can be
// made to fail through failures().
//
// Destroying the driver stops its threads and lets go of every callback the API still holds.
// Objects handed out stay valid until released, also after the driver is gone (they then do
// nothing useful).

#include "video/sources/capture/decklink/api/ZKDeckLinkAPI.h"
#include "video/sources/capture/decklink/api/ZKDeckLinkAPILoader.h"
#include "video/sources/capture/fake/ZKFakeCallLog.h"
#include "video/sources/capture/fake/ZKFakeStateWaiter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zk::fake {

// ----------------------------------------------------------------------------------------------
// Display modes the fake cards know: raster, frame rate and field order of each FourCC.

struct DeckLinkModeInfo
{
    DeckLinkDisplayMode mode;
    const char* name;
    int32_t width, height;
    DeckLinkTimeValue duration; // one frame lasts duration / scale seconds
    DeckLinkTimeScale scale;
    DeckLinkFieldDominance fieldDominance;
};

const std::vector<DeckLinkModeInfo>& deckLinkModes();
const DeckLinkModeInfo* findDeckLinkMode(DeckLinkDisplayMode mode);

// ----------------------------------------------------------------------------------------------
// What a card is.

struct DeckLinkModeSupport
{
    DeckLinkDisplayMode mode;
    DeckLinkPixelFormat pixelFormat;
};

struct DeckLinkCardConfig
{
    // Names the card in the call log ("card0.input ..."); "card<n>" when empty.
    std::string id;
    std::string displayName = "DeckLink Test";
    std::string modelName = "DeckLink Test";
    // 'fdup', 'hdup' or 'inac'; 0: the card answers no status interface.
    int64_t duplex = 0;
    int64_t subDeviceIndex = 0;
    int64_t subDeviceCount = 1;
    int64_t bus = decklink::busPCIExpress;
    bool hasInput = true;
    bool hasOutput = true;
    bool hasAttributes = true;
    bool hasConfiguration = true;
    bool formatDetection = true;
    // The card's display modes in iterator order; empty: every mode of deckLinkModes().
    std::vector<DeckLinkDisplayMode> modes;
    // The (mode, pixel format) pairs each side supports; none: every card mode in 2vuy and BGRA.
    std::optional<std::vector<DeckLinkModeSupport>> inputSupport;
    std::optional<std::vector<DeckLinkModeSupport>> outputSupport;
    // Connection sets (decklink::connection* bits) and the connection in use on each side.
    int64_t inputConnections = decklink::connectionSDI;
    int64_t outputConnections = decklink::connectionSDI;
    int64_t inputConnection = decklink::connectionSDI;
    int64_t outputConnection = decklink::connectionSDI;
};

class FakeDeckLinkCard;
class FakeDeckLinkDriver;
class FakeDevice;
class FakeInputFrame;
class Notifier;
struct DeckLinkCore;

// ----------------------------------------------------------------------------------------------
// The input side of a card: its capture thread and the signal it sees.

class FakeDeckLinkCapture
{
public:
    enum class Pacing
    {
        onDemand,  // one frame per requested frame
        modeRate,  // frames at the enabled mode's rate on the steady clock, plus requested ones
        fullSpeed, // frames back to back while the streams run
    };

    struct State
    {
        bool enabled = false;
        DeckLinkDisplayMode mode = 0;
        DeckLinkPixelFormat pixelFormat = 0;
        uint32_t flags = 0;
        bool running = false;
        bool paused = false;
        bool hasCallback = false;
    };

    struct FormatEvent
    {
        uint32_t events;
        DeckLinkDisplayMode mode;
        uint32_t flags;
        HRESULT result;
    };

    // A frame delivered exactly as given (any size and pixel format). The frame holds
    // max(rowBytes, 0) * max(height, 0) bytes: the given bytes, then zeros.
    struct FrameShape
    {
        int32_t width = 0, height = 0, rowBytes = 0;
        DeckLinkPixelFormat pixelFormat = decklink::pixelFormat2vuy;
        uint32_t flags = 0;
        std::vector<uint8_t> bytes;
    };

    // Fills a captured frame: bytes of rowBytes * height, in the enabled pixel format. The index
    // counts frames since the streams were enabled.
    using Generator = std::function<void(uint8_t* bytes, int32_t width, int32_t height, int32_t rowBytes,
                                         DeckLinkPixelFormat pixelFormat, uint64_t frameIndex)>;

    explicit FakeDeckLinkCapture(FakeDeckLinkCard& card);
    ~FakeDeckLinkCapture();
    FakeDeckLinkCapture(const FakeDeckLinkCapture&) = delete;
    FakeDeckLinkCapture& operator=(const FakeDeckLinkCapture&) = delete;

    // --- for tests
    void setPacing(Pacing pacing);
    // The signal at the connector. While format detection is enabled, a signal that differs from
    // what was last reported (mode, colour space) is reported through VideoInputFormatChanged
    // before the next frame. Without a call to setSignal the signal follows the enabled mode.
    void setSignal(DeckLinkDisplayMode mode, uint32_t detectedFlags = decklink::detectedYCbCr422);
    void followEnabledMode();
    // Without a signal, frames carry frameHasNoInputSource.
    void setSignalPresent(bool present);
    // Null: 75 % colour bars (ZKFakeVideoPattern.h).
    void setGenerator(Generator generator);
    // Frames that reach the card; each is delivered while the streams run and dropped otherwise.
    void requestFrames(unsigned count = 1);
    void pushFrame(FrameShape frame);
    // Delivers one VideoInputFormatChanged as given (while the streams run).
    void raiseFormatChanged(uint32_t events, DeckLinkDisplayMode mode, uint32_t flags);
    // Until every request, pushed frame and event has been delivered or dropped and no callback
    // runs (pacing aside). False when the limit passes first.
    bool waitIdle(std::chrono::milliseconds limit = StateWaiter::defaultLimit);

    State state() const;
    uint64_t framesDelivered() const;
    uint64_t framesDropped() const;
    std::vector<HRESULT> frameResults() const;
    std::vector<FormatEvent> formatEvents() const;
    // Frames the card keeps to capture into again (live objects of the API, not the test's).
    size_t pooledFrames() const { return poolCount.load(); }
    std::thread::id threadId() const { return thread.get_id(); }

    // --- for the API objects (called after logging and failure injection)
    HRESULT enable(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags);
    HRESULT disable();
    HRESULT start();
    HRESULT stop();
    HRESULT pause();
    HRESULT flush();
    void setCallback(IDeckLinkInputCallback* callback);
    void unplugged();
    void shutdown();

private:
    struct Signal
    {
        DeckLinkDisplayMode mode = 0;
        uint32_t flags = 0;
        bool operator==(const Signal&) const = default;
    };
    struct Job;

    void run();
    bool takeJob(Job& job);
    void deliver(Job& job, IDeckLinkInputCallback* callback);
    Signal currentSignal() const;
    IDeckLinkVideoInputFrame* makeFrame(const Job& job);
    void releaseOutside(std::unique_lock<std::mutex>& lock, IUnknown* object);

    FakeDeckLinkCard& card;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;
    bool shutDown = false;

    IDeckLinkInputCallback* callback = nullptr;
    State current;
    Pacing pacing = Pacing::onDemand;
    std::optional<Signal> signal;
    bool signalPresent = true;
    Signal reported;
    Generator generator;
    unsigned requests = 0;
    std::deque<FrameShape> pushed;
    std::deque<Signal> raisedSignals;
    std::deque<uint32_t> raisedEvents;
    uint64_t frameIndex = 0;
    uint64_t generatorVersion = 1;
    std::chrono::steady_clock::time_point nextDue;
    bool busy = false;
    std::vector<FakeInputFrame*> pool; // the capture thread's alone
    std::atomic<size_t> poolCount{ 0 };

    uint64_t delivered = 0;
    uint64_t dropped = 0;
    uint64_t discards = 0; // times queued work was thrown away (streams not running)
    std::vector<HRESULT> results;
    std::vector<FormatEvent> events;
};

// ----------------------------------------------------------------------------------------------
// The output side of a card: scheduled playback on the card's hardware clock.
//
// Vertical syncs happen at stream times start, start + d, start + 2d, ... (d: the enabled mode's
// frame duration); the first one when playback starts. At each sync the frame that was on
// screen completes with the result it was shown with; of the scheduled frames whose display time
// has come, the newest is shown (frameCompleted when the sync falls within its display time and
// duration, frameDisplayedLate otherwise) and the older ones complete as frameDropped. With
// nothing to show, the last picture stays and an underrun is counted. Completions are delivered
// on the playback thread in that order, and GetScheduledStreamTime answers the sync's time
// meanwhile.

class FakeDeckLinkPlayback
{
public:
    enum class Clock
    {
        manual,   // syncs only when the test advances the clock
        realTime, // a sync every frame duration on the steady clock
        fullSpeed // a sync whenever a scheduled frame waits
    };

    struct State
    {
        bool enabled = false;
        DeckLinkDisplayMode mode = 0;
        uint32_t flags = 0;
        bool playing = false;
        DeckLinkTimeValue streamTime = 0; // in the mode's time scale
        DeckLinkTimeScale modeScale = 0;
        DeckLinkTimeValue modeDuration = 0;
        size_t scheduled = 0;
        bool hasCallback = false;
    };

    struct Shown
    {
        uint64_t vsync;               // counts syncs since playback started, from 0
        DeckLinkTimeValue streamTime; // in the mode's time scale
        uint64_t frameId;             // the frame's number in the log ("frame#12")
        DeckLinkTimeValue displayTime;
        uint32_t result;              // frameCompleted or frameDisplayedLate
        bool sizeMatchesMode;
        bool hasTimecode;             // an RP188 timecode, and the output enabled with outputRP188
        uint8_t hours, minutes, seconds, frames;
        uint64_t checksum;            // of the frame's bytes
    };

    struct Completion
    {
        uint64_t frameId;
        uint32_t result;
        bool delivered; // a callback was installed to receive it
    };

    explicit FakeDeckLinkPlayback(FakeDeckLinkCard& card);
    ~FakeDeckLinkPlayback();
    FakeDeckLinkPlayback(const FakeDeckLinkPlayback&) = delete;
    FakeDeckLinkPlayback& operator=(const FakeDeckLinkPlayback&) = delete;

    // --- for tests
    void setClock(Clock clock);
    // Manual clock: runs that many syncs on the playback thread and returns once their
    // completions have been delivered. False (and nothing happens) when playback does not run.
    bool advance(unsigned vsyncs = 1, std::chrono::milliseconds limit = StateWaiter::defaultLimit);
    // Until no sync is pending and every completion has been delivered.
    bool waitIdle(std::chrono::milliseconds limit = StateWaiter::defaultLimit);
    // Off: no checksums or picture copies (benchmarks).
    void setRecordContent(bool on);
    // On: completions queue up undelivered (as on a playback thread that is slow to run) until
    // turned off again; waitIdle waits for them meanwhile.
    void holdCompletions(bool on);

    State state() const;
    std::vector<Shown> shown() const;
    std::vector<Completion> completions() const;
    std::vector<uint8_t> lastShownBytes() const;
    uint64_t underruns() const;
    uint64_t mismatchedFramesScheduled() const;
    int64_t liveFrames() const;
    int playbackStoppedCount() const;
    std::thread::id threadId() const { return thread.get_id(); }

    // --- for the API objects
    HRESULT enable(DeckLinkDisplayMode mode, uint32_t flags);
    HRESULT disable();
    HRESULT createFrame(int32_t width, int32_t height, int32_t rowBytes, DeckLinkPixelFormat pixelFormat,
                        uint32_t flags, IDeckLinkMutableVideoFrame** frame);
    HRESULT schedule(IDeckLinkVideoFrame* frame, DeckLinkTimeValue displayTime, DeckLinkTimeValue duration,
                     DeckLinkTimeScale scale);
    void setCallback(IDeckLinkVideoOutputCallback* callback);
    HRESULT bufferedCount(uint32_t* count);
    HRESULT startPlayback(DeckLinkTimeValue startTime, DeckLinkTimeScale scale, double speed);
    HRESULT stopPlayback(DeckLinkTimeValue* actualStopTime, DeckLinkTimeScale scale);
    HRESULT isRunning(bool* running);
    HRESULT streamTime(DeckLinkTimeScale scale, DeckLinkTimeValue* time, double* speed);
    void unplugged();
    void shutdown();

private:
    struct Entry
    {
        IDeckLinkVideoFrame* frame = nullptr; // one reference held
        DeckLinkTimeValue displayTime = 0;    // in the mode's scale
        DeckLinkTimeValue duration = 0;
        uint64_t id = 0;
    };
    struct Pending
    {
        IDeckLinkVideoFrame* frame;
        uint64_t id;
        uint32_t result;
    };

    void run();
    bool tickDue(std::chrono::steady_clock::time_point now);
    void tick();
    void stopLocked();
    void recordShown(const Entry& entry, uint32_t result);

    FakeDeckLinkCard& card;
    std::shared_ptr<std::atomic<int64_t>> frameCount;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;
    bool shutDown = false;

    IDeckLinkVideoOutputCallback* callback = nullptr;
    State current;
    Clock clock = Clock::manual;
    DeckLinkTimeValue startTime = 0;
    uint64_t vsyncs = 0;
    unsigned pendingTicks = 0;
    std::chrono::steady_clock::time_point nextTick;
    std::vector<Entry> scheduled; // by display time; equal times in scheduling order
    std::optional<Entry> onScreen;
    uint32_t onScreenResult = 0;
    std::deque<Pending> pending;
    int stoppedPending = 0;
    bool busy = false;
    bool recordContent = true;
    bool completionsHeld = false;

    std::vector<Shown> shownFrames;
    std::vector<Completion> completed;
    std::vector<uint8_t> lastBytes;
    uint64_t underrunCount = 0;
    uint64_t mismatched = 0;
    int stoppedCount = 0;
};

// ----------------------------------------------------------------------------------------------
// One card. Its IDeckLink object is new at every plug; input and output state belong to the card
// and are reset when it is unplugged.

class FakeDeckLinkCard : public std::enable_shared_from_this<FakeDeckLinkCard>
{
public:
    FakeDeckLinkCard(std::shared_ptr<DeckLinkCore> core, DeckLinkCardConfig config);
    ~FakeDeckLinkCard();
    FakeDeckLinkCard(const FakeDeckLinkCard&) = delete;
    FakeDeckLinkCard& operator=(const FakeDeckLinkCard&) = delete;

    const std::string& id() const { return cardConfig.id; }
    const DeckLinkCardConfig& config() const { return cardConfig; }
    bool isPlugged() const;
    // The card's current IDeckLink while plugged (no reference added), else null.
    IDeckLink* instance() const;
    FakeDeckLinkCapture& input() { return capture; }
    FakeDeckLinkPlayback& output() { return playback; }
    int64_t inputConnection() const { return currentInput.load(); }
    int64_t outputConnection() const { return currentOutput.load(); }

    // --- for the API objects
    DeckLinkCore& core() { return *sharedCore; }
    const std::shared_ptr<DeckLinkCore>& coreRef() const { return sharedCore; }
    std::vector<DeckLinkModeInfo> modeInfos() const;
    bool supports(bool input, DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat) const;
    bool supportsAny(bool input, DeckLinkDisplayMode mode) const;
    bool setConnection(bool input, int64_t connection);
    FakeDevice* attach();            // plug: a new instance, one reference for the caller
    FakeDevice* detach();            // unplug: the instance, whose reference passes to the caller
    void shutdown();

private:
    bool isCardMode(bool input, DeckLinkDisplayMode mode) const;

    std::shared_ptr<DeckLinkCore> sharedCore;
    DeckLinkCardConfig cardConfig;
    std::atomic<int64_t> currentInput;
    std::atomic<int64_t> currentOutput;
    mutable std::mutex mutex;
    FakeDevice* device = nullptr;
    FakeDeckLinkCapture capture;
    FakeDeckLinkPlayback playback;
};

// ----------------------------------------------------------------------------------------------
// The installed API.

class FakeDeckLinkDriver : public DeckLinkAPIProvider
{
public:
    FakeDeckLinkDriver();
    ~FakeDeckLinkDriver() override;
    FakeDeckLinkDriver(const FakeDeckLinkDriver&) = delete;
    FakeDeckLinkDriver& operator=(const FakeDeckLinkDriver&) = delete;

    FakeDeckLinkCard& addCard(DeckLinkCardConfig config, bool plugged = true);
    void plug(FakeDeckLinkCard& card);
    void unplug(FakeDeckLinkCard& card);
    // Until every arrival and removal has been delivered to the installed callbacks.
    bool waitForNotifications(std::chrono::milliseconds limit = StateWaiter::defaultLimit);

    // Which entry points the API offers (a missing one makes its factory return null).
    void setEntryPoints(bool discovery, bool iterator, bool information);
    void setAPIVersion(int64_t version);

    CallLog& log();
    FailurePlan& failures();
    // COM objects of the API that are not deleted yet (cards' own instances included).
    int64_t liveObjects() const;
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = StateWaiter::defaultLimit);
    std::thread::id notificationThreadId() const;

    IDeckLinkDiscovery* createDiscovery() override;
    IDeckLinkIterator* createIterator() override;
    IDeckLinkAPIInformation* createAPIInformation() override;

private:
    std::shared_ptr<DeckLinkCore> core;
    std::shared_ptr<Notifier> notifier;
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeDeckLinkCard>> cards;
    bool offersDiscovery = true, offersIterator = true, offersInformation = true;
    int64_t version = 0x0B020300;
};

// A frame of any shape for driving VideoInputFrameArrived directly (fuzzing): one reference for
// the caller. rowBytes * height bytes (none when either is not positive or the product passes
// 256 MiB, and then GetBytes fails): the given bytes, then zeros.
IDeckLinkVideoInputFrame* createFakeInputFrame(int32_t width, int32_t height, int32_t rowBytes,
                                               DeckLinkPixelFormat pixelFormat, const uint8_t* bytes, size_t length);

} // namespace zk::fake
