#pragma once

#include "ZKFFGLPass.h"
#include "ZKGenerator.h"

#include <memory>
#include <string>

namespace zk {

class File;
class FFGLPluginInstance;
class RenderPassManager;

extern template class FFGLPass<Generator>;

// A loaded FFGL generator plug-in (one that draws without inputs) as a generator pass: identity
// from the plug-in, its GL instance made at the pass size, the last time snapshot handed over
// before each frame, the output mirrored for plug-ins that draw bottom-up, and the plug-in's
// identity saved with the pass (the plug-in's "FFGLPlugin" as the element's last child). Its
// output is straight alpha.
//
// init, render, release and resized on the render thread; update wherever the owner updates its
// passes (it only stores the snapshot the next render reads).
class FFGLGenerator : public FFGLPass<Generator>
{
public:
    // Attaches itself to the plug-in when there is an instance. Without a manager, saved state
    // naming another plug-in loads nothing.
    FFGLGenerator(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance);

    std::string getClassType() const override { return "FFGLGenerator"; }
    std::string getClassDisplayStr() const override { return "FFGL Generator"; }
    std::string getClassUniqueId() const override { return "FFGLGenerator"; }

    bool isPremultiplied() override { return false; }

    // The plug-in bundle; empty without an instance.
    File getPluginFile() const;
};

} // namespace zk
