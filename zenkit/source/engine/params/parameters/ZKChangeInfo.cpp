/*
 * Builds and copies the two records that accompany a change: ValueChangeInfo goes into a parameter
 * with a value-setting call, ChangeInfo goes out to its listeners. Constructors that name a field
 * send their time through resolveTime, so the clock is read once, when the record is made. The
 * converting constructors and the with... methods copy the stored time unchanged, which keeps one
 * moment attached to a change as it is passed along. The toString functions turn sources and state
 * changes into fixed text.
 */
#include "params/parameters/ZKChangeInfo.h"

#include "animation/ZKTime.h"

namespace zk {

namespace {

// The one test for "now" is exact equality with -1.0; 0 and other negative times stay.
double resolveTime(double time)
{
    // -1.0 is exactly representable as a double, so the default argument arrives unchanged and the
    // equality test is reliable. For example, -1.0 gives the tick count, while 0 and -0.5 are
    // returned as they are.
    return time == -1.0 ? getTickCount() : time;
}

} // namespace

// The type stays ChangeType_ParamDefault, so the parameter still chooses how to notify. Being
// explicit, this constructor keeps a bare number from silently turning into a record.
ValueChangeInfo::ValueChangeInfo(double t) : time(t) {}

ValueChangeInfo::ValueChangeInfo(ChangeSource s, double t) : source(s), time(resolveTime(t)) {}

ValueChangeInfo::ValueChangeInfo(ChangeType type, double t) : changeType(type), time(resolveTime(t)) {}

ValueChangeInfo::ValueChangeInfo(void* o, double t) : originator(o), time(resolveTime(t)) {}

ValueChangeInfo::ValueChangeInfo(ChangeType type, ChangeSource s, double t)
    : changeType(type), source(s), time(resolveTime(t))
{
}

ValueChangeInfo::ValueChangeInfo(ChangeType type, void* o, double t)
    : changeType(type), originator(o), time(resolveTime(t))
{
}

ValueChangeInfo::ValueChangeInfo(ChangeSource s, void* o, double t) : source(s), originator(o), time(resolveTime(t))
{
}

ValueChangeInfo::ValueChangeInfo(ChangeType type, ChangeSource s, void* o, double t)
    : changeType(type), source(s), originator(o), time(resolveTime(t))
{
}

// The time is copied without resolving it, so a follow-up change carries the moment of the change
// that caused it. The state change is dropped because this record has no field for it.
ValueChangeInfo::ValueChangeInfo(const ChangeInfo& info)
    : source(info.source), originator(info.originator), time(info.time)
{
}

// Works on a copy, so a const record can be varied for one call and reused for the next. Calls can
// be chained, each keeping what the previous one set.
ValueChangeInfo ValueChangeInfo::withChangeType(ChangeType type) const
{
    ValueChangeInfo copy(*this);
    copy.changeType = type;
    return copy;
}

// Replaces the whole flags field and does not combine bits: a record with flags 1 given newFlags 2
// ends with 2, not 3.
ValueChangeInfo ValueChangeInfo::withFlags(int newFlags) const
{
    ValueChangeInfo copy(*this);
    copy.flags = newFlags;
    return copy;
}

// Passing null clears the originator; source, type, time and flags stay as they were.
ValueChangeInfo ValueChangeInfo::withOriginator(void* newOriginator) const
{
    ValueChangeInfo copy(*this);
    copy.originator = newOriginator;
    return copy;
}

// An explicit choice by the caller wins: Silent stays Silent whatever t is, and only
// ChangeType_ParamDefault gives way.
void ValueChangeInfo::replaceDefaultType(ChangeType t)
{
    if (changeType == ChangeType_ParamDefault)
        changeType = t;
}

// Overrides the member's initial -1.0 with the clock, unlike a default ValueChangeInfo, which
// keeps -1.0.
ChangeInfo::ChangeInfo() : time(getTickCount()) {}

ChangeInfo::ChangeInfo(ChangeSource s, double t) : source(s), time(resolveTime(t)) {}

ChangeInfo::ChangeInfo(StateChange sc, double t) : stateChange(sc), time(resolveTime(t)) {}

ChangeInfo::ChangeInfo(void* o, double t) : originator(o), time(resolveTime(t)) {}

ChangeInfo::ChangeInfo(ChangeSource s, StateChange sc, double t) : source(s), stateChange(sc), time(resolveTime(t))
{
}

ChangeInfo::ChangeInfo(ChangeSource s, void* o, double t) : source(s), originator(o), time(resolveTime(t)) {}

ChangeInfo::ChangeInfo(StateChange sc, void* o, double t) : stateChange(sc), originator(o), time(resolveTime(t))
{
}

ChangeInfo::ChangeInfo(ChangeSource s, StateChange sc, void* o, double t)
    : source(s), stateChange(sc), originator(o), time(resolveTime(t))
{
}

ChangeInfo::ChangeInfo(const ValueChangeInfo& info)
    : source(info.source), originator(info.originator), time(info.time), flags(info.flags)
{
}

ChangeInfo ChangeInfo::withStateChange(StateChange newStateChange) const
{
    ChangeInfo copy(*this);
    copy.stateChange = newStateChange;
    return copy;
}

// Matches the whole value and does not split it into bits: MIDINote (9) has its own text, but a
// combination such as Keyboard with DMX (3) falls to the default text.
std::string ChangeInfo::toString(ChangeSource source)
{
    switch (source)
    {
    case ChangeSource::Unknown: return "ChangeSource::Unknown";
    case ChangeSource::Keyboard: return "ChangeSource::Keyboard";
    case ChangeSource::DMX: return "ChangeSource::DMX";
    case ChangeSource::OSC: return "ChangeSource::OSC";
    case ChangeSource::MIDI: return "ChangeSource::MIDI";
    case ChangeSource::MIDINote: return "ChangeSource::MIDINote";
    case ChangeSource::MIDIController: return "ChangeSource::MIDIController";
    case ChangeSource::MIDIController14Bit: return "ChangeSource::MIDIController14Bit";
    case ChangeSource::MIDIPitchWheel: return "ChangeSource::MIDIPitchWheel";
    case ChangeSource::GUI: return "ChangeSource::GUI";
    case ChangeSource::GUILeftMouse: return "ChangeSource::GUILeftMouse";
    case ChangeSource::GUIMiddleMouse: return "ChangeSource::GUIMiddleMouse";
    case ChangeSource::GUIScrollWheel: return "ChangeSource::GUIScrollWheel";
    case ChangeSource::GUIRightMouse: return "ChangeSource::GUIRightMouse";
    case ChangeSource::System: return "ChangeSource::System";
    case ChangeSource::Animation: return "ChangeSource::Animation";
    case ChangeSource::Script: return "ChangeSourceScript";
    case ChangeSource::Menu: return "ChangeSourceMenu";
    default: return "Undefined ChangeSource!";
    }
}

// A number without a case, such as 17, gets the default text, so there is a result for every
// input.
std::string ChangeInfo::toString(StateChange stateChange)
{
    switch (stateChange)
    {
    case StateChange_Value: return "StateChange_Value";
    case StateChange_ValueDescription: return "StateChange_ValueDescription";
    case StateChange_Reset: return "StateChange_Reset";
    case StateChange_Appearance: return "StateChange_Appearance";
    case StateChange_Read: return "StateChange_Read";
    case StateChange_Deleted: return "StateChange_Deleted";
    case StateChange_UserState_None: return "StateChange_UserState_None";
    case StateChange_UserState_Editing: return "StateChange_UserState_Editing";
    case StateChange_UserState_Editing_1: return "StateChange_UserState_Editing_1";
    case StateChange_UserState_Editing_2: return "StateChange_UserState_Editing_2";
    case StateChange_UserState_Editing_3: return "StateChange_UserState_Editing_3";
    case StateChange_UserState_Editing_4: return "StateChange_UserState_Editing_4";
    case StateChange_UserState_Editing_5: return "StateChange_UserState_Editing_5";
    default: return "Undefined state change!";
    }
}

} // namespace zk
