#pragma once

#include "qn/widgets/QNParamSliderBase.h"

#include <memory>

namespace qn {

// A two- or three-value slider over a ranged parameter: the outer thumbs are its normalised
// start and stop, the middle thumb (three-value styles) its phase within them. Every edit goes
// out as input messages bracketed by user states (1 the value, 5 the start, 6 the stop).
// Part codes: 0 none, 1 start handle, 2 value, 4 stop handle, 5 both handles. Message thread
// only.
class ParamRangeSliderComponent : public ParamSliderBase
{
public:
    explicit ParamRangeSliderComponent(const juce::String& componentName);
    ~ParamRangeSliderComponent() override;

    // The part a press would take now: a running edit's, else the one under the pointer.
    int getActivePart() const;
    // The duration of the parameter's timeline when it counts in beats, else 0.
    double getBeatCount() const;
    // Part 5 sets the handles' offset, any other the value's.
    void setEditorOffset(int part, int offset);
    // Which parts open the value editor while dragged (bits 1, 2, 4).
    void setEditorParts(int parts) { editorParts = parts; }
    int getEditorParts() const { return editorParts; }
    int getValueEditorOffsetY(int part) const override;

    // The handle's default start or stop, bracketed by its user state.
    void resetHandle(int part);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    void startedDragging() override;
    void stoppedDragging() override;
    void valueChanged() override;

    void updateFromParam() override;
    void onParamDetached() override;
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void stateChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;

private:
    bool isTwoValueStyle() const;
    bool isThreeValueStyle() const;
    // Moves the one handle that is not being dragged.
    void updateOneHandle(const zk::ValueRange<double>& s, int dragged);

    std::shared_ptr<zk::RangedParamInterface> rangedParam;
    MouseClickInfo clickInfo;
    int editorParts = 7;
    int handleEditorOffset = -15;
    int valueEditorOffset = -20;
};

} // namespace qn
