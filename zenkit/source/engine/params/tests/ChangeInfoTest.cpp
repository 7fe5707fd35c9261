/*
 * Pins down how change records turn into text, choose their time, fill in fields a constructor was
 * not given and convert into one another. Each test stands alone and builds its own records. Some
 * walk a table or a range of raw numbers, so that values without a text or kind of their own are
 * checked too.
 */
#include "animation/ZKTime.h"
#include "params/parameters/ZKChangeInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using zk::ChangeInfo;
using zk::ChangeSource;
using zk::StateChange;
using zk::ValueChangeInfo;

TEST(ChangeInfoTest, ChangeSourceTexts)
{
    // Plain ints let the table reach values without a text of their own: 3, 13, 512 and -1 must
    // give the fallback. Since 3 is 1 | 2, this also shows that sources are matched whole and not
    // bit by bit.
    const struct
    {
        int source;
        const char* text;
    } cases[] = {
        { 0, "ChangeSource::Unknown" },       { 1, "ChangeSource::Keyboard" },
        { 2, "ChangeSource::DMX" },           { 3, "Undefined ChangeSource!" },
        { 4, "ChangeSource::OSC" },           { 8, "ChangeSource::MIDI" },
        { 9, "ChangeSource::MIDINote" },      { 10, "ChangeSource::MIDIController" },
        { 11, "ChangeSource::MIDIController14Bit" }, { 12, "ChangeSource::MIDIPitchWheel" },
        { 13, "Undefined ChangeSource!" },    { 16, "ChangeSource::GUI" },
        { 17, "ChangeSource::GUILeftMouse" }, { 18, "ChangeSource::GUIMiddleMouse" },
        { 19, "ChangeSource::GUIScrollWheel" }, { 20, "ChangeSource::GUIRightMouse" },
        { 32, "ChangeSource::System" },       { 64, "ChangeSource::Animation" },
        { 128, "ChangeSourceScript" },        { 256, "ChangeSourceMenu" },
        { 512, "Undefined ChangeSource!" },   { -1, "Undefined ChangeSource!" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeInfo::toString(static_cast<ChangeSource>(c.source)), c.text) << c.source;
}

TEST(ChangeInfoTest, StateChangeTexts)
{
    // Indexed by the state change's own value, 0 to 5, so the order here matters.
    const char* named[] = { "StateChange_Value",          "StateChange_ValueDescription",
                            "StateChange_Reset",          "StateChange_Appearance",
                            "StateChange_Read",           "StateChange_Deleted" };
    // Starts below zero and runs past the last text, so 6 to 8 and 16 to 30 check the fallback.
    // That includes 20 to 27, which StateChangeKinds counts as flag changes.
    for (int sc = -2; sc <= 30; ++sc)
    {
        // The numbered texts count from one: 11 gives StateChange_UserState_Editing_1 and 15 gives
        // StateChange_UserState_Editing_5.
        std::string expected = "Undefined state change!";
        if (sc >= 0 && sc <= 5)
            expected = named[sc];
        else if (sc == 9)
            expected = "StateChange_UserState_None";
        else if (sc == 10)
            expected = "StateChange_UserState_Editing";
        else if (sc >= 11 && sc <= 15)
            expected = "StateChange_UserState_Editing_" + std::to_string(sc - 10);
        EXPECT_EQ(ChangeInfo::toString(static_cast<StateChange>(sc)), expected) << sc;
    }
}

// Which constructors read the tick clock for -1.0, and which keep the time as given.
TEST(ChangeInfoTest, TimeRules)
{
    int tag = 0;
    void* who = &tag;
    // Exactly -1.0 asks for the clock, though not in the constructor that takes a time alone: GUI
    // with -1 gets the current tick count, GUI with -2 or 0 keeps what it was given, and
    // ValueChangeInfo(-1) stays at -1.
    const struct
    {
        const char* name;
        // A callable and not a number, so that the record is built between the two clock readings
        // in the loop below.
        std::function<double()> time;
        bool now; // else the expected time follows
        double expected;
    } cases[] = {
        { "ValueChangeInfo()", [] { return ValueChangeInfo().time; }, false, -1.0 },
        { "ValueChangeInfo(-1)", [] { return ValueChangeInfo(-1.0).time; }, false, -1.0 },
        { "ValueChangeInfo(7)", [] { return ValueChangeInfo(7.0).time; }, false, 7.0 },
        { "ValueChangeInfo(GUI, -1)", [] { return ValueChangeInfo(ChangeSource::GUI, -1.0).time; }, true, 0 },
        { "ValueChangeInfo(GUI, 0)", [] { return ValueChangeInfo(ChangeSource::GUI, 0.0).time; }, false, 0.0 },
        { "ValueChangeInfo(GUI, -2)", [] { return ValueChangeInfo(ChangeSource::GUI, -2.0).time; }, false, -2.0 },
        { "ValueChangeInfo(type, -1)", [] { return ValueChangeInfo(zk::ChangeType_Silent, -1.0).time; }, true, 0 },
        { "ValueChangeInfo(originator, -1)", [&] { return ValueChangeInfo(who, -1.0).time; }, true, 0 },
        { "ValueChangeInfo(type, source, originator, -1)",
          [&] { return ValueChangeInfo(zk::ChangeType_Silent, ChangeSource::DMX, who, -1.0).time; }, true, 0 },
        { "ChangeInfo()", [] { return ChangeInfo().time; }, true, 0 },
        { "ChangeInfo(Reset, -1)", [] { return ChangeInfo(zk::StateChange_Reset, -1.0).time; }, true, 0 },
        { "ChangeInfo(Reset, 0)", [] { return ChangeInfo(zk::StateChange_Reset, 0.0).time; }, false, 0.0 },
        { "ChangeInfo(source, state, originator, 3)",
          [&] { return ChangeInfo(ChangeSource::OSC, zk::StateChange_Read, who, 3.0).time; }, false, 3.0 },
    };
    for (const auto& c : cases)
    {
        // The clock's value can't be known beforehand, so a time read from it has to lie between a
        // reading before and one after.
        const double before = zk::getTickCount();
        const double t = c.time();
        const double after = zk::getTickCount();
        if (c.now)
        {
            EXPECT_GE(t, before) << c.name;
            EXPECT_LE(t, after) << c.name;
        }
        else
        {
            EXPECT_EQ(t, c.expected) << c.name;
        }
    }
}

TEST(ChangeInfoTest, FieldsNotNamedTakeTheirDefaults)
{
    int tag = 0;
    void* who = &tag;
    const ValueChangeInfo a(ChangeSource::GUI, 1.0);
    EXPECT_EQ(a.changeType, zk::ChangeType_ParamDefault);
    EXPECT_EQ(a.originator, nullptr);
    EXPECT_EQ(a.flags, 0);
    const ValueChangeInfo b(zk::ChangeType_AlwaysNotify, who, 1.0);
    EXPECT_EQ(b.source, ChangeSource::Unknown);
    EXPECT_EQ(b.originator, who);
    const ChangeInfo c(ChangeSource::MIDI, who, 1.0);
    EXPECT_EQ(c.stateChange, zk::StateChange_Value);
    EXPECT_EQ(c.originator, who);
    EXPECT_EQ(c.flags, 0);
}

TEST(ChangeInfoTest, DerivationsAndConversions)
{
    // replaceDefaultType acts just on a record still at ChangeType_ParamDefault, so a type that
    // was named survives.
    ValueChangeInfo always(zk::ChangeType_AlwaysNotify, 1.0);
    always.replaceDefaultType(zk::ChangeType_Silent);
    EXPECT_EQ(always.changeType, zk::ChangeType_AlwaysNotify);
    ValueChangeInfo byDefault(1.0);
    byDefault.replaceDefaultType(zk::ChangeType_Silent);
    EXPECT_EQ(byDefault.changeType, zk::ChangeType_Silent);

    int tag = 0;
    // Every field but the flags is set away from its default, so a conversion that drops one is
    // noticed.
    const ValueChangeInfo original(zk::ChangeType_Silent, ChangeSource::OSC, &tag, 9.0);
    const ValueChangeInfo flagged = original.withFlags(5);
    EXPECT_EQ(original.flags, 0); // the record it was called on stays
    EXPECT_EQ(flagged.flags, 5);
    EXPECT_EQ(original.withChangeType(zk::ChangeType_AlwaysNotify).changeType, zk::ChangeType_AlwaysNotify);
    EXPECT_EQ(original.withOriginator(nullptr).originator, nullptr);

    // Flags go out to listeners, but never back into a new change.
    const ChangeInfo out(flagged);
    EXPECT_EQ(out.flags, 5);
    EXPECT_EQ(out.stateChange, zk::StateChange_Value);
    EXPECT_EQ(out.source, ChangeSource::OSC);
    EXPECT_EQ(out.originator, &tag);
    EXPECT_EQ(out.time, 9.0);
    // The change type does not survive the round trip either: original was Silent, back is
    // ParamDefault. Flags run 5, 5, 0, 0 over flagged, out, back and the ChangeInfo made from
    // back.
    const ValueChangeInfo back(out);
    EXPECT_EQ(back.flags, 0);
    EXPECT_EQ(back.changeType, zk::ChangeType_ParamDefault);
    EXPECT_EQ(back.source, ChangeSource::OSC);
    EXPECT_EQ(back.time, 9.0);
    EXPECT_EQ(ChangeInfo(back).flags, 0);

    const ChangeInfo reset = out.withStateChange(zk::StateChange_Reset);
    EXPECT_EQ(reset.stateChange, zk::StateChange_Reset);
    EXPECT_EQ(out.stateChange, zk::StateChange_Value);
}

TEST(ChangeInfoTest, StateChangeKinds)
{
    for (int sc = 0; sc <= 30; ++sc)
    {
        const ChangeInfo info(static_cast<StateChange>(sc), 0.0);
        // The same 9 to 15 that have user state texts; 8 and 16 check both edges.
        EXPECT_EQ(info.isStateChange_UserState(), sc >= 9 && sc <= 15) << sc;
        EXPECT_EQ(info.isStateChange_Flag(), sc >= 20 && sc <= 27) << sc;
        // Within the flag range even values set and odd ones clear: 22 sets, 23 clears, and 28
        // does neither.
        EXPECT_EQ(info.isStateChange_FlagSet(), sc == 20 || sc == 22 || sc == 24 || sc == 26) << sc;
        EXPECT_EQ(info.isStateChange_FlagCleared(), sc == 21 || sc == 23 || sc == 25 || sc == 27) << sc;
    }
}

} // namespace
