#pragma once

#include <cstdint>
#include <string>

namespace zk {

// How a value-setting call tells the listeners.
enum ChangeType : int32_t
{
    ChangeType_NotifyOnChange = 0,
    ChangeType_Silent = 1,
    ChangeType_AlwaysNotify = 2,
    // The caller leaves the choice to the parameter's own default change type.
    ChangeType_ParamDefault = 3,
};

// Where a change came from. Bit values; MIDI and GUI are categories whose kinds add 1 to 4.
enum class ChangeSource : int32_t
{
    Unknown = 0,
    Keyboard = 1,
    DMX = 2,
    OSC = 4,
    MIDI = 8,
    MIDINote = 9,
    MIDIController = 10,
    MIDIController14Bit = 11,
    MIDIPitchWheel = 12,
    GUI = 16,
    GUILeftMouse = 17,
    GUIMiddleMouse = 18,
    GUIScrollWheel = 19,
    GUIRightMouse = 20,
    System = 32,
    Animation = 64,
    Script = 128,
    Menu = 256,
    // Every change that reading saved state causes; listeners use it to ignore their own echo.
    XmlState = 512,
};

// What happened to a parameter. 17 has no name and no sender.
enum StateChange : int32_t
{
    StateChange_Value = 0,
    StateChange_ValueDescription = 1,
    StateChange_Reset = 2,
    StateChange_Appearance = 3,
    StateChange_Read = 4,
    StateChange_Deleted = 5,
    StateChange_Interpolation = 6,
    StateChange_Animated = 7,
    StateChange_NormalizedValue = 8,
    StateChange_UserState_None = 9,
    StateChange_UserState_Editing = 10,
    StateChange_UserState_Editing_1 = 11,
    StateChange_UserState_Editing_2 = 12,
    StateChange_UserState_Editing_3 = 13,
    StateChange_UserState_Editing_4 = 14,
    StateChange_UserState_Editing_5 = 15,
    StateChange_Links = 16,
    StateChange_Ranges = 18,
    StateChange_Choices = 19,
    StateChange_IncrementSet = 20,
    StateChange_IncrementCleared = 21,
    StateChange_DecrementSet = 22,
    StateChange_DecrementCleared = 23,
    StateChange_Mult2Set = 24,
    StateChange_Mult2Cleared = 25,
    StateChange_Div2Set = 26,
    StateChange_Div2Cleared = 27,
};

class ChangeInfo;

// The record that goes into a parameter with every value-setting call. A time of exactly -1.0
// means now: the constructors that name a field store the tick clock instead; the default and
// the time-only constructors keep the time as given. A plain value, copied freely.
class ValueChangeInfo
{
public:
    ValueChangeInfo() = default;
    explicit ValueChangeInfo(double time);
    ValueChangeInfo(ChangeSource source, double time = -1.0);
    ValueChangeInfo(ChangeType type, double time = -1.0);
    ValueChangeInfo(void* originator, double time = -1.0);
    ValueChangeInfo(ChangeType type, ChangeSource source, double time = -1.0);
    ValueChangeInfo(ChangeType type, void* originator, double time = -1.0);
    ValueChangeInfo(ChangeSource source, void* originator, double time = -1.0);
    ValueChangeInfo(ChangeType type, ChangeSource source, void* originator, double time = -1.0);
    // Type 3 and flags 0: flags never cross from a listener's record into a new change.
    explicit ValueChangeInfo(const ChangeInfo& info);

    ValueChangeInfo withChangeType(ChangeType type) const;
    ValueChangeInfo withFlags(int newFlags) const;
    ValueChangeInfo withOriginator(void* newOriginator) const;
    // In place: type 3 becomes t, any other type stays.
    void replaceDefaultType(ChangeType t);

    ChangeType changeType = ChangeType_ParamDefault;
    ChangeSource source = ChangeSource::Unknown;
    void* originator = nullptr;
    double time = -1.0;
    int32_t flags = 0;
};

// The record a parameter's listeners receive. Time -1.0 means now, as above.
class ChangeInfo
{
public:
    ChangeInfo();
    ChangeInfo(ChangeSource source, double time);
    ChangeInfo(StateChange stateChange, double time);
    ChangeInfo(void* originator, double time);
    ChangeInfo(ChangeSource source, StateChange stateChange, double time);
    ChangeInfo(ChangeSource source, void* originator, double time);
    ChangeInfo(StateChange stateChange, void* originator, double time);
    ChangeInfo(ChangeSource source, StateChange stateChange, void* originator, double time);
    // A value change as its listeners see it: state change 0, everything else kept.
    explicit ChangeInfo(const ValueChangeInfo& info);

    ChangeInfo withStateChange(StateChange newStateChange) const;

    bool isStateChange_UserState() const { return stateChange >= 9 && stateChange <= 15; }
    bool isStateChange_Flag() const { return stateChange >= 20 && stateChange <= 27; }
    bool isStateChange_FlagSet() const { return isStateChange_Flag() && stateChange % 2 == 0; }
    bool isStateChange_FlagCleared() const { return isStateChange_Flag() && stateChange % 2 == 1; }

    static std::string toString(ChangeSource source);
    static std::string toString(StateChange stateChange);

    ChangeSource source = ChangeSource::Unknown;
    StateChange stateChange = StateChange_Value;
    void* originator = nullptr;
    double time = -1.0;
    int32_t flags = 0;
};

} // namespace zk
