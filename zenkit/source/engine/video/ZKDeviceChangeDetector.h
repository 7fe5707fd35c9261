#pragma once

#include "core/ZKDeviceChange.h"

#include <memory>
#include <vector>

namespace zk {

class USBChangeDetector : public DeviceChangeBroadcaster
{
public:
    virtual ~USBChangeDetector() = default;
    static USBChangeDetector* Create();
};

class USBChangeDetectorLinux : public USBChangeDetector, public IOKItServiceListener
{
public:
    void USBDeviceAdded() override;
    void USBDeviceRemoved() override;
};

// The library's one place to hear of device changes: it listens to the display, USB, PCI and
// FireWire detectors (and any added with addDetector) and passes their events on to its own
// listeners. USB and FireWire arrivals and departures come in bursts; they are gathered per
// category and announced from an asynchronous update 2.5 s later.
class DeviceChangeDetector : public DeviceChangeBroadcaster
{
public:
    DeviceChangeDetector();
    ~DeviceChangeDetector();

    void addDetector(const std::shared_ptr<DeviceChangeBroadcaster>& detector);
    void removeDetector(const std::shared_ptr<DeviceChangeBroadcaster>& detector);

    class Listener;

private:
    std::unique_ptr<Listener> listener;
};

} // namespace zk
