/*
 * Drives animators by hand and checks what reaches the end of their chains, which signals they
 * send and what they save. An animator takes its phase from a replaceable phase source and sends
 * it through its chain to a target; while started it waits for update, and while stopped setPhase
 * animates at once. Sources are chosen by name, and a new one takes over what it can read from the
 * one before. State goes to XML as duration source, phase source and chain, in that order. The
 * last test replaces sources while two other threads use the animator.
 */
#include "animation/behaviour/ZKAnimator.h"
#include "animation/modifiers/ZKAnimationOutput.h"
#include "animation/modifiers/ZKEnvelope.h"
#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "animation/phasesources/ZKPhaseSourceSMPTE.h"
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/phasesources/ZKPhaseSourceTransportTimeline.h"
#include "animation/time/ZKDurationSource.h"
#include "animation/time/ZKTimeInfo.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamRange.h"
#include "params/tests/ParamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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
        // Keeps the first channel only. A pass without channels is noted as -1, which no phase
        // used here can be mistaken for.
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

// The default maker handed to most animators here: no duration source, phase 0. An animator given
// nullptr in its place starts with no way to make a default.
std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

// Collects the update signal as plain numbers. In these tests 1 follows a change of phase source,
// 0 an animation that is announced and 2 a change to the chain. The delegate holds this and its
// address is given to the signal, so the object has to stay where it was built.
struct UpdateLog
{
    explicit UpdateLog(Animator& animator)
        : delegate([this](AnimationUpdate u) { kinds.push_back(static_cast<int>(u)); }, zk::TTM_IMMEDIATE)
    {
        animator.updateSignal.attachDelegate(&delegate);
    }
    // Declared before the delegate that writes to it, so it is built first and destroyed last.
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

    // Starting adds nothing to the log, as the two entries checked further down show.
    animator.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
    EXPECT_TRUE(animator.isPlaying());
    animator.setPhase(0.3); // started: waits for the pass
    EXPECT_TRUE(target.passes.empty());
    EXPECT_TRUE(animator.update(zk::TimeInfo(10.0)));
    // The phase has not moved and nothing is queued, so there is no pass at all; lastTime stays at
    // 10.
    EXPECT_FALSE(animator.update(zk::TimeInfo(20.0)));
    EXPECT_EQ(target.passes, std::vector<double>{ 0.3 });
    EXPECT_EQ(target.lastTime, 10.0);
    animator.queueUpdate();
    // The result tells whether the value changed, not whether a pass took place, so a caller can't
    // use it to count passes.
    EXPECT_FALSE(animator.update(zk::TimeInfo(30.0))); // animates, but the value did not change
    EXPECT_EQ(target.passes, (std::vector<double>{ 0.3, 0.3 }));
    // The 1 comes from toDefaultPhaseSource and the 0 from the pass at time 10. The repeated pass
    // with the same value is not announced.
    EXPECT_EQ(log.kinds, (std::vector<int>{ 1, 0 }));

    animator.stop(zk::TimeUnit::now());
    EXPECT_FALSE(animator.isPlaying());
    // No update call follows: the value has to be in the target when setPhase returns.
    animator.setPhase(0.8); // stopped: at once
    EXPECT_EQ(target.passes.back(), 0.8);
    EXPECT_EQ(log.kinds.back(), 0);
}

TEST(AnimatorTest, SubAnimatorsFollowInOrder)
{
    Animator parent(makeStatic), child(makeStatic);
    // Only the child gets a phase source. The parent has none and still hands start on.
    child.toDefaultPhaseSource();
    parent.addSubAnimator(child);
    // Adding the same animator again is accepted and makes a second entry.
    parent.addSubAnimator(child);
    parent.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
    EXPECT_TRUE(child.isStarted());
    parent.removeSubAnimator(child); // both entries go
    parent.stop(zk::TimeUnit::now());
    // Had one of the two entries been left, the parent's stop would have stopped the child as
    // well.
    EXPECT_TRUE(child.isStarted());
    Animator stranger(nullptr);
    // Removing an animator that was never added has to pass without effect.
    parent.removeSubAnimator(stranger);
}

TEST(AnimatorTest, ChoosesPhaseSourcesByName)
{
    Animator animator(makeStatic);
    UpdateLog log(animator);
    // There is no source yet whose state could be carried over, so the phase given here is the one
    // used.
    auto made = animator.updatePhaseSource("PhaseSourceStatic", nullptr, 0.5, false, false);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getPhase(), 0.5);
    // The same kind stays in place and only the asked-for notification is sent.
    log.kinds.clear();
    // The last argument asks for the notification. The same pointer coming back shows that no new
    // source was made.
    EXPECT_EQ(animator.updatePhaseSource("PhaseSourceStatic", nullptr, 0.0, false, true), made);
    EXPECT_EQ(log.kinds, std::vector<int>{ 1 });

    // A replacement reads what it can of the old source's state.
    made->reset(0.25);
    animator.addPhaseSourceNameOverride("PhaseSourceOld", "PhaseSourceStatic");
    EXPECT_EQ(animator.getOverriddenPhaseSourceName("PhaseSourceOld"), "PhaseSourceStatic");
    // A name without an override comes back unchanged, so callers can send every name through this
    // lookup.
    EXPECT_EQ(animator.getOverriddenPhaseSourceName("Other"), "Other");
    animator.clearPhaseSource();
    EXPECT_FALSE(animator.isAnimated());
    // With no source the phase reads as 0, whatever the cleared source was at.
    EXPECT_EQ(animator.getPhaseSourcePhase(), 0.0);
}

TEST(AnimatorTest, FactoriesMakeUnknownKinds)
{
    struct Custom : zk::PhaseSourceStatic
    {
        // Always starts at phase 0, so any other phase found later has to come from the source it
        // replaced.
        Custom() : zk::PhaseSourceStatic(nullptr, 0.0, false) { setupName("PhaseSourceAnimatorTestCustom"); }
    };
    struct Factory : zk::PhaseSource::Factory
    {
        std::shared_ptr<zk::PhaseSource> create(const std::string& name, std::shared_ptr<zk::DurationSource>, double,
                                                bool) override
        {
            // Null for other names leaves them to the other kinds. The factory stays installed
            // after this test, and a later one relies on an unknown name giving a timeline.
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
    // The carried phase wins over the 0.0 passed to updatePhaseSource.
    EXPECT_EQ(custom->getPhase(), 0.75); // the "phase" of the old source carried over
}

TEST(AnimatorTest, StateInsideTheOwnersElement)
{
    zk::XmlDocument document;
    // Nodes come from the document's memory and live as long as it does, so none of them is freed
    // here.
    zk::XmlNode* owner = document.allocate_node(rapidxml::node_element, "Param");
    Animator empty(makeStatic);
    empty.writeState(*owner, document, true);
    EXPECT_EQ(owner->first_node(), nullptr); // no phase source: nothing, not even the chain

    Animator animator(makeStatic);
    animator.toDefaultPhaseSource();
    animator.getPhaseSource()->reset(0.5);
    animator.writeState(*owner, document, false);
    // With a null duration source and an empty chain, neither leaves an element; the phase source
    // is the only child.
    EXPECT_EQ(zk::XmlUtils::nodeToString(owner),
              "<Param>\n\t<PhaseSourceStatic name=\"PhaseSourceStatic\" phase=\"0.5\"/>\n</Param>\n");

    Animator reader(makeStatic);
    // The reader has no source at this point, so it has to make one from the element's name.
    reader.readState(*owner);
    ASSERT_TRUE(reader.getPhaseSource());
    EXPECT_EQ(reader.getPhaseSourcePhase(), 0.5);

    // Without a phase-source element the default comes back.
    zk::XmlNode* bare = document.allocate_node(rapidxml::node_element, "Param");
    // Moved away from 0 first, so that the 0.0 below can't be left over from the earlier read.
    reader.getPhaseSource()->reset(0.9);
    reader.readState(*bare);
    ASSERT_TRUE(reader.getPhaseSource());
    EXPECT_EQ(reader.getPhaseSourcePhase(), 0.0);
    // No default maker is needed when the element itself names a known kind.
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
    // The cast picks the untyped overload, which checks the type at run time: null on a mismatch,
    // the typed target on success.
    EXPECT_EQ(output.addTarget(static_cast<zk::AnimationInputBase&>(text)), nullptr);
    // Set before there are targets: a target added later has to be told the current count, as the
    // 3 below shows.
    output.setNumChannels(3);
    EXPECT_EQ(output.addTarget(static_cast<zk::AnimationInputBase&>(a)), &a);
    output.addTarget(b);
    EXPECT_EQ(added, 1); // only the first target
    EXPECT_EQ(a.channels, 3u);
    output.setNumChannels(5);
    // A later change reaches the second target too, although only the first one was announced by
    // targetAdded.
    EXPECT_EQ(b.channels, 5u);
    RecordingInput never;
    output.removeTarget(never);
    EXPECT_EQ(removed, 1); // fired even when it was not there
    EXPECT_EQ(output.getNumTargets(), 2u);
    // Stays null if the visitor is not called, so the comparison below also fails when there is no
    // target.
    zk::AnimationInput<double>* first = nullptr;
    output.visitFirstTarget([&](zk::AnimationInput<double>& t) { first = &t; });
    EXPECT_EQ(first, &a);
    // The output's own buffer follows the channel count, without a pass having run.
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
    // wrap changes the phase in place and returns the whole turns taken off: 2.5 leaves 0.5 and
    // gives 2, -0.25 leaves 0.75 and gives -1. An exact 1 stays. The turns in 1e300 don't fit an
    // int, so 0 is given for them.
    for (const auto& w : wraps)
    {
        double p = w.in;
        EXPECT_EQ(zk::PhaseSource::wrap(p), w.loops) << w.in;
        EXPECT_EQ(p, w.out) << w.in;
    }
}

// The names of the element's child elements, in order.
std::vector<std::string> childNames(const zk::XmlNode& parent)
{
    std::vector<std::string> names;
    // Text between the tags is a node as well and is left out. The name is taken with its size,
    // because rapidxml doesn't promise a terminating zero in every parse mode.
    for (const zk::XmlNode* child = parent.first_node(); child; child = child->next_sibling())
        if (child->type() == rapidxml::node_element)
            names.emplace_back(child->name(), child->name_size());
    return names;
}

TEST(AnimatorKindsTest, NamesChooseKindsAndTheInstalledKindStays)
{
    // Asked name on the left, resulting kind on the right. The last three rows, a retired, an
    // unknown and an empty name, all end as a timeline.
    const struct
    {
        std::string asked;
        std::string made;
    } cases[] = {
        { "PhaseSourceStatic", "PhaseSourceStatic" },
        { "PhaseSourceTimeline", "PhaseSourceTimeline" },
        { "PhaseSourceTransportTimeline", "PhaseSourceTransportTimeline" },
        { "PhaseSourceLink", "PhaseSourceLink" },
        { "PhaseSourceLinkLoops", "PhaseSourceLinkLoops" },
        { "PhaseSourceDashboardLink", "PhaseSourceDashboardLink" },
        { "PhaseSourceFFT", "PhaseSourceFFT" },
        { "PhaseSourceSMPTE", "PhaseSourceSMPTE" },
        { "PhaseSourceBPMHardSync", "PhaseSourceTimeline" },
        { "PhaseSourceNoSuchKind", "PhaseSourceTimeline" },
        { "", "PhaseSourceTimeline" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        Animator animator(makeStatic);
        // Set before the source is made, since a link source is expected to have the owner's name
        // as soon as it is returned.
        animator.getOwnerName = [] { return std::string("Level"); };
        animator.toDefaultPhaseSource();
        const auto before = animator.getPhaseSource();
        // Attached after the default source is in place, so that change is not in the log.
        UpdateLog log(animator);
        const auto made = animator.updatePhaseSource(c.asked, nullptr, 0.0, false, false);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->getName(), c.made);
        EXPECT_EQ(made->getNodeName(), c.made);
        EXPECT_EQ(animator.getPhaseSource(), made);
        // A replacement is announced even though no notification was asked for. In the first row
        // the static source is kept, so nothing is sent.
        EXPECT_EQ(log.kinds, (made == before ? std::vector<int>{} : std::vector<int>{ 1 }));
        if (auto link = std::dynamic_pointer_cast<zk::PhaseSourceLink>(made))
        {
            EXPECT_EQ(link->getOwnerName(), "Level");
        }

        // Asked again: the same source, only the notification asked for.
        log.kinds.clear();
        // The name is resolved before it is compared: asking for the unknown kind again finds the
        // timeline it led to and keeps it.
        EXPECT_EQ(animator.updatePhaseSource(c.asked, nullptr, 0.0, false, true), made);
        EXPECT_EQ(log.kinds, std::vector<int>{ 1 });
    }
}

TEST(AnimatorKindsTest, SwitchingCarriesSharedSettingsAndTheAudioRate)
{
    Animator animator(makeStatic);
    auto timeline = std::dynamic_pointer_cast<zk::PhaseSourceTimeline>(
        animator.updatePhaseSource("PhaseSourceTimeline", nullptr, 0.0, false, false));
    ASSERT_TRUE(timeline);
    // Three settings away from their defaults, speed, phase and audio buffer size, to be looked
    // for in each source that follows.
    timeline->getSpeedParam()->setValue(2.5, zk::ValueChangeInfo());
    timeline->reset(0.4);
    timeline->ensureAudioUpdater(512);
    // The animator hands out the source's own parameters, not copies, so what a caller holds
    // belongs to the source current at that moment.
    EXPECT_EQ(animator.getDurationParam(), timeline->getDurationParam());
    EXPECT_EQ(animator.getPlayModeParam(), timeline->getPlayModeParam());

    auto transport = std::dynamic_pointer_cast<zk::PhaseSourceTransportTimeline>(
        animator.updatePhaseSource("PhaseSourceTransportTimeline", nullptr, 0.0, false, false));
    ASSERT_TRUE(transport);
    // Nothing is set on the new source; all three values have to come from the timeline it
    // replaced.
    EXPECT_EQ(transport->getSpeedParam()->getValue(), 2.5);
    EXPECT_EQ(transport->getPhase(), 0.4);
    EXPECT_EQ(transport->getPhaseBufferSize(), zk::optional<unsigned>(512u));
    EXPECT_EQ(animator.getDurationParam(), transport->getDurationParam()); // a timeline too

    // The static kind has no "Speed": coming back, the timeline starts from its default.
    auto still = animator.updatePhaseSource("PhaseSourceStatic", nullptr, 0.0, false, false);
    // What the static kind shares is still carried, the phase and the buffer size, while the
    // timeline's parameters are gone.
    EXPECT_EQ(still->getPhase(), 0.4);
    EXPECT_EQ(still->getPhaseBufferSize(), zk::optional<unsigned>(512u));
    EXPECT_FALSE(animator.getDurationParam());
    EXPECT_FALSE(animator.getPlayModeParam());
    auto again = animator.getPhaseSource<zk::PhaseSourceTimeline>();
    // Asking for a kind that is not the current one gives null, not an older source of that kind.
    EXPECT_FALSE(again);
    again = std::dynamic_pointer_cast<zk::PhaseSourceTimeline>(
        animator.updatePhaseSource("PhaseSourceTimeline", nullptr, 0.0, false, false));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getSpeedParam()->getValue(), 1.0);

    // An override turns one name into another kind.
    animator.addPhaseSourceNameOverride("PhaseSourceFFT", "PhaseSourceStatic");
    auto overridden = animator.updatePhaseSource("PhaseSourceFFT", nullptr, 0.0, false, false);
    // The override wins although the asked name is a kind of its own, as the table in the test
    // above shows.
    EXPECT_EQ(overridden->getName(), "PhaseSourceStatic");
    EXPECT_TRUE(animator.hasPhaseSource<zk::PhaseSourceStatic>());

    // A new kind gets the duration source it is given.
    auto duration = std::make_shared<zk::DurationSource>(zk::Duration::fromMilliseconds(250.0));
    auto smpte = animator.updatePhaseSource("PhaseSourceSMPTE", duration, 0.0, false, false);
    // The same object, not an equal one, so later changes to the duration reach the source.
    EXPECT_EQ(smpte->getDurationSource(), duration);
}

// A link source's duration is its master's timeline's.
TEST(AnimatorKindsTest, ALinkSourceGivesItsMastersDuration)
{
    // Declared first and so destroyed last, after the parameters that are registered and linked
    // through it.
    zktest::RootForTest root;
    auto master = std::make_shared<zk::ParamRange>("Master", 0.0, zk::ValueRange<double>(0.0, 1.0));
    master->getAnimator().updatePhaseSource("PhaseSourceTimeline", nullptr, 0.0, false, false);
    // The link below finds its master by this path, so the master has to be registered before link
    // is called.
    root.root->getParamCollection()->getLinkableParams().add(master, "/animator/master");
    zk::ParamRange follower("Follower", 0.0, zk::ValueRange<double>(0.0, 1.0));
    auto link = std::dynamic_pointer_cast<zk::PhaseSourceLink>(
        follower.getAnimator().updatePhaseSource("PhaseSourceLink", nullptr, 0.0, false, false));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->getOwnerName(), "Follower");
    EXPECT_FALSE(follower.getAnimator().getDurationParam()); // not linked yet
    ASSERT_TRUE(link->link("/animator/master", true));
    // Checked before the comparison, which two null parameters would pass as well.
    ASSERT_TRUE(master->getAnimator().getDurationParam());
    EXPECT_EQ(follower.getAnimator().getDurationParam(), master->getAnimator().getDurationParam());
    // The duration is taken from the master, but the play mode is not.
    EXPECT_FALSE(follower.getAnimator().getPlayModeParam());
    // Undone while the root and both parameters are still alive.
    link->unlink(true);
}

// Without a phase source (the chain still notifies after clearPhaseSource) the chain animates the
// phase it was last given; nothing reaches an empty source.
TEST(AnimatorTest, WithoutAPhaseSourceTheLastPhaseIsAnimated)
{
    Animator fresh(nullptr);
    RecordingInput freshTarget;
    fresh.getAnimationChain().setTarget(freshTarget);
    // An animator that was never given a phase animates 0.
    fresh.forceUpdate();
    EXPECT_EQ(freshTarget.passes, std::vector<double>{ 0.0 });

    Animator animator(makeStatic);
    RecordingInput target;
    animator.getAnimationChain().setTarget(target);
    animator.toDefaultPhaseSource();
    animator.setPhase(0.6); // stopped: at once
    animator.clearPhaseSource();
    UpdateLog log(animator);
    animator.animationChanged(); // stopped: forceUpdate
    animator.animate(zk::TimeInfo(5.0));
    // One pass each from setPhase, animationChanged and animate, the last two without a source.
    EXPECT_EQ(target.passes, (std::vector<double>{ 0.6, 0.6, 0.6 }));
    // The single 0 belongs to animationChanged; calling animate directly runs a pass but announces
    // nothing.
    EXPECT_EQ(log.kinds, std::vector<int>{ 0 });
    EXPECT_FALSE(animator.update(zk::TimeInfo(6.0)));
}

TEST(AnimatorStateTest, DurationSourcePhaseSourceAndChainInOrder)
{
    zk::XmlDocument document;
    RecordingInput target;
    Animator writer(makeStatic);
    // The chain takes stages only once it has a target, so each animator here that holds stages
    // gets one first.
    writer.getAnimationChain().setTarget(target);
    writer.updatePhaseSource("PhaseSourceTimeline",
                             std::make_shared<zk::DurationSource>(zk::Duration::fromMilliseconds(250.0)), 0.0, false,
                             false);
    auto envelope = std::make_unique<zk::Envelope>();
    envelope->newFrame(0.5, 1.0);
    ASSERT_TRUE(writer.getAnimationChain().appendStage(std::move(envelope)));
    zk::XmlNode* owner = document.allocate_node(rapidxml::node_element, "Param");
    writer.writeState(*owner, document, false);
    EXPECT_EQ(childNames(*owner),
              (std::vector<std::string>{ "DurationSource", "PhaseSourceTimeline", "BehaviourDouble" }));

    // Another kind reads the element under the element's name, with the saved duration.
    RecordingInput readerTarget;
    Animator reader(makeStatic);
    reader.getAnimationChain().setTarget(readerTarget);
    // Begins with the static kind, so the read has to switch kinds and can't merely fill in a
    // timeline that was there.
    reader.toDefaultPhaseSource();
    reader.readState(*owner);
    auto timeline = reader.getPhaseSource<zk::PhaseSourceTimeline>();
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->getDuration(), zk::Duration::fromMilliseconds(250.0));
    EXPECT_EQ(reader.getAnimationChain().getStages().size(), 1u);

    // The same kind reads into its own duration source, under any registered duration-source name.
    const auto beats = zk::XmlUtils::loadXmlFromString(
        "<Param><DurationSourceBeats defaultDuration=\"4b\"/><PhaseSourceTimeline/></Param>", true);
    const auto kept = timeline->getDurationSource();
    reader.readState(*beats->first_node());
    EXPECT_EQ(reader.getPhaseSource(), timeline);
    // The object has to stay the same while its value goes from 250 ms to 4 beats; others may hold
    // a pointer to it.
    EXPECT_EQ(timeline->getDurationSource(), kept);
    EXPECT_EQ(timeline->getDuration(), zk::Duration::fromBeats(4.0));
    EXPECT_TRUE(reader.getAnimationChain().getStages().empty()); // the chain follows the element

    // A retired name makes its new kind, which cannot read the element and keeps its defaults.
    const auto retired =
        zk::XmlUtils::loadXmlFromString("<Param><PhaseSourceBPMHardSync phase=\"0.7\"/></Param>", true);
    Animator old(makeStatic);
    old.readState(*retired->first_node());
    ASSERT_TRUE(old.hasPhaseSource<zk::PhaseSourceTimeline>());
    // 0 and not 0.7: the new kind looks for an element under its own name and leaves the old one's
    // attributes unread.
    EXPECT_EQ(old.getPhaseSourcePhase(), 0.0);

    // No phase-source element: the default kind, and the chain cleared with notification.
    zk::XmlNode* bare = document.allocate_node(rapidxml::node_element, "Param");
    writer.getPhaseSource()->reset(0.3);
    UpdateLog log(writer);
    writer.readState(*bare);
    EXPECT_TRUE(writer.hasPhaseSource<zk::PhaseSourceStatic>());
    EXPECT_TRUE(writer.isAnimationChainEmpty());
    // Searched for, not compared as a whole, because the change back to the static source adds
    // entries of its own.
    EXPECT_NE(std::find(log.kinds.begin(), log.kinds.end(), 2), log.kinds.end());
}

// A range parameter's whole animation state, read by another XML reader, keeps the animator's
// order and reads back into a fresh parameter unchanged.
TEST(AnimatorStateTest, RangeParameterStateRoundTripsThroughPython)
{
    zk::ParamRange param("Level", 0.25, zk::ValueRange<double>(0.0, 1.0));
    zk::Animator& animator = param.getAnimator();
    // Kept in a variable so that the scale the parameter puts on it can be read further down.
    auto duration = std::make_shared<zk::DurationSource>(zk::Duration::fromMilliseconds(1500.0));
    auto timeline = std::dynamic_pointer_cast<zk::PhaseSourceTimeline>(
        animator.updatePhaseSource("PhaseSourceTimeline", duration, 0.0, false, false));
    ASSERT_TRUE(timeline);
    timeline->getPlayModeParam()->setValue(1, zk::ValueChangeInfo());
    // Half the range scales the duration by a half.
    param.setStartStopRange(zk::ValueRange<double>(0.25, 0.75));
    // The range from 0.25 to 0.75 covers 0.5 of a full width of 1.
    EXPECT_EQ(duration->getScale(), 0.5);
    timeline->reset(0.125);
    auto envelope = std::make_unique<zk::Envelope>();
    envelope->newFrame(0.25, 0.75);
    ASSERT_TRUE(animator.getAnimationChain().appendStage(std::move(envelope)));

    const std::string xml = zktest::writeParam(param, false);
    const std::string lines = zktest::elementsByPython(xml);
    std::vector<std::string> tags;
    std::istringstream in(lines);
    // Each line starts with the element's name. A line without a space is taken whole, since find
    // then returns npos.
    for (std::string line; std::getline(in, line);)
        tags.push_back(line.substr(0, line.find(' ')));
    // The animator's three elements, one after the other (the range's own follow).
    const auto at = std::find(tags.begin(), tags.end(), "DurationSource");
    // All three entries have to exist before they are copied out.
    ASSERT_LE(at + 3, tags.end()) << lines;
    EXPECT_EQ(std::vector<std::string>(at, at + 3),
              (std::vector<std::string>{ "DurationSource", "PhaseSourceTimeline", "BehaviourDouble" }))
        << lines;
    // The full 1500 ms and the scale are saved apart. Saving the scaled 750 ms would scale it a
    // second time after a read.
    EXPECT_NE(lines.find("defaultDuration=1500ms scale=0.5"), std::string::npos) << lines;

    // Same name, value and range as the first parameter, so any difference in the text written
    // back comes from the animation state.
    zk::ParamRange fresh("Level", 0.25, zk::ValueRange<double>(0.0, 1.0));
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(xml, true);
    ASSERT_TRUE(document && document->first_node());
    fresh.readState(document->first_node(), false);
    // Comparing the whole text also covers what is not checked one by one below, such as the play
    // mode.
    EXPECT_EQ(zktest::writeParam(fresh, false), xml);
    auto read = fresh.getAnimator().getPhaseSource<zk::PhaseSourceTimeline>();
    ASSERT_TRUE(read);
    // 1500 ms * 0.5, so getDuration gives the scaled length.
    EXPECT_EQ(read->getDuration(), zk::Duration::fromMilliseconds(750.0));
    EXPECT_EQ(read->getPhase(), 0.125);
    EXPECT_EQ(fresh.getAnimator().getAnimationChain().getStages().size(), 1u);
}

// The phase source is replaced on one thread while another updates the animator and a third asks
// for it, queues updates and reads whether it plays: every reader works on its own shared copy.
TEST(AnimatorTest, PhaseSourcesReplacedWhileOthersUpdateAndRead)
{
    Animator animator(makeStatic);
    RecordingInput target;
    animator.getAnimationChain().setTarget(target);
    animator.toDefaultPhaseSource();
    std::atomic<bool> done{ false };
    // Each turn passes a later time, so the animator never sees the clock stand still or run back.
    std::thread updater([&] {
        double t = 0.0;
        while (!done.load())
            animator.update(zk::TimeInfo(t += 1.0));
    });
    std::thread reader([&] {
        while (!done.load())
        {
            animator.queueUpdate();
            (void)animator.isPlaying();
            // The shared pointer keeps this source alive for the call below, even if the main
            // thread replaces it in between.
            if (auto source = animator.getPhaseSource())
                (void)source->getPhase();
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        // The phase steps through 0.0 to 0.9, so each new source differs from the last and the
        // updater has something to animate.
        auto source = std::make_shared<zk::PhaseSourceStatic>(nullptr, (i % 10) / 10.0, false);
        animator.setPhaseSource(source);
    }
    // Both loops end on this flag and use the animator by reference, so they are joined before it
    // goes out of scope.
    done.store(true);
    updater.join();
    reader.join();
    // The one value checked at the end; the rest of the test is that 2000 replacements get through
    // while both loops run.
    EXPECT_TRUE(animator.isAnimated());
}

} // namespace
