#pragma once

#include "params/parameters/ZKParamColor.h"
#include "qn/widgets/QNParamSliderBase.h"

#include <memory>

namespace qn {

// A slider over one channel of a colour parameter, whose track shows the colours that channel
// runs through: 0 red, 1 green, 2 blue, 3 alpha (over a tiled image), 4 hue, 5 saturation,
// 6 brightness. It also listens to the whole colour, so another channel's change redraws it.
class ParamColorSliderComponent : public ParamBasicSliderComponent
{
public:
    ParamColorSliderComponent(const juce::String& componentName, int channel);
    ~ParamColorSliderComponent() override;

    void valueUpdated(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void paramAttached() override;
    void onParamDetached() override;

    juce::ColourGradient getGradientInfo() const { return gradient; }
    bool isAlphaChannel() const { return channel == 3; }
    void setChannel(int newChannel) { channel = newChannel; }
    zk::ParamColor* getColorParam() const;
    void setFillsTrack(bool fills) { fillsTrack = fills; }
    bool getFillsTrack() const { return fillsTrack; }

private:
    void updateGradient();
    void leaveColor();

    std::shared_ptr<zk::ParamColorChannel> colorChannel;
    int channel;
    bool fillsTrack = false;
    juce::ColourGradient gradient;
    // The colour this slider registered with, to leave it again.
    zk::ParamColor* listenedColor = nullptr;
};

} // namespace qn
