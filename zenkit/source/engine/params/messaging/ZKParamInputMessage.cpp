/*
 * Carries out queued parameter operations. ParamInputMessage::apply visits the payload and calls
 * the apply of the kind it holds with the message's time and source; that method tests its target
 * and hands the operation to the parameter, or to its palette, animator or duration type. Whether
 * a disabled parameter is turned away depends on the kind: some ask isEnabled, others test only
 * for null. The arithmetic on phases and normalised values sits in two free functions that the
 * matching kinds call, and two factories at the end build messages of those kinds.
 */
#include "params/messaging/ZKParamInputMessage.h"

#include "animation/ZKTime.h"
#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamPixels.h"
#include "params/parameters/ZKParamText.h"

namespace zk {

namespace {

// The parameter behind an interface that is not itself a parameter type; null when none.
template <typename T>
ParamBase* baseOf(const std::shared_ptr<T>& target)
{
    // A T derived from ParamBase converts without a lookup, and null simply stays null. Any other
    // interface is dereferenced for castByType, so null must be tested first. The result is a bare
    // pointer, good only while the caller's shared_ptr holds the object.
    if constexpr (std::is_base_of_v<ParamBase, T>)
        return target.get();
    else
        return target ? castByType<ParamBase>(*target) : nullptr;
}

// Null counts as not enabled, so one call covers an empty target, an interface with no parameter
// behind it and a disabled parameter. Callers may dereference their target once this is true.
bool enabled(const ParamBase* param)
{
    return param && param->isEnabled();
}

} // namespace

// Works on its own copy of info, so the change type chosen for an event parameter does not reach
// the caller. The result is not clamped here: 0.75 with Add 0.5 hands 1.25 to setValueNormalized.
bool apply_param_normalized_value_operation(RangedParamInterface& param, double operand, ParamOperation operation,
                                            ValueChangeInfo info)
{
    if (castByType<ParamEvent>(param))
    {
        const bool always = info.source == ChangeSource::Keyboard || info.source == ChangeSource::OSC ||
                            info.source == ChangeSource::MIDINote;
        info.changeType = always ? ChangeType_AlwaysNotify : ChangeType_ParamDefault;
    }
    double result = 0.0;
    // Set passes the operand in place of the current value, so the parameter is not read for it.
    // An unknown operation returns before the setter, leaving the value alone.
    if (!apply_operation<double>(operation, operation == ParamOperation::Set ? operand : param.getValueNormalized(),
                                 operand, result))
        return false;
    param.setValueNormalized(result, info);
    return true;
}

bool apply_param_phase_operation(ParamBase& param, double operand, ParamOperation operation, ValueChangeInfo)
{
    // Held as a shared_ptr so that the same source lives through both the read of its phase and
    // the reset.
    const std::shared_ptr<PhaseSource> source = param.getAnimator().getPhaseSource();
    if (!source)
        return false;
    double phase;
    switch (operation)
    {
    case ParamOperation::Set: phase = operand; break;
    case ParamOperation::Add: phase = operand + source->getPhase(); break;
    case ParamOperation::Subtract: phase = source->getPhase() - operand; break;
    // Multiply and Divide end here too. This must return rather than break, as phase has no value
    // yet.
    default: return false;
    }
    // NaN goes to 0 with the rest of what lies below.
    source->reset(phase > 1.0 ? 1.0 : (phase >= 0.0 ? phase : 0.0));
    return true;
}

// Does not ask isEnabled, so the phase of a disabled parameter can still be moved.
bool ParamPhaseInput::apply(double time, ChangeSource source) const
{
    return param && apply_param_phase_operation(*param, phase, operation, ValueChangeInfo(source, time));
}

bool ParamNormalizedValueInput::apply(double time, ChangeSource source) const
{
    if (!enabled(baseOf(param)))
        return false;
    return apply_param_normalized_value_operation(*param, value, operation, ValueChangeInfo(source, time));
}

// Choices.

bool ParamChoiceIndexInput::apply(double time, ChangeSource source) const
{
    if (!enabled(baseOf(param)))
        return false;
    // A choice has an enabled state of its own, asked only after the parameter's.
    if (param->isChoiceEnabled(index))
        param->setValueByIndex(index, ValueChangeInfo(source, time));
    return true;
}

// Tests only that there is a parameter, so unlike the other choice kinds this one is also passed
// on to a disabled parameter.
bool ParamChoiceReturnInput::apply(double time, ChangeSource source) const
{
    if (!baseOf(param))
        return false;
    param->setValueByPreviousIndex(ValueChangeInfo(source, time));
    return true;
}

bool ParamChoiceIncrementInput::apply(double time, ChangeSource source) const
{
    if (!enabled(baseOf(param)))
        return false;
    param->incrementChoice(true, ValueChangeInfo(source, time));
    return true;
}

bool ParamChoiceDecrementInput::apply(double time, ChangeSource source) const
{
    if (!enabled(baseOf(param)))
        return false;
    param->decrementChoice(true, ValueChangeInfo(source, time));
    return true;
}

bool ParamRandomChoiceInput::apply(double time, ChangeSource source) const
{
    if (!enabled(baseOf(param)))
        return false;
    param->randomChoice(ValueChangeInfo(source, time));
    return true;
}

// Ranges.

bool ParamRangeStartInput::apply(double time, ChangeSource source) const
{
    if (!baseOf(param))
        return false;
    // NaN fails both comparisons and so becomes 0; 1.2 becomes 1 and -0.1 becomes 0.
    const double clamped = value > 1.0 ? 1.0 : (value >= 0.0 ? value : 0.0);
    param->setStartValueNormalized(clamped, ValueChangeInfo(source, time));
    return true;
}

bool ParamRangeStopInput::apply(double time, ChangeSource source) const
{
    if (!baseOf(param))
        return false;
    param->setStopValueNormalized(value, ValueChangeInfo(source, time));
    return true;
}

bool ParamRangeStartStopInput::apply(double time, ChangeSource source) const
{
    if (!baseOf(param))
        return false;
    // Both ends go over in one call. As two messages, a move from 0.1..0.2 to 0.6..0.9 would ask
    // for a start of 0.6 while the stop was still 0.2.
    param->setStartStopRangeNormalized(ValueRange<double>(start, stop), ValueChangeInfo(source, time));
    return true;
}

bool ParamRangeAbsoluteStartStopInput::apply(double time, ChangeSource source) const
{
    if (!enabled(param.get()))
        return false;
    param->setStartStopRange(range, ValueChangeInfo(source, time));
    return true;
}

bool ParamIncrementInput::apply(double time, ChangeSource source) const
{
    if (!enabled(param.get()))
        return false;
    // Press and release both come through here, told apart by pressed. The release has to be
    // forwarded as well, or the parameter would not hear that the hold has ended. Decrement,
    // multiply and divide work alike.
    param->increment(pressed, ValueChangeInfo(source, time));
    return true;
}

bool ParamDecrementInput::apply(double time, ChangeSource source) const
{
    if (!enabled(param.get()))
        return false;
    param->decrement(pressed, ValueChangeInfo(source, time));
    return true;
}

bool ParamMultiplyInput::apply(double time, ChangeSource source) const
{
    if (!enabled(param.get()))
        return false;
    param->mult2(pressed, ValueChangeInfo(source, time));
    return true;
}

bool ParamDivideInput::apply(double time, ChangeSource source) const
{
    if (!enabled(param.get()))
        return false;
    param->div2(pressed, ValueChangeInfo(source, time));
    return true;
}

// This kind and the stop, minimum and maximum after it test only for null, so these limits are
// handed to a disabled parameter too; the absolute start/stop pair above turns one away.
bool ParamAbsoluteRangeStartInput::apply(double time, ChangeSource source) const
{
    if (!param)
        return false;
    param->setStartValue(value, ValueChangeInfo(source, time));
    return true;
}

bool ParamAbsoluteRangeStopInput::apply(double time, ChangeSource source) const
{
    if (!param)
        return false;
    param->setStopValue(value, ValueChangeInfo(source, time));
    return true;
}

bool ParamRangeMinInput::apply(double time, ChangeSource source) const
{
    if (!param)
        return false;
    param->setMinValue(value, false, ValueChangeInfo(source, time));
    return true;
}

bool ParamRangeMaxInput::apply(double time, ChangeSource source) const
{
    if (!param)
        return false;
    param->setMaxValue(value, false, ValueChangeInfo(source, time));
    return true;
}

// State.

bool ParamExpressionInput::apply(double, ChangeSource source) const
{
    if (!param)
        return false;
    // The message's own time is ignored; the change goes out with -1.0 instead.
    const ValueChangeInfo info(source, -1.0);
    // The first type that fits takes the text, as a string, a file path or a choice name. True
    // means that a type fitted, not that a file loaded or a name matched a choice.
    if (auto* text = dynamic_cast<Parameter<std::string>*>(param.get()))
        text->setValue(expression, info);
    else if (auto* file = dynamic_cast<Parameter<File>*>(param.get()))
        file->setValue(File(expression), info);
    else if (auto* pixels = dynamic_cast<ParamPixels*>(param.get()))
        pixels->loadFromFile(File(expression), info);
    else if (auto* choice = dynamic_cast<GenericParamChoice*>(param.get()))
        choice->setValueByName(expression, info);
    else
        return false;
    return true;
}

bool ParamUserStateChange::apply(double, ChangeSource source) const
{
    if (!param)
        return false;
    param->setUserStateSync(state, source);
    return true;
}

bool ParamReset::apply(double, ChangeSource source) const
{
    // No isEnabled here: a reset is passed on to a disabled parameter as well.
    if (!param)
        return false;
    param->reset(source, resetAnimation);
    return true;
}

bool ParamAltNameInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    param->setAltName(altName);
    return true;
}

bool ParamTriggerInput::apply(double time, ChangeSource source) const
{
    if (!enabled(param.get()))
        return false;
    param->trigger(ValueChangeInfo(source, time));
    return true;
}

bool ParamLinkInput::apply(double, ChangeSource source) const
{
    const std::shared_ptr<ParamBase> target = param;
    if (!enabled(target.get()))
        return false;
    // Only a parameter whose phase source already is a PhaseSourceLink can be linked; this kind
    // does not install one.
    const std::shared_ptr<PhaseSourceLink> link = target->getAnimator().getPhaseSource<PhaseSourceLink>();
    if (!link)
        return false;
    std::string id;
    // Finds the master's id without creating a Zenkit instance. With no instance or no collection
    // the id stays empty, and link is still called with it.
    if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
        if (ParamCollection* collection = root->getParamCollection())
            id = collection->getLinkableParams().getId(master);
    link->link(id, true);
    // Comes after link, so that whatever reacts to StateChange_Links finds the link already made.
    target->stateChanged(ChangeInfo(source, StateChange_Links, -1.0));
    return true;
}

bool ParamDefaultInput::apply(double time, ChangeSource source) const
{
    if (!enabled(param.get()))
        return false;
    param->resetToDefault(ValueChangeInfo(source, time));
    return true;
}

bool ParamStateReleaseInput::apply(double time, ChangeSource source) const
{
    if (!param)
        return false;
    // Only announces a change, built from the source and time; no value setter is called here.
    param->stateChanged(ChangeInfo(ValueChangeInfo(source, time)));
    return true;
}

bool ParamToggleInput::apply(double time, ChangeSource source) const
{
    if (!enabled(param.get()))
        return false;
    const ValueChangeInfo info(source, time);
    // Tried before the ranged interface, so a bool parameter is flipped by value and its range
    // plays no part.
    if (auto* flag = dynamic_cast<Parameter<bool>*>(param.get()))
    {
        flag->setValue(!flag->getValue(), info);
    }
    else if (auto* ranged = dynamic_cast<RangedParamInterface*>(param.get()))
    {
        // Jumps to the end of the sub-range that lies farther away. With 0.25..0.75, a value of
        // 0.3 is 0.45 from the stop and 0.05 from the start, so it goes to 0.75; the midpoint 0.5
        // is a tie and goes to the start.
        const double v = ranged->getValueNormalized();
        const ValueRange<double>& range = ranged->getStartStopRangeNormalized();
        const double s = range.min, e = range.max;
        ranged->setValueNormalized((e - v) > (v - s) ? e : s, info);
    }
    return true;
}

// Palette.

bool ColorPaletteInsertEntryInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    // Presence is tested, not the number: an index of 0 is passed as 0, and only an absent one
    // becomes -1, which appends.
    param->getColorPalette()->addColor(color, index ? *index : -1, true);
    return true;
}

bool ColorPaletteDuplicateEntryInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    param->getColorPalette()->duplicateColor(index);
    return true;
}

bool ColorPaletteRemoveEntryInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    param->getColorPalette()->removeColor(index);
    return true;
}

bool ColorPaletteMoveEntryInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    param->getColorPalette()->moveColor(from, to);
    return true;
}

bool ColorPaletteChangeEntryInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    param->getColorPalette()->changeColor(index, color);
    return true;
}

bool ColorPaletteClearInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    // Goes through the parameter itself, where the other palette edits call the palette.
    param->clearColorPalette();
    return true;
}

bool ColorPaletteToDefaultInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    param->getColorPalette()->toDefaultPalette();
    return true;
}

bool ColorPaletteSortInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    param->getColorPalette()->sort(mode);
    return true;
}

bool ColorPaletteFlipInput::apply(double, ChangeSource) const
{
    if (!param)
        return false;
    param->getColorPalette()->flip();
    return true;
}

// A null target returns before any parsing. The loader's result is the message's result, so false
// can also mean that the text was refused.
bool ColorPaletteStateInput::apply(double, ChangeSource) const
{
    // The core's loader refuses oversized or malformed text before the palette is touched.
    return param && XmlUtils::loadXmlFromString(xml, *param->getColorPalette());
}

bool DurationChangeUnitAndValueInput::apply(double time, ChangeSource source) const
{
    if (!param)
        return false;
    // One info serves all three steps, so they carry the same source and time.
    const ValueChangeInfo info(source, time);
    param->getDurationType()->setValue(unit, info);
    param->setValue(value, info);
    param->getDisableScaling()->trigger(info);
    return true;
}

// The message.

ParamInputMessage::ParamInputMessage(std::unique_ptr<HeapInputMessage> heap)
    : time(heap ? heap->time : -1.0), source(heap ? heap->source : ChangeSource::Unknown),
      payload(std::shared_ptr<HeapInputMessage>(std::move(heap))), group(MessageGroup::Single)
{
}

bool ParamInputMessage::apply() const
{
    // For a heap payload this exact overload wins over the generic one below. The message's time
    // and source are not passed along; a heap operation has its own fields for them.
    return std::visit(overloaded{ [](const std::shared_ptr<HeapInputMessage>& heap) {
                                     if (!heap || !heap->param)
                                         return false;
                                     // Runs only with a target set. The heap operation returns
                                     // nothing, so true says that it was called, not that it
                                     // changed something.
                                     heap->apply();
                                     return true;
                                 },
                                  [this](const auto& kind) { return kind.apply(time, source); } },
                      payload);
}

// The time is read when the message is built, so waiting in a queue does not shift the stamp.
ParamInputMessage make_phase_operation_message(std::shared_ptr<ParamBase> param, double phase,
                                               ParamOperation operation, ChangeSource source)
{
    return make_input_message<ParamPhaseInput>(getTickCount(), source, std::move(param), phase, operation);
}

ParamInputMessage make_normalized_value_operation_message(std::shared_ptr<RangedParamInterface> param, double value,
                                                          ParamOperation operation, ChangeSource source)
{
    return make_input_message<ParamNormalizedValueInput>(getTickCount(), source, std::move(param), value, operation);
}

} // namespace zk
