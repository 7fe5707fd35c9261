/*
 * Turns the state of a parameter into the MIDI message that shows it on a controller.
 * createMidiOutputMessage() follows a parameter link, picks a builder by the kind of input the
 * shortcut listens to, and stamps the result with the shortcut's output device. Each builder tries
 * the parameter's possible types in turn, takes a value from the first that fits, and in most
 * cases maps it through the shortcut's range. MidiOutputDestination::send() then converts that
 * value to MIDI bytes and hands them to the controller. A 14-bit controller is built like a plain
 * one, retagged as type 2 and split in two only at sending.
 */
#include "qn/control/QNMidiOutput.h"

#include "qn/control/QNMidiController.h"
#include "qn/control/QNShortcut.h"
#include "tarnel/coreext/ZKCoreUtilities.h"
#include "tarnel/coreext/ZKParamParamLink.h"
#include "tarnel/coreext/ZKParamState.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKRangedParam.h"

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

constexpr uint32_t kStepOptions = 0x0380;
constexpr uint32_t kInvert = 0x0002;

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

// Truncates x to 0..high. NaN fails the first test and gives 0, and the upper bound is compared
// before the cast, so a value too big for an int is never converted.
int clampInt(double x, int high)
{
    if (!(x > 0.0))
        return 0;
    return x >= high ? high : static_cast<int>(x);
}

// r(x): the position of x in the shortcut's range; 1 for an empty range.
double rangeRatio(const Shortcut& s, double x)
{
    const auto range = s.getRange();
    // The range may run backwards: with min 1 and max 0, x = 0.25 gives (0.25 - 1) / (0 - 1) =
    // 0.75. The result is not held to 0..1, so callers clamp it.
    return range.min == range.max ? 1.0 : (x - range.min) / (range.max - range.min);
}

// Indexes 5 to 8 are also what heldFlag() needs, since its shift by index - 5 is undefined for a
// lower one. The controller builder keeps to them by its case labels instead.
bool isRangeOperation(const zk::Subtarget& t)
{
    return t.getType() == 1 && t.getOptionIndex() >= 5 && t.getOptionIndex() <= 8;
}

// The held flag a range operation subtarget stands for: 1, 2, 4 or 8 for indexes 5 to 8.
double heldFlag(const zk::ParamRange& range, const zk::Subtarget& t)
{
    const int32_t bit = 1 << (t.getOptionIndex() - 5);
    return (range.getHeldActions() & bit) ? 1.0 : 0.0;
}

// (normalised - start) / (stop - start) over the start/stop sub-range; 1 for an empty one.
double withinStartStop(const zk::RangedParamInterface& p)
{
    const auto& r = p.getStartStopRangeNormalized();
    return r.min == r.max ? 1.0 : (p.getValueNormalized() - r.min) / (r.max - r.min);
}

// Looks the state's name up in the shortcut, handing over 0 for state 0 and 1 for any other as the
// default. An index past the last state is looked up under an empty name.
double stateValue(const zk::ParamState& state, Shortcut& s)
{
    const size_t index = state.getValue();
    const std::string name = index < state.getNumStates() ? state.getStringAt(index) : std::string();
    return s.getNamedValue(name, index != 0 ? 1.0 : 0.0);
}

// Replaces a link by the parameter it points to, one level deep. The holder owns the linked
// parameter, so it must live as long as the returned pointer is used. The result is null when the
// link has no target.
const zk::ParamBase* resolve(const zk::ParamBase* p, std::shared_ptr<zk::ParamBase>& holder)
{
    if (const auto* link = dynamic_cast<const zk::ParamParamLink*>(p))
    {
        holder = link->getLinkedParam(false);
        return holder.get();
    }
    return p;
}

bool hasPhase(const zk::ParamBase& p)
{
    return zk::paramHasPhaseSource(p);
}

// Mode 2 follows the value, mode 1 is on only at exactly the range's maximum, and mode 0 is on
// from the middle up. With a range of 0 to 0.5, x = 0.25 has the ratio 0.5: mode 2 gives 0.5, mode
// 1 Off, mode 0 On. Other modes pass x on with neither range nor clamp.
double noteStep(Shortcut& s, double x)
{
    switch (s.getBehaviour().getMode())
    {
    case 2: return clamp01(rangeRatio(s, x));
    case 1: return x == s.getRange().max ? s.getNamedValue("On", 1.0) : s.getNamedValue("Off", 0.0);
    case 0: return clamp01(rangeRatio(s, x)) < 0.5 ? s.getNamedValue("Off", 0.0) : s.getNamedValue("On", 1.0);
    default: return x;
    }
}

double invertedStep(const Shortcut& s, double x)
{
    // Inverted before the range is applied, which matters when the range is not 0 to 1. With a
    // range of 0 to 0.5, x = 0.2 gives 0.4, but inverted it is 0.8, whose ratio 1.6 is clamped to
    // 1.
    if (s.getBehaviour().hasAnyOption(kInvert))
        x = 1.0 - x;
    return clamp01(rangeRatio(s, x));
}

} // namespace

juce::MidiMessage toMidiMessage(const zk::BaseMidiOutputMessage& m)
{
    // Messages count channels from 0 and JUCE from 1, so 0 becomes 1 and 15 becomes 16.
    const int channel = (m.channel & 0x0F) + 1;
    const int number = m.number & 0x7F;
    switch (m.getMessageType())
    {
    case 0:
        // An Off value of 0 goes out as a note-on with velocity 0, which MIDI receivers treat as a
        // note-off. Rounding makes 0.5 a velocity of 64, where the truncated controller value
        // below is 63.
        return juce::MidiMessage::noteOn(channel, number,
                                         static_cast<uint8_t>(clampInt(std::round(m.getValue() * 127.0), 127)));
    case 3: return juce::MidiMessage::pitchWheel(channel, clampInt(m.getValue() * 16383.0, 16383));
    default: return juce::MidiMessage::controllerEvent(channel, number, clampInt(m.getValue() * 127.0, 127));
    }
}

void appendMidiMessages(const zk::BaseMidiOutputMessage& m, std::vector<std::pair<juce::MidiMessage, std::string>>& list)
{
    if (m.getMessageType() != 2)
    {
        list.emplace_back(toMidiMessage(m), m.deviceName);
        return;
    }
    const int channel = (m.channel & 0x0F) + 1;
    // For 0.5 this is 8191, sent as 63 (8191 >> 7) and 127 (the low seven bits).
    const int v = clampInt(m.getValue() * 16383.0, 16383);
    // The partner is 32 above; kept a data byte whatever number the message carries.
    list.emplace_back(juce::MidiMessage::controllerEvent(channel, m.number & 0x7F, v >> 7), m.deviceName);
    list.emplace_back(juce::MidiMessage::controllerEvent(channel, (m.number + 32) & 0x7F, v & 0x7F), m.deviceName);
}

void MidiOutputDestination::send(const zk::BaseMidiOutputMessage& message)
{
    if (message.getMessageType() != 2)
    {
        controller.sendMessage(toMidiMessage(message), message.deviceName, true);
        return;
    }
    std::vector<std::pair<juce::MidiMessage, std::string>> list;
    appendMidiMessages(message, list);
    controller.sendMessages(list, true);
}

// The casts are tried from top to bottom and the first match wins, so their order decides for a
// type that answers to more than one. Null means there is nothing to show.
std::unique_ptr<zk::BaseMidiOutputMessage> createNoteOutputMessage(const zk::ParamBase* p, Shortcut* s)
{
    if (!p || !s)
        return nullptr;
    const auto& t = s->getSubtarget();
    const auto n = static_cast<uint8_t>(s->getRawInput().getMidiNumber());
    const auto c = static_cast<uint8_t>(s->getRawInput().getMidiChannel());
    const auto make = [&](double v) { return std::make_unique<zk::NoteMidiOutputMessage>(n, c, v); };
    if (t.getType() == 5)
        return hasPhase(*p) ? make(noteStep(*s, p->getPhaseSourcePhase())) : nullptr;
    if (const auto* choice = dynamic_cast<const zk::GenericParamChoice*>(p))
    {
        // With any of these options the note shows the value held by the shortcut's own input, not
        // the current choice.
        if (s->getBehaviour().hasAnyOption(kStepOptions))
            return make(clamp01(rangeRatio(*s, s->getRawInput().loadValue())));
        return make(choice->getCurrentChoiceIndex() == t.getOptionIndex() ? s->getNamedValue("On", 1.0)
                                                                         : s->getNamedValue("Off", 0.0));
    }
    if (const auto* state = dynamic_cast<const zk::ParamState*>(p))
        return make(stateValue(*state, *s));
    // An unsigned value needs only the upper limit: 200 / 127 is cut to 1. The int case further
    // down can be negative and is clamped at both ends.
    if (const auto* b = dynamic_cast<const zk::Param<unsigned char>*>(p))
        return make(noteStep(*s, std::min(1.0, b->getValue() / 127.0)));
    if (const auto* u = dynamic_cast<const zk::Param<unsigned short>*>(p))
        return make(noteStep(*s, std::min(1.0, u->getValue() / 127.0)));
    if (const auto* i = dynamic_cast<const zk::Param<int>*>(p))
        return make(noteStep(*s, clamp01(i->getValue() / 127.0)));
    if (const auto* range = dynamic_cast<const zk::ParamRange*>(p))
        return make(noteStep(*s, isRangeOperation(t) ? heldFlag(*range, t) : p->getPhaseSourcePhase()));
    if (const auto* ranged = dynamic_cast<const zk::RangedParamInterface*>(p))
        return make(noteStep(*s, ranged->getValueNormalized()));
    // Only the colour's alpha is shown.
    if (const auto* colour = dynamic_cast<const zk::ParamColor*>(p))
        return make(noteStep(*s, colour->getValue().a));
    return nullptr;
}

std::unique_ptr<zk::BaseMidiOutputMessage> createControllerOutputMessage(const zk::ParamBase* p, Shortcut* s)
{
    if (!p || !s)
        return nullptr;
    const auto& t = s->getSubtarget();
    const auto n = static_cast<uint8_t>(s->getRawInput().getMidiNumber());
    const auto c = static_cast<uint8_t>(s->getRawInput().getMidiChannel());
    // Every value except a state's passes through inversion and the shortcut's range here.
    const auto make = [&](double x) { return std::make_unique<zk::ControllerMidiOutputMessage>(n, c, invertedStep(*s, x)); };
    if (t.getType() == 5)
        return hasPhase(*p) ? make(p->getPhaseSourcePhase()) : nullptr;
    if (const auto* state = dynamic_cast<const zk::ParamState*>(p))
    {
        // A state's named value is used as it stands, without the shortcut's range, so inversion
        // has to be applied by hand. Values outside 0..1 are cut when the MIDI bytes are made.
        double v = stateValue(*state, *s);
        if (s->getBehaviour().hasAnyOption(kInvert))
            v = 1.0 - v;
        return std::make_unique<zk::ControllerMidiOutputMessage>(n, c, v);
    }
    if (const auto* b = dynamic_cast<const zk::Param<unsigned char>*>(p))
        return make(std::min(1.0, b->getValue() / 127.0));
    if (const auto* u = dynamic_cast<const zk::Param<unsigned short>*>(p))
        return make(std::min(1.0, u->getValue() / 127.0));
    if (const auto* i = dynamic_cast<const zk::Param<int>*>(p))
        return make(clamp01(i->getValue() / 127.0));
    if (const auto* range = dynamic_cast<const zk::ParamRange*>(p))
    {
        const auto& r = range->getStartStopRangeNormalized();
        // 1 and 2 show the two ends of the start/stop sub-range, 5 to 8 a held flag, and -1 the
        // phase. Any other index yields no message.
        switch (t.getOptionIndex())
        {
        case 1: return make(r.min);
        case 2: return make(r.max);
        case 5:
        case 6:
        case 7:
        case 8: return make(heldFlag(*range, t));
        case -1: return make(p->getPhaseSourcePhase());
        default: return nullptr;
        }
    }
    // Full travel of the controller covers the start/stop sub-range only: with 0.25 to 0.75, a
    // value of 0.5 gives 0.5, and anything below 0.25 gives 0.
    if (const auto* ranged = dynamic_cast<const zk::RangedParamInterface*>(p))
        return make(clamp01(withinStartStop(*ranged)));
    return nullptr;
}

std::unique_ptr<zk::BaseMidiOutputMessage> createPitchBendOutputMessage(const zk::ParamBase* p, Shortcut* s)
{
    if (!p || !s)
        return nullptr;
    const auto& t = s->getSubtarget();
    const auto c = static_cast<uint8_t>(s->getRawInput().getMidiChannel());
    const auto make = [&](double x) { return std::make_unique<zk::PitchBendMidiOutputMessage>(c, invertedStep(*s, x)); };
    if (t.getType() == 5)
        return hasPhase(*p) ? make(p->getPhaseSourcePhase()) : nullptr;
    if (const auto* state = dynamic_cast<const zk::ParamState*>(p))
    {
        const size_t count = state->getNumStates();
        // Spreads the states evenly over the bend: three states give 0, 0.5 and 1. The divisor 1
        // avoids dividing by zero for a single state.
        const double divisor = count < 2 ? 1.0 : static_cast<double>(count - 1);
        return make(static_cast<double>(state->getValue()) / divisor);
    }
    if (const auto* b = dynamic_cast<const zk::Param<unsigned char>*>(p))
        return make(std::min(1.0, b->getValue() / 16383.0));
    if (const auto* u = dynamic_cast<const zk::Param<unsigned short>*>(p))
        return make(std::min(1.0, u->getValue() / 16383.0));
    if (const auto* i = dynamic_cast<const zk::Param<int>*>(p))
        return make(clamp01(i->getValue() / 16383.0));
    if (const auto* range = dynamic_cast<const zk::ParamRange*>(p))
        return make(isRangeOperation(t) ? heldFlag(*range, t) : p->getPhaseSourcePhase());
    if (const auto* ranged = dynamic_cast<const zk::RangedParamInterface*>(p))
        return make(clamp01(withinStartStop(*ranged)));
    return nullptr;
}

std::unique_ptr<zk::BaseMidiOutputMessage> createMidiOutputMessage(const zk::ParamBase* param, Shortcut* s)
{
    // Declared out here because p may point into it until the builder returns.
    std::shared_ptr<zk::ParamBase> holder;
    const zk::ParamBase* p = resolve(param, holder);
    if (!p || !s)
        return nullptr;
    std::unique_ptr<zk::BaseMidiOutputMessage> m;
    switch (s->getRawInput().getKind())
    {
    case MIDINote: m = createNoteOutputMessage(p, s); break;
    case MIDIController: m = createControllerOutputMessage(p, s); break;
    case MIDIController14Bit:
        // The value is computed as for a 7-bit controller; type 2 makes send() split it into two
        // messages.
        m = createControllerOutputMessage(p, s);
        if (m)
            m->setMessageType(2);
        break;
    case MIDIPitchWheel: m = createPitchBendOutputMessage(p, s); break;
    default: return nullptr;
    }
    // A shortcut that is not a MidiShortcut leaves the device name as the message was built.
    if (m)
        if (const auto* midi = dynamic_cast<const MidiShortcut*>(s))
            m->deviceName = midi->getOutputDeviceName();
    return m;
}

} // namespace qn
