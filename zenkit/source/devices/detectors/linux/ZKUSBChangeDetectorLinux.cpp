/*
 * Supplies the Linux detector behind USBChangeDetector::Create and turns each added or removed USB
 * device into a DEVICE_USB call to its listeners; the casts pick the overload taking just a
 * category.
 */
#include "devices/detectors/linux/ZKUSBChangeDetectorLinux.h"

namespace zk {

USBChangeDetector* USBChangeDetector::Create()
{
    return new USBChangeDetectorLinux();
}

void USBChangeDetectorLinux::USBDeviceAdded()
{
    callListeners(static_cast<void (DeviceChangeListener::*)(DeviceCategory)>(&DeviceChangeListener::DeviceGotConnected),
                  DEVICE_USB, CallType::standard);
}

void USBChangeDetectorLinux::USBDeviceRemoved()
{
    callListeners(
        static_cast<void (DeviceChangeListener::*)(DeviceCategory)>(&DeviceChangeListener::DeviceGotDisconnected),
        DEVICE_USB, CallType::standard);
}

} // namespace zk
