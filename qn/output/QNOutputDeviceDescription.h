#pragma once

#include "core/xml/ZKXmlUtils.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>

namespace qn {

// One device that a device type can create now, as the type offers it to the user: the type's
// node name, a name to show, the type's id and flags, and the device's default settings, an
// element built in the description's own pool.
class OutputDeviceDescription
{
public:
    OutputDeviceDescription(const std::string& nodeName, const std::string& displayName, uint64_t typeId, int flags);

    OutputDeviceDescription(const OutputDeviceDescription&) = delete;
    OutputDeviceDescription& operator=(const OutputDeviceDescription&) = delete;

    const std::string& getNodeName() const { return nodeName; }
    const std::string& getDisplayName() const { return displayName; }
    uint64_t getTypeId() const { return typeId; }
    // Kept as one byte.
    int getFlags() const { return static_cast<uint8_t>(flags); }

    // The pool for building the settings element; the element lives as long as the description.
    zk::XmlPool& getSettings() { return settings; }
    void setParams(zk::XmlNode* node) { params = node; }
    zk::XmlNode* getParams() const { return params; }

    void setIcon(const juce::Image& image) { icon = image; }
    const juce::Image& getIcon() const { return icon; }
    void setEnabled(bool shouldBeEnabled) { enabled = shouldBeEnabled; }
    bool isEnabled() const { return enabled; }

private:
    std::string nodeName;
    std::string displayName;
    uint64_t typeId;
    int flags;
    zk::XmlNode* params = nullptr;
    zk::XmlPool settings;
    juce::Image icon;
    bool enabled = true;
};

} // namespace qn
