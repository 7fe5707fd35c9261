/*
 * Merges the device events of several sources into one stream for the listeners of
 * DeviceChangeDetector. Its Pimpl listens to each source and either forwards an event at once, on
 * the thread it came on, or sets a flag for its category and asks for a delayed update, which
 * asyncCallback turns into one announcement. One mutex guards the list of sources, another the
 * flags, and the latter is released before the owner's listeners are called.
 */
#include "devices/detectors/ZKDeviceChangeDetector.h"

#include "core/signals/ZKAsyncUpdatable.h"
#include "core/ZKLogger.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zk {

namespace {
using OneCategory = void (DeviceChangeListener::*)(DeviceCategory);
using Named = void (DeviceChangeListener::*)(DeviceCategory, const std::wstring&);
// The connect and disconnect callbacks are overloaded; the declared pointer type picks the
// overload, which a bare address passed to callListeners would leave open.
constexpr OneCategory connected = &DeviceChangeListener::DeviceGotConnected;
constexpr OneCategory disconnected = &DeviceChangeListener::DeviceGotDisconnected;
constexpr OneCategory changed = &DeviceChangeListener::DeviceChanged;
constexpr Named connectedNamed = &DeviceChangeListener::DeviceGotConnected;
constexpr Named disconnectedNamed = &DeviceChangeListener::DeviceGotDisconnected;

// The categories whose arrivals and departures come in bursts.
bool isGathered(DeviceCategory category)
{
    // Only the events without a name ask this. Named ones and DeviceChanged are forwarded at once
    // for every category.
    return category == DEVICE_USB || category == DEVICE_FIREWIRE;
}

// Size of the flag arrays, which are indexed by category: any category that isGathered() accepts
// must lie below it.
constexpr int kCategories = 7;
} // namespace

class DeviceChangeDetector::Pimpl : public DeviceChangeListener, public AsyncUpdatable
{
public:
    explicit Pimpl(DeviceChangeDetector& o) : owner(o)
    {
        // The shared pointer takes over the object that Create() returns. If that is null, add()
        // ignores it and the source is simply absent.
        add(std::shared_ptr<DeviceChangeBroadcaster>(DisplayChangeDetector::Create()));
        add(std::shared_ptr<DeviceChangeBroadcaster>(USBChangeDetector::Create()));
        add(std::shared_ptr<DeviceChangeBroadcaster>(PCIChangeDetector::Create()));
        add(std::shared_ptr<DeviceChangeBroadcaster>(FirewireChangeDetector::Create()));
    }

    ~Pimpl() override
    {
        // Sources first (each removal waits for a call of ours running on another thread), so no
        // event can ask for an update after the pending one is cancelled.
        std::vector<std::shared_ptr<DeviceChangeBroadcaster>> sources;
        {
            std::lock_guard<std::mutex> lock(detectorsLock);
            sources.swap(detectors);
        }
        for (auto& source : sources)
            source->removeListener(*this);
        sources.clear();
        cleanup();
    }

    void add(const std::shared_ptr<DeviceChangeBroadcaster>& detector)
    {
        if (!detector)
            return;
        std::lock_guard<std::mutex> lock(detectorsLock);
        // A source registered twice would deliver each of its events twice.
        if (std::any_of(detectors.begin(), detectors.end(), [&](const auto& held) { return held == detector; }))
            return;
        detector->addListener(*this, false);
        detectors.push_back(detector);
    }

    void remove(const std::shared_ptr<DeviceChangeBroadcaster>& detector)
    {
        // The source is taken off the list under the lock, but removeListener runs after the lock
        // is released, because it may wait for a callback still running on another thread. The
        // local pointer keeps the source alive until then.
        std::shared_ptr<DeviceChangeBroadcaster> found;
        {
            std::lock_guard<std::mutex> lock(detectorsLock);
            const auto it = std::find(detectors.begin(), detectors.end(), detector);
            if (!detector || it == detectors.end())
                return;
            found = std::move(*it);
            detectors.erase(it);
        }
        found->removeListener(*this);
    }

    void DeviceGotConnected(DeviceCategory category) override { pass(category, connected, pendingConnected); }
    void DeviceGotDisconnected(DeviceCategory category) override
    {
        pass(category, disconnected, pendingDisconnected);
    }
    void DeviceChanged(DeviceCategory category) override { owner.callListeners(changed, category, CallType::standard); }
    void DeviceGotConnected(DeviceCategory category, const std::wstring& name) override
    {
        owner.callListeners(connectedNamed, category, name, CallType::standard);
    }
    void DeviceGotDisconnected(DeviceCategory category, const std::wstring& name) override
    {
        owner.callListeners(disconnectedNamed, category, name, CallType::standard);
    }

    void asyncCallback() override
    {
        bool connects[kCategories] = {};
        bool disconnects[kCategories] = {};
        {
            std::lock_guard<std::mutex> lock(pendingLock);
            // Swapping with arrays of false reads and clears the flags in one step. An event that
            // comes later sets its flag afresh and gets an update of its own.
            std::swap_ranges(std::begin(pendingConnected), std::end(pendingConnected), connects);
            std::swap_ranges(std::begin(pendingDisconnected), std::end(pendingDisconnected), disconnects);
        }
        for (int c = 0; c < kCategories; ++c)
        {
            // A flag keeps no count: three USB arrivals from one hub become a single call. If both
            // flags of a category are set, the arrival is announced first.
            if (connects[c])
                owner.callListeners(connected, static_cast<DeviceCategory>(c), CallType::standard);
            if (disconnects[c])
                owner.callListeners(disconnected, static_cast<DeviceCategory>(c), CallType::standard);
        }
    }

private:
    // pending is the flag array that belongs to event, passed by reference so that its size is
    // part of the type.
    void pass(DeviceCategory category, OneCategory event, bool (&pending)[kCategories])
    {
        if (!isGathered(category))
        {
            owner.callListeners(event, category, CallType::standard);
            return;
        }
        {
            // The flags are set here, on a detector's thread, and taken by the update, on the
            // host's: under a lock, so that no event set while a delivery runs is lost.
            std::lock_guard<std::mutex> lock(pendingLock);
            pending[category] = true;
        }
        // Asked for after the flag is set, so the update that follows is sure to find it.
        triggerAsyncUpdate(kGatherDelayMs);
    }

    DeviceChangeDetector& owner;
    std::mutex detectorsLock;
    std::vector<std::shared_ptr<DeviceChangeBroadcaster>> detectors;
    std::mutex pendingLock;
    bool pendingConnected[kCategories] = {};
    bool pendingDisconnected[kCategories] = {};
};

DeviceChangeDetector::DeviceChangeDetector() : pimpl(std::make_unique<Pimpl>(*this))
{
    Logger::Instance().Print(INFO, "Created DeviceChangeDetector");
}

DeviceChangeDetector::~DeviceChangeDetector()
{
    // Ends Pimpl while the broadcaster base is still whole, since an event under way may call the
    // owner's listeners until its source is removed.
    pimpl.reset();
}

void DeviceChangeDetector::addDetector(const std::shared_ptr<DeviceChangeBroadcaster>& detector)
{
    pimpl->add(detector);
}

void DeviceChangeDetector::removeDetector(const std::shared_ptr<DeviceChangeBroadcaster>& detector)
{
    pimpl->remove(detector);
}

} // namespace zk
