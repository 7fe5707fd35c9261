// A virtual output device's element comes from saved settings: any document either makes a device
// of at least 1 x 1 pixels or nothing, and reading it as state into a device keeps the size
// within the parameters' range; the device then writes its state again.
#include "core/xml/ZKXmlUtils.h"
#include "gfx/ZKGfxInfo.h"
#include "qn/shell/QNVirtualOutputDevice.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkSize(const qn::OutputDevice& device)
{
    if (device.getWidth() < 1 || device.getHeight() < 1 || device.getWidth() > zk::GfxInfo::ZK_MAX_TEXTURE_SIZE ||
        device.getHeight() > zk::GfxInfo::ZK_MAX_TEXTURE_SIZE)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document || !document->first_node())
        return 0;
    // The element itself and each of its children, as a registry meets them.
    for (const zk::XmlNode* node = document->first_node(); node != nullptr;
         node = node == document->first_node() ? node->first_node() : node->next_sibling())
    {
        if (node->type() != rapidxml::node_element)
            continue;
        if (const auto made = qn::VirtualOutputDevice::createDeviceFromXmlNode(*node))
            checkSize(*made);
    }
    qn::VirtualOutputDevice device("Virtual", 640, 480);
    device.readState(document->first_node(), true);
    checkSize(device);
    zk::XmlPool pool;
    if (device.writeState(pool, false) == nullptr)
        std::abort();
    return 0;
}
