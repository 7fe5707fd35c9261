/*
 * Drives parameters directly and checks, through a recording listener, which notifications come
 * out and what state is left behind. The usual path is a call on the parameter, or on its
 * animator, that ends in a value call or a state call on the listener. Recorded calls pile up
 * until clear(), so a count or trace covers everything since the last clear. In a trace, V marks a
 * value call and S a state call, followed by the number of the state change. Several tests carry
 * state from one step to the next, so their steps cannot be reordered freely.
 */
#include "ParamTestSupport.h"

#include "params/parameters/ZKParameter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

using zk::ChangeInfo;
using zk::ChangeSource;
using zk::ParamUserState;
using zk::StateChange;
using zktest::RecordingListener;

// Default phase source factory for the Parameter<double> objects below. Constructing the parameter
// installs nothing yet; the tests call toDefaultPhaseSource() to put a source in place.
std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

// The two gates, for every state change: which listener call each reaches, if any.
TEST(ParamBaseTest, GateTable)
{
    // Written out from the lists, not from the code's own filters.
    const std::set<int> toStateChanged = { 2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                           15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27 };
    // The two gates differ in both directions: 1 passes only here, while 6, 7, 8, 17 and 20 to 27
    // pass only the gate without a call type. 5 passes neither, and 0 is missing from both sets
    // because it arrives as a value call.
    const std::set<int> toStateChangedWithCallType = { 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19 };
    zk::Param<double> param("Gate", 0.0);
    RecordingListener sync;
    param.addListener(sync, false);
    // The range runs past both ends of the sets on purpose: -1 and 28 to 30 must be dropped by
    // both gates.
    for (int sc = -1; sc <= 30; ++sc)
    {
        const ChangeInfo info(static_cast<StateChange>(sc), 0.0);
        sync.clear();
        param.stateChanged(info);
        EXPECT_EQ(sync.valueCalls(), sc == 0 ? 1 : 0) << "stateChanged(info) " << sc;
        EXPECT_EQ(sync.stateCalls(), toStateChanged.count(sc) ? 1 : 0) << "stateChanged(info) " << sc;

        sync.clear();
        param.stateChanged(zk::CallType::standard, info);
        EXPECT_EQ(sync.valueCalls(), sc == 0 ? 1 : 0) << "stateChanged(CallType, info) " << sc;
        EXPECT_EQ(sync.stateCalls(), toStateChangedWithCallType.count(sc) ? 1 : 0)
            << "stateChanged(CallType, info) " << sc;

        // The direct call has no gate, so each number arrives as a state call, including 0, 5 and
        // the out-of-range ones.
        sync.clear();
        param.callListenersForStateChange(info);
        EXPECT_EQ(sync.stateCalls(sc), 1) << "callListenersForStateChange " << sc;
    }

    // The value description goes round the gate that drops its state change.
    sync.clear();
    // The repeated text is not filtered out as unchanged: two identical calls give two
    // notifications.
    param.setValueDescription("caption");
    param.setValueDescription("caption");
    EXPECT_EQ(sync.stateCalls(zk::StateChange_ValueDescription), 2);
    EXPECT_EQ(param.getValueDescription(), "caption");
}

TEST(ParamBaseTest, UserStates)
{
    // Each row starts from the state the row before it left. Since an unchanged state sends
    // nothing, neighbouring rows must differ, and the first cannot be 0, the state a parameter
    // starts in. States 2, 3, 4 and 7 are stored as given but announced as UserState_None; of all
    // the rows, only state 1 leaves the source not running.
    const struct
    {
        int state;
        StateChange sent;
        bool running; // of the phase source afterwards
    } cases[] = {
        { 1, zk::StateChange_UserState_Editing, false },   { 0, zk::StateChange_UserState_None, true },
        { 2, zk::StateChange_UserState_None, true },       { 3, zk::StateChange_UserState_None, true },
        { 1, zk::StateChange_UserState_Editing, false },   { 4, zk::StateChange_UserState_None, true },
        { 5, zk::StateChange_UserState_Editing_4, true },  { 6, zk::StateChange_UserState_Editing_5, true },
        { 7, zk::StateChange_UserState_None, true },
    };
    zk::Parameter<double> param("User", 0.0, 0.0, makeStatic);
    param.getAnimator().toDefaultPhaseSource();
    auto source = param.getAnimator().getPhaseSource();
    RecordingListener listener;
    param.addListener(listener, false);
    for (const auto& c : cases)
    {
        listener.clear();
        param.setUserStateSync(static_cast<ParamUserState>(c.state), ChangeSource::GUILeftMouse);
        // Must be an ASSERT: with no call recorded, the calls()[0] reads below would index an
        // empty list.
        ASSERT_EQ(listener.calls().size(), 1u) << c.state;
        EXPECT_EQ(listener.calls()[0].info.stateChange, c.sent) << c.state;
        EXPECT_EQ(listener.calls()[0].info.source, ChangeSource::GUILeftMouse) << c.state;
        EXPECT_EQ(source->isRunning(), c.running) << c.state;
        EXPECT_EQ(static_cast<int>(param.getUserState()), c.state);
        // The same state again sends nothing.
        param.setUserStateSync(static_cast<ParamUserState>(c.state), ChangeSource::GUI);
        EXPECT_EQ(listener.calls().size(), 1u) << c.state;
    }

    // The way back loses information: only 10, 14 and 15 give a state other than 0. State 2, for
    // example, is announced as UserState_None and so cannot be recovered from its notification.
    const struct
    {
        int stateChange;
        int state;
    } reverse[] = { { 9, 0 }, { 10, 1 }, { 11, 0 }, { 12, 0 }, { 13, 0 }, { 14, 5 }, { 15, 6 }, { 16, 0 }, { 0, 0 } };
    for (const auto& r : reverse)
        EXPECT_EQ(static_cast<int>(zk::ParamBase::stateChangeToUserState(static_cast<StateChange>(r.stateChange))),
                  r.state)
            << r.stateChange;
}

TEST(ParamBaseTest, LinkCountNotifiesAtTheEdges)
{
    zk::Param<int> param("Linked", 0);
    RecordingListener listener;
    param.addListener(listener, false);
    // Three increments take the count from 0 to 3, but only the step 0 -> 1 is announced. Going
    // down, 3 -> 2 -> 1 is silent and 1 -> 0 sends the second notification.
    for (int i = 0; i < 3; ++i)
        param.incrementLinkCount();
    EXPECT_EQ(listener.stateCalls(zk::StateChange_Links), 1);
    EXPECT_EQ(param.getLinkCount(), 3);
    param.decrementLinkCount();
    param.decrementLinkCount();
    EXPECT_EQ(listener.stateCalls(zk::StateChange_Links), 1);
    param.decrementLinkCount();
    EXPECT_EQ(listener.stateCalls(zk::StateChange_Links), 2);
    EXPECT_EQ(param.getLinkCount(), 0);
}

// The result tells whether the whole argument took effect, not whether the mask changed. Clearing
// 0x06 from 0xFC gives 0xF8 but returns false, because only bit 0x04 was set; setting 0x06 on 0xFB
// gives 0xFF and also returns false, because 0x02 was already there. The steps run on one
// parameter, each starting from the previous mask.
TEST(ParamBaseTest, ShortcutMasks)
{
    using Op = bool (zk::ParamBase::*)(uint8_t);
    const struct
    {
        const char* name;
        Op op;
        uint8_t argument;
        bool result;
        uint8_t mask; // afterwards
    } steps[] = {
        { "set 0x03 on a full mask", &zk::ParamBase::setInputShortcutTypeMask, 0x03, false, 0xFF },
        { "clear 0x03", &zk::ParamBase::clearInputShortcutTypeMask, 0x03, true, 0xFC },
        { "clear 0x03 again", &zk::ParamBase::clearInputShortcutTypeMask, 0x03, false, 0xFC },
        { "clear 0x06, half set", &zk::ParamBase::clearInputShortcutTypeMask, 0x06, false, 0xF8 },
        { "set 0x03", &zk::ParamBase::setInputShortcutTypeMask, 0x03, true, 0xFB },
        { "set 0x06, half set", &zk::ParamBase::setInputShortcutTypeMask, 0x06, false, 0xFF },
        { "replace by 0x10", &zk::ParamBase::setInputShortcutType, 0x10, true, 0x10 },
        { "replace by 0x10 again", &zk::ParamBase::setInputShortcutType, 0x10, false, 0x10 },
    };
    zk::Param<int> param("Keys", 0);
    EXPECT_EQ(param.getOutputShortcutTypeMask(), 0xFF);
    for (const auto& s : steps)
    {
        EXPECT_EQ((param.*s.op)(s.argument), s.result) << s.name;
        EXPECT_EQ(param.getInputShortcutTypeMask(), s.mask) << s.name;
    }
    // The output mask is its own.
    EXPECT_EQ(param.getOutputShortcutTypeMask(), 0xFF);
    // The mask goes 0xFF -> 0x7F, is then replaced by 0x01, and setting 0x01 once more returns
    // false because the bit is already there.
    EXPECT_TRUE(param.clearOutputShortcutTypeMask(0x80));
    EXPECT_TRUE(param.setOutputShortcutType(0x01));
    EXPECT_FALSE(param.setOutputShortcutTypeMask(0x01));
    EXPECT_EQ(param.getOutputShortcutTypeMask(), 0x01);
    EXPECT_EQ(param.getInputShortcutTypeMask(), 0x10);
}

TEST(ParamBaseTest, IdentityFlagsAndAppearance)
{
    zk::Param<int> unnamed("", 0);
    EXPECT_EQ(unnamed.getName(), "Param");
    EXPECT_EQ(unnamed.getNodeName(), "Param");

    zk::Param<int> param("Speed", 0);
    EXPECT_TRUE(param.isEnabled());
    EXPECT_TRUE(param.isAnimationEnabled());
    EXPECT_EQ(param.getThreadAffinity(), zk::ParamBase::ThreadAffinity::Input);
    EXPECT_EQ(param.getDefaultChangeType(), zk::ChangeType_NotifyOnChange);
    EXPECT_EQ(param.getUserState(), ParamUserState::None);
    EXPECT_FALSE(param.isAnimated());
    EXPECT_EQ(param.getPhaseSourcePhase(), 0.0);

    RecordingListener listener;
    param.addListener(listener, false);
    param.setEnabled(true); // unchanged, still announced
    param.setName("Rate", true);
    param.setThreadAffinity(zk::ParamBase::ThreadAffinity::Control);
    param.enableAnimation(false);
    // Four calls, two announcements: at least two of the setters change the parameter without
    // telling listeners.
    EXPECT_EQ(listener.trace(), "S3/0 S3/0");
    EXPECT_EQ(param.getThreadAffinity(), zk::ParamBase::ThreadAffinity::Control);
    EXPECT_FALSE(param.isAnimationEnabled());

    // The animator's chain and phase source follow the parameter's path.
    zk::Parameter<double> animated("Level", 0.0, 0.0, makeStatic);
    // The source is installed before the path is set, so the checks show that a later path change
    // is passed on to it. The parent path and the name are joined in lower case, and the chain
    // adds its own last element.
    animated.getAnimator().toDefaultPhaseSource();
    animated.setPathByParent("/Mixer", "");
    EXPECT_EQ(animated.getPath(), "/mixer/level");
    EXPECT_EQ(animated.getAnimator().getAnimationChain().getPath(), "/mixer/level/behaviour");
    EXPECT_EQ(animated.getAnimator().getPhaseSource()->getPath(), "/mixer/level/behaviour");
}

TEST(ParamBaseTest, ResetWithAndWithoutAnimation)
{
    // Value 0.7 and default 0.2 differ, so the first reset has a real change to report.
    zk::Parameter<double> param("Level", 0.7, 0.2, makeStatic);
    param.getAnimator().toDefaultPhaseSource();
    RecordingListener listener;
    param.addListener(listener, false);

    param.reset(ChangeSource::Menu, false);
    EXPECT_TRUE(param.isAnimated());
    EXPECT_EQ(param.getValue(), 0.2);
    EXPECT_EQ(listener.trace(), "V256 S2/0");

    // Moves the value off its default again, otherwise the second reset would have nothing to
    // change. The clear() afterwards drops the notification this causes.
    param.setValue(0.9, zk::ValueChangeInfo(0.0));
    listener.clear();
    param.reset(ChangeSource::Menu, true);
    EXPECT_FALSE(param.isAnimated());
    EXPECT_EQ(param.getValue(), 0.2);
    // The phase source went (appearance), then the value was reset.
    EXPECT_EQ(listener.trace(), "S3/0 V256 S2/0");
}

// The animator's notifications arrive through the parameter's gate.
TEST(ParamBaseTest, AnimatorUpdatesReachListeners)
{
    zk::Parameter<double> param("Level", 0.0, 0.0, makeStatic);
    RecordingListener listener;
    param.addListener(listener, false);
    param.getAnimator().toDefaultPhaseSource();
    EXPECT_EQ(listener.trace(), "S3/0");
    EXPECT_TRUE(param.needsToWriteStateDerived());

    listener.clear();
    param.getAnimator().setPhase(0.4); // stopped: applied at once
    EXPECT_EQ(listener.trace(), "S7/0");
    EXPECT_EQ(param.getPhaseSourcePhase(), 0.4);

    listener.clear();
    // Once started, a new phase is only kept as pending. The first update() delivers it and
    // returns true; the second finds nothing new and returns false.
    param.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
    param.getAnimator().setPhase(0.6); // started: waits for the update pass
    EXPECT_EQ(listener.trace(), "");
    EXPECT_TRUE(param.update(zk::TimeInfo(10.0)));
    EXPECT_EQ(listener.trace(), "S7/0");
    EXPECT_FALSE(param.update(zk::TimeInfo(20.0)));
    param.stop(zk::TimeUnit::now());
}

TEST(ParamBaseTest, LiveCountFollowsConstructionAndDestruction)
{
    // Only differences from this starting value are checked, as other parameters may be alive in
    // the process. Param<int> and Param<std::string> share the one count.
    const int before = zk::ParamBase::getTotalParamsInSystem();
    {
        zk::Param<int> a("a", 0);
        auto b = std::make_unique<zk::Param<std::string>>("b", "x");
        EXPECT_EQ(zk::ParamBase::getTotalParamsInSystem(), before + 2);
        b.reset();
        EXPECT_EQ(zk::ParamBase::getTotalParamsInSystem(), before + 1);
    }
    EXPECT_EQ(zk::ParamBase::getTotalParamsInSystem(), before);
}

} // namespace
