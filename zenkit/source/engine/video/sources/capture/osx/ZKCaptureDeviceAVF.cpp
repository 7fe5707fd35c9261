/*
 * Presents a shared AVFoundation device as a capture device with one input, added at construction
 * and looked up again as input 0.
 */
#include "video/sources/capture/osx/ZKCaptureDeviceAVF.h"

#include "video/sources/capture/osx/ZKCaptureDeviceAVFInput.h"

namespace zk {

// The base is initialised first, so the id is read before captureDevice is moved from; null gives
// an empty id.
CaptureDeviceAVF::CaptureDeviceAVF(std::shared_ptr<avl::CaptureDevice> captureDevice)
    : CaptureDevice("AVFoundation", captureDevice ? captureDevice->uniqueID() : std::string(), std::string()),
      device(std::move(captureDevice))
{
    addInput(std::make_shared<CaptureDeviceAVFInput>(*this, getUniqueId() + "_input"));
}

CaptureDeviceAVF::~CaptureDeviceAVF()
{
    inputs.clear();
    outputs.clear();
    device.reset();
}

std::shared_ptr<CaptureDeviceAVFInput> CaptureDeviceAVF::getAVFInput() const
{
    return std::dynamic_pointer_cast<CaptureDeviceAVFInput>(getInput(0).lock());
}

} // namespace zk
