// The input as a kind of video source: its description and its source extension. Apart from the
// rest of the input so that programs that never offer inputs as sources do not pull in the
// video-source registry.

#include "video/sources/capture/ZKCaptureDeviceInput.h"

#include "core/threads/ZKCriticalSection.h"
#include "video/sources/ZKSourceInfo.h"
#include "video/sources/capture/ZKCaptureDeviceInputExtension.h"

namespace zk {

SourceInfo CaptureDeviceInput::getSourceInfo() const
{
    return SourceInfo("CaptureDeviceInput", getDisplayName(), "Capture Device Description", getUniqueId(),
                      "Capture Devices");
}

std::shared_ptr<CaptureDeviceInputExtension> CaptureDeviceInput::getExtension()
{
    static CriticalSection extensionLock(false, "CaptureDeviceInput::getExtension.extensionLock");
    ScopedLock lock(extensionLock);
    if (!extension)
    {
        extension = std::make_shared<CaptureDeviceInputExtension>(getSourceInfo());
        getListeners().addListener(*extension, true);
        // Its display name follows the stream from now on; this makes it current.
        extension->onCaptureStreamChanged(*this);
    }
    return extension;
}

} // namespace zk
