#pragma once

#include "animation/ZKOverrideableTimer.h"
#include "core/signals/ZKBroadcaster.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zk {

// 4 and 5 are sent by no detector.
enum DeviceCategory : int32_t
{
    DEVICE_DISPLAY = 0,
    DEVICE_CAPTURE = 1, // capture devices, announced by the capture-device manager
    DEVICE_USB = 2,
    DEVICE_PCI = 3,
    DEVICE_FIREWIRE = 6,
};

class DeviceChangeListener
{
public:
    virtual void DeviceGotConnected(DeviceCategory) {}
    virtual void DeviceGotConnected(DeviceCategory, const std::wstring&) {}
    virtual void DeviceGotDisconnected(DeviceCategory) {}
    virtual void DeviceGotDisconnected(DeviceCategory, const std::wstring&) {}
    virtual void DeviceChanged(DeviceCategory) {}
};

using DeviceChangeBroadcaster = Broadcaster<DeviceChangeListener, 64, 64>;

class IOKItServiceListener;
class IOKitServiceDetector;

// Where hot-plug notices come from. The default reads the kernel's device notices; tests and
// hosts without them install their own.
class HotplugSource
{
public:
    virtual ~HotplugSource() = default;
    // Starts calling the detector's usbDeviceAdded() ... firewireDeviceRemoved(); devices already
    // present are not announced. False when no notices can be had.
    virtual bool subscribe(IOKitServiceDetector& detector) = 0;
};

// The process-wide hot-plug hub: exists while at least one service listener exists.
class IOKitServiceDetector : public Broadcaster<IOKItServiceListener, 64, 64>
{
public:
    using SourceFactory = std::function<std::unique_ptr<HotplugSource>()>;

    static IOKitServiceDetector* AquireReference();
    static void DropReference();
    static IOKitServiceDetector* getInstance() { return instance; }
    static int32_t getReferenceCount() { return referenceCount; }
    // Replaces the source used by detectors created afterwards; null restores the default.
    static void setSourceFactory(SourceFactory factory);

    bool init();

    void usbDeviceAdded();
    void usbDeviceRemoved();
    void pciDeviceAdded();
    void pciDeviceRemoved();
    void firewireDeviceAdded();
    void firewireDeviceRemoved();

private:
    IOKitServiceDetector();
    ~IOKitServiceDetector();

    std::unique_ptr<HotplugSource> source;

    static IOKitServiceDetector* instance;
    static int32_t referenceCount;
};

class IOKItServiceListener
{
public:
    IOKItServiceListener();
    ~IOKItServiceListener();

    IOKItServiceListener(const IOKItServiceListener&) = delete;
    IOKItServiceListener& operator=(const IOKItServiceListener&) = delete;

    virtual void DisplayDeviceAdded() {}
    virtual void DisplayDeviceRemoved() {}
    virtual void CaptureDeviceAdded() {}
    virtual void CaptureDeviceRemoved() {}
    virtual void USBDeviceAdded() {}
    virtual void USBDeviceRemoved() {}
    virtual void PCIDeviceAdded() {}
    virtual void PCIDeviceRemoved() {}
    virtual void FirewireDeviceAdded() {}
    virtual void FirewireDeviceRemoved() {}
};

class PCIChangeDetector : public DeviceChangeBroadcaster
{
public:
    virtual ~PCIChangeDetector() = default;
    static PCIChangeDetector* Create();
};

class FirewireChangeDetector : public DeviceChangeBroadcaster
{
public:
    virtual ~FirewireChangeDetector() = default;
    static FirewireChangeDetector* Create();
};

// Where display reconfiguration notices and the count of online displays come from.
class DisplaySource
{
public:
    using Callback = std::function<void(uint32_t display, uint32_t flags)>;
    virtual ~DisplaySource() = default;
    // Installs the reconfiguration callback; null removes it (after which it is not called).
    virtual void setReconfigurationCallback(Callback callback) = 0;
    virtual bool countOnlineDisplays(uint32_t& count) = 0;
};

class DisplayChangeDetector : public DeviceChangeBroadcaster
{
public:
    using SourceFactory = std::function<std::unique_ptr<DisplaySource>()>;

    virtual ~DisplayChangeDetector() = default;
    static DisplayChangeDetector* Create();
    static void setSourceFactory(SourceFactory factory);
};

class PCIChangeDetectorLinux : public PCIChangeDetector, public IOKItServiceListener
{
public:
    void PCIDeviceAdded() override;
    void PCIDeviceRemoved() override;
};

class FirewireChangeDetectorLinux : public FirewireChangeDetector, public IOKItServiceListener
{
public:
    void FirewireDeviceAdded() override;
    void FirewireDeviceRemoved() override;
};

// Counts the online displays once a reconfiguration has settled (250 ms on the timer) and
// announces whether one came, went or changed.
class DisplayChangeDetectorLinux : public DisplayChangeDetector, public OverrideableTimer
{
public:
    explicit DisplayChangeDetectorLinux(std::unique_ptr<DisplaySource> source);
    ~DisplayChangeDetectorLinux() override;

    void timerCallback() override;
    static void displayReconfigurationCallback(uint32_t display, uint32_t flags, void* userInfo);
    uint32_t getDisplayCount() const { return displayCount; }

private:
    std::unique_ptr<DisplaySource> source;
    uint32_t displayCount = 0;
};

} // namespace zk
