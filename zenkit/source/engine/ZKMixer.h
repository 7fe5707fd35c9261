#pragma once

#include "ZKRenderPass.h"
#include "params/parameters/ZKParamRange.h"

#include <cstdint>
#include <memory>

namespace zk {

// A pass that blends its inputs under an opacity ("Opacity", 0 to 1, shown as 0 to 100);
// written with "baseType" "Mixer". Concrete mixers draw; the base renders nothing. The capability
// bits let a mixer chooser offer only suitable mixers; a chooser also switches the transition mode.
class Mixer : public RenderPass
{
public:
    static constexpr int32_t DEFAULT_CAPS = 7;

    explicit Mixer(int numInputs);

    std::string getClassType() const override { return "Mixer"; }
    std::string getClassUniqueId() const override { return "Mixer"; }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override
    {
        return addBaseType(pool, RenderPass::writeStateDerived(pool, force), "Mixer");
    }

    void enableTransitionMode(bool enable) { transitionMode = enable; }
    bool isInTransitionMode() const { return transitionMode; }
    int32_t getCaps() const { return caps; }
    const std::shared_ptr<ParamRange>& getOpacityParam() const { return opacity; }

    // The view of an opacity parameter: 0 to 1 shown as a percentage.
    static ParamView opacityView();

protected:
    std::shared_ptr<ParamRange> opacity;
    bool transitionMode = false;
    int32_t caps = DEFAULT_CAPS;
};

} // namespace zk
