/*
 * Turns thumb drags into input messages and parameter changes back into thumb positions. A press
 * goes through mouseDown() to juce::Slider, startedDragging() opens the gesture, the no-argument
 * valueChanged() sends start, stop or phase, and stoppedDragging() closes it. In the other
 * direction updateFromParam(), stateChanged() and the parameter's valueChanged() set the thumbs.
 * They work on rangedParam, which updateFromParam() caches and onParamDetached() drops, so a
 * change arriving while it is null is ignored.
 */
#include "qn/widgets/QNParamRangeSliderComponent.h"

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/style/ZKStyleConcepts.h"
#include "qn/widgets/QNParamSliderSteps.h"
#include "qn/widgets/QNParamValueEditorComponent.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qn {

namespace {

constexpr auto group = zk::MessageGroup::Single;

// The JUCE thumb of a part: 0 the value, 1 the minimum, 2 the maximum; -1 for none.
int thumbOfPart(int part)
{
    // Part codes are bits while JUCE numbers its thumbs 0 to 2, so the two must not be mixed: part
    // 4 is thumb 2 and part 2 is thumb 0. Both handles together (5) have no single thumb and give
    // -1.
    return part == 1 ? 1 : part == 4 ? 2 : part == 2 ? 0 : -1;
}

} // namespace

ParamRangeSliderComponent::ParamRangeSliderComponent(const juce::String& componentName)
    : ParamSliderBase(componentName)
{
    setComponent(this);
    setSnapsToInterval(false);
    // A press beside a thumb does not make the value jump to the pointer.
    setSliderSnapsToMousePosition(false);
    // These are starting values; updateRange() sets the sensitivity from the display range for
    // styles that are not rotary.
    setVelocityModeParameters(5e-5, 1, 0.0, true);
}

ParamRangeSliderComponent::~ParamRangeSliderComponent()
{
    // The value editor is shared, so it is closed only when this slider is its handler. Asking
    // without creating avoids making an editor just to close it.
    if (auto* editor = ParamValueEditorComponent::getInstanceWithoutCreating())
        if (editor->getHandler() == static_cast<DingetjeHandler*>(this))
            editor->close();
    rangedParam.reset();
}

bool ParamRangeSliderComponent::isTwoValueStyle() const
{
    const auto style = getSliderStyle();
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

bool ParamRangeSliderComponent::isThreeValueStyle() const
{
    const auto style = getSliderStyle();
    return style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
}

int ParamRangeSliderComponent::getActivePart() const
{
    const auto param = getParam();
    if (!param)
        return 2;
    // A running gesture wins over the pointer, so the part stays the same when the mouse strays
    // from the handle during a drag.
    switch (static_cast<int>(param->getUserState()))
    {
    case 1: return 2;
    case 5: return 1;
    case 6: return 4;
    default: break;
    }
    const auto mouse = getMouseXYRelative();
    if (!getLocalBounds().contains(mouse))
        return 0;
    const int h = getHeight();
    if (!isTwoValueStyle())
    {
        // The handles take the bottom strip and the value takes what is above it. With a height of
        // 30 the strip is 10, so y up to 16 is the value and y from 17 on belongs to a handle.
        const int t = h > 16 ? h / 3 : h / 2;
        if (mouse.y + 3 < h - t)
            return 2;
    }
    const bool vertical = getSliderStyle() == juce::Slider::TwoValueVertical
                       || getSliderStyle() == juce::Slider::ThreeValueVertical;
    const double e = vertical ? mouse.y : mouse.x;
    const double pMin = getPositionOfValue(getMinValue());
    const double pMax = getPositionOfValue(getMaxValue());
    // The nearer handle wins. The 0.1 separates handles that lie on each other: on a horizontal
    // slider with both at 50, a pointer at 60 is 9.9 from the stop and 10.1 from the start and
    // takes the stop, while one at 40 takes the start.
    return std::abs(pMax + 0.1 - e) <= std::abs(pMin - 0.1 - e) ? 4 : 1;
}

double ParamRangeSliderComponent::getBeatCount() const
{
    const auto param = getParam();
    if (!param)
        return 0.0;
    const auto timeline = param->getAnimator().getPhaseSource<zk::PhaseSourceTimeline>();
    if (!timeline)
        return 0.0;
    const auto& duration = timeline->getDurationParam();
    if (!duration || !duration->getDurationType() || duration->getDurationType()->getValue() != zk::Duration::Beats)
        return 0.0;
    return duration->getValue();
}

void ParamRangeSliderComponent::setEditorOffset(int part, int offset)
{
    if (part == 5)
        handleEditorOffset = offset;
    else
        valueEditorOffset = offset;
}

int ParamRangeSliderComponent::getValueEditorOffsetY(int part) const
{
    if (part == 1 || part == 4 || part == 5)
        return handleEditorOffset;
    return part == 2 ? valueEditorOffset : 0;
}

void ParamRangeSliderComponent::resetHandle(int part)
{
    const auto param = getParam();
    if (!param)
        return;
    // The full normalised range serves as the default when the parameter is ranged but not a
    // ParamRange.
    zk::ValueRange<double> defaults(0.0, 1.0);
    if (const auto range = getParamRange())
        defaults = range->getDefaultStartStopRangeNormalized();
    if (part == 4)
    {
        // The user state has to go out before the value, and endGesture() after it, so that the
        // input arrives inside the edit. Parts other than 1 and 4 send nothing.
        beginGesture(6);
        zk::sendParamInput<zk::ParamRangeStopInput>(defaults.max, param, zk::ChangeSource::GUIRightMouse, {}, group);
        endGesture();
    }
    else if (part == 1)
    {
        beginGesture(5);
        zk::sendParamInput<zk::ParamRangeStartInput>(defaults.min, param, zk::ChangeSource::GUIRightMouse, {},
                                                     group);
        endGesture();
    }
}

void ParamRangeSliderComponent::mouseMove(const juce::MouseEvent& e)
{
    juce::Slider::mouseMove(e);
    // getActivePart() depends on the pointer, so whatever is drawn from it can change with each
    // move.
    repaint();
}

void ParamRangeSliderComponent::mouseDown(const juce::MouseEvent& e)
{
    if (!getParam())
        return;
    clickInfo.update(e);
    // The base's mouseDrag() reads lastClick to refuse drags that began as a popup click, and
    // dragsToIgnore to drop the first drag event after this press.
    lastClick.update(e);
    dragsToIgnore = 1;
    const int part = getActivePart();
    if ((part == 1 || part == 4) && clickInfo.isPopupMenu())
    {
        // The press ends here without reaching juce::Slider, so a reset starts no drag.
        resetHandle(part);
        return;
    }
    if (!grabThumbWithoutJump)
    {
        juce::Slider::mouseDown(e, 0);
        return;
    }
    const int thumb = thumbOfPart(part);
    if (thumb < 0)
        return;
    // The pointer is moved onto the thumb and the press is passed on as if made there, so the drag
    // starts without an offset. Only the coordinate along the track changes: a press at (47, 12)
    // on a horizontal slider with its minimum at 40 becomes (40, 12).
    const double value = thumb == 1 ? getMinValue() : thumb == 2 ? getMaxValue() : getValue();
    const float p = getPositionOfValue(value);
    const bool vertical = getSliderStyle() == juce::Slider::TwoValueVertical
                       || getSliderStyle() == juce::Slider::ThreeValueVertical;
    const auto local = e.getEventRelativeTo(this).position;
    const juce::Point<float> at = vertical ? juce::Point<float>(local.x, p) : juce::Point<float>(p, local.y);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(localPointToGlobal(at));
    const juce::MouseEvent moved(e.source, at, e.mods, 1.0f, e.orientation, e.rotation, e.tiltX, e.tiltY, this,
                                 e.originalComponent, e.eventTime, at, e.mouseDownTime, e.getNumberOfClicks(),
                                 false);
    juce::Slider::mouseDown(moved, thumb);
}

void ParamRangeSliderComponent::modifierKeysChanged(const juce::ModifierKeys& modifiers)
{
    juce::Slider::modifierKeysChanged(modifiers);
}

void ParamRangeSliderComponent::startedDragging()
{
    if (!getParam())
        return;
    const int thumb = getThumbBeingDragged();
    const auto style = getSliderStyle();
    // The vertical two-value style is left out, so its handles never open the value editor from
    // here.
    const bool handlesShow = style == juce::Slider::TwoValueHorizontal || isThreeValueStyle();
    if (thumb == 2)
    {
        beginGesture(6);
        if ((editorParts & 4) != 0 && handlesShow)
            ParamValueEditorComponent::getInstance()->showFor(this, 4);
    }
    else if (thumb == 1)
    {
        beginGesture(5);
        if ((editorParts & 1) != 0 && handlesShow)
            ParamValueEditorComponent::getInstance()->showFor(this, 1);
    }
    else
    {
        // Both the value thumb (0) and no thumb (-1) count as an edit of the value. With -1 an
        // editor that is already there is hidden.
        beginGesture(1);
        if (thumb == -1)
        {
            if (auto* editor = ParamValueEditorComponent::getInstanceWithoutCreating())
                editor->setVisible(false);
        }
        else if (thumb == 0 && (editorParts & 2) != 0 && isThreeValueStyle())
            ParamValueEditorComponent::getInstance()->showFor(this, 2);
    }
    grabKeyboardFocus();
}

void ParamRangeSliderComponent::stoppedDragging()
{
    // The gesture ends first, and an editor is only kept open if one exists; a drag that showed
    // none does not create it here.
    endGesture();
    if (auto* editor = ParamValueEditorComponent::getInstanceWithoutCreating())
        editor->keepOpenFor(this);
}

void ParamRangeSliderComponent::valueChanged()
{
    const auto param = getParam();
    if (!param)
        return;
    // Without a dragged thumb both entries stay -1 and nothing is sent. This keeps the
    // asynchronous notification from a parameter update from being echoed to the parameter while
    // no drag runs.
    const int dragged = getThumbBeingDragged();
    int thumbs[2] = { dragged, -1 };
    // JUCE moves both handles on a shift-drag; both go out.
    if (juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown())
        thumbs[1] = dragged == 2 ? 1 : dragged == 1 ? 2 : -1;
    for (const int thumb : thumbs)
    {
        if (thumb == 1)
            zk::sendParamInput<zk::ParamRangeStartInput>(getMinValue(), param, zk::ChangeSource::GUI, {}, group);
        else if (thumb == 2)
            zk::sendParamInput<zk::ParamRangeStopInput>(getMaxValue(), param, zk::ChangeSource::GUI, {}, group);
        else if (thumb == 0)
        {
            // A range without width has no phase to give the value thumb.
            const double width = getMaxValue() - getMinValue();
            // The phase is the value's share of the width: with handles at 0.2 and 0.6, a value of
            // 0.3 gives 0.1 / 0.4 = 0.25.
            if (width != 0.0)
                zk::sendParamInput<zk::ParamPhaseInput>((getValue() - getMinValue()) / width, param,
                                                        zk::ChangeSource::GUI, {}, group);
        }
    }
}

void ParamRangeSliderComponent::updateFromParam()
{
    ParamSliderBase::updateFromParam();
    const auto param = getParam();
    // This must be set before the valueChanged() call below, which returns at once on null. The
    // cast gives null for no parameter or one that is not ranged.
    rangedParam = std::dynamic_pointer_cast<zk::RangedParamInterface>(param);
    updateRange();
    if (rangedParam && getSliderStyle() != juce::Slider::IncDecButtons)
    {
        const auto s = rangedParam->getStartStopRangeNormalized();
        setMinAndMaxValues(s.min, s.max, juce::dontSendNotification);
    }
    if (param)
        valueChanged(*param, zk::ChangeInfo());
}

void ParamRangeSliderComponent::onParamDetached()
{
    rangedParam.reset();
    // Back to a continuous 0 to 1. Each thumb is set only in styles that have it, and silently, so
    // that detaching sends no input.
    juce::Slider::setRange(0.0, 1.0, 0.0);
    if (isTwoValueStyle() || isThreeValueStyle())
        setMinAndMaxValues(0.0, 1.0, juce::dontSendNotification);
    if (!isTwoValueStyle())
        setValue(0.0, juce::dontSendNotification);
}

void ParamRangeSliderComponent::updateOneHandle(const zk::ValueRange<double>& s, int dragged)
{
    // A shift-drag moves both handles, so neither may be overwritten from the parameter.
    if (clickInfo.isShiftDown())
        return;
    if (dragged == 2)
    {
        // While the stop is dragged only the start may follow. Otherwise the stop is brought up to
        // date first, and the start only if the stop already matched and the start is not being
        // dragged.
        if (s.min != getMinValue())
            setMinValue(s.min, juce::dontSendNotification, true);
    }
    else if (s.max != getMaxValue())
        setMaxValue(s.max, juce::dontSendNotification, true);
    else if (dragged != 1 && s.min != getMinValue())
        setMinValue(s.min, juce::dontSendNotification, true);
}

void ParamRangeSliderComponent::valueChanged(zk::ParamBase& changed, zk::ChangeInfo)
{
    if (!rangedParam)
        return;
    const auto s = rangedParam->getStartStopRangeNormalized();
    const int dragged = getThumbBeingDragged();
    if (isTwoValueStyle())
    {
        // Both handles move together only when both differ and no drag runs; a single difference
        // goes through updateOneHandle().
        if (dragged == -1 && s.min != getMinValue() && s.max != getMaxValue())
            setMinAndMaxValues(s.min, s.max, juce::sendNotificationAsync);
        else
            updateOneHandle(s, dragged);
    }
    else
    {
        // A handle being dragged is never overwritten: then only the other one follows.
        if (isThreeValueStyle() && (dragged == -1 || dragged == 0)
            && (s.min != getMinValue() || s.max != getMaxValue()))
        {
            // The slider's range has to be current before the handles are set, because JUCE
            // constrains them to it.
            updateRange();
            setMinAndMaxValues(s.min, s.max, juce::dontSendNotification);
            const auto decimals = getViewValue<long long>(paramView, style::num_decimals::id);
            const int n = decimals ? static_cast<int>(*decimals) : 2;
            setNumDecimalPlacesToDisplay(n);
            // This replaces the snapping that updateRange() chose from the converter's interval:
            // here only zero decimals snap.
            setSnapsToInterval(n == 0);
            if (!isRotary())
            {
                const auto r = getDisplayRange();
                double length = r.max - r.min;
                // Infinite ends can make the length NaN, which would pass into the integer
                // conversion below.
                if (std::isnan(length))
                    length = DBL_EPSILON;
                setMouseDragSensitivity(
                    static_cast<int>(std::floor(std::min(std::max(2.0 * length, 200.0), 1073741823.5))));
                setVelocityModeParameters(static_cast<float>(1.0 / std::sqrt(length)), 1, 0.0, true);
            }
        }
        else if (isThreeValueStyle())
            updateOneHandle(s, dragged);

        if (dragged != 0)
        {
            const double phase = changed.getPhaseSourcePhase();
            // The inverse of what a drag sends: phase 0.25 between 0.2 and 0.6 puts the thumb at
            // 0.3. The value thumb is left alone while it is dragged.
            const double v = s.min == s.max ? s.max : s.min + phase * (s.max - s.min);
            if (v != getValue())
                setValue(v, juce::dontSendNotification);
            else
                repaint();
        }
    }
    const bool enabled = changed.isEnabled();
    setTextBoxIsEditable(enabled);
    setEnabled(enabled);
}

void ParamRangeSliderComponent::stateChanged(zk::ParamBase& changed, zk::ChangeInfo info)
{
    // An appearance change touches only the value; animation and range changes run the whole
    // update again. Other kinds are ignored.
    if (info.stateChange == zk::StateChange_Appearance)
    {
        if (!isTwoValueStyle())
            setValue(getDisplayValue(), juce::dontSendNotification);
    }
    else if (info.stateChange == zk::StateChange_Animated || info.stateChange == zk::StateChange_Ranges)
        valueChanged(changed, info);
}

} // namespace qn
