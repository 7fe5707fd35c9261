#pragma once

// Finds the AJA cards on the machine at each of the capture-device manager's refreshes and keeps
// one CaptureDeviceAJA per card, matched by serial number from scan to scan. Without a driver
// the scan lists nothing.
//
// Threads: updateDeviceList runs on the manager's refreshing thread under the manager's lock.

#include "video/sources/capture/ZKCaptureDeviceEnumerator.h"

#include <memory>
#include <vector>

namespace zk {

class CaptureDeviceAJAEnumerator : public CaptureDeviceEnumerator
{
public:
    static std::shared_ptr<CaptureDeviceAJAEnumerator> create();

    CaptureDeviceAJAEnumerator();
    ~CaptureDeviceAJAEnumerator() override;

    // Rewrites the list with the cards present now; true when a device was added or removed.
    bool updateDeviceList(std::vector<std::shared_ptr<CaptureDevice>>& devices) override;
};

} // namespace zk
