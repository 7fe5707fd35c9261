#pragma once

#include "widgets/QNDingetjeHandler.h"
#include "widgets/QNParamContainer.h"
#include "widgets/QNStyleTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn {

// The base of the sliders that edit a parameter. This form shows a ranged parameter's
// normalised value on a 0..1 slider, tells its subclasses after every value it took, and opens
// the value editor on hover when enabled; the value mapping, texts, gestures and input messages
// of the full parameter sliders come with them. Message thread only.
class ParamSliderBase : public juce::Slider, public ParamContainer, public StyleTarget, public DingetjeHandler
{
public:
    ParamSliderBase(const juce::String& componentName, bool valueEditorEnabled);
    ~ParamSliderBase() override;

    // After every value taken from the parameter.
    virtual void valueUpdated() {}
    virtual void paramDetachedHook() {}

    void paramAttached() override;
    void paramDetached() override;
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    std::shared_ptr<zk::RangedParamInterface> getRangedParam() const override;
    const zk::StyleSheet& getStyleSheet() const override { return style; }
    juce::Colour getColour() const override { return findColour(juce::Slider::thumbColourId); }
    juce::Point<int> getValueEditorPosition(int thumb) const override;
    int proportionToPixels(double proportion) const override { return int(getWidth() * proportion); }
    double getIncrement(bool increase, bool large) const override { return (increase ? 0.01 : -0.01) * (large ? 10 : 1); }
    double toDisplayValue(double value) const override { return value; }
    juce::String getValueText(double normalised) const override { return juce::String(normalised, 2); }
    std::string getDisplaySuffix() const override { return {}; }

private:
    void takeValue();

    bool valueEditor;
};

// The plain horizontal parameter slider.
class ParamBasicSliderComponent : public ParamSliderBase
{
public:
    ParamBasicSliderComponent(const juce::String& componentName, bool valueEditorEnabled)
        : ParamSliderBase(componentName, valueEditorEnabled)
    {
    }
};

} // namespace qn
