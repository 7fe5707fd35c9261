#pragma once

// What the FFGL effect, mixer and generator share: a pass of the base kind (Effect, Mixer or
// Generator) that owns an FFGLPlugin, renders through it and takes its identity from the plug-in.
// The others only name themselves and, for the mixer, hand its opacity and transition mode on.

#include "ZKFFGLPlugin.h"
#include "animation/time/ZKTimeInfo.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include <memory>
#include <string>
#include <vector>

namespace zk {

class RenderPassManager;

template <typename Base>
class FFGLPass : public Base
{
public:
    // Attaches itself to the plug-in when there is an instance.
    FFGLPass(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance, int numInputs);
    // Detaches the plug-in and hands it to the GPU-object manager, which de-instantiates it
    // where a context is current.
    ~FFGLPass() override;

    bool update(const TimeInfo& info) override;
    std::string getUniqueId() const override;
    std::string getDisplayName() const override;
    std::string getDescription() const override;
    void release() override;
    void resized(int newWidth, int newHeight) override;
    bool requiresDepthBuffer() override { return true; }
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;
    // The pass's element with the plug-in's "FFGLPlugin" inside.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    FFGLPlugin& getPlugin() const { return *plugin; }
    const TimeInfo& getTimeInfo() const { return timeInfo; }

protected:
    // Before the pass begins: time and tempo to the plug-in. False skips the frame.
    virtual bool prepareFrame();

    std::unique_ptr<FFGLPlugin, GfxObjectDeleter> plugin;
    TimeInfo timeInfo;
};

} // namespace zk
