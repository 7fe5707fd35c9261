/*
 * Turns kernel device notices into announcements that bus devices or displays came, went or
 * changed. For USB, PCI and FireWire, a HotplugSource calls the shared IOKitServiceDetector, which
 * tells its service listeners; the PCI and FireWire detectors are such listeners and pass the news
 * to their own DeviceChangeListeners with a category. Displays take a separate path: a
 * DisplaySource reports that something happened, a timer lets it settle, and a fresh count
 * compared with the stored one decides what is announced. Either source can be replaced through a
 * factory, which is consulted when a detector is created.
 */
#include "core/devices/ZKDeviceChange.h"

#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "core/devices/ZKUeventMonitor.h"

#include <fstream>
#include <mutex>

namespace zk {

IOKitServiceDetector* IOKitServiceDetector::instance = nullptr;
int32_t IOKitServiceDetector::referenceCount = 0;

namespace {

// A function-local static is built on first use, so a factory can be installed even while static
// objects elsewhere are still being constructed. The reference lets setSourceFactory overwrite it;
// an empty function selects the default source.
IOKitServiceDetector::SourceFactory& hotplugFactory()
{
    static IOKitServiceDetector::SourceFactory factory;
    return factory;
}

DisplayChangeDetector::SourceFactory& displayFactory()
{
    static DisplayChangeDetector::SourceFactory factory;
    return factory;
}

// USB, PCI and FireWire arrivals and departures from the kernel's device notices. Notices that
// arrive together are announced once per kind, whatever their number.
class UeventHotplugSource : public HotplugSource
{
public:
    bool subscribe(IOKitServiceDetector& detector) override
    {
        monitor = UeventMonitor::create([&detector](const std::vector<UeventMonitor::Notice>& batch) {
            // Kinds are gathered as bits and announced after the loop: two USB arrivals and one
            // departure in a batch give seen = 1 | 2 = 3, hence one usbDeviceAdded and then one
            // usbDeviceRemoved. The arrival is announced first even if the notices came the other
            // way round.
            enum { USB_ADD = 1, USB_REMOVE = 2, PCI_ADD = 4, PCI_REMOVE = 8, FW_ADD = 16, FW_REMOVE = 32 };
            unsigned seen = 0;
            for (const auto& notice : batch)
            {
                const auto get = [&notice](const char* key) {
                    const auto it = notice.find(key);
                    return it == notice.end() ? std::string() : it->second;
                };
                const std::string action = get("ACTION");
                const bool add = action == "add", remove = action == "remove";
                if (!add && !remove)
                    continue;
                const std::string subsystem = get("SUBSYSTEM");
                // A USB device also raises notices for its interfaces; only those for the device
                // itself count.
                if (subsystem == "usb" && get("DEVTYPE") == "usb_device")
                    seen |= add ? USB_ADD : USB_REMOVE;
                else if (subsystem == "pci")
                    seen |= add ? PCI_ADD : PCI_REMOVE;
                else if (subsystem == "firewire")
                    seen |= add ? FW_ADD : FW_REMOVE;
            }
            if (seen & USB_ADD) detector.usbDeviceAdded();
            if (seen & USB_REMOVE) detector.usbDeviceRemoved();
            if (seen & PCI_ADD) detector.pciDeviceAdded();
            if (seen & PCI_REMOVE) detector.pciDeviceRemoved();
            if (seen & FW_ADD) detector.firewireDeviceAdded();
            if (seen & FW_REMOVE) detector.firewireDeviceRemoved();
        });
        return monitor != nullptr;
    }

private:
    std::unique_ptr<UeventMonitor> monitor;
};

// Displays as the kernel's DRM connectors report them; a change notice of a DRM device stands for
// a reconfiguration whose outcome the count decides.
class DrmDisplaySource : public DisplaySource
{
public:
    void setReconfigurationCallback(Callback cb) override
    {
        {
            // The lock covers only the swap. The monitor's thread takes the same mutex, so the
            // monitor is created and destroyed after it is released.
            std::lock_guard<std::mutex> lock(mutex);
            callback = std::move(cb);
        }
        if (!monitor && callback)
            monitor = UeventMonitor::create([this](const std::vector<UeventMonitor::Notice>& batch) {
                for (const auto& notice : batch)
                {
                    const auto it = notice.find("SUBSYSTEM");
                    if (it != notice.end() && it->second == "drm")
                    {
                        // Held during the call, so a callback being removed has either finished or
                        // is not called any more. The callback must therefore not call
                        // setReconfigurationCallback, which locks the same mutex.
                        std::lock_guard<std::mutex> lock(mutex);
                        if (callback)
                            callback(0, 0x1000);
                        // One report per batch is enough, because the outcome is read from a fresh
                        // count and not from the notices.
                        return;
                    }
                }
            });
        if (!callback)
            monitor.reset();
    }

    bool countOnlineDisplays(uint32_t& count) override
    {
        const File drm("/sys/class/drm");
        std::vector<File> entries;
        if (!drm.existsAsDirectory() || !drm.scanForChildFiles(entries, false, true))
            return false;
        uint32_t online = 0;
        for (const File& entry : entries)
        {
            // Entries without a status file fail the read and are skipped. The whole word is
            // compared, so "disconnected" does not match. The caller's count is written only on
            // success.
            std::ifstream status(entry.getFullPath() + "/status");
            std::string word;
            if (status >> word && word == "connected")
                ++online;
        }
        count = online;
        return true;
    }

private:
    std::mutex mutex;
    Callback callback;
    std::unique_ptr<UeventMonitor> monitor;
};

} // namespace

IOKitServiceDetector::IOKitServiceDetector()
{
    init();
}

IOKitServiceDetector::~IOKitServiceDetector()
{
    // The source's thread calls into this object: it goes first.
    source.reset();
}

void IOKitServiceDetector::setSourceFactory(SourceFactory factory)
{
    hotplugFactory() = std::move(factory);
}

// The first reference creates the detector and, through its constructor, the subscription; the
// last DropReference ends both.
IOKitServiceDetector* IOKitServiceDetector::AquireReference()
{
    if (!instance)
        instance = new IOKitServiceDetector();
    ++referenceCount;
    return instance;
}

void IOKitServiceDetector::DropReference()
{
    if (referenceCount <= 0)
        return;
    if (--referenceCount == 0)
    {
        delete instance;
        instance = nullptr;
    }
}

bool IOKitServiceDetector::init()
{
    const SourceFactory& factory = hotplugFactory();
    source = factory ? factory() : std::make_unique<UeventHotplugSource>();
    // On failure the detector lives on without a source: listeners can still register, but it
    // receives no notices. The constructor ignores the result, so the debug message is the only
    // sign of it.
    if (!source || !source->subscribe(*this))
    {
        debugPrint("Could not subscribe to device notices");
        source.reset();
        return false;
    }
    return true;
}

// This and the five methods below run on whichever thread the source calls from; with the default
// source that is the monitor's thread, not the one that created the listener.
void IOKitServiceDetector::usbDeviceAdded()
{
    debugPrint("usb device added");
    callListeners(&IOKItServiceListener::USBDeviceAdded, CallType::standard);
}

void IOKitServiceDetector::usbDeviceRemoved()
{
    debugPrint("usb device removed");
    callListeners(&IOKItServiceListener::USBDeviceRemoved, CallType::standard);
}

void IOKitServiceDetector::pciDeviceAdded()
{
    debugPrint("pci device added");
    callListeners(&IOKItServiceListener::PCIDeviceAdded, CallType::standard);
}

void IOKitServiceDetector::pciDeviceRemoved()
{
    debugPrint("pci device removed");
    callListeners(&IOKItServiceListener::PCIDeviceRemoved, CallType::standard);
}

void IOKitServiceDetector::firewireDeviceAdded()
{
    debugPrint("firewire device added");
    callListeners(&IOKItServiceListener::FirewireDeviceAdded, CallType::standard);
}

void IOKitServiceDetector::firewireDeviceRemoved()
{
    debugPrint("Firewire device removed");
    callListeners(&IOKItServiceListener::FirewireDeviceRemoved, CallType::standard);
}

IOKItServiceListener::IOKItServiceListener()
{
    // This reference is kept for the listener's whole life, so the detector cannot go away while a
    // listener is registered.
    IOKitServiceDetector::AquireReference()->addListener(*this, false);
}

IOKItServiceListener::~IOKItServiceListener()
{
    // The extra reference is just a way to reach the detector; the two drops return it and the
    // constructor's. For the last listener the count goes 1, 2, then 1, 0, and the detector is
    // deleted only after the listener has been removed from it.
    IOKitServiceDetector::AquireReference()->removeListener(*this);
    IOKitServiceDetector::DropReference();
    IOKitServiceDetector::DropReference();
}

namespace {
using OneCategory = void (DeviceChangeListener::*)(DeviceCategory);
// DeviceGotConnected and DeviceGotDisconnected are overloaded; the explicit pointer type picks the
// version that takes only a category.
constexpr OneCategory connected = &DeviceChangeListener::DeviceGotConnected;
constexpr OneCategory disconnected = &DeviceChangeListener::DeviceGotDisconnected;
constexpr OneCategory changed = &DeviceChangeListener::DeviceChanged;
} // namespace

PCIChangeDetector* PCIChangeDetector::Create()
{
    // Construction alone registers the object for notices, through its IOKItServiceListener base.
    // That base is destroyed before the broadcaster base, so the registration ends while the
    // broadcaster still exists.
    return new PCIChangeDetectorLinux();
}

FirewireChangeDetector* FirewireChangeDetector::Create()
{
    return new FirewireChangeDetectorLinux();
}

void PCIChangeDetectorLinux::PCIDeviceAdded()
{
    callListeners(connected, DEVICE_PCI, CallType::standard);
}

void PCIChangeDetectorLinux::PCIDeviceRemoved()
{
    callListeners(disconnected, DEVICE_PCI, CallType::standard);
}

void FirewireChangeDetectorLinux::FirewireDeviceAdded()
{
    callListeners(connected, DEVICE_FIREWIRE, CallType::standard);
}

void FirewireChangeDetectorLinux::FirewireDeviceRemoved()
{
    callListeners(disconnected, DEVICE_FIREWIRE, CallType::standard);
}

void DisplayChangeDetector::setSourceFactory(SourceFactory factory)
{
    displayFactory() = std::move(factory);
}

DisplayChangeDetector* DisplayChangeDetector::Create()
{
    const SourceFactory& factory = displayFactory();
    std::unique_ptr<DisplaySource> source = factory ? factory() : std::make_unique<DrmDisplaySource>();
    return new DisplayChangeDetectorLinux(std::move(source));
}

DisplayChangeDetectorLinux::DisplayChangeDetectorLinux(std::unique_ptr<DisplaySource> s) : source(std::move(s))
{
    // Only a factory that returns null leads here; the detector then exists but announces nothing.
    if (!source)
        return;
    // The callback is installed before the first count, so a change that happens while counting
    // still starts the timer. If the count fails, displayCount stays 0.
    source->setReconfigurationCallback(
        [this](uint32_t display, uint32_t flags) { displayReconfigurationCallback(display, flags, this); });
    uint32_t count = 0;
    if (source->countOnlineDisplays(count))
        displayCount = count;
}

DisplayChangeDetectorLinux::~DisplayChangeDetectorLinux()
{
    stopTimer();
    if (source)
        source->setReconfigurationCallback(nullptr);
    source.reset();
}

void DisplayChangeDetectorLinux::displayReconfigurationCallback(uint32_t, uint32_t flags, void* userInfo)
{
    auto* detector = static_cast<DisplayChangeDetectorLinux*>(userInfo);
    if (!detector || flags == 1) // a reconfiguration begins: wait for its outcome
        return;
    // Flags with none of these bits are ignored: 0x2 starts nothing, while the 0x1000 sent by
    // DrmDisplaySource starts the timer.
    constexpr uint32_t relevant = 0x8 | 0x1000 | 0x10 | 0x100 | 0x20 | 0x200;
    if (flags & relevant)
        detector->startTimer(250);
}

void DisplayChangeDetectorLinux::timerCallback()
{
    // Makes the timer fire once per reconfiguration instead of repeating.
    stopTimer();
    uint32_t count = 0;
    if (!source || !source->countOnlineDisplays(count))
        return;
    // Only the direction counts: going from 1 to 3 displays gives a single connected call.
    // Swapping one display for another within the wait leaves the count equal and is announced as
    // changed.
    if (count > displayCount)
        callListeners(connected, DEVICE_DISPLAY, CallType::standard);
    else if (count < displayCount)
        callListeners(disconnected, DEVICE_DISPLAY, CallType::standard);
    else
        callListeners(changed, DEVICE_DISPLAY, CallType::standard);
    // Reached only after a successful count, so a failed one keeps the last known number for the
    // next comparison.
    displayCount = count;
}

} // namespace zk
