#include "params/parameters/ZKDirtyFlaggable.h"
#include "params/parameters/ZKParameter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using zk::DirtyFlaggable;

// Records what one object's two signals carry.
struct SignalLog
{
    explicit SignalLog(DirtyFlaggable& object)
        : flagged([this](DirtyFlaggable& origin) { origins.push_back(&origin); }, zk::TTM_IMMEDIATE),
          always([this](DirtyFlaggable&, bool state) { states.push_back(state); }, zk::TTM_IMMEDIATE)
    {
        object.flaggedDirtySignal.attachDelegate(&flagged);
        object.alwaysDirtySignal.attachDelegate(&always);
    }
    std::vector<DirtyFlaggable*> origins;
    std::vector<bool> states;
    zk::Delegate<DirtyFlaggable&> flagged;
    zk::Delegate<DirtyFlaggable&, bool> always;
};

TEST(DirtyFlaggableTest, OneShotAndAlwaysDirty)
{
    DirtyFlaggable object;
    SignalLog log(object);
    EXPECT_FALSE(object.consumeIsDirty());
    object.flagDirty();
    EXPECT_TRUE(object.isDirty());
    EXPECT_TRUE(object.isDirty()); // asking does not clear
    EXPECT_TRUE(object.consumeIsDirty());
    EXPECT_FALSE(object.consumeIsDirty());
    EXPECT_EQ(log.origins, std::vector<DirtyFlaggable*>{ &object });

    object.flagDirty();
    EXPECT_TRUE(object.setAlwaysDirty(true));
    EXPECT_FALSE(object.setAlwaysDirty(true));
    EXPECT_EQ(log.states, std::vector<bool>{ true });
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(object.consumeIsDirty()) << i;
    EXPECT_TRUE(object.setAlwaysDirty(false));
    EXPECT_EQ(log.states, (std::vector<bool>{ true, false }));
    // The one-shot flag set before is still there, once.
    EXPECT_TRUE(object.consumeIsDirty());
    EXPECT_FALSE(object.consumeIsDirty());
}

TEST(DirtyFlaggableTest, FlagsTravelUpCarryingTheirOrigin)
{
    DirtyFlaggable parent, child, grandchild;
    parent.attachToChild(child);
    child.attachToChild(grandchild);
    SignalLog parentLog(parent), childLog(child);

    grandchild.flagDirty();
    EXPECT_TRUE(child.consumeIsDirty());
    EXPECT_TRUE(parent.consumeIsDirty());
    EXPECT_EQ(parentLog.origins, std::vector<DirtyFlaggable*>{ &grandchild });
    EXPECT_EQ(childLog.origins, std::vector<DirtyFlaggable*>{ &grandchild });

    // After detaching, the child's one-shot flags stay below.
    parent.detachFromChild(child);
    grandchild.flagDirty();
    EXPECT_TRUE(child.consumeIsDirty());
    EXPECT_FALSE(parent.consumeIsDirty());
}

TEST(DirtyFlaggableTest, AlwaysDirtyTravelsUp)
{
    DirtyFlaggable parent, child, grandchild;
    SignalLog parentLog(parent);
    grandchild.setAlwaysDirty(true);
    // Attaching an always-dirty child tells nobody, but the parent is now effectively always dirty.
    child.attachToChild(grandchild);
    parent.attachToChild(child);
    EXPECT_TRUE(child.getEffectivelyAlwaysDirty());
    EXPECT_FALSE(child.getAlwaysDirty());
    EXPECT_TRUE(parentLog.states.empty());

    grandchild.setAlwaysDirty(false);
    EXPECT_FALSE(child.getEffectivelyAlwaysDirty());
    EXPECT_FALSE(parent.getEffectivelyAlwaysDirty());
    grandchild.setAlwaysDirty(true);
    EXPECT_TRUE(parent.getEffectivelyAlwaysDirty());
    EXPECT_TRUE(parent.consumeIsDirty());
    EXPECT_EQ(parentLog.states, (std::vector<bool>{ false, true }));
}

TEST(DirtyFlaggableTest, ChildDestroyedFirstOrLast)
{
    DirtyFlaggable parent;
    {
        DirtyFlaggable child;
        parent.attachToChild(child);
        child.flagDirty();
    }
    EXPECT_TRUE(parent.consumeIsDirty());
    auto child = std::make_unique<DirtyFlaggable>();
    {
        DirtyFlaggable shortParent;
        shortParent.attachToChild(*child);
    }
    child->flagDirty(); // the gone parent's subscription went with it
    EXPECT_TRUE(child->consumeIsDirty());
}

std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

// A parameter is the parent of its phase source: a reset of the source marks the parameter and
// the containers above it, carrying the source.
TEST(DirtyFlaggableTest, PhaseSourceIsTheParametersChild)
{
    zk::Parameter<double> param("Level", 0.0, 0.0, makeStatic);
    DirtyFlaggable container;
    container.attachToChild(param);
    SignalLog containerLog(container);
    param.getAnimator().toDefaultPhaseSource();
    auto source = param.getAnimator().getPhaseSource();
    ASSERT_TRUE(source);

    source->reset(0.25);
    EXPECT_TRUE(param.consumeIsDirty());
    EXPECT_TRUE(container.consumeIsDirty());
    ASSERT_EQ(containerLog.origins.size(), 1u);
    EXPECT_EQ(containerLog.origins[0], source.get());

    // Replacing an always-dirty source leaves the parameter at the new source's state.
    source->setAlwaysDirty(true);
    EXPECT_TRUE(param.getEffectivelyAlwaysDirty());
    EXPECT_TRUE(container.getEffectivelyAlwaysDirty());
    param.getAnimator().setPhaseSource(makeStatic(false));
    EXPECT_FALSE(param.getEffectivelyAlwaysDirty());
    EXPECT_FALSE(container.getEffectivelyAlwaysDirty());
    EXPECT_EQ(containerLog.states, (std::vector<bool>{ true, false }));
    source->flagDirty(); // the old source no longer reaches the parameter
    EXPECT_FALSE(param.consumeIsDirty());
}

} // namespace
