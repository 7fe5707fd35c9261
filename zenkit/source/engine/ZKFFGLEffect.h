#pragma once

// The render pass of an FFGL effect plug-in: one input through the plug-in into the pass's
// texture. The render-pass manager makes one for each effect extension of a plug-in.

#include "ZKEffect.h"
#include "ZKFFGLPass.h"

namespace zk {

extern template class FFGLPass<Effect>;

class FFGLEffect : public FFGLPass<Effect>
{
public:
    FFGLEffect(RenderPassManager* manager, std::unique_ptr<FFGLPluginInstance> instance, int numInputs = 1)
        : FFGLPass<Effect>(manager, std::move(instance), numInputs)
    {
    }

    std::string getClassType() const override { return "FFGLEffect"; }
    std::string getClassDisplayStr() const override { return "FFGL Effect"; }
    std::string getClassUniqueId() const override { return "FFGLEffect"; }
};

} // namespace zk
