#pragma once

#include "video/sources/ZKSourceExtension.h"
#include "video/sources/capture/ZKCaptureStream.h"

namespace zk {

// Offers one capture input as a kind of video source, in the category "Capture Devices". Its
// unique id is the input's; the sources it makes come from the root's capture-device manager,
// which must exist. Its display name follows the stream: the stream's name, and " - " with the
// reason while the stream is not available.
class CaptureDeviceInputExtension : public SourceExtension, public CaptureStreamListener
{
public:
    // From the input's getSourceInfo(); never internal.
    explicit CaptureDeviceInputExtension(const SourceInfo& info);

    std::string getCategoryName() const override;

    VideoSource* createSource(std::weak_ptr<XmlState> preset) override;
    VideoSource* createSourceFromXML(const XmlNode* node) override;
    VideoSource* createSource(const std::string& uniqueId) override;
    XmlNode* saveSourceToXML(XmlPool& pool, XmlCapable* capable) override;

    void onCaptureStreamChanged(CaptureStream& stream) override;
};

} // namespace zk
