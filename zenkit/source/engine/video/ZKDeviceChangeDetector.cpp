/*
 * Funnels the events of several detectors through one private Listener, which registers with each
 * of them and broadcasts again to the owner's listeners. Named events, change events and unnamed
 * events of other categories go out within the detector's own call. Unnamed USB and FireWire
 * events only set a flag under pendingLock and trigger an asynchronous update; asyncCallback later
 * takes the flags and announces them.
 */
#include "video/ZKDeviceChangeDetector.h"

#include "core/ZKAsyncUpdatable.h"
#include "core/ZKLogger.h"

#include <algorithm>
#include <mutex>

namespace zk {

namespace {
using OneCategory = void (DeviceChangeListener::*)(DeviceCategory);
using Named = void (DeviceChangeListener::*)(DeviceCategory, const std::wstring&);
// The listener methods are overloaded, so their bare address has no single type; each typed
// constant selects one overload.
constexpr OneCategory connected = &DeviceChangeListener::DeviceGotConnected;
constexpr OneCategory disconnected = &DeviceChangeListener::DeviceGotDisconnected;
constexpr OneCategory changed = &DeviceChangeListener::DeviceChanged;
constexpr Named connectedNamed = &DeviceChangeListener::DeviceGotConnected;
constexpr Named disconnectedNamed = &DeviceChangeListener::DeviceGotDisconnected;

// The categories whose unnamed events are flagged and delayed. Only their values index the pending
// arrays, so a category added here must lie below pendingCategories.
bool isGathered(DeviceCategory category)
{
    return category == DEVICE_USB || category == DEVICE_FIREWIRE;
}
} // namespace

USBChangeDetector* USBChangeDetector::Create()
{
    return new USBChangeDetectorLinux();
}

void USBChangeDetectorLinux::USBDeviceAdded()
{
    callListeners(connected, DEVICE_USB, CallType::standard);
}

void USBChangeDetectorLinux::USBDeviceRemoved()
{
    callListeners(disconnected, DEVICE_USB, CallType::standard);
}

// Shares ownership of the detectors, so each lives at least until it is removed or the Listener
// goes. owner is a plain reference: the Listener must not outlive the DeviceChangeDetector.
class DeviceChangeDetector::Listener : public DeviceChangeListener, public AsyncUpdatable
{
public:
    explicit Listener(DeviceChangeDetector& o) : owner(o)
    {
        detectors.emplace_back(DisplayChangeDetector::Create());
        detectors.emplace_back(USBChangeDetector::Create());
        detectors.emplace_back(PCIChangeDetector::Create());
        detectors.emplace_back(FirewireChangeDetector::Create());
        for (auto& d : detectors)
            d->addListener(*this, false);
    }

    ~Listener() override
    {
        cleanup();
        for (auto& d : detectors)
            d->removeListener(*this);
    }

    // Null is ignored. Duplicates are not checked: a detector added twice takes two entries, and
    // remove drops one per call.
    void add(const std::shared_ptr<DeviceChangeBroadcaster>& d)
    {
        if (!d)
            return;
        d->addListener(*this, false);
        detectors.push_back(d);
    }

    void remove(const std::shared_ptr<DeviceChangeBroadcaster>& d)
    {
        const auto it = std::find_if(detectors.begin(), detectors.end(),
                                     [&d](const auto& held) { return held.get() == d.get(); });
        if (it == detectors.end())
            return;
        (*it)->removeListener(*this);
        // Comes last, since erasing invalidates the iterator used to reach the detector.
        detectors.erase(it);
    }

    void DeviceGotConnected(DeviceCategory category) override { forward(category, true); }
    void DeviceGotDisconnected(DeviceCategory category) override { forward(category, false); }
    void DeviceChanged(DeviceCategory category) override { owner.callListeners(changed, category, CallType::standard); }
    void DeviceGotConnected(DeviceCategory category, const std::wstring& name) override
    {
        owner.callListeners(connectedNamed, category, name, CallType::standard);
    }
    void DeviceGotDisconnected(DeviceCategory category, const std::wstring& name) override
    {
        owner.callListeners(disconnectedNamed, category, name, CallType::standard);
    }

    // Copies and clears the flags in one locked step, so an event arriving during the
    // announcements is kept for the next update. Listeners run without pendingLock: one that led
    // back into forward on this thread would otherwise lock a non-recursive mutex twice.
    void asyncCallback() override
    {
        bool connects[pendingCategories] = {};
        bool disconnects[pendingCategories] = {};
        {
            std::lock_guard<std::mutex> lock(pendingLock);
            std::copy(std::begin(pendingConnect), std::end(pendingConnect), connects);
            std::copy(std::begin(pendingDisconnect), std::end(pendingDisconnect), disconnects);
            std::fill(std::begin(pendingConnect), std::end(pendingConnect), false);
            std::fill(std::begin(pendingDisconnect), std::end(pendingDisconnect), false);
        }
        for (int c = 0; c < pendingCategories; ++c)
        {
            // Flags keep neither count nor order: three USB arrivals and one removal before the
            // update give one connect, then one disconnect.
            if (connects[c])
                owner.callListeners(connected, static_cast<DeviceCategory>(c), CallType::standard);
            if (disconnects[c])
                owner.callListeners(disconnected, static_cast<DeviceCategory>(c), CallType::standard);
        }
    }

private:
    void forward(DeviceCategory category, bool isConnect)
    {
        if (!isGathered(category))
        {
            owner.callListeners(isConnect ? connected : disconnected, category, CallType::standard);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(pendingLock);
            (isConnect ? pendingConnect : pendingDisconnect)[category] = true;
        }
        // The flag is set before the trigger, so the update finds it.
        triggerAsyncUpdate(2500);
    }

    static constexpr int pendingCategories = 7;
    DeviceChangeDetector& owner;
    std::vector<std::shared_ptr<DeviceChangeBroadcaster>> detectors;
    std::mutex pendingLock;
    bool pendingConnect[pendingCategories] = {};
    bool pendingDisconnect[pendingCategories] = {};
};

DeviceChangeDetector::DeviceChangeDetector() : listener(std::make_unique<Listener>(*this))
{
    Logger::Instance().Print(INFO, "Created DeviceChangeDetector");
}

DeviceChangeDetector::~DeviceChangeDetector()
{
    // Takes the Listener off its detectors while this object is still whole, since its callbacks
    // broadcast through it.
    listener.reset();
}

void DeviceChangeDetector::addDetector(const std::shared_ptr<DeviceChangeBroadcaster>& detector)
{
    listener->add(detector);
}

void DeviceChangeDetector::removeDetector(const std::shared_ptr<DeviceChangeBroadcaster>& detector)
{
    listener->remove(detector);
}

} // namespace zk
