#pragma once

#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "qn/output/QNOutputDevice.h"
#include "qn/output/QNOutputDeviceTypeCreationInfo.h"
#include "params/parameters/ZKParamBase.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {
class ParamRange;
}

namespace qn {

class OutputDeviceManager;

// An output device without window or hardware: each frame renders into a texture of the chosen
// size, kept as the output texture until the next frame or close. Constructed and read on the
// message thread; beginRender and endRender run on the render thread with the caller's context
// current. A change of either size parameter tells the device's listeners at once.
class VirtualOutputDevice : public OutputDevice, public zk::ParamListener
{
public:
    static inline const std::string nodeName{ "OutputDeviceVirtual" };

    VirtualOutputDevice(const std::string& name, int width, int height);
    ~VirtualOutputDevice() override;

    // zk::hashFromString("Virtual"), made once.
    static uint64_t getTypeId();

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    // Sizes that do not read as integers leave the parameters as they are.
    void readStateDerived(const zk::XmlNode* node) override;

    std::string getTypeNodeName() const override { return nodeName; }
    std::shared_ptr<zk::ParamContainer> getParams() override { return params; }
    zk::PreallocationConfig getPreallocationConfig() const override;
    using OutputDevice::setName;
    // The device id follows the name: "Virtual" and the name.
    void setName(const std::string& newName) override;
    int getWidth() const override;
    int getHeight() const override;
    // The output keeps a transparent background.
    bool hasOpaqueBackground() const override { return false; }
    bool isAvailable() const override { return true; }
    // False when the render target of the device's size cannot be made; the last output stays.
    bool beginRender(zk::Renderer& renderer) override;
    void endRender(zk::Renderer& renderer) override;
    // Empties the output texture and tells nobody.
    void close() override;
    zk::Renderer* getRenderer() override { return nullptr; }
    void notifyOutputChanged() override;

    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;

    // The last frame; empty before the first and after close.
    zk::TextureRef getOutputTexture() const { return outputTexture; }

    // The registry's record functions for "OutputDeviceVirtual".
    static std::unique_ptr<OutputDevice> createDeviceFromXmlNode(const zk::XmlNode& node);
    static void enumerateDevices(OutputDeviceDescriptions& list, int width, int height);
    static void registerType(OutputDeviceManager& manager);

private:
    std::shared_ptr<zk::ParamContainer> params;
    std::shared_ptr<zk::ParamRange> width;
    std::shared_ptr<zk::ParamRange> height;
    zk::RenderTarget renderTarget;
    zk::TextureRef outputTexture;
};

} // namespace qn
