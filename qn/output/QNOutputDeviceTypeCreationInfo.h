#pragma once

#include "core/xml/ZKXmlUtils.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

class OutputDevice;
class OutputDeviceDescription;

using OutputDeviceDescriptions = std::vector<std::shared_ptr<OutputDeviceDescription>>;

// What the output-device registry knows of one kind of device, under the kind's node name: the
// devices of that kind that can be created now, and how one comes back from its element.
class OutputDeviceTypeCreationInfo
{
public:
    explicit OutputDeviceTypeCreationInfo(const std::string& nodeName) : nodeName(nodeName) {}
    virtual ~OutputDeviceTypeCreationInfo() = default;

    // Appends a description per device; width and height are proposed for the kinds whose size
    // the user chooses.
    virtual void enumerateDevices(OutputDeviceDescriptions& list, int width, int height) = 0;
    // Null when the element does not make a device.
    virtual std::unique_ptr<OutputDevice> createDeviceFromXmlNode(const zk::XmlNode& node) = 0;

    const std::string& getNodeName() const { return nodeName; }

private:
    std::string nodeName;
};

// A record made of the kind's two free functions.
class OutputDeviceTypeCreationInfoSimple : public OutputDeviceTypeCreationInfo
{
public:
    using CreateFunction = std::unique_ptr<OutputDevice> (*)(const zk::XmlNode& node);
    using EnumerateFunction = void (*)(OutputDeviceDescriptions& list, int width, int height);

    OutputDeviceTypeCreationInfoSimple(const std::string& nodeName, CreateFunction create, EnumerateFunction enumerate)
        : OutputDeviceTypeCreationInfo(nodeName), createFunction(create), enumerateFunction(enumerate)
    {
    }

    void enumerateDevices(OutputDeviceDescriptions& list, int width, int height) override;
    std::unique_ptr<OutputDevice> createDeviceFromXmlNode(const zk::XmlNode& node) override;

private:
    CreateFunction createFunction;
    EnumerateFunction enumerateFunction;
};

} // namespace qn
