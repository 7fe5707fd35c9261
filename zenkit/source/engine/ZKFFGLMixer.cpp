/*
 * Copies the mixer's opacity and transition mode into the plug-in's own parameters before each
 * frame; a parameter that is missing or is not a ParamRange is skipped, and the frame still
 * renders.
 */
#include "ZKFFGLMixer.h"

#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

namespace zk {

bool FFGLMixer::prepareFrame()
{
    if (!FFGLPass<Mixer>::prepareFrame())
        return false;
    const std::shared_ptr<ParamContainer> own = plugin->getParams();
    if (!own || !own->hasParams())
        return true;
    if (auto plugOpacity = std::dynamic_pointer_cast<ParamRange>(own->getParamByName("Opacity", false)))
        plugOpacity->setValue(opacity->getValue(), ValueChangeInfo());
    if (auto transition = std::dynamic_pointer_cast<ParamRange>(own->getParamByName("Transition", true)))
        transition->setValue(isInTransitionMode() ? 1.0 : 0.0, ValueChangeInfo());
    return true;
}

} // namespace zk
