#include "animation/behaviour/ZKAnimator.h"
#include "animation/modifiers/ZKAnimationOutput.h"
#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "animation/time/ZKTimeInfo.h"
#include "core/ZKXmlUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zk::Animator;
using zk::AnimationUpdate;

// The end of a chain: records every pass.
class RecordingInput : public zk::AnimationInput<double>
{
public:
    void animate(const zk::AnimationContext& context, const std::vector<double>& values) override
    {
        passes.push_back(values.empty() ? -1.0 : values[0]);
        lastTime = context.getTimeInfo().getTime();
    }
    void connectedOutputChannelCountUpdated(size_t n) override { channels = n; }
    std::vector<double> passes;
    double lastTime = 0.0;
    size_t channels = 0;
};

class StringInput : public zk::AnimationInput<std::string>
{
public:
    void animate(const zk::AnimationContext&, const std::vector<std::string>&) override {}
};

std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

struct UpdateLog
{
    explicit UpdateLog(Animator& animator)
        : delegate([this](AnimationUpdate u) { kinds.push_back(static_cast<int>(u)); }, zk::TTM_IMMEDIATE)
    {
        animator.updateSignal.attachDelegate(&delegate);
    }
    std::vector<int> kinds;
    zk::Delegate<AnimationUpdate> delegate;
};

TEST(AnimatorTest, UpdatesAnimateOnlyWhenThePhaseMovedOrAnUpdateWasQueued)
{
    Animator animator(makeStatic);
    RecordingInput target;
    animator.getAnimationChain().setTarget(target);
    UpdateLog log(animator);
    EXPECT_FALSE(animator.update(zk::TimeInfo(1.0))); // no phase source
    animator.toDefaultPhaseSource();
    ASSERT_TRUE(animator.isAnimated());
    EXPECT_TRUE(animator.hasPhaseSource<zk::PhaseSourceStatic>());
    EXPECT_FALSE(animator.hasPhaseSource<zk::PhaseSourceLink>());

    animator.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
    EXPECT_TRUE(animator.isPlaying());
    animator.setPhase(0.3); // started: waits for the pass
    EXPECT_TRUE(target.passes.empty());
    EXPECT_TRUE(animator.update(zk::TimeInfo(10.0)));
    EXPECT_FALSE(animator.update(zk::TimeInfo(20.0)));
    EXPECT_EQ(target.passes, std::vector<double>{ 0.3 });
    EXPECT_EQ(target.lastTime, 10.0);
    animator.queueUpdate();
    EXPECT_FALSE(animator.update(zk::TimeInfo(30.0))); // animates, but the value did not change
    EXPECT_EQ(target.passes, (std::vector<double>{ 0.3, 0.3 }));
    EXPECT_EQ(log.kinds, (std::vector<int>{ 1, 0 }));

    animator.stop(zk::TimeUnit::now());
    EXPECT_FALSE(animator.isPlaying());
    animator.setPhase(0.8); // stopped: at once
    EXPECT_EQ(target.passes.back(), 0.8);
    EXPECT_EQ(log.kinds.back(), 0);
}

TEST(AnimatorTest, SubAnimatorsFollowInOrder)
{
    Animator parent(makeStatic), child(makeStatic);
    child.toDefaultPhaseSource();
    parent.addSubAnimator(child);
    parent.addSubAnimator(child);
    parent.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
    EXPECT_TRUE(child.isStarted());
    parent.removeSubAnimator(child); // both entries go
    parent.stop(zk::TimeUnit::now());
    EXPECT_TRUE(child.isStarted());
    Animator stranger(nullptr);
    parent.removeSubAnimator(stranger);
}

TEST(AnimatorTest, ChoosesPhaseSourcesByName)
{
    Animator animator(makeStatic);
    UpdateLog log(animator);
    auto made = animator.updatePhaseSource("PhaseSourceStatic", nullptr, 0.5, false, false);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getPhase(), 0.5);
    // The same kind stays in place and only the asked-for notification is sent.
    log.kinds.clear();
    EXPECT_EQ(animator.updatePhaseSource("PhaseSourceStatic", nullptr, 0.0, false, true), made);
    EXPECT_EQ(log.kinds, std::vector<int>{ 1 });

    // A replacement reads what it can of the old source's state.
    made->reset(0.25);
    animator.addPhaseSourceNameOverride("PhaseSourceOld", "PhaseSourceStatic");
    EXPECT_EQ(animator.getOverriddenPhaseSourceName("PhaseSourceOld"), "PhaseSourceStatic");
    EXPECT_EQ(animator.getOverriddenPhaseSourceName("Other"), "Other");
    animator.clearPhaseSource();
    EXPECT_FALSE(animator.isAnimated());
    EXPECT_EQ(animator.getPhaseSourcePhase(), 0.0);
}

TEST(AnimatorTest, FactoriesMakeUnknownKinds)
{
    struct Custom : zk::PhaseSourceStatic
    {
        Custom() : zk::PhaseSourceStatic(nullptr, 0.0, false) { setupName("PhaseSourceAnimatorTestCustom"); }
    };
    struct Factory : zk::PhaseSource::Factory
    {
        std::shared_ptr<zk::PhaseSource> create(const std::string& name, std::shared_ptr<zk::DurationSource>, double,
                                                bool) override
        {
            return name == "PhaseSourceAnimatorTestCustom" ? std::make_shared<Custom>() : nullptr;
        }
    };
    zk::PhaseSource::installFactory(std::make_unique<Factory>());
    Animator animator(makeStatic);
    animator.toDefaultPhaseSource();
    animator.getPhaseSource()->reset(0.75);
    auto custom = animator.updatePhaseSource("PhaseSourceAnimatorTestCustom", nullptr, 0.0, false, false);
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->getName(), "PhaseSourceAnimatorTestCustom");
    EXPECT_EQ(custom->getPhase(), 0.75); // the "phase" of the old source carried over
}

TEST(AnimatorTest, StateInsideTheOwnersElement)
{
    zk::XmlDocument document;
    zk::XmlNode* owner = document.allocate_node(rapidxml::node_element, "Param");
    Animator empty(makeStatic);
    empty.writeState(*owner, document, true);
    EXPECT_EQ(owner->first_node(), nullptr); // no phase source: nothing, not even the chain

    Animator animator(makeStatic);
    animator.toDefaultPhaseSource();
    animator.getPhaseSource()->reset(0.5);
    animator.writeState(*owner, document, false);
    EXPECT_EQ(zk::XmlUtils::nodeToString(owner),
              "<Param>\n\t<PhaseSourceStatic name=\"PhaseSourceStatic\" phase=\"0.5\"/>\n</Param>\n");

    Animator reader(makeStatic);
    reader.readState(*owner);
    ASSERT_TRUE(reader.getPhaseSource());
    EXPECT_EQ(reader.getPhaseSourcePhase(), 0.5);

    // Without a phase-source element the default comes back.
    zk::XmlNode* bare = document.allocate_node(rapidxml::node_element, "Param");
    reader.getPhaseSource()->reset(0.9);
    reader.readState(*bare);
    ASSERT_TRUE(reader.getPhaseSource());
    EXPECT_EQ(reader.getPhaseSourcePhase(), 0.0);
    Animator none(nullptr);
    none.readState(*owner);
    EXPECT_TRUE(none.isAnimated()); // the element names a kind it can make
}

TEST(AnimatorTest, OutputsTargetInputsOfTheirType)
{
    zk::AnimationOutput<double> output;
    RecordingInput a, b;
    StringInput text;
    int added = 0, removed = 0;
    zk::Delegate<zk::AnimationInput<double>*> onAdded([&](zk::AnimationInput<double>*) { ++added; }, zk::TTM_IMMEDIATE);
    zk::Delegate<const zk::AnimationInput<double>*> onRemoved([&](const zk::AnimationInput<double>*) { ++removed; },
                                                              zk::TTM_IMMEDIATE);
    output.targetAdded.attachDelegate(&onAdded);
    output.targetRemoved.attachDelegate(&onRemoved);

    EXPECT_FALSE(output.canTarget(text));
    EXPECT_EQ(output.addTarget(static_cast<zk::AnimationInputBase&>(text)), nullptr);
    output.setNumChannels(3);
    EXPECT_EQ(output.addTarget(static_cast<zk::AnimationInputBase&>(a)), &a);
    output.addTarget(b);
    EXPECT_EQ(added, 1); // only the first target
    EXPECT_EQ(a.channels, 3u);
    output.setNumChannels(5);
    EXPECT_EQ(b.channels, 5u);
    RecordingInput never;
    output.removeTarget(never);
    EXPECT_EQ(removed, 1); // fired even when it was not there
    EXPECT_EQ(output.getNumTargets(), 2u);
    zk::AnimationInput<double>* first = nullptr;
    output.visitFirstTarget([&](zk::AnimationInput<double>& t) { first = &t; });
    EXPECT_EQ(first, &a);
    output.visitBuffer([](std::vector<double>& buffer) { EXPECT_EQ(buffer.size(), 5u); });
    EXPECT_EQ(a.getType(), zk::AnimationType::Double);
    EXPECT_EQ(text.getType(), zk::AnimationType::String);
    EXPECT_TRUE(a.getDescription());
}

TEST(AnimationTimeTest, PhaseWrap)
{
    const struct
    {
        double in;
        double out;
        int loops;
    } wraps[] = { { 1.0, 1.0, 0 }, { -0.25, 0.75, -1 }, { 2.5, 0.5, 2 }, { 0.0, 0.0, 0 }, { 1e300, 0.0, 0 } };
    for (const auto& w : wraps)
    {
        double p = w.in;
        EXPECT_EQ(zk::PhaseSource::wrap(p), w.loops) << w.in;
        EXPECT_EQ(p, w.out) << w.in;
    }
}

} // namespace
