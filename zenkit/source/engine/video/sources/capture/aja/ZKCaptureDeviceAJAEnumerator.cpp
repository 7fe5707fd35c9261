/*
 * Rebuilds the caller's device list from a fresh hardware scan. Devices already known move from
 * the old list into a new one, and unknown cards get a new device. Whatever is left in the old
 * list is therefore no longer present, which is how a removal is detected.
 */
#include "video/sources/capture/aja/ZKCaptureDeviceAJAEnumerator.h"

#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/ntv2/ZKNTV2.h"

#include <algorithm>

namespace zk {

std::shared_ptr<CaptureDeviceAJAEnumerator> CaptureDeviceAJAEnumerator::create()
{
    return std::make_shared<CaptureDeviceAJAEnumerator>();
}

CaptureDeviceAJAEnumerator::CaptureDeviceAJAEnumerator() : CaptureDeviceEnumerator("AJA") {}

CaptureDeviceAJAEnumerator::~CaptureDeviceAJAEnumerator() = default;

bool CaptureDeviceAJAEnumerator::updateDeviceList(std::vector<std::shared_ptr<CaptureDevice>>& devices)
{
    CNTV2DeviceScanner scanner(true);
    scanner.ScanHardware();

    bool changed = false;
    std::vector<std::shared_ptr<CaptureDevice>> found;
    for (const NTV2DeviceInfo& info : scanner.GetDeviceInfoList())
    {
        const std::string uniqueId = getName() + "-" + std::to_string(info.serialNumber);
        const auto known = std::find_if(devices.begin(), devices.end(), [&](const auto& device) {
            return device && device->getUniqueId() == uniqueId;
        });
        if (known != devices.end())
        {
            // Moving keeps the same device object, and with it its streams and settings, across
            // refreshes. Erasing the entry leaves the list holding just the devices not matched so
            // far.
            found.push_back(std::move(*known));
            devices.erase(known);
            continue;
        }
        // Two listings of one serial (a card seen twice in one scan) keep the first.
        if (std::any_of(found.begin(), found.end(), [&](const auto& d) { return d->getUniqueId() == uniqueId; }))
            continue;
        found.push_back(CaptureDevice::create<CaptureDeviceAJA>(uniqueId, info));
        changed = true;
    }
    // With A and B listed and B and C scanned, C is created and A is left over; either alone
    // reports a change.
    changed = changed || !devices.empty();
    devices.swap(found);
    return changed;
}

} // namespace zk
