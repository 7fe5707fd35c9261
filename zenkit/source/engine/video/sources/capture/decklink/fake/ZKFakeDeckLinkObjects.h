/*
 * Implements the object side of a simulated DeckLink API: reference-counted COM objects for
 * devices, frames, display modes, timecodes, discovery and iterators. ComObject supplies counting
 * and QueryInterface, and ties each object to the shared DeckLinkCore. A FakeDevice stands for one
 * plug of a card, while its input, output, attribute, status and configuration interfaces are
 * separate DeviceInterface objects that keep the device referenced and pass unknown queries back
 * to it. Notifier queues arrivals and removals for its own thread. Worker shutdown and callback
 * replacement share two helpers that join threads and release callbacks outside the lock.
 */
#pragma once

// The COM objects of the fake DeckLink API. Internal to the fake: tests reach them only through
// the API's interfaces.

#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"

#include <algorithm>
#include <array>
#include <map>

namespace zk::fake {

// What every object of one fake API shares; it outlives the driver while objects live.
struct DeckLinkCore
{
    CallRecorder recorder;
    // Raised by the ComObject constructor and lowered by its destructor, so it is back at 0 once
    // every object made on this core has been destroyed. A value above 0 after a test points to a
    // reference that was not given back.
    std::atomic<int64_t> liveObjects{ 0 };
    // One counter for the whole API, so frames of different cards do not get the same id. It
    // starts at 1, which leaves FrameStorage's default id of 0 for a frame that has not been
    // numbered.
    std::atomic<uint64_t> nextFrameId{ 1 };
    std::atomic<uint64_t> nextObjectId{ 1 };
    // Bumped after a worker's state has moved on, so that waiters such as the playback's
    // waitIdle() test their condition again. Those conditions may take a card's mutex, so bump it
    // with that mutex unlocked.
    StateWaiter changes;
};

std::string hresultText(HRESULT result);
std::string iidName(REFIID iid);

// How long one frame of duration / scale seconds lasts on the steady clock.
inline std::chrono::nanoseconds framePeriod(DeckLinkTimeValue duration, DeckLinkTimeScale scale)
{
    // The remainder is dropped: 1001 / 30000 gives 33366666 ns. A scale of 0, as when no mode has
    // been set yet, counts as 1 instead of dividing by zero.
    return std::chrono::nanoseconds(duration * 1000000000ll / std::max<DeckLinkTimeScale>(1, scale));
}

// Stops a card's worker thread once: sets its flags under its lock, wakes it and joins it. False
// when it had been stopped before.
inline bool stopWorker(std::mutex& mutex, std::condition_variable& wake, std::thread& thread, bool& shutDown,
                       bool& stopping)
{
    {
        // The worker tests its flags under this same mutex before it waits, so a flag set here
        // cannot slip in between its test and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        if (shutDown)
            return false;
        // Set before the join, so a second caller returns false at once and does not join the
        // thread again.
        shutDown = true;
        stopping = true;
    }
    wake.notify_all();
    // Joined with the mutex free, because the worker must take it again to see the flag and leave.
    // The worker itself must not call this: a thread cannot join itself.
    if (thread.joinable())
        thread.join();
    // True tells this one caller that the worker has ended and that the cleanup of what it left
    // behind falls to it.
    return true;
}

// Installs the callback the API calls, holding one reference on it; the old one is let go outside
// the lock (its Release may run application code). After shutdown nothing is kept.
template <typename Callback>
void replaceCallback(std::mutex& mutex, Callback*& slot, Callback* next, const bool& shutDown)
{
    // Taken before the old callback is let go: installing the same callback again then goes from
    // one reference to two and back to one, without touching zero.
    if (next)
        next->AddRef();
    Callback* old;
    bool refused;
    {
        // The flag comes in by reference and is read here, under the lock that stopWorker() sets
        // it under. A callback therefore either lands in the slot before shutdown empties it or is
        // refused.
        std::lock_guard<std::mutex> lock(mutex);
        old = slot;
        refused = shutDown;
        slot = refused ? nullptr : next;
    }
    // Gives back the reference taken above, since the slot did not keep the callback.
    if (refused && next)
        next->Release();
    if (old)
        old->Release();
}

// Reference counting and QueryInterface for an object implementing one interface (and the
// interfaces it derives from).
template <typename Interface>
class ComObject : public Interface
{
public:
    // A new object starts with one reference, which belongs to whoever called new. Handing the
    // pointer to a caller passes that reference on without another AddRef.
    explicit ComObject(std::shared_ptr<DeckLinkCore> sharedCore) : core(std::move(sharedCore))
    {
        core->liveObjects.fetch_add(1, std::memory_order_relaxed);
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // IUnknown is answered by the object itself. Derived classes list their other ids in
        // isOwnInterface(), and each id listed there must name Interface or a base of it, because
        // the pointer returned is the same for all of them.
        if (iid == IID_IUnknown || isOwnInterface(iid))
        {
            // The caller receives a reference of its own and must Release it.
            AddRef();
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        return queryOther(iid, out);
    }
    ULONG AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        // The release half publishes this thread's writes to the object, and the acquire half lets
        // the last holder see everyone's writes before it deletes. The count is kept in a local
        // because the object may be gone by the return.
        const ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    // Acquire pairs with the decrement in Release(): when this returns true, what former holders
    // wrote is visible. The answer holds only as long as the one remaining owner does not hand out
    // a new reference.
    bool soleOwner() const { return refs.load(std::memory_order_acquire) == 1; }

protected:
    // Protected, so that objects end through Release() and cannot be deleted or put on the stack
    // by outside code. The core is still held here, as members are destroyed after this body.
    ~ComObject() override { core->liveObjects.fetch_sub(1, std::memory_order_relaxed); }
    virtual bool isOwnInterface(REFIID iid) const = 0;
    // Reached for ids the object does not answer itself. The default clears the result, so a
    // caller that ignores the error finds null; DeviceInterface overrides it to ask the device.
    virtual HRESULT queryOther(REFIID, void** out)
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }

    // Shared ownership keeps the counters and the recorder valid for objects that the application
    // releases after the driver has gone.
    std::shared_ptr<DeckLinkCore> core;

private:
    std::atomic<ULONG> refs{ 1 };
};

// Carries its own copy of the mode's data, so it stays usable after the iterator or card it came
// from has been released.
class FakeDisplayMode final : public ComObject<IDeckLinkDisplayMode>
{
public:
    FakeDisplayMode(std::shared_ptr<DeckLinkCore> core, const DeckLinkModeInfo& info)
        : ComObject(std::move(core)), info(info)
    {
    }
    HRESULT GetName(DeckLinkString* name) override;
    DeckLinkDisplayMode GetDisplayMode() override { return info.mode; }
    int32_t GetWidth() override { return info.width; }
    int32_t GetHeight() override { return info.height; }
    HRESULT GetFrameRate(DeckLinkTimeValue* duration, DeckLinkTimeScale* scale) override;
    DeckLinkFieldDominance GetFieldDominance() override { return info.fieldDominance; }

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkDisplayMode; }
    const DeckLinkModeInfo info;
};

class FakeDisplayModeIterator final : public ComObject<IDeckLinkDisplayModeIterator>
{
public:
    FakeDisplayModeIterator(std::shared_ptr<DeckLinkCore> core, std::vector<DeckLinkModeInfo> modes)
        : ComObject(std::move(core)), modes(std::move(modes))
    {
    }
    HRESULT Next(IDeckLinkDisplayMode** mode) override;

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkDisplayModeIterator; }
    // Guards the position below; the list is const and needs no lock.
    std::mutex mutex;
    const std::vector<DeckLinkModeInfo> modes;
    size_t next = 0;
};

class FakeTimecode final : public ComObject<IDeckLinkTimecode>
{
public:
    FakeTimecode(std::shared_ptr<DeckLinkCore> core, std::array<uint8_t, 4> components)
        : ComObject(std::move(core)), components(components)
    {
    }
    HRESULT GetComponents(uint8_t* hours, uint8_t* minutes, uint8_t* seconds, uint8_t* frames) override;
    uint32_t GetFlags() override { return 0; }

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkTimecode; }
    const std::array<uint8_t, 4> components;
};

// The bytes and shape of a frame, whichever interface it shows.
class FrameStorage
{
public:
    // Being virtual also makes the type polymorphic, which the playback relies on when it uses
    // dynamic_cast to get from an IDeckLinkVideoFrame to its storage.
    virtual ~FrameStorage();
    // Sizes already checked; length 0 leaves the frame without bytes.
    void allocate(size_t length);

    uint64_t id = 0;
    int32_t width = 0, height = 0, rowBytes = 0;
    DeckLinkPixelFormat pixelFormat = 0;
    // Atomic because the application may change the flags through SetFlags() while another thread
    // reads them.
    std::atomic<uint32_t> flags{ 0 };
    // Null when the frame has no bytes or the allocation failed, so test it before reading length
    // bytes from it.
    uint8_t* bytes = nullptr;
    size_t length = 0;
    std::string logName; // "card0.frame#12"

protected:
    // The core comes as an argument because this class holds none; the frame classes pass the one
    // from their ComObject base.
    HRESULT getBytes(DeckLinkCore& core, void** out);
};

class FakeOutputFrame final : public ComObject<IDeckLinkMutableVideoFrame>, public FrameStorage
{
public:
    // The counter is the one that FakeDeckLinkPlayback::liveFrames() reads, which is how a test
    // sees output frames that are still referenced.
    FakeOutputFrame(std::shared_ptr<DeckLinkCore> core, std::shared_ptr<std::atomic<int64_t>> counter);
    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override { return height; }
    int32_t GetRowBytes() override { return rowBytes; }
    DeckLinkPixelFormat GetPixelFormat() override { return pixelFormat; }
    uint32_t GetFlags() override { return flags.load(); }
    HRESULT GetBytes(void** out) override { return getBytes(*core, out); }
    HRESULT GetTimecode(DeckLinkTimecodeFormat format, IDeckLinkTimecode** timecode) override;
    HRESULT SetFlags(uint32_t newFlags) override;
    HRESULT SetTimecodeFromComponents(DeckLinkTimecodeFormat format, uint8_t hours, uint8_t minutes, uint8_t seconds,
                                      uint8_t frames, uint32_t timecodeFlags) override;

    // The RP188 timecode the frame carries, if any (without logging).
    std::optional<std::array<uint8_t, 4>> rp188() const;

private:
    ~FakeOutputFrame() override;
    bool isOwnInterface(REFIID iid) const override
    {
        // Both ids can share one pointer because the mutable frame interface extends the plain
        // one.
        return iid == IID_IDeckLinkVideoFrame || iid == IID_IDeckLinkMutableVideoFrame;
    }
    std::optional<std::array<uint8_t, 4>> find(DeckLinkTimecodeFormat format) const;

    // Shared with the playback instead of referenced, since the application may release a frame
    // after the playback has been destroyed.
    std::shared_ptr<std::atomic<int64_t>> counter;
    // Mutable so that const readers such as rp188() can lock it: the playback thread may read a
    // timecode while the application sets one.
    mutable std::mutex mutex;
    // At most one timecode per format. The four values are hours, minutes, seconds and frames in
    // that order, so 01:02:03:04 is { 1, 2, 3, 4 }.
    std::map<DeckLinkTimecodeFormat, std::array<uint8_t, 4>> timecodes;
};

class FakeInputFrame final : public ComObject<IDeckLinkVideoInputFrame>, public FrameStorage
{
public:
    explicit FakeInputFrame(std::shared_ptr<DeckLinkCore> core) : ComObject(std::move(core)) {}
    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override { return height; }
    int32_t GetRowBytes() override { return rowBytes; }
    DeckLinkPixelFormat GetPixelFormat() override { return pixelFormat; }
    uint32_t GetFlags() override { return flags.load(); }
    HRESULT GetBytes(void** out) override { return getBytes(*core, out); }
    HRESULT GetTimecode(DeckLinkTimecodeFormat format, IDeckLinkTimecode** timecode) override;
    HRESULT GetStreamTime(DeckLinkTimeValue* time, DeckLinkTimeValue* duration, DeckLinkTimeScale scale) override;

    // Set by the capture thread while it alone holds the frame.
    DeckLinkTimeValue streamTime = 0, streamDuration = 0;
    // Units per second of the two times above: with a scale of 25000, a duration of 1000 is 40 ms.
    // GetStreamTime() receives a scale from its caller, which may differ from this one.
    DeckLinkTimeScale streamScale = 0;
    // What the bytes hold, so that an unchanged picture is not drawn again.
    uint64_t contentKey = 0;

private:
    bool isOwnInterface(REFIID iid) const override
    {
        return iid == IID_IDeckLinkVideoFrame || iid == IID_IDeckLinkVideoInputFrame;
    }
};

// A frame of any shape (see createFakeInputFrame), logged as prefix + "frame#<n>".
FakeInputFrame* makeInputFrame(std::shared_ptr<DeckLinkCore> core, const std::string& prefix, int32_t width,
                               int32_t height, int32_t rowBytes, DeckLinkPixelFormat pixelFormat, const uint8_t* bytes,
                               size_t length);

// One plug of a card. Interfaces queried from it are objects of their own that hold a reference
// on it, so the card's identity (this pointer) stays what the notifications reported.
class FakeDevice final : public ComObject<IDeckLink>
{
public:
    FakeDevice(std::shared_ptr<DeckLinkCore> core, std::shared_ptr<FakeDeckLinkCard> card);
    // Overrides the ComObject version because a card's input, output and other interfaces are
    // objects of their own, not this pointer under another type.
    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetModelName(DeckLinkString* name) override;
    HRESULT GetDisplayName(DeckLinkString* name) override;

    FakeDeckLinkCard& card() { return *owner; }
    // Acquire here pairs with release in markGone(): a thread that sees the card gone also sees
    // what was written before it was marked. The device object itself stays valid for as long as
    // references remain.
    bool present() const { return isPresent.load(std::memory_order_acquire); }
    void markGone() { isPresent.store(false, std::memory_order_release); }

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLink; }
    HRESULT name(const char* method, const std::string& text, DeckLinkString* out);

    // Keeps the card alive while the application holds the device or an interface queried from it,
    // even after the plug has been pulled.
    std::shared_ptr<FakeDeckLinkCard> owner;
    std::atomic<bool> isPresent{ true };
};

// An interface of a plugged card: holds the device and forwards other queries to it.
template <typename Interface>
class DeviceInterface : public ComObject<Interface>
{
public:
    // The name joins card id and suffix: "card0" and "input" give "card0.input".
    DeviceInterface(FakeDevice& device, const char* suffix)
        : ComObject<Interface>(device.card().coreRef()), device(device), name(device.card().id() + "." + suffix)
    {
        // Matched by the Release in the destructor. Without it the application could release its
        // IDeckLink first and leave this interface with a dangling device.
        device.AddRef();
    }

protected:
    ~DeviceInterface() override { device.Release(); }
    // Any interface of the card can thus be reached from any other: asking the input for
    // IDeckLinkOutput ends in FakeDevice::QueryInterface().
    HRESULT queryOther(REFIID iid, void** out) override { return device.QueryInterface(iid, out); }
    FakeDeckLinkCard& card() { return device.card(); }
    // The explicit this-> is required, since core lives in a base class that depends on the
    // template parameter.
    CallRecorder& recorder() { return this->core->recorder; }

    FakeDevice& device;
    const std::string name;
};

class FakeInput final : public DeviceInterface<IDeckLinkInput>
{
public:
    explicit FakeInput(FakeDevice& device) : DeviceInterface(device, "input") {}
    HRESULT DoesSupportVideoMode(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags,
                                 uint32_t* support, IDeckLinkDisplayMode** modeObject) override;
    HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) override;
    HRESULT SetCallback(IDeckLinkInputCallback* callback) override;
    HRESULT EnableVideoInput(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags) override;
    HRESULT DisableVideoInput() override;
    HRESULT StartStreams() override;
    HRESULT StopStreams() override;
    HRESULT PauseStreams() override;
    HRESULT FlushStreams() override;

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkInput; }
    // Takes the capture's method as a member pointer, so calls without arguments can share one
    // body. worksWhenGone lets the caller choose the behaviour for an unplugged card.
    HRESULT simple(const char* method, HRESULT (FakeDeckLinkCapture::*action)(), bool worksWhenGone);
};

class FakeOutput final : public DeviceInterface<IDeckLinkOutput>
{
public:
    explicit FakeOutput(FakeDevice& device) : DeviceInterface(device, "output") {}
    HRESULT DoesSupportVideoMode(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags,
                                 uint32_t* support, IDeckLinkDisplayMode** modeObject) override;
    HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) override;
    HRESULT EnableVideoOutput(DeckLinkDisplayMode mode, uint32_t flags) override;
    HRESULT DisableVideoOutput() override;
    HRESULT CreateVideoFrame(int32_t width, int32_t height, int32_t rowBytes, DeckLinkPixelFormat pixelFormat,
                             uint32_t flags, IDeckLinkMutableVideoFrame** frame) override;
    HRESULT ScheduleVideoFrame(IDeckLinkVideoFrame* frame, DeckLinkTimeValue displayTime, DeckLinkTimeValue duration,
                               DeckLinkTimeScale scale) override;
    HRESULT SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback* callback) override;
    HRESULT GetBufferedVideoFrameCount(uint32_t* count) override;
    HRESULT StartScheduledPlayback(DeckLinkTimeValue startTime, DeckLinkTimeScale scale, double speed) override;
    HRESULT StopScheduledPlayback(DeckLinkTimeValue stopTime, DeckLinkTimeValue* actualStopTime,
                                  DeckLinkTimeScale scale) override;
    HRESULT IsScheduledPlaybackRunning(bool* running) override;
    HRESULT GetScheduledStreamTime(DeckLinkTimeScale scale, DeckLinkTimeValue* streamTime,
                                   double* playbackSpeed) override;

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkOutput; }
};

// Shared by both sides' DoesSupportVideoMode and GetDisplayModeIterator.
HRESULT doesSupportVideoMode(FakeDeckLinkCard& card, CallRecorder& recorder, const std::string& name, bool input,
                             DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags,
                             uint32_t* support, IDeckLinkDisplayMode** modeObject);
HRESULT displayModeIterator(FakeDeckLinkCard& card, CallRecorder& recorder, const std::string& name,
                            IDeckLinkDisplayModeIterator** iterator);

class FakeAttributes final : public DeviceInterface<IDeckLinkAttributes>
{
public:
    explicit FakeAttributes(FakeDevice& device) : DeviceInterface(device, "attributes") {}
    HRESULT GetFlag(DeckLinkItem item, bool* value) override;
    HRESULT GetInt(DeckLinkItem item, int64_t* value) override;
    HRESULT GetFloat(DeckLinkItem item, double* value) override;
    HRESULT GetString(DeckLinkItem item, DeckLinkString* value) override;

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkAttributes; }
};

class FakeStatus final : public DeviceInterface<IDeckLinkStatus>
{
public:
    explicit FakeStatus(FakeDevice& device) : DeviceInterface(device, "status") {}
    HRESULT GetFlag(DeckLinkItem item, bool* value) override;
    HRESULT GetInt(DeckLinkItem item, int64_t* value) override;

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkStatus; }
};

class FakeConfiguration final : public DeviceInterface<IDeckLinkConfiguration>
{
public:
    explicit FakeConfiguration(FakeDevice& device) : DeviceInterface(device, "configuration") {}
    HRESULT GetFlag(DeckLinkItem item, bool* value) override;
    HRESULT SetFlag(DeckLinkItem item, bool value) override;
    HRESULT GetInt(DeckLinkItem item, int64_t* value) override;
    HRESULT SetInt(DeckLinkItem item, int64_t value) override;

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkConfiguration; }
};

// Delivers arrivals and removals on its own thread, in the order they happened, to every
// installed notification callback.
class Notifier
{
public:
    explicit Notifier(std::shared_ptr<DeckLinkCore> core);
    ~Notifier();

    // The discovery number is the key that ties a registration, its queued notes and the later
    // uninstall() together.
    HRESULT install(uint64_t discovery, IDeckLinkDeviceNotificationCallback* callback);
    HRESULT uninstall(uint64_t discovery);
    void arrived(FakeDevice* device);
    void removed(FakeDevice* device);
    // The present cards, one reference each for the caller.
    std::vector<IDeckLink*> present();
    bool idle() const;
    // Compared with std::this_thread::get_id(), it tells whether a call comes from inside a
    // notification. Once the thread has been joined it is the default id, which matches no running
    // thread.
    std::thread::id threadId() const { return thread.get_id(); }
    void shutdown();

private:
    struct Note
    {
        // Names the registration by number instead of holding its callback, so a queued note does
        // not itself keep a callback alive.
        uint64_t discovery;
        FakeDevice* device; // one reference held
        bool arrival;
    };
    struct Registration
    {
        uint64_t discovery;
        // Held for as long as the registration stands; whoever removes the entry takes over the
        // duty to release it.
        IDeckLinkDeviceNotificationCallback* callback; // one reference held
    };
    void run();

    std::shared_ptr<DeckLinkCore> core;
    // Mutable for the const idle(). It guards the flags and the three lists below, which API
    // callers and the notifier thread share.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;
    bool busy = false;
    std::vector<FakeDevice*> devices; // present, one reference each
    std::vector<Registration> registrations;
    // Added at one end and taken from the other, so that a card's arrival is reported before its
    // removal.
    std::deque<Note> notes;
};

class FakeDiscovery final : public ComObject<IDeckLinkDiscovery>
{
public:
    FakeDiscovery(std::shared_ptr<DeckLinkCore> core, std::shared_ptr<Notifier> notifier);
    HRESULT InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback) override;
    HRESULT UninstallDeviceNotifications() override;

private:
    ~FakeDiscovery() override;
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkDiscovery; }
    std::shared_ptr<Notifier> notifier;
    // Identifies this discovery to the shared Notifier, and is const so that uninstalling finds
    // the same registration that installing made.
    const uint64_t number;
    const std::string name;
};

class FakeIterator final : public ComObject<IDeckLinkIterator>
{
public:
    // Takes over the references that come with the pointers, such as those Notifier::present()
    // hands out; it adds none of its own.
    FakeIterator(std::shared_ptr<DeckLinkCore> core, std::vector<IDeckLink*> cards)
        : ComObject(std::move(core)), cards(std::move(cards))
    {
    }
    HRESULT Next(IDeckLink** card) override;

private:
    ~FakeIterator() override;
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkIterator; }
    std::mutex mutex;
    std::vector<IDeckLink*> cards; // one reference each
    // Index of the next card to hand out. The list is a snapshot taken at construction, so cards
    // plugged later need a new iterator.
    size_t next = 0;
};

class FakeAPIInformation final : public ComObject<IDeckLinkAPIInformation>
{
public:
    FakeAPIInformation(std::shared_ptr<DeckLinkCore> core, int64_t version)
        : ComObject(std::move(core)), version(version)
    {
    }
    HRESULT GetFlag(DeckLinkItem item, bool* value) override;
    HRESULT GetInt(DeckLinkItem item, int64_t* value) override;
    HRESULT GetString(DeckLinkItem item, DeckLinkString* value) override;

private:
    bool isOwnInterface(REFIID iid) const override { return iid == IID_IDeckLinkAPIInformation; }
    // Fixed at construction, so an object already handed out keeps reporting the same version.
    const int64_t version;
};

} // namespace zk::fake
