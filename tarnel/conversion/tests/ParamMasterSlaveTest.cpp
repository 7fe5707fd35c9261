/*
 * Checks that a link between two range parameters carries the master's value, start/stop range,
 * play direction and play mode over to the slave. Changes are made on the master, and the tests
 * look at the slave after an explicit call to apply. The fixture gives both parameters paused
 * timelines, so that a value stays put between the change and the check. One test swaps those
 * timelines out, and the last one runs changes and apply on two threads at once.
 */
#include "tarnel/conversion/TNParamMasterSlave.h"

#include "animation/behaviour/ZKAnimator.h"
#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using zk::PhaseSourceTimeline;

class ParamMasterSlaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zk::Zenkit::create(0);
        master = std::make_shared<zk::ParamRange>("Master", 0.0, zk::ValueRange<double>(0.0, 1.0));
        slave = std::make_shared<zk::ParamRange>("Slave", 0.0, zk::ValueRange<double>(0.0, 1.0));
        master->getAnimator().setPhaseSource(std::make_shared<PhaseSourceTimeline>(nullptr, 0.0, false));
        slave->getAnimator().setPhaseSource(std::make_shared<PhaseSourceTimeline>(nullptr, 0.0, false));
        // Paused timelines keep values where they are put: apply lets the slave update.
        for (auto* param : { master.get(), slave.get() })
            timeline(*param)->getPlayDirectionParam()->setValue(PhaseSourceTimeline::Paused, zk::ValueChangeInfo());
    }
    void TearDown() override
    {
        // The parameters go before the library instance they were created under. A test's link is
        // a local of its body, so it is already gone here and its references to both parameters
        // stayed valid.
        slave.reset();
        master.reset();
        zk::Zenkit::deleteInstance();
    }

    // Empty when the parameter's phase source is missing or is not a timeline, so callers check it
    // before use.
    std::shared_ptr<PhaseSourceTimeline> timeline(zk::ParamRange& param)
    {
        return zk::Animator::getTimelinePhaseSource(param.getAnimator());
    }

    std::shared_ptr<zk::ParamRange> master;
    std::shared_ptr<zk::ParamRange> slave;
};

TEST_F(ParamMasterSlaveTest, SlaveFollowsValueRangeAndPlaySettings)
{
    tarnel::ParamMasterSlave link(*master, *slave);
    const zk::ValueChangeInfo info;
    const auto masterTimeline = timeline(*master);
    const auto slaveTimeline = timeline(*slave);
    ASSERT_TRUE(masterTimeline && slaveTimeline);

    // The rows build on each other: each expects what the earlier ones left plus its own change.
    // After "range", for example, the value is still the 0.3 set by "value", so rows can't be
    // reordered or run alone.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        double value;
        zk::ValueRange<double> range;
        int direction;
        int mode;
    } cases[] = {
        { "value", [&] { master->setValueNormalized(0.3, info); }, 0.3, { 0.0, 1.0 }, PhaseSourceTimeline::Paused,
          PhaseSourceTimeline::Loop },
        { "range", [&] { master->setStartStopRangeNormalized({ 0.25, 0.75 }, info); }, 0.3, { 0.25, 0.75 },
          PhaseSourceTimeline::Paused, PhaseSourceTimeline::Loop },
        { "mode", [&] { masterTimeline->getPlayModeParam()->setValue(PhaseSourceTimeline::Bounce, info); }, 0.3,
          { 0.25, 0.75 }, PhaseSourceTimeline::Paused, PhaseSourceTimeline::Bounce },
        { "second value", [&] { master->setValueNormalized(0.6, info); }, 0.6, { 0.25, 0.75 },
          PhaseSourceTimeline::Paused, PhaseSourceTimeline::Bounce },
        // A playing slave moves on from the master's value by the time since the last apply.
        { "direction",
          [&] { masterTimeline->getPlayDirectionParam()->setValue(PhaseSourceTimeline::Backwards, info); }, 0.6,
          { 0.25, 0.75 }, PhaseSourceTimeline::Backwards, PhaseSourceTimeline::Bounce },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.change();
        link.apply();
        // Paused rows must match to rounding. In the "direction" row the slave is already running
        // backwards when it is read, so anything from 0.55 to 0.65 passes for 0.6.
        EXPECT_NEAR(slave->getValueNormalized(), c.value, c.direction == PhaseSourceTimeline::Paused ? 1e-9 : 0.05);
        EXPECT_EQ(slave->getStartStopRangeNormalized().min, c.range.min);
        EXPECT_EQ(slave->getStartStopRangeNormalized().max, c.range.max);
        EXPECT_EQ(slaveTimeline->getPlayDirectionParam()->getValue(), c.direction);
        EXPECT_EQ(slaveTimeline->getPlayModeParam()->getValue(), c.mode);
    }
}

TEST_F(ParamMasterSlaveTest, UserStatesAndOldSnapshotsMoveNothing)
{
    tarnel::ParamMasterSlave link(*master, *slave);
    master->setStartStopRangeNormalized({ 0.2, 0.8 }, zk::ValueChangeInfo());
    link.apply();
    // This apply uses up the range change, so the loop below starts with nothing pending. It also
    // proves the link works, without which "nothing moved" would mean little.
    ASSERT_EQ(slave->getStartStopRangeNormalized().min, 0.2);

    // User states 5 and 6 reach listeners as the state changes 14 and 15.
    for (const int state : { 5, 6, 0 })
    {
        SCOPED_TRACE(state);
        // The slave gets a range unlike the master's 0.2 to 0.8, so a stray copy would show as a
        // minimum of 0.2 instead of 0.1.
        slave->setStartStopRangeNormalized({ 0.1, 0.3 }, zk::ValueChangeInfo());
        slave->setValueNormalized(0.15, zk::ValueChangeInfo());
        master->setUserStateSync(static_cast<zk::ParamUserState>(state), zk::ChangeSource::Unknown);
        link.apply();
        // And a second apply has nothing new.
        link.apply();
        EXPECT_EQ(slave->getStartStopRangeNormalized().min, 0.1);
        EXPECT_EQ(slave->getStartStopRangeNormalized().max, 0.3);
        EXPECT_NEAR(slave->getValueNormalized(), 0.15, 1e-9);
    }
}

TEST_F(ParamMasterSlaveTest, TimelineOfAnotherKindOfSourceIsEmpty)
{
    EXPECT_TRUE(timeline(*master));
    master->getAnimator().setPhaseSource(std::make_shared<zk::PhaseSourceLink>(nullptr, "Owner", 0.0, false));
    EXPECT_FALSE(timeline(*master));
    master->getAnimator().clearPhaseSource();
    EXPECT_FALSE(timeline(*master));

    // Without timelines only the value follows.
    slave->getAnimator().clearPhaseSource();
    // Built only now, with both timelines gone, so the constructor has to cope without them as
    // well as apply.
    tarnel::ParamMasterSlave link(*master, *slave);
    master->setValueNormalized(0.4, zk::ValueChangeInfo());
    link.apply();
    EXPECT_NEAR(slave->getValueNormalized(), 0.4, 1e-9);
}

// The master changes on one thread while another applies: the slave ends where the master's
// last change left it. Only the newest change is carried over, so every range holds the final
// value whichever range the slave last took.
TEST_F(ParamMasterSlaveTest, ChangesOnOneThreadApplyOnAnother)
{
    tarnel::ParamMasterSlave link(*master, *slave);
    std::atomic<bool> done{ false };
    std::thread applier([&] {
        while (!done.load())
        {
            link.apply();
            const double value = slave->getValueNormalized();
            EXPECT_TRUE(value >= 0.0 && value <= 1.0);
        }
    });
    std::thread changer([&] {
        for (int i = 0; i <= 2000; ++i)
        {
            if (i % 10 == 0)
                master->setStartStopRangeNormalized({ 0.0, 0.8 + (i % 100) / 500.0 }, zk::ValueChangeInfo());
            // The value may lie outside the range: at i = 1900 the maximum is 0.8 and the value
            // 0.95. The maxima run from 0.8 to 0.98, all above the final 0.75.
            master->setValueNormalized(i / 2000.0, zk::ValueChangeInfo());
        }
        master->setStartStopRangeNormalized({ 0.0, 1.0 }, zk::ValueChangeInfo());
        master->setValueNormalized(0.75, zk::ValueChangeInfo());
        // Set last, so the applier keeps going until every change is made.
        done.store(true);
    });
    changer.join();
    applier.join();
    // The applier may see the flag right after an apply that came before the last change, so one
    // more is needed once both threads have ended.
    link.apply();
    EXPECT_NEAR(slave->getValueNormalized(), 0.75, 1e-9);
}

} // namespace
