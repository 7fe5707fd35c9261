/*
 * Keeps a device's id together with its hash, saves both to XML with the optional parameters, and
 * passes close and change notices on to the listeners. Setting the id recomputes the hash, while
 * reading can then replace it with the stored one.
 */
#include "qn/output/QNOutputDevice.h"

#include "core/text/ZKHash.h"
#include "params/parameters/ZKParamContainer.h"

namespace qn {

OutputDevice::OutputDevice(const std::string& node, const std::string& id) : zk::XmlCapable(node, "")
{
    setDeviceId(id);
}

OutputDevice::~OutputDevice() = default;

void OutputDevice::setDeviceId(const std::string& id)
{
    deviceId = id;
    idHash = zk::hashFromString(id);
}

zk::XmlNode* OutputDevice::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = createElement(pool);
    element->append_attribute(zk::createAttribute(pool, "deviceId", deviceId));
    element->append_attribute(zk::createAttribute(pool, "idHash", idHash));
    // The base class returns no parameters, so this part is written only for devices that supply
    // some.
    if (const auto params = getParams())
        params->appendAndWrite(element, pool, force);
    return element;
}

void OutputDevice::readStateDerived(const zk::XmlNode* node)
{
    if (!node)
        return;
    if (const auto id = zk::readFirstAttribute(node, "deviceId"))
        setDeviceId(*id);
    // Must follow the id, since setDeviceId would overwrite the stored hash with a computed one.
    if (const auto hash = zk::readFirstAttribute<uint64_t>(node, "idHash"))
        idHash = *hash;
    if (const auto params = getParams())
        params->findAndRead(node);
}

void OutputDevice::close()
{
    callListeners(&OutputDeviceListener::outputDeviceClosed, *this, zk::CallType::standard);
}

void OutputDevice::notifyOutputChanged()
{
    callListeners(&OutputDeviceListener::outputDeviceChanged, *this, zk::CallType::standard);
}

} // namespace qn
