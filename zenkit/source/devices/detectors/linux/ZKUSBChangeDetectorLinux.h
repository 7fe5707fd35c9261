#pragma once

#include "core/devices/ZKDeviceChange.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"

namespace zk {

// USB hot-plug from the process-wide hub of kernel device notices.
class USBChangeDetectorLinux : public USBChangeDetector, public IOKItServiceListener
{
public:
    void USBDeviceAdded() override;
    void USBDeviceRemoved() override;
};

} // namespace zk
