/*
 * Rebuilds the device list from the cameras AVFoundation reports now, keeping the device object of
 * a camera that stayed and making a new one for a camera that came. Known devices move out of the
 * old list into the new one, so whatever the old list still holds at the end has gone.
 */
#include "video/sources/capture/osx/ZKCaptureDeviceAVFEnumerator.h"

#include "video/formats/avfoundation/media/ZKCaptureDevice.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVF.h"

#include <algorithm>

namespace zk {

std::shared_ptr<CaptureDeviceAVFEnumerator> CaptureDeviceAVFEnumerator::create()
{
    return std::shared_ptr<CaptureDeviceAVFEnumerator>(new CaptureDeviceAVFEnumerator());
}

CaptureDeviceAVFEnumerator::CaptureDeviceAVFEnumerator() : CaptureDeviceEnumerator("AV Foundation") {}

bool CaptureDeviceAVFEnumerator::updateDeviceList(std::vector<std::shared_ptr<CaptureDevice>>& devices)
{
    std::vector<std::shared_ptr<CaptureDevice>> next;
    bool added = false;
    for (const std::shared_ptr<avl::CaptureDevice>& camera : avl::CaptureDevice::devices())
    {
        if (!camera->hasMediaType(avl::MediaType::Video) && !camera->hasMediaType(avl::MediaType::Muxed))
            continue;
        if (camera->manufacturer() == "Blackmagic Design")
            continue;
        const std::string& id = camera->uniqueID();
        // A camera object made anew under a known id is another device: the old one's session
        // belongs to the camera that went.
        auto known = std::find_if(devices.begin(), devices.end(), [&](const std::shared_ptr<CaptureDevice>& device) {
            auto* avf = dynamic_cast<CaptureDeviceAVF*>(device.get());
            return avf && avf->getUniqueId() == id && avf->getAVCaptureDevice() == camera;
        });
        if (known != devices.end())
        {
            next.push_back(std::move(*known));
            devices.erase(known);
            continue;
        }
        next.push_back(CaptureDevice::create<CaptureDeviceAVF>(camera));
        added = true;
    }
    // With A and B listed and B and C connected, B moves over, C is made new and A is left behind,
    // which makes both flags true. A mere change of order yields false.
    const bool removed = !devices.empty();
    devices = std::move(next);
    return added || removed;
}

} // namespace zk
