#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/xml/ZKXmlCapable.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace zk {

class CaptureDevice;

// The streams of one device that still exist, shared by the device and its streams so that the
// device's deleter can wait for a stream's end under a lock: a stream that another owner opened
// and then dropped is seen to be gone only after everything it did with the device.
struct CaptureStreamGate
{
    std::mutex lock;
    std::condition_variable ended;
    std::set<const void*> live;
};
class CaptureStream;
class ParamContainer;
class TimeUnit;

class CaptureStreamListener
{
public:
    virtual ~CaptureStreamListener() = default;
    virtual void onCaptureStreamChanged(CaptureStream& stream) = 0;
};

using CaptureStreamBroadcaster = Broadcaster<CaptureStreamListener, 64, 64>;

// One input or output connector of a capture device: identity, availability, the current mode
// (size, interlacing, timing), a "Settings" container for the device class's parameters, and an
// open count shared by everybody who uses the stream. The device opens the hardware on the first
// open and closes it on the last close.
//
// Threads: open, close and the device classes' frame hand-over are serialised by the usage lock.
// Size, interlace mode, timing, state and counts are written by driver threads and read on the
// render thread, so they are atomics; the strings sit behind a lock of their own. Listeners
// registered as synchronous run on the thread that changed the state.
//
// The stream reaches its device through getDevice(), which is null once the device has gone (a
// stream may outlive its device when somebody still held it at the device's deletion).
class CaptureStream : public XmlCapable
{
public:
    enum AvailableState : int32_t
    {
        Available = 0,
        // Another stream of the same device holds the hardware.
        Blocked = 1,
        // The device reports the connector unusable.
        Inactive = 2,
    };

    enum InterlaceMode : int32_t
    {
        Progressive = 0,
        UpperFieldFirst = 1,
        LowerFieldFirst = 2,
    };

    explicit CaptureStream(CaptureDevice& device);
    ~CaptureStream() override;

    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // The first open enables the stream on the device and opens it; later ones only count.
    // False (count unchanged) when the device refuses, the stream cannot open, or the device is
    // gone.
    bool open();
    bool close() { return close(false); }
    // The last close closes the stream and disables it on the device. A forced close ends the
    // stream at once whatever the count and leaves the device alone (what deleters use).
    // Always true.
    bool close(bool force);

    // Consumers that pull frames count themselves in and out.
    virtual void start(double phase, const TimeUnit& at, const TimeUnit& end);
    virtual void stop(const TimeUnit& at);

    // Availability; each notifies the listeners.
    void use();
    void block(AvailableState state, const std::string& reason);
    void unblock();

    uint32_t getWidth() const { return uint32_t(size.load() >> 32); }
    uint32_t getHeight() const { return uint32_t(size.load()); }
    // Both from one reading: never the width of one mode with the height of another.
    std::pair<uint32_t, uint32_t> getSize() const;
    std::string getDisplayName() const;
    std::string getUniqueId() const;
    bool getStreamInUse() const { return inUse.load(); }
    bool isStreamAvailable() const { return state.load() == Available; }
    AvailableState getStreamState() const { return state.load(); }
    std::string getStreamStateReason() const;
    uint32_t getRunCount() const { return runCount.load(); }
    InterlaceMode getInterlaceMode() const { return interlaceMode.load(); }
    int32_t getStreamOpenCount() const { return openCount.load(); }
    uint64_t getFrameCounter() const { return frameCounter.load(); }
    int64_t getFrameDuration() const { return frameDuration.load(); }
    int64_t getTimeScale() const { return timeScale.load(); }
    const std::shared_ptr<ParamContainer>& getParams() const { return settings; }
    std::shared_ptr<ParamContainer>& getParams() { return settings; }

    CaptureStreamBroadcaster& getListeners() { return listeners; }
    CriticalSection& getUsageLock() { return usageLock; }
    // Null once the device has been deleted.
    CaptureDevice* getDevice() const;

    // Set by the device classes.
    void setUniqueId(const std::string& id);
    void setDisplayName(const std::string& name);
    void setSize(uint32_t width, uint32_t height);
    void setInterlaceMode(InterlaceMode mode);
    void setTiming(int64_t duration, int64_t scale);
    void setFrameCounter(uint64_t counter) { frameCounter.store(counter); }
    // Tells the listeners of a change the device class made (a new mode, a new name).
    void notifyListeners();

    // Writes the element with the "Settings" container inside; reads the container back from
    // the first "CaptureStream" child of the node.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

protected:
    // Under the usage lock; the device has enabled the stream already.
    virtual bool openStream() = 0;
    // Under the usage lock.
    virtual bool closeStream() = 0;

private:
    friend class CaptureDevice;
    // The device's deleter: the stream has been closed and its device is going.
    void detachFromDevice();

    CaptureStreamBroadcaster listeners;
    mutable std::mutex textLock;
    std::string uniqueId;
    std::string displayName;
    std::string stateReason;
    std::atomic<bool> inUse{ false };
    std::atomic<AvailableState> state{ Available };
    std::atomic<InterlaceMode> interlaceMode{ Progressive };
    std::atomic<uint64_t> frameCounter{ 0 };
    std::atomic<int64_t> frameDuration{ 0 };
    std::atomic<int64_t> timeScale{ 0 };
    // Width in the high half, height in the low half.
    std::atomic<uint64_t> size{ 0 };
    std::shared_ptr<ParamContainer> settings;
    CriticalSection usageLock{ false, "CaptureStream::StreamUsage" };
    std::atomic<int32_t> openCount{ 0 };
    std::atomic<uint32_t> runCount{ 0 };
    // Guarded by the usage lock; null once the device has gone.
    CaptureDevice* device;
    std::shared_ptr<CaptureStreamGate> gate;
};

} // namespace zk
