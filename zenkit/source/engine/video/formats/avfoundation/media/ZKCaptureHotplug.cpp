#include "ZKCaptureHotplug.h"

#include "ZKCaptureDevice.h"

#include <mutex>

namespace zk::avl {

// The observer may still be running on another thread when the source goes: it reaches the hub
// only through this, under its lock.
struct CaptureHotplugSource::Shared
{
    std::mutex lock;
    IOKitServiceDetector* detector = nullptr;
};

CaptureHotplugSource::~CaptureHotplugSource()
{
    if (!shared)
        return;
    CaptureDevice::removeConnectionObserver(token);
    std::lock_guard<std::mutex> g(shared->lock);
    shared->detector = nullptr;
}

bool CaptureHotplugSource::subscribe(IOKitServiceDetector& detector)
{
    if (shared)
        return false;
    shared = std::make_shared<Shared>();
    shared->detector = &detector;
    token = CaptureDevice::addConnectionObserver(
        [state = shared](const std::shared_ptr<CaptureDevice>&, bool connected) {
            std::lock_guard<std::mutex> g(state->lock);
            if (!state->detector)
                return;
            if (connected)
                state->detector->usbDeviceAdded();
            else
                state->detector->usbDeviceRemoved();
        });
    return true;
}

} // namespace zk::avl
