/*
 * Passes requests to make or save a video source on to the root's capture-device manager, looked
 * up anew for each call, and rebuilds the display name whenever the stream reports a change.
 */
#include "video/sources/capture/ZKCaptureDeviceInputExtension.h"

#include "core/ZKZenkit.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"

namespace zk {

namespace {

CaptureDeviceManager* rootManager()
{
    // Asking for the root must not bring one into being; without a root or manager the source
    // calls below return null.
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getCaptureDeviceManager() : nullptr;
}

} // namespace

CaptureDeviceInputExtension::CaptureDeviceInputExtension(const SourceInfo& info) : SourceExtension(info, false) {}

std::string CaptureDeviceInputExtension::getCategoryName() const
{
    return "Capture Devices";
}

VideoSource* CaptureDeviceInputExtension::createSource(std::weak_ptr<XmlState>)
{
    CaptureDeviceManager* manager = rootManager();
    return manager ? manager->createSource(getUniqueId()) : nullptr;
}

VideoSource* CaptureDeviceInputExtension::createSourceFromXML(const XmlNode* node)
{
    CaptureDeviceManager* manager = rootManager();
    return manager ? manager->createSourceFromXML(node) : nullptr;
}

VideoSource* CaptureDeviceInputExtension::createSource(const std::string& uniqueId)
{
    CaptureDeviceManager* manager = rootManager();
    return manager ? manager->createSource(uniqueId) : nullptr;
}

XmlNode* CaptureDeviceInputExtension::saveSourceToXML(XmlPool& pool, XmlCapable* capable)
{
    CaptureDeviceManager* manager = rootManager();
    return manager ? manager->saveSourceToXML(pool, capable) : nullptr;
}

void CaptureDeviceInputExtension::onCaptureStreamChanged(CaptureStream& stream)
{
    // Built afresh from the stream each time, so an old reason does not linger: "Input 1" with the
    // reason "in use" becomes "Input 1 - in use", then "Input 1" again once available.
    std::string name = stream.getDisplayName();
    if (!stream.isStreamAvailable())
        name += " - " + stream.getStreamStateReason();
    setDisplayName(name);
}

} // namespace zk
