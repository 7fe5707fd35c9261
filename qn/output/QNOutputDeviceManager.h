#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/xml/ZKXmlUtils.h"
#include "qn/output/QNOutputDeviceTypeCreationInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

class OutputDevice;

// The application's output devices and the registry of their kinds, one type record per node
// name. The devices are used on the render thread under the core library's render lock, so a
// removed device is closed and dropped under it.
//
// The registry's own "OutputDeviceManager" lock guards the records and the device list; it is
// taken before the render lock, never inside it.
class OutputDeviceManager
{
public:
    explicit OutputDeviceManager(zk::CriticalSection& renderLock);
    // Closes and drops the devices left.
    ~OutputDeviceManager();

    OutputDeviceManager(const OutputDeviceManager&) = delete;
    OutputDeviceManager& operator=(const OutputDeviceManager&) = delete;

    // A record under a name already held replaces the earlier one in its place.
    void registerDeviceType(std::unique_ptr<OutputDeviceTypeCreationInfo> record);
    void registerDeviceType(const std::string& nodeName, OutputDeviceTypeCreationInfoSimple::CreateFunction create,
                            OutputDeviceTypeCreationInfoSimple::EnumerateFunction enumerate);
    size_t getNumDeviceTypes() const;

    // Every record whose node name is not excluded appends its devices, in the order the
    // records were first registered. Logs an error when no record is installed at all.
    void enumerateDevices(OutputDeviceDescriptions& list, int width, int height,
                          const std::vector<std::string>& excludedTypes = {}) const;
    // The device from the record named like the element; null, logged, when there is no such
    // record, and null when the record makes none.
    std::unique_ptr<OutputDevice> createDeviceFromXmlNode(const zk::XmlNode& node) const;

    // The manager owns the device from now on; null stays null.
    OutputDevice* addDevice(std::unique_ptr<OutputDevice> device);
    // Closes the device, then drops it under the render lock; false for one the manager does
    // not hold.
    bool removeDevice(OutputDevice* device);
    std::vector<OutputDevice*> getDevices() const;

    zk::CriticalSection& getRenderLock() const { return renderLock; }

private:
    zk::CriticalSection& renderLock;
    mutable zk::CriticalSection lock{ false, "OutputDeviceManager" };
    std::vector<std::unique_ptr<OutputDeviceTypeCreationInfo>> records;
    std::vector<std::unique_ptr<OutputDevice>> devices;
};

} // namespace qn
