#pragma once

#include "ZKFFGLPlugin.h"
#include "ZKGenerator.h"
#include "animation/time/ZKTimeInfo.h"
#include "gfx/ZKGfxObject.h"

#include <memory>
#include <string>

namespace zk {

class File;
class FFGLPluginInstance;
class RenderPassManager;

// A loaded FFGL generator plug-in (one that draws without inputs) as a generator pass: identity
// from the plug-in, its GL instance made at the pass size, the last time snapshot handed over
// before each frame, the output mirrored for plug-ins that draw bottom-up, and the plug-in's
// identity saved with the pass. Its output is straight alpha.
//
// init, render, release and resized on the render thread; update wherever the owner updates its
// passes (it only stores the snapshot the next render reads).
class FFGLGenerator : public Generator
{
public:
    // Attaches itself to the plug-in when there is an instance. Without a manager, saved state
    // naming another plug-in loads nothing.
    FFGLGenerator(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance);
    // Detaches the plug-in and hands it to the GPU-object manager, which de-instantiates it where
    // a context is current.
    ~FFGLGenerator() override;

    std::string getClassType() const override { return "FFGLGenerator"; }
    std::string getClassDisplayStr() const override { return "FFGL Generator"; }
    std::string getClassUniqueId() const override { return "FFGLGenerator"; }

    bool update(const TimeInfo& info) override;
    // The plug-in's strings when not empty, else the generator's.
    std::string getUniqueId() const override;
    std::string getDisplayName() const override;
    std::string getDescription() const override;
    void release() override;
    void resized(int newWidth, int newHeight) override;
    bool requiresDepthBuffer() override { return true; }
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;
    // The generator's element with the plug-in's "FFGLPlugin" as its last child.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;
    bool isPremultiplied() override { return false; }

    // The plug-in bundle; empty without an instance.
    File getPluginFile() const;
    FFGLPlugin& getPlugin() const { return *plugin; }

private:
    std::unique_ptr<FFGLPlugin, GfxObjectDeleter> plugin;
    TimeInfo timeInfo;
};

} // namespace zk
