#pragma once

#include "core/devices/ZKDeviceChange.h"

#include <memory>

namespace zk {

// USB arrivals and departures as device-change events of category 2. Create() gives this
// platform's detector; the caller owns it.
class USBChangeDetector : public DeviceChangeBroadcaster
{
public:
    virtual ~USBChangeDetector() = default;
    static USBChangeDetector* Create();
};

// The library's one place to hear of device changes. It listens to the display, USB, PCI and
// FireWire detectors, and to any added with addDetector (the capture-device manager's, for
// category 1), and passes their events on to its own listeners. USB and FireWire arrivals and
// departures come in bursts (a hub, a bus reset): those are gathered per category and announced
// once, kGatherDelayMs after the latest, from an asynchronous update (with the default update,
// which ignores delays, at once). Every other event passes straight through.
//
// Threads: events arrive on the threads of the detectors; straight events reach listeners there,
// gathered ones wherever the host's update runs. addDetector and removeDetector belong to the
// thread that owns the detector (the root's).
class DeviceChangeDetector : public DeviceChangeBroadcaster
{
public:
    static constexpr unsigned kGatherDelayMs = 2500;

    DeviceChangeDetector();
    // No event reaches the listeners once this has begun; a pending gathered one is dropped.
    ~DeviceChangeDetector();

    // One more source of events, not owned beyond the shared pointer. Adding one already added
    // (or null) changes nothing.
    void addDetector(const std::shared_ptr<DeviceChangeBroadcaster>& detector);
    // Stops listening to a source added before; one never added (or null) changes nothing.
    void removeDetector(const std::shared_ptr<DeviceChangeBroadcaster>& detector);

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;
};

} // namespace zk
