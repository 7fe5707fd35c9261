/*
 * Gives a mixing pass its opacity parameter, starting at 1.0, and a view that multiplies the
 * stored value by 100, so 0.25 shows as 25.
 */
#include "ZKMixer.h"

#include "params/parameters/ZKParamView.h"

namespace zk {

Mixer::Mixer(int numInputs) : RenderPass(numInputs)
{
    setName("Mixer", true);
    opacity = params->addParamRange("Opacity", 1.0, true);
    params->setViewForParam(opacity, opacityView(), false);
}

ParamView Mixer::opacityView()
{
    return ParamView(static_cast<style::ControlType>(14), static_cast<style::DisplayUnits>(2),
                     static_cast<style::SubType>(0), 0)
        .with<style::value_multiplier>(100.0);
}

} // namespace zk
