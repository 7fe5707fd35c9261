#pragma once

// Hot-plug notices for capture devices: a camera that is plugged in or unplugged raises a USB
// arrival or departure at the core's hot-plug hub, as a USB camera does on a real bus. Installed
// as the hub's notice source (IOKitServiceDetector::setSourceFactory), so that the device-change
// detector and everything behind it hear of cameras the way they hear of any USB device.
//
// Threads: notices are raised on the thread that plugs or unplugs. Once the source is destroyed
// no notice reaches the hub, also from a plug running at that moment on another thread.

#include "core/devices/ZKDeviceChange.h"

#include <memory>

namespace zk::avl {

class CaptureHotplugSource : public HotplugSource
{
public:
    CaptureHotplugSource() = default;
    ~CaptureHotplugSource() override;

    bool subscribe(IOKitServiceDetector& detector) override;

    // A factory for IOKitServiceDetector::setSourceFactory.
    static std::unique_ptr<HotplugSource> make() { return std::make_unique<CaptureHotplugSource>(); }

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    uint64_t token = 0;
};

} // namespace zk::avl
