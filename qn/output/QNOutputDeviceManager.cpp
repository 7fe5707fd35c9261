/*
 * Keeps the records that make output devices and the devices themselves, each list behind the
 * registry lock. Devices are closed after they leave the list and destroyed under the render lock,
 * so drawing that holds that lock can't meet a half-destroyed device. Creating a device doesn't
 * add it: the caller passes the result to addDevice, which takes ownership.
 */
#include "qn/output/QNOutputDeviceManager.h"

#include "core/ZKLogger.h"
#include "qn/output/QNOutputDevice.h"

#include <algorithm>
#include <cstring>

namespace qn {

OutputDeviceManager::OutputDeviceManager(zk::CriticalSection& render) : renderLock(render) {}

OutputDeviceManager::~OutputDeviceManager()
{
    // The swap empties the list under the registry lock, so close() and the wait for the render
    // lock both happen with that lock released.
    std::vector<std::unique_ptr<OutputDevice>> left;
    {
        zk::ScopedLock hold(lock);
        left.swap(devices);
    }
    if (left.empty())
        return; // the render lock is only for devices: the root that owns it may be gone already
    for (auto& device : left)
        device->close();
    zk::ScopedLock render(renderLock);
    left.clear();
}

void OutputDeviceManager::registerDeviceType(std::unique_ptr<OutputDeviceTypeCreationInfo> record)
{
    if (!record)
        return;
    zk::ScopedLock hold(lock);
    // The name is the key. After registering A, B and then A again, the list is still A, B in that
    // order, with the new A in front.
    const auto same = std::find_if(records.begin(), records.end(),
                                   [&](const auto& held) { return held->getNodeName() == record->getNodeName(); });
    if (same != records.end())
        *same = std::move(record);
    else
        records.push_back(std::move(record));
}

void OutputDeviceManager::registerDeviceType(const std::string& nodeName,
                                             OutputDeviceTypeCreationInfoSimple::CreateFunction create,
                                             OutputDeviceTypeCreationInfoSimple::EnumerateFunction enumerate)
{
    registerDeviceType(std::make_unique<OutputDeviceTypeCreationInfoSimple>(nodeName, create, enumerate));
}

size_t OutputDeviceManager::getNumDeviceTypes() const
{
    zk::ScopedLock hold(lock);
    return records.size();
}

void OutputDeviceManager::enumerateDevices(OutputDeviceDescriptions& list, int width, int height,
                                           const std::vector<std::string>& excludedTypes) const
{
    zk::ScopedLock hold(lock);
    if (records.empty())
    {
        zk::logPrint(zk::ERROR, "%s: No output device types installed!", "enumerateDevices");
        return;
    }
    // The registry lock stays held while the records run, so none can be replaced during its own
    // call.
    for (const auto& record : records)
        if (std::find(excludedTypes.begin(), excludedTypes.end(), record->getNodeName()) == excludedTypes.end())
            record->enumerateDevices(list, width, height);
}

std::unique_ptr<OutputDevice> OutputDeviceManager::createDeviceFromXmlNode(const zk::XmlNode& node) const
{
    // An element's name need not end in a zero byte, so its length goes with it here and in the
    // log's %.*s.
    const std::string_view name(node.name(), node.name_size());
    zk::ScopedLock hold(lock);
    for (const auto& record : records)
        if (record->getNodeName() == name)
            return record->createDeviceFromXmlNode(node);
    zk::logPrint(zk::WARNING, "%s: No output device type '%.*s' installed.", "createDeviceFromXmlNode",
                 static_cast<int>(name.size()), name.data());
    return nullptr;
}

OutputDevice* OutputDeviceManager::addDevice(std::unique_ptr<OutputDevice> device)
{
    if (!device)
        return nullptr;
    zk::ScopedLock hold(lock);
    devices.push_back(std::move(device));
    // The pointer is to the device, not to its slot, so it stays good when the vector grows and
    // ends with removeDevice or the manager.
    return devices.back().get();
}

bool OutputDeviceManager::removeDevice(OutputDevice* device)
{
    std::unique_ptr<OutputDevice> removed;
    {
        zk::ScopedLock hold(lock);
        // The argument is only compared, never dereferenced, so a pointer to a device already gone
        // gives false.
        const auto held = std::find_if(devices.begin(), devices.end(),
                                       [&](const auto& d) { return d.get() == device; });
        if (held == devices.end())
            return false;
        removed = std::move(*held);
        devices.erase(held);
    }
    removed->close();
    zk::ScopedLock render(renderLock);
    removed.reset();
    return true;
}

std::vector<OutputDevice*> OutputDeviceManager::getDevices() const
{
    // The list is a copy, but its pointers don't keep the devices alive.
    zk::ScopedLock hold(lock);
    std::vector<OutputDevice*> out;
    for (const auto& device : devices)
        out.push_back(device.get());
    return out;
}

} // namespace qn
