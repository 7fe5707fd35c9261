#pragma once

// The render pass of an FFGL mixer plug-in: two inputs through the plug-in. The mixer's own
// opacity stands for the plug-in's "Opacity" (its first parameter, not shown on the pass), and
// its transition mode for the plug-in's "Transition", each frame.

#include "ZKFFGLPass.h"
#include "ZKMixer.h"

namespace zk {

extern template class FFGLPass<Mixer>;

class FFGLMixer : public FFGLPass<Mixer>
{
public:
    FFGLMixer(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance, int numInputs = 2)
        : FFGLPass<Mixer>(manager, std::move(instance), numInputs)
    {
    }

    std::string getClassType() const override { return "FFGLMixer"; }
    std::string getClassDisplayStr() const override { return "FFGL Mixer"; }
    std::string getClassUniqueId() const override { return "FFGLMixer"; }

protected:
    bool prepareFrame() override;
};

} // namespace zk
