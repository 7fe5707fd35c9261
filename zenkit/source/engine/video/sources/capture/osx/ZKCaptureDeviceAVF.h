#pragma once

// One camera of the media layer as a capture device: brand "AVFoundation", the camera's unique
// identifier as unique id, and exactly one input stream. Any number of its streams may run at
// once, so enable and disable have nothing to decide.

#include "video/formats/avfoundation/media/ZKCaptureDevice.h"
#include "video/sources/capture/ZKCaptureDevice.h"

#include <memory>

namespace zk {

class CaptureDeviceAVFInput;

class CaptureDeviceAVF : public CaptureDevice
{
public:
    explicit CaptureDeviceAVF(std::shared_ptr<avl::CaptureDevice> device);
    // Lets go of the streams before the camera they use.
    ~CaptureDeviceAVF() override;

    bool enable(CaptureStream& stream) override { return true; }
    bool disable(CaptureStream& stream) override { return true; }

    const std::shared_ptr<avl::CaptureDevice>& getAVCaptureDevice() const { return device; }
    // The one input; null once the lists were emptied by the deleter.
    std::shared_ptr<CaptureDeviceAVFInput> getAVFInput() const;

private:
    std::shared_ptr<avl::CaptureDevice> device;
};

} // namespace zk
