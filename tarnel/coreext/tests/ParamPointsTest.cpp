#include "tarnel/coreext/ZKParamPoints.h"
#include "tarnel/coreext/ZKParamPointsLink.h"

#include "animation/ZKTime.h"
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/time/ZKDurationSource.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using zk::ChangeSource;
using zk::ParamPoints;

class Counting : public zk::ParamListener
{
public:
    void valueChanged(zk::ParamBase&, zk::ChangeInfo) override { ++values; }
    int values = 0;
};

// Four points over a range target from 0 to 10 at 3.
struct Fixture
{
    Fixture()
    {
        target->setValue(3.0, zk::ValueChangeInfo());
        points->setTargetParam(target);
    }
    // Fires an event as a button does: true, then false. A time of -1 (now) is kept as it is,
    // as a change information built from a time alone keeps it.
    static void fire(zk::ParamEvent& event, ChangeSource source, double time = 1000.0)
    {
        const zk::ValueChangeInfo info = time < 0.0 ? zk::ValueChangeInfo(time) : zk::ValueChangeInfo(source, time);
        event.setValue(true, info);
        event.setValue(false, info);
    }
    void set(size_t i, ChangeSource source = ChangeSource::GUILeftMouse) { fire(*points->getSetParam(i), source); }
    void jump(size_t i, double time = 1000.0) { fire(*points->getJumpParam(i), ChangeSource::MIDI, time); }
    void update() { points->update(zk::TimeInfo(zk::getTickCount())); }
    double position(size_t i) const { return points->getPositionParam(i)->getValue(); }
    bool state(size_t i) const { return points->getStateParam(i)->getValue(); }

    std::shared_ptr<zk::ParamRange> target =
        std::make_shared<zk::ParamRange>("Target", 0.0, zk::ValueRange<double>(0.0, 10.0));
    std::shared_ptr<ParamPoints> points = std::make_shared<ParamPoints>("Points", 4);
};

TEST(ParamPointsTest, SetAndJumpStoreAndRestorePositions)
{
    {
        Fixture f;
        EXPECT_EQ(f.points->getNodeName(), "ParamPoints4");
        EXPECT_EQ(f.points->getNumPoints(), 4);
        EXPECT_EQ(f.points->getPositionParam(4), nullptr);
        EXPECT_EQ(f.points->getSetParam(4), nullptr);
        EXPECT_EQ(f.points->getSetParam(0)->getName(), "Set1");
        EXPECT_EQ(f.points->getSetParam(0)->getSibling(), f.points->getStateParam(0));
        EXPECT_EQ(f.points->getJumpParam(3)->getName(), "Jump4");

        // Without a timeline a Set stores the target's value, whatever the event time.
        f.set(0);
        EXPECT_EQ(f.position(0), 3.0);
        EXPECT_TRUE(f.state(0));
        EXPECT_EQ(f.points->getValue(), 3.0);
        // A right click empties a holding point.
        f.set(0, ChangeSource::GUIRightMouse);
        EXPECT_EQ(f.position(0), -1.0);
        EXPECT_FALSE(f.state(0));
        EXPECT_EQ(f.points->getValue(), -1.0);
    }
    {
        // A Jump on an empty point stores as a Set and sets the Set event, handled once.
        Fixture f;
        Counting positionChanges;
        f.points->getPositionParam(1)->addListener(positionChanges, false);
        f.jump(1);
        EXPECT_EQ(f.position(1), 3.0);
        EXPECT_TRUE(f.state(1));
        EXPECT_TRUE(f.points->getSetParam(1)->getValue());
        EXPECT_EQ(positionChanges.values, 1);
        f.points->getPositionParam(1)->removeListener(positionChanges);
        // Nothing waits for the update: the target stays.
        f.target->setValue(5.0, zk::ValueChangeInfo());
        f.update();
        EXPECT_EQ(f.target->getValue(), 5.0);
    }
    {
        // Two Jumps before one update move the target once, to the later; a time of -1 is now.
        Fixture f;
        f.set(0);
        f.target->setValue(7.0, zk::ValueChangeInfo());
        f.set(1);
        f.target->setValue(1.0, zk::ValueChangeInfo());
        Counting targetChanges;
        f.target->addListener(targetChanges, false);
        f.jump(1, 1000.0);
        f.jump(0, -1.0);
        EXPECT_EQ(f.target->getValue(), 1.0);
        EXPECT_EQ(f.points->getValue(), 3.0);
        f.update();
        EXPECT_EQ(f.target->getValue(), 3.0);
        EXPECT_EQ(targetChanges.values, 1);
        f.update();
        EXPECT_EQ(targetChanges.values, 1);
        f.jump(1, -1.0);
        f.update();
        EXPECT_EQ(f.target->getValue(), 7.0);
        f.target->removeListener(targetChanges);

        // A stored position outside the target's range now moves only the own value.
        f.target->setMinMaxRange(zk::ValueRange<double>(0.0, 5.0), false, zk::ValueChangeInfo());
        const double before = f.target->getValue();
        f.jump(1);
        f.update();
        EXPECT_EQ(f.points->getValue(), 7.0);
        EXPECT_EQ(f.target->getValue(), before);
    }
    {
        // Without a target the events do nothing.
        ParamPoints lone("Lone", 2);
        Fixture::fire(*lone.getSetParam(0), ChangeSource::GUI);
        Fixture::fire(*lone.getJumpParam(1), ChangeSource::GUI);
        lone.update(zk::TimeInfo(1.0));
        EXPECT_EQ(lone.getPositionParam(0)->getValue(), -1.0);
        EXPECT_EQ(lone.getPositionParam(1)->getValue(), -1.0);
        EXPECT_FALSE(lone.getStateParam(0)->getValue());
    }
}

// On a timeline playing forward, a Set that arrives late stores where the timeline stood when
// the event happened.
TEST(ParamPointsTest, LateSetOnATimelineStoresThePastPosition)
{
    Fixture f;
    auto timeline = std::make_shared<zk::PhaseSourceTimeline>(
        std::make_shared<zk::DurationSource>(zk::Duration::fromSeconds(10.0)), 0.0, true);
    f.target->getAnimator().setPhaseSource(timeline);
    f.target->setValueNormalized(0.5, zk::ValueChangeInfo());
    f.update();
    const double now = zk::getTickCount();
    const double expected = f.target->denormalized(0.5 - timeline->deltaTimeToDeltaPhase(
                                                              zk::TimeInfo(now), zk::Duration::fromMilliseconds(100.0)));
    ASSERT_LT(expected, 5.0) << "the timeline plays forward";
    f.set(2, ChangeSource::MIDI);
    // That Set was dated 1000 ms on the tick clock: long ago, far back on the timeline.
    f.points->getSetParam(2)->setValue(true, zk::ValueChangeInfo(ChangeSource::MIDI, now - 100.0));
    // Within one update (10 ms on a 10 s timeline, in target units).
    EXPECT_NEAR(f.position(2), expected, 0.01);
    EXPECT_TRUE(f.state(2));
}

TEST(ParamPointsTest, PositionsRoundTripThroughAContainer)
{
    Fixture f;
    f.set(0);
    f.target->setValue(9.0, zk::ValueChangeInfo());
    f.set(3);
    zk::ParamContainer source("Fx", false);
    source.addParam(f.points, false);
    zk::XmlDocument document;
    const zk::XmlNode* written = source.writeState(document, false);
    ASSERT_NE(written, nullptr);
    const std::string text = zk::XmlUtils::nodeToString(written);
    ASSERT_NE(written->first_node("ParamPoints4"), nullptr) << text;

    zk::ParamContainer target("Fx", false);
    auto read = target.addParam(std::make_shared<ParamPoints>("Points", 4), false);
    const auto parsed = zk::XmlUtils::loadXmlFromString(text, false);
    ASSERT_TRUE(parsed);
    target.readState(parsed->first_node(), false);
    const double expected[4] = { 3.0, -1.0, -1.0, 9.0 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(read->getPositionParam(i)->getValue(), expected[i]) << i;
        EXPECT_EQ(read->getStateParam(i)->getValue(), expected[i] > -1.0) << i;
    }

    // Positions a file cannot mean leave the point as it was.
    const auto damaged = zk::XmlUtils::loadXmlFromString(
        R"(<ParamPoints4 name="Points"><Param name="Position1" value="nan"/><Param name="Position2" value="-7"/><Param name="Position3" value="2" default="5"/><Param name="Position4" value="words"/></ParamPoints4>)",
        false);
    read->readState(damaged->first_node(), false);
    EXPECT_EQ(read->getPositionParam(0)->getValue(), 3.0);
    EXPECT_EQ(read->getPositionParam(1)->getValue(), -1.0);
    EXPECT_EQ(read->getPositionParam(2)->getValue(), 2.0);
    EXPECT_TRUE(read->getStateParam(2)->getValue());
    EXPECT_EQ(read->getPositionParam(3)->getValue(), 9.0);

    read->resetToDefault(zk::ValueChangeInfo());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(read->getPositionParam(i)->getValue(), -1.0) << i;
}

TEST(ParamPointsLinkTest, MirrorsTheEventsOfItsPoints)
{
    auto three = std::make_shared<ParamPoints>("Three", 3);
    auto plain = std::make_shared<zk::Param<double>>("Plain", 0.0);
    zk::ParamPointsLink link("Link", three, nullptr);
    // The constructor's own link does not fill the containers.
    EXPECT_EQ(link.getJumpParams().getNumParams(), 0u);
    link.setLinkedParam(plain, -1, nullptr);
    EXPECT_EQ(link.getJumpParams().getNumParams(), 0u);
    link.setLinkedParam(three, -1, nullptr);
    ASSERT_EQ(link.getJumpParams().getNumParams(), 3u);
    ASSERT_EQ(link.getSetParams().getNumParams(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto jump = std::dynamic_pointer_cast<zk::ParamParamLink>(link.getJumpParams().getParam(i));
        const auto set = std::dynamic_pointer_cast<zk::ParamParamLink>(link.getSetParams().getParam(i));
        ASSERT_TRUE(jump && set) << i;
        EXPECT_EQ(jump->getLinkedParam(false), three->getJumpParam(i)) << i;
        EXPECT_EQ(jump->getName(), three->getJumpParam(i)->getName()) << i;
        EXPECT_EQ(set->getLinkedParam(false), three->getSetParam(i)) << i;
        EXPECT_EQ(set->getName(), "Set" + std::to_string(i + 1)) << i;
    }
    link.setLinkedParam(plain, -1, nullptr);
    EXPECT_EQ(link.getJumpParams().getNumParams(), 0u);
    EXPECT_EQ(link.getSetParams().getNumParams(), 0u);
}

} // namespace
