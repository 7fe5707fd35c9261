#pragma once

#include "core/ZKOptional.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamView.h"
#include "params/parameters/ZKValueRange.h"
#include "qn/widgets/QNDingetjeHandler.h"
#include "qn/widgets/QNMouseClickInfo.h"
#include "qn/widgets/QNParamWidgets.h"
#include "qn/widgets/QNParamContainer.h"
#include "qn/widgets/QNStyleTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qn {

// Replaces a parameter's own mapping between the slider's normalised position and the value
// shown.
class CustomDisplayValueHandler
{
public:
    virtual ~CustomDisplayValueHandler() = default;

    virtual double toDisplay(double position) const = 0;
    virtual double fromDisplay(double value) const = 0;
    virtual zk::ValueRange<double> getRange() const = 0;
    // The position moved by a delta in display units, kept within 0..1.
    virtual double offset(double position, double delta) const = 0;
};

// Positions over a range parameter's start/stop range, shown in its own units.
class ParamRangeDisplayValueHandler : public CustomDisplayValueHandler
{
public:
    explicit ParamRangeDisplayValueHandler(std::shared_ptr<zk::ParamRange> param);

    double toDisplay(double position) const override;
    // Clamped to 0..1.
    double fromDisplay(double value) const override;
    zk::ValueRange<double> getRange() const override;
    double offset(double position, double delta) const override;

private:
    std::shared_ptr<zk::ParamRange> param;
};

// Positions over a fixed range.
class ValueRangeDisplayValueHandler : public CustomDisplayValueHandler
{
public:
    explicit ValueRangeDisplayValueHandler(const zk::ValueRange<double>& range);

    double toDisplay(double position) const override;
    // Not clamped: a value outside the range gives a position outside 0..1.
    double fromDisplay(double value) const override;
    zk::ValueRange<double> getRange() const override;
    double offset(double position, double delta) const override;

private:
    zk::ValueRange<double> range;
};

// The base of the sliders that edit a parameter. A range parameter sits on a 0..1 slider at its
// normalised value; any other parameter's slider runs over its display range in display units.
// A gesture leaves as input messages (group single, no time stamp), never as a direct write;
// the parameter's own changes come back through its listener. Message thread only.
class ParamSliderBase : public juce::Slider, public ParamContainer, public StyleTarget, public DingetjeHandler
{
public:
    ParamSliderBase();
    explicit ParamSliderBase(const juce::String& componentName);
    ~ParamSliderBase() override;

    void setParamView(const zk::ParamView& view);
    zk::ParamView getParamView() const { return paramView; }
    std::shared_ptr<zk::ParamRange> getParamRange() const;

    double getDisplayValue() const;
    zk::ValueRange<double> getDisplayRange() const;
    double getNormalizedValue() const;
    // The range parameter's value while an animation chain drives it.
    zk::optional<double> getAnimatedValue() const;

    void setDisplayValueHandler(std::unique_ptr<CustomDisplayValueHandler> handler);
    void setDisplayRange(const zk::ValueRange<double>& range);
    CustomDisplayValueHandler* getDisplayValueHandler() const { return displayHandler.get(); }

    void setGrabThumbWithoutJump(bool grab) { grabThumbWithoutJump = grab; }
    void setFollowParamEnabled(bool follow) { followParamEnabled = follow; }
    bool isGestureActive() const { return gestureActive; }

    // A user state for the parameter; a gesture already running is not begun again, so a typed
    // value inside a drag notification is bracketed once.
    void beginGesture(int state);
    void endGesture();

    // Typed text to a slider value; a display value for the parameter's slider units.
    double fromDisplayValue(double displayValue) const;
    void updateRange();

    // Parameter -> slider.
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void stateChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    // After every value taken from the parameter.
    virtual void valueUpdated(zk::ParamBase& changed, zk::ChangeInfo info);
    void updateFromParam() override;
    void paramDetached() override;
    virtual void onParamDetached() {}
    virtual int getValueEditorOffsetY(int thumb) const;

    // Slider -> parameter.
    void valueChanged() override;

    double getValueFromText(const juce::String& text) override;
    juce::String getTextFromValue(double value) override;
    juce::String getEditorTextFromValue(double value) override;

    void mouseDrag(const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;

    std::shared_ptr<zk::RangedParamInterface> getRangedParam() const override;
    const zk::StyleSheet& getStyleSheet() const override { return style; }
    juce::Colour getColour() const override;
    juce::Point<int> getValueEditorPosition(int thumb) const override;
    int proportionToPixels(double proportion) const override;
    double getIncrement(bool increase, bool large) const override;
    double toDisplayValue(double value) const override;
    juce::String getValueText(double value) const override;
    std::string getDisplaySuffix() const override { return paramView.getDisplaySuffix(); }

    // Typed text (with the slider's suffix and current value) to a display value; empty keeps
    // the value. Set by an owner that reads its own notation.
    std::function<zk::optional<double>(const juce::String&, const juce::String&, double)> valueParser;
    // Slider value to text; empty falls back to the view's notation.
    std::function<zk::optional<juce::String>(double)> valueFormatter;

protected:
    double getMultiplier() const;
    // The view's time or fraction notation of a display value, if it has one.
    zk::optional<juce::String> getViewText(double displayValue) const;
    void watchTextBox();

    bool gestureActive = false;
    bool grabThumbWithoutJump = true;
    zk::ParamView paramView;
    MouseClickInfo lastClick;
    uint32_t dragsToIgnore = 0;
    std::unique_ptr<CustomDisplayValueHandler> displayHandler;
    bool followParamEnabled = true;
    bool valueFromText = false;
};

// The plain horizontal (or vertical) parameter slider: a click grabs the thumb where it is, a
// right click resets the parameter, each drag is one user gesture, and while a range parameter
// is dragged horizontally the value editor shows its value.
class ParamBasicSliderComponent : public ParamSliderBase
{
public:
    ParamBasicSliderComponent(const juce::String& componentName, bool rangeEditorEnabled);
    ~ParamBasicSliderComponent() override;

    void setValueEditorOffsetY(int offset) { valueEditorOffsetY = offset; }
    void setRangeEditorEnabled(bool enabled) { rangeEditorEnabled = enabled; }
    void mark() { marked = true; }
    bool isMarked() const { return marked; }

    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& e) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    void startedDragging() override;
    void stoppedDragging() override;
    void stateChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void updateFromParam() override;
    void onParamDetached() override;
    int getValueEditorOffsetY(int thumb) const override;

private:
    int valueEditorOffsetY = -20;
    bool marked = false;
    bool rangeEditorEnabled;
};

} // namespace qn
