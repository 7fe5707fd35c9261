#pragma once

// Cameras for the camera capture kind's tests: descriptions built from a few numbers, and a set of
// plugged cameras that are unplugged when the test ends (the media layer's device list is
// process-wide, so a camera left plugged would show up in the next test).

#include "video/formats/avfoundation/media/ZKFakeCamera.h"
#include "video/sources/capture/ZKCaptureDevice.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVF.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVFInput.h"

#include <memory>
#include <string>
#include <vector>

namespace zktest {

// A format of that size whose rate ranges have these minimum rates (and twice them as maximum).
inline zk::avl::CaptureFormat cameraFormat(int width, int height, std::vector<double> minimumRates = { 30 })
{
    zk::avl::CaptureFormat format;
    format.width = width;
    format.height = height;
    for (double rate : minimumRates)
        format.videoSupportedFrameRateRanges.push_back({ rate, rate * 2 });
    return format;
}

inline zk::avl::CaptureDeviceDescription cameraDescription(const std::string& id,
                                                           std::vector<zk::avl::CaptureFormat> formats = {
                                                               cameraFormat(64, 32) })
{
    zk::avl::CaptureDeviceDescription description;
    description.uniqueID = id;
    description.manufacturer = "Test Optics";
    description.localizedName = "Camera " + id;
    description.formats = std::move(formats);
    return description;
}

class PluggedCameras
{
public:
    PluggedCameras() = default;
    PluggedCameras(const PluggedCameras&) = delete;
    PluggedCameras& operator=(const PluggedCameras&) = delete;
    ~PluggedCameras()
    {
        for (const auto& camera : cameras)
            camera->unplug();
    }

    std::shared_ptr<zk::avl::FakeCamera> plug(zk::avl::CaptureDeviceDescription description)
    {
        auto camera = zk::avl::FakeCamera::create(std::move(description));
        camera->plug();
        cameras.push_back(camera);
        return camera;
    }

    std::vector<std::shared_ptr<zk::avl::FakeCamera>> cameras;
};

// A capture device of the camera kind over a camera, owned as the enumerator owns it.
inline std::shared_ptr<zk::CaptureDeviceAVF> cameraDevice(const std::shared_ptr<zk::avl::CaptureDevice>& camera)
{
    return zk::CaptureDevice::create<zk::CaptureDeviceAVF>(camera);
}

} // namespace zktest
