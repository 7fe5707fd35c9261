#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/xml/ZKXmlCapable.h"
#include "gfx/texture/ZKPreallocationConfig.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {
class ParamContainer;
class Renderer;
} // namespace zk

namespace qn {

class OutputDevice;

class OutputDeviceListener
{
public:
    virtual ~OutputDeviceListener() = default;
    virtual void outputDeviceChanged(OutputDevice& device) = 0;
    virtual void outputDeviceClosed(OutputDevice& device) = 0;
};

// Something that rendered frames go to: a window on a display, a capture card, a texture. Each
// kind is a type of the output-device registry, restored from its element by the type's record.
// The device id names the device across sessions; its hash is what others keep.
//
// This is the base only: the kinds of device, and how a frame reaches them, are their own.
class OutputDevice : public zk::XmlCapable, public zk::Broadcaster<OutputDeviceListener, 64, 64>
{
public:
    OutputDevice(const std::string& nodeName, const std::string& deviceId);
    ~OutputDevice() override;

    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // The element with "deviceId" and "idHash", and the parameters when the device has any.
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    // "deviceId" and "idHash" when present (a hash that does not read as a number keeps the
    // one of the id), then the parameters.
    void readStateDerived(const zk::XmlNode* node) override;

    virtual std::string getTypeNodeName() const { return nodeName; }
    virtual std::shared_ptr<zk::ParamContainer> getParams() { return {}; }
    virtual zk::PreallocationConfig getPreallocationConfig() const { return {}; }
    using zk::NamedObject::setName;
    virtual void setName(const std::string& newName) { zk::NamedObject::setName(newName, true); }
    virtual int getWidth() const { return 0; }
    virtual int getHeight() const { return 0; }
    // The background of each frame is cleared with alpha 1 when true, 0 when false.
    virtual bool hasOpaqueBackground() const { return true; }
    virtual bool isAvailable() const { return false; }
    // False when nothing can be drawn for this frame; endRender follows only a true.
    virtual bool beginRender(zk::Renderer&) { return false; }
    virtual void endRender(zk::Renderer&) {}
    // The manager calls this before it drops a removed device; tells the listeners it closed.
    virtual void close();
    // Null when the device draws in the caller's renderer.
    virtual zk::Renderer* getRenderer() { return nullptr; }
    // Tells the listeners the device changed.
    virtual void notifyOutputChanged();

    const std::string& getDeviceId() const { return deviceId; }
    uint64_t getIdHash() const { return idHash; }
    const std::string& getTypeDisplayName() const { return typeDisplayName; }

protected:
    // The hash follows the id.
    void setDeviceId(const std::string& id);
    void setTypeDisplayName(const std::string& text) { typeDisplayName = text; }

private:
    std::string deviceId;
    uint64_t idHash = 0;
    std::string typeDisplayName;
};

} // namespace qn
