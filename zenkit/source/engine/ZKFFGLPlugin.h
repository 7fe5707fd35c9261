#pragma once

// Binds one loaded FFGL plug-in instance to one render pass: the plug-in's parameters appear in
// the pass's container, its GL instance is made at the pass size on the first init, time and
// tempo reach it every frame, the pass inputs become its input textures and it draws into the
// pass's target. Its GL instance is torn down on the primary context (under the root's render
// lock) when the binding is discarded on a thread without one.
//
// Threads: init, render and release on the render thread with the pass's context current;
// destruction and load on any thread; valueChanged on the thread that changes the sample rate.

#include "core/xml/ZKXmlCapable.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/texture/ZKTexture.h"
#include "params/parameters/ZKParamBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class File;
class FFGLPluginInstance;
class ParamContainer;
class RenderPass;
class RenderPassManager;
class Renderer;
class TimeInfo;
template <typename T>
class Param;

class FFGLPlugin : public XmlCapable, public GfxObject, public ParamListener
{
public:
    // Takes the instance, which may be null. Without a render-pass manager, looking a plug-in
    // up by unique id (reading XML of another plug-in) finds nothing.
    FFGLPlugin(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance);
    // Discards the instance (de-instantiating it on the primary context when needed).
    ~FFGLPlugin() override;

    FFGLPlugin(const FFGLPlugin&) = delete;
    FFGLPlugin& operator=(const FFGLPlugin&) = delete;

    // Puts the plug-in's parameters into the pass's container (a mixer's first one excepted)
    // and names the pass after the plug-in; an ERROR line without instance or when a pass is
    // attached already.
    void attach(RenderPass* pass);
    void detach();

    // True when the GL instance exists and is connected.
    bool init(Renderer& renderer, int width, int height);
    // The next render resizes the GL instance once, to the last size given.
    void resized(int width, int height);
    // Time and tempo to the plug-in; false without instance or attached pass.
    bool prepareForRender(const TimeInfo& info);
    bool render(Renderer& renderer);
    // True when the plug-in processed the frame into the current frame buffer.
    bool render(Renderer& renderer, const std::vector<TextureRef>& inputs);
    // GfxObject: disconnects, and de-instantiates when asked to on release.
    void release() override;
    void setDeinstantiateOnRelease(bool deinstantiate) { deinstantiateOnRelease = deinstantiate; }

    // Replaces the instance with one loaded from the file, the attached pass moving over; false,
    // changing nothing, when the file does not load.
    bool load(const File& file);

    std::string getUniqueId() const;
    std::string getDescription() const;
    std::string getDisplayName() const;
    File getPluginFile() const;
    std::shared_ptr<ParamContainer> getParams() const;
    FFGLPluginInstance* getPluginInstance() const { return instance.get(); }
    RenderPass* getAttachedPass() const { return pass; }
    bool isInstantiated() const { return instantiated; }
    bool isConnected() const { return connected; }
    // Set while the plug-in wants bottom-left textures: inputs and output are flipped for it.
    bool isFlippingTextures() const { return flipTextures; }

    // "FFGLPlugin" with the instance's "uniqueId"; reading another id loads that plug-in through
    // the render-pass manager.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // The sample rate (an integer number of Hz) to the plug-in.
    void valueChanged(ParamBase& param, ChangeInfo info) override;

private:
    void cleanUpPluginInstance();

    RenderPassManager* manager;
    bool instantiated = false;
    bool connected = false;
    bool deinstantiateOnRelease = false;
    bool resizePending = false;
    int32_t pendingWidth = 0;
    int32_t pendingHeight = 0;
    std::shared_ptr<Param<double>> sampleRate;
    RenderPass* pass = nullptr;
    std::unique_ptr<FFGLPluginInstance> instance;
    bool flipTextures = true;
};

} // namespace zk
