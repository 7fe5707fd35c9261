/*
 * Translates between slider positions, parameter inputs and the units shown as text. Parameter
 * changes enter through the two-argument valueChanged(), which moves the slider without
 * notification; user edits enter through the one without arguments, which sends an input message.
 * Typed text first passes getValueFromText(), whose valueFromText mark makes the following edit
 * open and close its own gesture. The display handler, the view's multiplier and the view's style
 * settings decide how a position reads, so range and text must be refreshed when they change.
 */
#include "qn/widgets/QNParamSliderBase.h"

#include "qn/app/QNExpression.h"
#include "qn/control/ZKSubtarget.h"
#include "tarnel/coreext/ZKCoreUtilities.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "qn/look/QNColourIds.h"
#include "params/style/ZKStyleConcepts.h"
#include "qn/widgets/QNParamSliderSteps.h"
#include "qn/widgets/QNParamValueEditorComponent.h"
#include "qn/widgets/QNTimeText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qn {

namespace {

// A typed value goes out with its own source, so the parameter can tell it from a drag.
constexpr auto typedValueSource = static_cast<zk::ChangeSource>(21);

// NaN fails both comparisons and is returned unchanged.
double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// The phase of a normalised position within a start/stop range; 1 for an empty range.
double phaseWithin(const zk::ValueRange<double>& s, double position)
{
    // Equal ends would divide by zero. Reversed ends work: from 0.6 to 0.2, position 0.3 gives
    // -0.3 / -0.4 = 0.75. Positions outside the range end at 0 or 1.
    if (s.min == s.max)
        return 1.0;
    return clamp01((position - s.min) / (s.max - s.min));
}

} // namespace

ParamRangeDisplayValueHandler::ParamRangeDisplayValueHandler(std::shared_ptr<zk::ParamRange> p) : param(std::move(p))
{
}

double ParamRangeDisplayValueHandler::toDisplay(double position) const
{
    if (!param)
        return position;
    // The position is a phase between start and stop, not a place in the full range: with 0.2 to
    // 0.6, phase 0.5 denormalises 0.4.
    const auto s = param->getStartStopRangeNormalized();
    if (s.min == s.max)
        return param->denormalized(s.max);
    return param->denormalized(s.min + (s.max - s.min) * position);
}

double ParamRangeDisplayValueHandler::fromDisplay(double value) const
{
    if (!param)
        return clamp01(value);
    return phaseWithin(param->getStartStopRangeNormalized(), param->normalized(value));
}

zk::ValueRange<double> ParamRangeDisplayValueHandler::getRange() const
{
    // This is the parameter's full range, whereas toDisplay() works within start and stop.
    return param ? param->getMinMaxRange() : zk::ValueRange<double>(0.0, 1.0);
}

double ParamRangeDisplayValueHandler::offset(double position, double delta) const
{
    if (!param)
        return clamp01(position + delta);
    // The delta is in display units, so the position is converted, shifted and converted back.
    // That keeps a step the same size in units even where the parameter's scale is not linear.
    return phaseWithin(param->getStartStopRangeNormalized(), param->normalized(toDisplay(position) + delta));
}

ValueRangeDisplayValueHandler::ValueRangeDisplayValueHandler(const zk::ValueRange<double>& r) : range(r)
{
}

double ValueRangeDisplayValueHandler::toDisplay(double position) const
{
    if (range.min == range.max)
        return range.max;
    return range.min + (range.max - range.min) * position;
}

double ValueRangeDisplayValueHandler::fromDisplay(double value) const
{
    if (range.min == range.max)
        return 1.0;
    // Not clamped, unlike offset(): in a range of 10 to 20 the value 25 gives 1.5.
    return (value - range.min) / (range.max - range.min);
}

zk::ValueRange<double> ValueRangeDisplayValueHandler::getRange() const
{
    return range;
}

double ValueRangeDisplayValueHandler::offset(double position, double delta) const
{
    if (range.min == range.max)
        return 1.0;
    // In a range of 10 to 20, position 0.5 with a delta of 2 goes from 15 to 17 and gives 0.7.
    // Steps beyond an end stop there.
    return clamp01(((position * (range.max - range.min) + range.min) + delta - range.min) / (range.max - range.min));
}

ParamSliderBase::ParamSliderBase() : ParamSliderBase(juce::String())
{
    juce::Slider::setRange(0.0, 1.0, 0.0);
}

ParamSliderBase::ParamSliderBase(const juce::String& componentName) : juce::Slider(componentName)
{
    getFractionTable();
    // juce::Slider's constructor has already made a text box, and it cannot reach this class's
    // lookAndFeelChanged(), so the first box is hooked here.
    watchTextBox();
}

ParamSliderBase::~ParamSliderBase()
{
    releaseParam(false);
}

std::shared_ptr<zk::RangedParamInterface> ParamSliderBase::getRangedParam() const
{
    return std::dynamic_pointer_cast<zk::RangedParamInterface>(getParam());
}

std::shared_ptr<zk::ParamRange> ParamSliderBase::getParamRange() const
{
    return std::dynamic_pointer_cast<zk::ParamRange>(getParam());
}

double ParamSliderBase::getMultiplier() const
{
    // A view without a multiplier counts as 1. Display conversions multiply by it and
    // fromDisplayValue() divides it out again.
    return getViewValue<double>(paramView, style::value_multiplier::id).value_or(1.0);
}

juce::Colour ParamSliderBase::getColour() const
{
    return findColour(valueColourId, true);
}

void ParamSliderBase::setParamView(const zk::ParamView& view)
{
    // Kept because updateRange(), getMultiplier() and getViewText() read their settings from it
    // later. A view that sets nothing gives two decimals, no trailing zeroes and no scroll wheel.
    paramView = view;
    inheritStyle(view);
    const auto decimals = getViewValue<long long>(view, style::num_decimals::id);
    setNumDecimalPlacesToDisplay(decimals ? static_cast<int>(*decimals) : 2);
    setDisplayTrailingZeroes(getViewValue<bool>(view, style::display_trailing_zeroes::id).value_or(false));
    setTextValueSuffix(juce::String(view.getDisplaySuffix()));
    setScrollWheelEnabled(getViewValue<bool>(view, style::scroll_wheel_enabled::id).value_or(false));
}

zk::ValueRange<double> ParamSliderBase::getDisplayRange() const
{
    const double m = getMultiplier();
    // A handler wins over the parameter's own range. The multiplier applies to both: 0 to 1 with a
    // multiplier of 100 shows as 0 to 100. The fallbacks below are not multiplied.
    if (displayHandler)
    {
        const auto r = displayHandler->getRange();
        return { r.min * m, r.max * m };
    }
    const auto param = getParam();
    if (const auto* range = dynamic_cast<const zk::ParamRange*>(param.get()))
    {
        const auto r = range->getStartStopRange();
        return { r.min * m, r.max * m };
    }
    if (dynamic_cast<const zk::Parameter<double>*>(param.get()) != nullptr)
        return { 0.0, std::numeric_limits<double>::max() };
    if (dynamic_cast<const zk::Parameter<int>*>(param.get()) != nullptr)
        return { 0.0, 2147483647.0 };
    return { 0.0, 1.0 };
}

double ParamSliderBase::getDisplayValue() const
{
    const auto param = getParam();
    if (!param)
        return 0.0;
    const double m = getMultiplier();
    const bool phased = param->getAnimator().hasPhaseSource<zk::PhaseSource>();
    if (const auto* range = dynamic_cast<const zk::ParamRange*>(param.get()))
    {
        // The handler expects a phase, so it gets the phase and not the parameter's value.
        if (displayHandler)
            return displayHandler->toDisplay(range->getPhaseSourcePhase()) * m;
        if (phased)
            return range->denormalized(range->getPhaseSourcePhase()) * m;
        return range->getValue() * m;
    }
    // A parameter that is not a range but has a phase source shows the bare phase, without the
    // multiplier.
    if (phased)
        return param->getPhaseSourcePhase();
    if (const auto* d = dynamic_cast<const zk::Parameter<double>*>(param.get()))
        return m * d->getValue();
    if (const auto* i = dynamic_cast<const zk::Parameter<int>*>(param.get()))
        return m * i->getValue();
    return 0.0;
}

double ParamSliderBase::getNormalizedValue() const
{
    const auto range = getParamRange();
    if (!range)
        return 0.0;
    const double n = range->getAnimator().hasPhaseSource<zk::PhaseSource>() ? range->getPhaseSourcePhase()
                                                                             : range->getValueNormalized();
    // Quantising makes the result land on a step the parameter can take, also when it comes from a
    // running phase.
    return range->getValueConverter()->quantizeNormalized(n);
}

zk::optional<double> ParamSliderBase::getAnimatedValue() const
{
    const auto range = getParamRange();
    // An empty result means that nothing animates the parameter, which differs from an animated
    // value of 0.
    if (!range || range->getAnimator().isAnimationChainEmpty())
        return {};
    return range->getValueNormalized();
}

double ParamSliderBase::toDisplayValue(double value) const
{
    // Another parameter's slider already holds display units; its values are shown as they are.
    if (displayHandler)
        return displayHandler->toDisplay(value) * getMultiplier();
    // Without a handler a range parameter shows its current value, and the argument is not used.
    // getValueText() converts the value it is given instead.
    if (const auto range = getParamRange())
        return range->getValue() * getMultiplier();
    return value;
}

double ParamSliderBase::fromDisplayValue(double d) const
{
    const auto range = getParamRange();
    if (!range)
        return d;
    const double m = getMultiplier();
    if (displayHandler)
        return displayHandler->fromDisplay(d / m);
    const auto s = range->getStartStopRangeNormalized();
    // Start may lie above stop, and std::clamp needs its bounds in order, hence the min and max.
    // With a multiplier of 100 a typed 50 is normalised as 0.5 and then held between the two.
    return std::clamp(range->normalized(d / m), std::min(s.min, s.max), std::max(s.min, s.max));
}

void ParamSliderBase::setDisplayValueHandler(std::unique_ptr<CustomDisplayValueHandler> handler)
{
    displayHandler = std::move(handler);
    // The handler changes the display range, so drag sensitivity has to be worked out again. A
    // null handler brings back the parameter's own units.
    updateRange();
    // A range parameter's slider stays at its normalised position.
    if (const auto range = getParamRange())
    {
        const auto s = range->getStartStopRangeNormalized();
        const double phase = range->getPhaseSourcePhase();
        setValue(s.min == s.max ? s.max : s.min + phase * (s.max - s.min), juce::dontSendNotification);
    }
}

void ParamSliderBase::setDisplayRange(const zk::ValueRange<double>& range)
{
    setDisplayValueHandler(std::make_unique<ValueRangeDisplayValueHandler>(range));
}

void ParamSliderBase::beginGesture(int state)
{
    // Gestures do not nest: the first state stays in force and later calls send nothing until
    // endGesture().
    if (gestureActive)
        return;
    if (const auto param = getParam())
        zk::sendParamInput<zk::ParamUserStateChange>(static_cast<zk::ParamUserState>(state), param,
                                                     zk::ChangeSource::GUI, {}, zk::MessageGroup::Single);
    // Set even without a parameter, so that the matching endGesture() still clears it.
    gestureActive = true;
}

void ParamSliderBase::endGesture()
{
    if (!gestureActive)
        return;
    // The parameter may have gone since the gesture began; then only the flag is cleared.
    if (const auto param = getParam())
        zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::None, param, zk::ChangeSource::GUI, {},
                                                     zk::MessageGroup::Single);
    gestureActive = false;
}

void ParamSliderBase::updateRange()
{
    const auto decimals = getViewValue<long long>(paramView, style::num_decimals::id);
    const int n = decimals ? static_cast<int>(*decimals) : 2;
    setNumDecimalPlacesToDisplay(n);
    setSnapsToInterval(n == 0);

    const auto r = getDisplayRange();
    if (const auto range = getParamRange())
    {
        // A range parameter's slider runs from 0 to 1 whatever its units, and the converter's
        // interval overrides the snapping set from the decimals above. Other parameters use their
        // display range directly.
        const double interval = range->getValueConverter()->getInterval();
        juce::Slider::setRange(0.0, 1.0, interval);
        setSnapsToInterval(interval != 0.0);
    }
    else
    {
        const auto type = getViewValue<long long>(paramView, style::control_type::id);
        // Only this control type steps by the increment; the others move continuously.
        const double interval = type && *type == 3 ? getIncrement(true, false) : 0.0;
        juce::Slider::setRange(r.min, r.max, interval);
    }

    if (!isRotary())
    {
        double length = r.max - r.min;
        double twice = 2.0 * length;
        // Infinite ends can give NaN, which std::clamp would let through to the integer
        // conversion, where the result is undefined.
        if (std::isnan(length))
        {
            twice = std::ldexp(1.0, -51);
            length = std::ldexp(1.0, -52);
        }
        // The drag distance is twice the length, but at least 200 pixels and small enough for an
        // int: a length of 500 gives 1000, a length of 1 gives 200.
        setMouseDragSensitivity(static_cast<int>(std::floor(std::clamp(twice, 200.0, 1073741823.5))));
        const auto sensitivity = static_cast<float>(1.0 / std::sqrt(length));
        // A plain double parameter's range is so long that the result rounds to 0 as a float, and
        // a negative length gives NaN. Both fail this test and leave the velocity settings as they
        // were.
        if (sensitivity > 0.0f)
            setVelocityModeParameters(sensitivity, 1, 0.0, true);
    }
    repaint();
}

void ParamSliderBase::valueChanged(zk::ParamBase& changed, zk::ChangeInfo info)
{
    const auto param = getParam();
    // A change from some other parameter leaves the position and enabled state alone but still
    // refreshes the text and runs the hook.
    if (param && &changed == param.get())
    {
        if (followParamEnabled)
        {
            const bool enabled = param->isEnabled();
            setTextBoxIsEditable(enabled);
            setEnabled(enabled);
        }
        if (const auto* range = dynamic_cast<const zk::ParamRange*>(param.get()))
        {
            const auto s = range->getStartStopRangeNormalized();
            const double phase = range->getPhaseSourcePhase();
            // Set silently, since a notification would send the parameter's own change back as an
            // edit. With start 0.2, stop 0.6 and phase 0.5 the slider stands at 0.4.
            setValue(s.min == s.max ? s.max : s.min + phase * (s.max - s.min), juce::dontSendNotification);
        }
        else
        {
            setValue(getDisplayValue(), juce::dontSendNotification);
        }
    }
    updateText();
    // The hook runs after position and text are up to date, so an override can read both.
    valueUpdated(changed, info);
    repaint();
}

void ParamSliderBase::stateChanged(zk::ParamBase&, zk::ChangeInfo info)
{
    if (info.stateChange == zk::StateChange_Ranges)
        updateRange();
}

void ParamSliderBase::valueUpdated(zk::ParamBase&, zk::ChangeInfo)
{
}

void ParamSliderBase::updateFromParam()
{
    const auto param = getParam();
    setSubtarget(zk::Subtarget(param && param->getAnimator().hasPhaseSource<zk::PhaseSource>() ? 5 : 0));
    setNumDecimalPlacesToDisplay(2);
}

void ParamSliderBase::paramDetached()
{
    onParamDetached();
}

int ParamSliderBase::getValueEditorOffsetY(int) const
{
    return 0;
}

void ParamSliderBase::valueChanged()
{
    const double v = getValue();
    const auto param = getParam();
    if (valueFromText)
    {
        // Typing has no drag around it to open a gesture, so the edit is bracketed here and closed
        // below.
        beginGesture(1);
        zk::sendParamInput<zk::ParamNormalizedValueInput>(v, param, typedValueSource, {}, zk::MessageGroup::Single);
    }
    else if (param)
    {
        const auto source = zk::ChangeSource::GUI;
        const auto group = zk::MessageGroup::Single;
        const auto& animator = param->getAnimator();
        if (const auto* range = dynamic_cast<const zk::ParamRange*>(param.get()))
        {
            // Only a static, unanimated range takes the value itself. Otherwise the position
            // becomes a phase, because the phase source drives the value: 0.3 between 0.2 and 0.6
            // is sent as 0.25.
            if (animator.hasPhaseSource<zk::PhaseSourceStatic>() && animator.isAnimationChainEmpty())
                zk::sendParamInput<zk::ParamNormalizedValueInput>(v, param, source, {}, group);
            else
                zk::sendParamInput<zk::ParamPhaseInput>(phaseWithin(range->getStartStopRangeNormalized(), v), param,
                                                        source, {}, group);
        }
        else if (zk::paramHasPhaseSource(*param))
            zk::sendParamInput<zk::ParamPhaseInput>(v, param, source, {}, group);
        else
            zk::sendParamInput<zk::ParamNormalizedValueInput>(v, param, source, {}, group);
    }
    if (valueFromText)
        endGesture();
    // Cleared after each change, so that the next drag is not taken for typing.
    valueFromText = false;
}

void ParamSliderBase::watchTextBox()
{
    // The slider makes its text box anew whenever the look or the box style changes. A typed
    // text that changes nothing brings no value change to clear the mark, so the box's own
    // handler is followed by clearing it: the next drag step is a drag again.
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::NumericLabel*>(child))
        {
            // The slider's own handler is copied and run first, since it commits the text and
            // needs the mark still set while valueChanged() runs.
            auto handled = box->onTextChange;
            box->onTextChange = [this, handled] {
                if (handled)
                    handled();
                valueFromText = false;
            };
        }
}

void ParamSliderBase::lookAndFeelChanged()
{
    // The base replaces the text box here, so the new one can only be hooked afterwards.
    juce::Slider::lookAndFeelChanged();
    watchTextBox();
}

double ParamSliderBase::getValueFromText(const juce::String& text)
{
    // Set before parsing, because the slider reports the change only after this returns. A text
    // that cannot be read gives the current value, so the slider does not move.
    valueFromText = true;
    const double current = getValue();
    double d = 0.0;
    if (valueParser)
    {
        const auto parsed = valueParser(text, getTextValueSuffix(), current);
        if (!parsed)
            return current;
        d = *parsed;
    }
    else
    {
        // Longer texts are refused before parsing; a custom parser gets them at any length.
        if (text.length() >= 100)
            return current;
        if (!parseValueText(text, getTextValueSuffix(), d))
            return current;
    }
    // The parser yields display units, while the slider needs a position.
    return fromDisplayValue(d);
}

zk::optional<juce::String> ParamSliderBase::getViewText(double v) const
{
    // A frame rate takes precedence over display units. An empty result sends the caller on to the
    // slider's standard text.
    if (const auto rate = getViewValue<zk::FrameRate>(paramView, style::frame_rate::id))
        return formatTimeText(*rate, true, v);
    const auto units = getViewValue<long long>(paramView, style::display_units::id);
    if (units && *units == 9)
        if (auto fraction = getFractionText(v))
            return fraction;
    return {};
}

juce::String ParamSliderBase::getTextFromValue(double value)
{
    // The formatter gets the raw slider value, before any conversion, and may decline by returning
    // nothing.
    if (valueFormatter)
        if (auto text = valueFormatter(value))
            return *text;
    if (getParam())
        value = toDisplayValue(value);
    if (auto text = getViewText(value))
        return *text;
    return juce::Slider::getTextFromValue(value);
}

juce::String ParamSliderBase::getEditorTextFromValue(double value)
{
    if (const auto param = getParam())
    {
        const auto& animator = param->getAnimator();
        // With a phase source and an animation chain the text starts from the parameter's present
        // normalised value, not from the slider position. The custom formatter is not asked here.
        if (animator.hasPhaseSource<zk::PhaseSource>() && !animator.isAnimationChainEmpty())
            if (const auto ranged = getRangedParam())
                value = ranged->getValueNormalized();
        value = toDisplayValue(value);
    }
    if (auto text = getViewText(value))
        return *text;
    return juce::Slider::getEditorTextFromValue(value);
}

juce::String ParamSliderBase::getValueText(double value) const
{
    if (valueFormatter)
        if (auto text = valueFormatter(value))
            return *text;
    // The value passed in is converted, so texts for positions other than the current one can be
    // made. A handler takes it as a phase, a range as a normalised position.
    if (displayHandler)
        value = displayHandler->toDisplay(value) * getMultiplier();
    else if (const auto range = getParamRange())
        value = range->denormalized(value) * getMultiplier();
    if (auto text = getViewText(value))
        return *text;
    // The slider's standard text; juce::Slider's reader is not const.
    return const_cast<ParamSliderBase*>(this)->juce::Slider::getTextFromValue(value);
}

double ParamSliderBase::getIncrement(bool increase, bool large) const
{
    return getSliderIncrement(paramView, getParam().get(), getDisplayValue(), increase, large);
}

int ParamSliderBase::proportionToPixels(double proportion) const
{
    auto* self = const_cast<ParamSliderBase*>(this);
    // On a vertical slider the maximum has the smaller coordinate, so the difference needs its
    // absolute value. The result is cut to whole pixels: 0.25 of 150 gives 37.
    const double length =
        std::abs(double(self->getPositionOfValue(getMaximum())) - double(self->getPositionOfValue(getMinimum())));
    return static_cast<int>(length * proportion);
}

juce::Point<int> ParamSliderBase::getValueEditorPosition(int thumb) const
{
    auto* self = const_cast<ParamSliderBase*>(this);
    // These are part codes, where the stop is 4, and not JUCE's thumb numbers, where it is 2.
    const double v = thumb == 1 ? getMinValue() : thumb == 4 ? getMaxValue() : getValue();
    const auto origin = getScreenPosition();
    // A negative offset puts the editor above the slider: origin (100, 200), position 40 and
    // offset -15 give (140, 185).
    return { origin.x + static_cast<int>(self->getPositionOfValue(v)), origin.y + getValueEditorOffsetY(thumb) };
}

void ParamSliderBase::mouseDrag(const juce::MouseEvent& e)
{
    if (!getParam())
        return;
    // A press can set this count to have the first drag events after it dropped.
    if (dragsToIgnore > 0)
    {
        --dragsToIgnore;
        return;
    }
    // Both are checked because the button state may change during a drag: one that began as a
    // popup click stays refused.
    if (e.mods.isPopupMenu() || lastClick.isPopupMenu())
        return;
    juce::Slider::mouseDrag(e);
}

void ParamSliderBase::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();
    // Moving or removing the slider can cut a drag short, so an open gesture is closed here rather
    // than leaving the parameter in its edited state. Without one this does nothing.
    endGesture();
}

} // namespace qn
