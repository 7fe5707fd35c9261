#include "qn/control/QNHandleInput.h"

#include "animation/ZKTime.h"
#include "core/ZKCastByType.h"
#include "core/ZKLogger.h"
#include "tarnel/coreext/ZKCoreUtilities.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "tarnel/coreext/ZKParamParamLink.h"
#include "params/messaging/ZKInputController.h"
#include "params/messaging/ZKParamInputMessage.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamTrigger.h"
#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKRangedParam.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qn {

namespace {

using Behaviour = zk::InputBehaviour;

constexpr uint32_t kRelativeOptions = Behaviour::Relative | Behaviour::SignedEncoder | Behaviour::DirectionEncoder;

// The event as every handler sees it.
struct Event
{
    // Borrowed from handle_input, which holds it: a copy would be one more count on the
    // parameter's shared count, a line the input thread also writes as it releases messages.
    const std::shared_ptr<zk::ParamBase>& param;
    zk::ChangeSource source;
    // Borrowed from the caller, as the behaviour is: a subtarget is a named object, dear to copy.
    const zk::Subtarget& subtarget;
    const Behaviour& behaviour;
    zk::MessageGroup group;
    int32_t steps;
    double time;
    double value;
    zk::ValueRange<double> range;

    uint32_t mode() const { return behaviour.getMode(); }
    bool has(uint32_t options) const { return behaviour.hasAnyOption(options); }
    bool relative() const { return has(kRelativeOptions); }
    double start() const { return range.min; }
    double stop() const { return range.max; }
    double lowEnd() const { return std::min(range.min, range.max); }
    double highEnd() const { return std::max(range.min, range.max); }
    double map(double x) const { return range.min == range.max ? range.max : range.min + (range.max - range.min) * x; }

    // With the event's time and group.
    template <typename Kind, typename Target, typename... Payload>
    void push(const Target& target, Payload... payload) const
    {
        zk::sendParamInput<Kind>(payload..., target, source, zk::optional<double>(time), group);
    }
    // Timed at the push, alone.
    template <typename Kind, typename Target, typename... Payload>
    void pushNow(const Target& target, Payload... payload) const
    {
        zk::sendParamInput<Kind>(payload..., target, source, zk::optional<double>(), zk::MessageGroup::Single);
    }
};

zk::RangedParamInterface* rangedOf(zk::ParamBase& param)
{
    return zk::castByType<zk::RangedParamInterface>(param);
}

// The senders set only; an operation on the normalised value goes to the controller as it is built.
void pushOperation(std::shared_ptr<zk::RangedParamInterface> target, double value, zk::ParamOperation operation,
                   zk::ChangeSource source)
{
    if (!target)
        return;
    // Stamped with the tick clock at the push, and built where it goes.
    if (zk::InputController* controller = zk::detail::findInputController())
        zk::detail::push(*controller, zk::getTickCount(), source,
                         zk::ParamNormalizedValueInput{ std::move(target), value, operation }, zk::MessageGroup::Single);
}

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

// The end of start..stop farther from the current position: stop when it lies nearer to start,
// start on a tie.
double fartherEnd(const Event& e, double current)
{
    return std::abs(current - e.start()) < std::abs(current - e.stop()) ? e.stop() : e.start();
}

// A coarse input keeps a parameter where it is while the input stays in the step that holds it.
double snap_to_current_step(const Event& e, double x)
{
    const auto* range = dynamic_cast<const zk::ParamRange*>(e.param.get());
    if (!range || e.steps <= 1 || !range->getAnimator().isAnimationChainEmpty())
        return x;
    const double c = e.steps - 1;
    const double d = std::round(c * x);
    const double prev = d == 0 ? x : (d - 1) / c;
    const double next = d == c ? x : (d + 1) / c;
    const zk::ValueRange<double> gh = range->getStartStopRangeNormalized();
    const double g = gh.min;
    const double h = gh.max;
    const auto toValue = [&](double y) {
        const double m = e.map(y);
        return range->denormalizeValueWithoutQuantisation(g == h ? h : g + (h - g) * m);
    };
    const double t = toValue(x);
    const double a = toValue(prev);
    const double n = toValue(next);
    const double v = range->getValue();
    if (std::abs(v - a) >= std::abs(v - t) && std::abs(v - t) <= std::abs(v - n))
    {
        const double u = range->normalizeValue(v);
        const double w = clamp01(g == h ? 1.0 : (u - g) / (h - g));
        return clamp01(e.start() == e.stop() ? 1.0 : (w - e.start()) / (e.stop() - e.start()));
    }
    return x;
}

void handle_phase_input(const Event& e)
{
    if (e.relative())
    {
        const double p = e.param->getPhaseSourcePhase();
        const double n = clamp01(e.start() == e.stop() ? 1.0 : (p - e.start()) / (e.stop() - e.start()));
        double x = n + e.value;
        x = e.has(Behaviour::Wrap) ? wrapIntoRange(x, 0.0, 1.0) : clamp01(x);
        e.push<zk::ParamPhaseInput>(e.param, e.map(snap_to_current_step(e, x)));
        return;
    }
    switch (e.mode())
    {
    case Behaviour::Set:
        e.push<zk::ParamPhaseInput>(e.param, e.stop());
        return;
    case Behaviour::Continuous:
        e.push<zk::ParamPhaseInput>(e.param, e.map(snap_to_current_step(e, e.value)));
        return;
    default:
        break;
    }
    if (!dynamic_cast<const zk::RangedParamInterface*>(e.param.get()))
        return;
    if (e.has(Behaviour::Momentary))
        e.push<zk::ParamPhaseInput>(e.param, e.value > 0 ? e.stop() : e.start());
    else if (e.value > 0)
        e.push<zk::ParamPhaseInput>(e.param, fartherEnd(e, e.param->getPhaseSourcePhase()));
}

void handle_ranged_input(const Event& e, zk::RangedParamInterface& ranged)
{
    // The interface found already, sharing the parameter's ownership; moved into the message.
    std::shared_ptr<zk::RangedParamInterface> target(e.param, &ranged);
    const uint32_t mode = e.mode();
    if (mode == Behaviour::Set)
    {
        e.push<zk::ParamNormalizedValueInput>(e.param, e.stop());
        return;
    }
    if (mode == Behaviour::Continuous)
    {
        if (e.has(Behaviour::Relative))
        {
            pushOperation(std::move(target), e.value, zk::ParamOperation::Add, e.source);
        }
        else if (e.has(Behaviour::SignedEncoder | Behaviour::DirectionEncoder))
        {
            const double x = ranged.getValueNormalized() + (e.stop() - e.start()) * e.value;
            e.push<zk::ParamNormalizedValueInput>(e.param, e.has(Behaviour::Wrap)
                                                               ? wrapIntoRange(x, e.lowEnd(), e.highEnd())
                                                               : std::clamp(x, e.lowEnd(), e.highEnd()));
        }
        else if (e.value >= 0)
        {
            const zk::ParamOperation operation = e.has(Behaviour::Increment)   ? zk::ParamOperation::Add
                                                 : e.has(Behaviour::Decrement) ? zk::ParamOperation::Subtract
                                                 : e.has(Behaviour::Multiply)  ? zk::ParamOperation::Multiply
                                                                               : zk::ParamOperation::Set;
            pushOperation(std::move(target), e.map(e.value), operation, e.source);
        }
        return;
    }
    if (e.has(Behaviour::Momentary))
        e.push<zk::ParamNormalizedValueInput>(e.param, e.value > 0 ? e.stop() : e.start());
    else if (e.value > 0)
        e.push<zk::ParamNormalizedValueInput>(e.param, fartherEnd(e, ranged.getValueNormalized()));
}

void handle_trigger_input(const Event& e, const std::shared_ptr<zk::ParamTrigger>& trigger)
{
    if (e.mode() == Behaviour::Toggle)
        e.push<zk::ParamTriggerInput>(trigger);
    else if (e.mode() == Behaviour::Continuous && e.value > 0)
        e.pushNow<zk::ParamTriggerInput>(trigger);
}

template <typename T>
void handle_absolute_input(const Event& e, const std::shared_ptr<zk::Parameter<T>>& param)
{
    if (e.mode() != Behaviour::Continuous)
    {
        // The line names the spot it always named, whatever line of this file logs it.
        zk::logPrint(zk::ERROR, "Escaped from error in %s(%i): %s.", "handle_absolute_input", 482,
                     "Integral param shortcut handling only supports SetValue behaviour!");
        return;
    }
    const uint32_t kind = e.behaviour.getType();
    const bool scaled = kind >= Behaviour::Note && kind <= Behaviour::DMX && e.subtarget.getType() == zk::Subtarget::Whole;
    const double v = std::trunc(scaled ? (e.steps - 1) * e.value : e.value);
    // Clamped rather than converted: a 14-bit controller or a large OSC value would wrap around
    // a narrow type.
    const double clamped = std::clamp(v, static_cast<double>(std::numeric_limits<T>::min()),
                                      static_cast<double>(std::numeric_limits<T>::max()));
    e.push<zk::ParamValueInput<T>>(param, static_cast<T>(clamped));
}

void handle_range_input(const Event& e)
{
    const auto range = std::dynamic_pointer_cast<zk::ParamRange>(e.param);
    if (!range)
        return;
    const int32_t option = e.subtarget.getOptionIndex();
    switch (option)
    {
    case zk::Subtarget::RangeStart:
    case zk::Subtarget::RangeStop: {
        const zk::ValueChangeInfo info = zk::ValueChangeInfo(e.source, e.time).withFlags(option);
        const bool isStart = option == zk::Subtarget::RangeStart;
        double x = 0.0;
        if (e.mode() != Behaviour::Toggle || zk::isGUIChangeSource(e.source))
        {
            x = e.value;
            if (e.mode() == Behaviour::Continuous && e.relative())
            {
                const zk::ValueRange<double> current = range->getStartStopRangeNormalized();
                x += isStart ? current.min : current.max;
            }
            x = e.map(x);
        }
        else if (e.value > 0)
        {
            // A control device's press marks the point at the current position.
            x = range->getValueNormalized();
        }
        else
        {
            return;
        }
        // Set here and now: what was sent before goes first, as it did unbatched.
        zk::ParamInputBatch().flush();
        if (isStart)
            range->setStartValueNormalized(x, info);
        else
            range->setStopValueNormalized(x, info);
        return;
    }
    case zk::Subtarget::RangeMinimum:
        e.push<zk::ParamRangeMinInput>(range, e.value);
        return;
    case zk::Subtarget::RangeMaximum:
        e.push<zk::ParamRangeMaxInput>(range, e.value);
        return;
    case zk::Subtarget::Increment:
        e.push<zk::ParamIncrementInput>(range, e.value > 0);
        return;
    case zk::Subtarget::Decrement:
        e.push<zk::ParamDecrementInput>(range, e.value > 0);
        return;
    case zk::Subtarget::Multiply:
        e.push<zk::ParamMultiplyInput>(range, e.value > 0);
        return;
    case zk::Subtarget::Divide:
        e.push<zk::ParamDivideInput>(range, e.value > 0);
        return;
    default:
        return;
    }
}

void handle_choice_input(const Event& e, const std::shared_ptr<zk::GenericParamChoice>& choice)
{
    const int32_t option = e.subtarget.getOptionIndex();
    const auto select = [&] {
        // No option index names no choice.
        if (option >= 0)
            e.push<zk::ParamChoiceIndexInput>(choice, static_cast<uint64_t>(option));
    };
    if (e.subtarget.getType() == zk::Subtarget::ChoiceOption)
    {
        if (e.has(Behaviour::Momentary))
        {
            if (e.value > 0)
                select();
            else
                e.push<zk::ParamChoiceReturnInput>(choice);
        }
        else if (e.mode() == Behaviour::Continuous)
        {
            e.push<zk::ParamNormalizedValueInput>(e.param, e.value);
        }
        else if (e.mode() == Behaviour::Set || e.value > 0)
        {
            select();
        }
        return;
    }
    if (e.has(Behaviour::Relative | Behaviour::Increment | Behaviour::Decrement | Behaviour::Random))
    {
        if (e.value != 0 && e.has(Behaviour::Increment))
            e.push<zk::ParamChoiceIncrementInput>(choice);
        else if (e.value != 0 && e.has(Behaviour::Decrement))
            e.push<zk::ParamChoiceDecrementInput>(choice);
        else if (e.value != 0 && e.has(Behaviour::Random))
            e.push<zk::ParamRandomChoiceInput>(choice);
        else if (e.has(Behaviour::Relative))
        {
            const auto* ranged = dynamic_cast<const zk::RangedParamInterface*>(e.param.get());
            if (!ranged)
                return;
            const double x = ranged->getValueNormalized() + e.value;
            e.push<zk::ParamNormalizedValueInput>(e.param,
                                                  e.has(Behaviour::Wrap) ? wrapIntoRange(x, 0.0, 1.0) : clamp01(x));
        }
        else if (e.value == 0)
        {
            // The release of an increment, decrement or random key.
            zk::sendParamInput<zk::ParamStateReleaseInput>(e.param, e.source, zk::optional<double>(e.time),
                                                           zk::MessageGroup::Single);
        }
        return;
    }
    if (e.mode() == Behaviour::Continuous)
        e.push<zk::ParamNormalizedValueInput>(e.param, e.value);
}

void handle_value_input(const Event& e)
{
    if (auto* ranged = rangedOf(*e.param))
        handle_ranged_input(e, *ranged);
    else if (auto trigger = std::dynamic_pointer_cast<zk::ParamTrigger>(e.param))
        handle_trigger_input(e, trigger);
    else if (auto byte = std::dynamic_pointer_cast<zk::Parameter<unsigned char>>(e.param))
        handle_absolute_input(e, byte);
    else if (auto word = std::dynamic_pointer_cast<zk::Parameter<unsigned short>>(e.param))
        handle_absolute_input(e, word);
    else if (auto integer = std::dynamic_pointer_cast<zk::Parameter<int>>(e.param))
        handle_absolute_input(e, integer);
}

} // namespace

double wrapIntoRange(double x, double lo, double hi)
{
    if (x >= lo && x <= hi)
        return x;
    const double width = hi - lo;
    if (!(width > 0))
        return hi;
    double r = std::fmod(x - lo, width);
    // Above: into (lo, hi]; below: into [lo, hi), as stepping by whole widths would land.
    if (x > hi)
        return lo + (r <= 0 ? r + width : r);
    return lo + (r < 0 ? r + width : r);
}

void handle_input(std::shared_ptr<zk::ParamBase> param, zk::ChangeSource source, const zk::Subtarget& subtarget,
                  const zk::InputBehaviour& behaviour, int32_t messageGroup, int32_t steps, double time, double value,
                  zk::ValueRange<double> range)
{
    if (param && zk::castByType<zk::ParamParamLink>(*param))
        param = static_cast<zk::ParamParamLink&>(*param).getLinkedParam(false);
    // Neither a wrap nor a clamp has a meaning for these, and no parameter takes them.
    if (!param || !std::isfinite(value))
        return;
    const Event e{ param, source, subtarget, behaviour, static_cast<zk::MessageGroup>(messageGroup), steps, time,
                   value, range };
    // The bracket and what it holds go to the controller in one push.
    zk::ParamInputBatch batch;
    e.push<zk::ParamUserStateChange>(param, zk::ParamUserState::Editing);
    switch (subtarget.getType())
    {
    case zk::Subtarget::Phase:
        if (param->getAnimator().hasPhaseSource())
            handle_phase_input(e);
        break;
    case zk::Subtarget::Whole:
        handle_value_input(e);
        break;
    case zk::Subtarget::RangeComponent:
        handle_range_input(e);
        break;
    case zk::Subtarget::ChoiceOption:
    case zk::Subtarget::ChoiceList:
        if (auto choice = std::dynamic_pointer_cast<zk::GenericParamChoice>(param))
            handle_choice_input(e, choice);
        break;
    default:
        break;
    }
    // The last message takes the parameter over: a copy would be one more count on the line the
    // input thread writes as it releases the messages before.
    if (zk::InputController* controller = zk::detail::findInputController())
        zk::detail::push(*controller, time, source, zk::ParamUserStateChange{ std::move(param), zk::ParamUserState::None },
                         e.group);
}

} // namespace qn
