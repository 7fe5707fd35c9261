/*
 * Ties a JUCE slider to a parameter, adding click handling, drag gestures and the shared value
 * editor on top of ParamSliderBase. A press is recorded first, may send a reset, and then goes on
 * to the JUCE slider. The slider's drag callbacks open and close the parameter gesture and show or
 * keep the editor. Parameter changes travel the other way, through updateFromParam, stateChanged
 * and onParamDetached, and alter only what the slider shows.
 */
#include "qn/widgets/QNParamSliderBase.h"

#include "tarnel/coreext/ZKParamInputSenders.h"
#include "qn/widgets/QNParamValueEditorComponent.h"

namespace qn {

ParamBasicSliderComponent::ParamBasicSliderComponent(const juce::String& componentName, bool rangeEditor)
    : ParamSliderBase(componentName), rangeEditorEnabled(rangeEditor)
{
    setComponent(this);
    setSnapsToInterval(false);
    setScrollWheelEnabled(false);
    // Velocity mode (command, control or alt held) until updateRange derives the sensitivity
    // from the display range.
    setVelocityModeParameters(5e-5, 1, 0.0, true);
    if (componentName == "mhSlider")
        valueEditorOffsetY = -15;
}

ParamBasicSliderComponent::~ParamBasicSliderComponent()
{
    // Asks for an existing editor only, so that destroying a slider does not create one. The
    // handler check leaves the editor open when it currently serves another slider.
    if (auto* editor = ParamValueEditorComponent::getInstanceWithoutCreating())
        if (editor->getHandler() == static_cast<DingetjeHandler*>(this))
            editor->close();
}

void ParamBasicSliderComponent::mouseDown(const juce::MouseEvent& e)
{
    const auto param = getParam();
    if (!param)
        return;
    lastClick.update(e);
    dragsToIgnore = 1;
    // A popup click sends its reset and then still takes the press path below.
    if (lastClick.isPopupMenu())
        zk::sendParamInput<zk::ParamReset>(false, param, zk::ChangeSource::GUIRightMouse, {},
                                           zk::MessageGroup::Single);

    const auto style = getSliderStyle();
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    // Only the two plain linear styles go on to the thumb handling, which needs one axis to move
    // the pointer along.
    if (!horizontal && style != juce::Slider::LinearVertical)
    {
        juce::Slider::mouseDown(e);
        return;
    }
    if (!grabThumbWithoutJump)
    {
        juce::Slider::mouseDown(e, 0);
        return;
    }
    // The thumb is taken where it is: the pointer moves onto it and the press starts there.
    const float pos = getPositionOfValue(getNormalizedValue());
    auto screen = localPointToGlobal(e.getEventRelativeTo(this).position);
    // Only the difference is added: with the thumb at 80 and the press at 100, screen.x moves by
    // -20.
    if (horizontal)
        screen.x += pos - e.position.x;
    else
        screen.y += pos - e.position.y;
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(screen);
    const juce::Point<float> at = horizontal ? juce::Point<float>(pos, e.position.y) : juce::Point<float>(e.position.x, pos);
    // Position and mouse-down position are both set to the thumb, so the drag distance starts at
    // zero and the value does not jump.
    const juce::MouseEvent moved(e.source, at, e.mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
                                 e.eventComponent, e.originalComponent, e.eventTime, at, e.mouseDownTime,
                                 e.getNumberOfClicks(), false);
    juce::Slider::mouseDown(moved, 0);
}

void ParamBasicSliderComponent::modifierKeysChanged(const juce::ModifierKeys& modifiers)
{
    juce::Slider::modifierKeysChanged(modifiers);
}

void ParamBasicSliderComponent::startedDragging()
{
    if (getParam())
        beginGesture(1);
    // The editor opens only for horizontal sliders whose parameter has a range.
    if (rangeEditorEnabled && getSliderStyle() == juce::Slider::LinearHorizontal && getParamRange())
        ParamValueEditorComponent::getInstance()->showFor(this, 2);
    grabKeyboardFocus();
}

void ParamBasicSliderComponent::stoppedDragging()
{
    if (getParam())
        endGesture();
    if (auto* editor = ParamValueEditorComponent::getInstance())
        editor->keepOpenFor(this);
}

void ParamBasicSliderComponent::stateChanged(zk::ParamBase& changed, zk::ChangeInfo info)
{
    // An appearance change is passed on as a value change with an empty ChangeInfo, so the base
    // refreshes the shown value.
    if (info.stateChange == zk::StateChange_Appearance)
        ParamSliderBase::valueChanged(changed, zk::ChangeInfo());
    else
        ParamSliderBase::stateChanged(changed, info);
}

void ParamBasicSliderComponent::updateFromParam()
{
    ParamSliderBase::updateFromParam();
    // The range comes before the value, so that the value is shown against the range of the
    // parameter now attached.
    updateRange();
    if (const auto param = getParam())
        valueChanged(*param, zk::ChangeInfo());
}

void ParamBasicSliderComponent::onParamDetached()
{
    // Mid-drag the slider keeps what it shows until the drag ends.
    if (getThumbBeingDragged() != -1)
        return;
    // Back to a neutral 0 to 1 range at 0; the silent setValue keeps this reset from looking like
    // user input.
    juce::Slider::setRange(0.0, 1.0, 0.0);
    juce::Slider::setValue(0.0, juce::dontSendNotification);
}

int ParamBasicSliderComponent::getValueEditorOffsetY(int) const
{
    return valueEditorOffsetY;
}

} // namespace qn
