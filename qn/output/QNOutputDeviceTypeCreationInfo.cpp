/*
 * Forwards each request to the function pointer given at construction; a null pointer adds no
 * descriptions, or makes no device, instead of being called.
 */
#include "qn/output/QNOutputDeviceTypeCreationInfo.h"

#include "qn/output/QNOutputDevice.h"

namespace qn {

void OutputDeviceTypeCreationInfoSimple::enumerateDevices(OutputDeviceDescriptions& list, int width, int height)
{
    if (enumerateFunction)
        enumerateFunction(list, width, height);
}

std::unique_ptr<OutputDevice> OutputDeviceTypeCreationInfoSimple::createDeviceFromXmlNode(const zk::XmlNode& node)
{
    return createFunction ? createFunction(node) : nullptr;
}

} // namespace qn
