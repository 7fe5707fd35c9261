/*
 * Exercises phase sources that follow a master parameter found by its id in a registry. A link
 * attaches at once when the id is registered and otherwise keeps the id and waits, and later
 * registration or removal moves it between the two states. Phases come from the master on update,
 * and may go back to it on reset, depending on the kind of link and on how many followers the
 * master has. Saved links lose their context and gain the one on top of a per-thread stack when
 * read, so pushes and pops have to be balanced around each read. Most tests build their own
 * registry, register masters, link, and then compare the link's state with the master's value,
 * name and link count.
 */
#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamRange.h"
#include "params/tests/ParamTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using zk::PhaseSourceDashboardLink;
using zk::PhaseSourceLink;
using zk::PhaseSourceLinkBase;
using zk::PhaseSourceLinkLoops;

// A library root whose registry holds range masters by link id.
struct Registry
{
    // The root has to be declared before the reference below, because members are initialised in
    // declaration order and the reference is taken from it.
    zktest::RootForTest root;
    zk::LinkableParams& links = root.root->getParamCollection()->getLinkableParams();

    std::shared_ptr<zk::ParamRange> addMaster(const std::string& id, const std::string& name = "Master")
    {
        // The range 0 to 1 makes a master's value equal to its normalised value, and it starts at
        // 0.0.
        auto master = std::make_shared<zk::ParamRange>(name, 0.0, zk::ValueRange<double>(0.0, 1.0));
        links.add(master, id);
        return master;
    }
};

// "idle", "waiting <id>" or "linked <id>".
std::string stateOf(const PhaseSourceLinkBase& link)
{
    // The attached master is asked for first; the pending id counts only when there is none.
    if (link.getLinkMasterParam())
        return "linked " + link.getCurrentLinkId();
    if (!link.getPendingLinkId().empty())
        return "waiting " + link.getPendingLinkId();
    return "idle";
}

void setMasterPhase(zk::ParamBase& master, double phase)
{
    // Moves the phase source of the master and does not touch the links, which pick the phase up
    // at their next update.
    master.getAnimator().getPhaseSource()->reset(phase);
}

double updatedPhase(PhaseSourceLinkBase& link)
{
    zk::TimeInfo info;
    // -1 lies outside the phase range, so an update that writes nothing cannot pass for a real
    // phase. The buffers hold a single value, so the default TimeInfo must not ask for more.
    double phase = -1.0;
    int flags = 0;
    link.updateAndApply(info, &phase, &flags);
    return phase;
}

std::string savedElement(PhaseSourceLinkBase& link)
{
    zk::XmlDocument document;
    // The element belongs to the local document, so it is turned into text before the document
    // goes out of scope. A null element becomes an empty string.
    zk::XmlNode* element = link.writeState(document, true);
    return element ? zk::XmlUtils::nodeToString(element) : std::string();
}

// Stripping keeps the last slash and what follows it, and leaves an id without a slash alone:
// a/b/c gives /c, abc stays abc and a/ gives a bare slash.
TEST(LinkPhaseSourceTest, LinkContextsAreStrippedAndStackedPerThread)
{
    const struct
    {
        const char* id;
        const char* stripped;
    } rows[] = {
        { "/a/b/c", "/c" }, { "a/b/c", "/c" }, { "abc", "abc" }, { "", "" }, { "/c", "/c" }, { "a/", "/" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PhaseSourceLinkBase::stripLinkContext(row.id), row.stripped) << row.id;

    EXPECT_EQ(PhaseSourceLinkBase::getCurrentLinkContext(), "");
    PhaseSourceLinkBase::popLinkContext(); // nothing to pop
    PhaseSourceLinkBase::pushLinkContext("/x");
    PhaseSourceLinkBase::pushLinkContext("/x/y");
    // The start value differs from the empty context expected later, which proves that the other
    // thread really stored its answer. Joining at once keeps the read below free of a race.
    std::string seenElsewhere = "unset";
    std::thread([&] { seenElsewhere = PhaseSourceLinkBase::getCurrentLinkContext(); }).join();
    EXPECT_EQ(seenElsewhere, "");
    // The current context is the top entry itself, not the entries joined: after /x and /x/y it is
    // /x/y, not /x/x/y.
    EXPECT_EQ(PhaseSourceLinkBase::getCurrentLinkContext(), "/x/y");
    PhaseSourceLinkBase::popLinkContext();
    EXPECT_EQ(PhaseSourceLinkBase::getCurrentLinkContext(), "/x");
    PhaseSourceLinkBase::popLinkContext();
    // The stack is left empty, since a leftover entry would change the ids read by later tests on
    // this thread.
    EXPECT_EQ(PhaseSourceLinkBase::getCurrentLinkContext(), "");
}

// A link is saved without its context and read back below the reader's context; the audio
// engine's spectra keep their ids. Reading never drives the master.
TEST(LinkPhaseSourceTest, SavedLinksReTargetBelowTheReadingContext)
{
    Registry registry;
    const auto saved = registry.addMaster("/a/b/c");
    const auto target = registry.addMaster("/x/y/c", "Target");
    // 0.3 differs from the owner's 0.6 and the reader's 0.0, so a master driven from either side
    // during the read would fail the value check below.
    target->setValueNormalized(0.3, zk::ValueChangeInfo());

    PhaseSourceLink link(nullptr, "Owner", 0.6, false);
    ASSERT_TRUE(link.link("/a/b/c", true));
    const std::string xml = savedElement(link);
    // "linkId" comes before every other attribute.
    EXPECT_EQ(zktest::runPython("import sys, xml.etree.ElementTree as ET\n"
                                "e = ET.fromstring(sys.stdin.read())\n"
                                "print(e.tag, list(e.attrib.items())[0])\n",
                                xml),
              "PhaseSourceLink ('linkId', '/c')\n");

    PhaseSourceLink read(nullptr, "Reader", 0.0, false);
    // The context must be on the stack while the state is read: the saved /c is put below /x/y and
    // finds the second master, not the one it was saved from.
    PhaseSourceLinkBase::pushLinkContext("/x/y");
    read.readState(zktest::parseXml(xml)->first_node(), false);
    PhaseSourceLinkBase::popLinkContext();
    EXPECT_EQ(stateOf(read), "linked /x/y/c");
    EXPECT_EQ(read.getRegisteredLinkId(), "/x/y/c");
    EXPECT_DOUBLE_EQ(target->getValueNormalized(), 0.3);
    EXPECT_TRUE(read.getCanSetLinkedParam());

    // Unknown ids wait; the spectra of the audio engine are kept as they are.
    const struct
    {
        const char* id;
        const char* readAs;
    } rows[] = {
        { "/audioengine/compositionfft", "waiting /audioengine/compositionfft" },
        { "/audioengine/externalfft", "waiting /audioengine/externalfft" },
        { "/deck/7/speed", "waiting /x/y/speed" },
    };
    for (const auto& row : rows)
    {
        PhaseSourceLink waiting(nullptr, "Owner", 0.0, false);
        // link returns false when no master has the id, but the id is kept and is saved like that
        // of an attached link. /deck/7/speed is therefore written as /speed and comes back as
        // /x/y/speed.
        EXPECT_FALSE(waiting.link(row.id, true));
        const std::string text = savedElement(waiting);
        PhaseSourceLink back(nullptr, "Owner", 0.0, false);
        PhaseSourceLinkBase::pushLinkContext("/x/y");
        back.readState(zktest::parseXml(text)->first_node(), false);
        PhaseSourceLinkBase::popLinkContext();
        EXPECT_EQ(stateOf(back), row.readAs) << text;
    }

    // A link with no id saves none, and reading that leaves the source idle.
    PhaseSourceLink idle(nullptr, "Owner", 0.0, false);
    const std::string idleXml = savedElement(idle);
    EXPECT_EQ(idleXml.find("linkId"), std::string::npos);
    read.readState(zktest::parseXml(idleXml)->first_node(), false);
    EXPECT_EQ(stateOf(read), "idle");
    // Reading a state without an id also releases the master held until then. The first master
    // still counts one link, because the link that was saved is still attached to it.
    EXPECT_EQ(target->getLinkCount(), 0);
    EXPECT_EQ(saved->getLinkCount(), 1);
}

// The master's phase is measured within the range, clamped to 0..1 and then inverted if asked.
// With 0.25 to 0.75, a master at 0.8 gives 1.1, clamped to 1.0, and 0.0 when inverted. An empty
// range has no width to divide by and gives 0.5.
TEST(LinkPhaseSourceTest, RangeToListenToMapsTheMastersPhase)
{
    const struct
    {
        double start, stop;
        bool invert;
        double masterPhase;
        double expected;
    } rows[] = {
        { 0.25, 0.75, false, 0.5, 0.5 },  { 0.25, 0.75, false, 0.25, 0.0 }, { 0.25, 0.75, false, 0.8, 1.0 },
        { 0.25, 0.75, true, 0.25, 1.0 },  { 0.25, 0.75, true, 0.8, 0.0 },   { 0.0, 1.0, false, 0.4, 0.4 },
        { 0.5, 0.5, false, 0.9, 0.5 },    { 0.5, 0.5, true, 0.1, 0.5 },
    };
    Registry registry;
    const auto master = registry.addMaster("/m");
    for (const auto& row : rows)
    {
        // A new link for each row is gone before the next one is made, so no range or invert
        // setting carries over.
        PhaseSourceLinkLoops link(nullptr, "Owner", 0.0, false);
        link.getRangeToListenToParam()->setStartStopRange(zk::ValueRange<double>(row.start, row.stop));
        link.getInvertParam()->setValue(row.invert, zk::ValueChangeInfo());
        ASSERT_TRUE(link.link("/m", true));
        // The phase is set after linking, so the result can come only from the update and not from
        // what the link took over when it attached.
        setMasterPhase(*master, row.masterPhase);
        EXPECT_DOUBLE_EQ(updatedPhase(link), row.expected)
            << row.start << ".." << row.stop << " invert " << row.invert << " master " << row.masterPhase;
    }
    // Without a master the source sits in the middle.
    PhaseSourceLinkLoops alone(nullptr, "Owner", 0.0, false);
    EXPECT_DOUBLE_EQ(updatedPhase(alone), 0.5);
}

// Waiting and linked follow the master's registration; the phase follows the master on update.
TEST(LinkPhaseSourceTest, WaitsForItsMasterAndFollowsIt)
{
    Registry registry;
    PhaseSourceLinkLoops link(nullptr, "Owner", 0.0, false);
    // The registry is still empty, so the link has nothing to attach to and just remembers the id.
    EXPECT_FALSE(link.link("/deck/fader", true));
    EXPECT_EQ(stateOf(link), "waiting /deck/fader");

    // Registering the master is enough to attach the waiting link; nothing is called on the link
    // itself.
    const auto master = registry.addMaster("/deck/fader");
    EXPECT_EQ(stateOf(link), "linked /deck/fader");
    EXPECT_EQ(master->getLinkCount(), 1);
    setMasterPhase(*master, 0.7);
    EXPECT_DOUBLE_EQ(updatedPhase(link), 0.7);
    EXPECT_DOUBLE_EQ(link.getPhase(), 0.7);

    // Removal sends the link back to waiting, not to idle. The id survives, which is why
    // registering the same master again reconnects it.
    registry.links.remove(master, "/deck/fader");
    EXPECT_EQ(stateOf(link), "waiting /deck/fader");
    EXPECT_EQ(master->getLinkCount(), 0);

    registry.links.add(master, "/deck/fader");
    EXPECT_EQ(stateOf(link), "linked /deck/fader");
    // The last part of the id is kept and placed below the new context. Nothing is registered as
    // /other/fader, so the link lets go of its master and waits.
    link.relinkToNewContext("/other");
    EXPECT_EQ(stateOf(link), "waiting /other/fader");
    EXPECT_EQ(master->getLinkCount(), 0);
    // Unlinking also forgets the pending id, which is what separates idle from waiting.
    link.unlink(true);
    EXPECT_EQ(stateOf(link), "idle");
}

// A follower drives its master (a static one by value, another by phase) only while it is the
// master's one follower; a follow-only link never does.
TEST(LinkPhaseSourceTest, OnlyASoleFollowerDrivesItsMaster)
{
    Registry registry;
    const auto master = registry.addMaster("/m");
    PhaseSourceLink first(nullptr, "First", 0.0, false);
    ASSERT_TRUE(first.link("/m", true));
    // The master has a static phase source, so the follower's phase arrives as its value.
    first.reset(0.4);
    EXPECT_DOUBLE_EQ(master->getValueNormalized(), 0.4);

    PhaseSourceLink second(nullptr, "Second", 0.0, false);
    ASSERT_TRUE(second.link("/m", true));
    EXPECT_EQ(master->getLinkCount(), 2);
    // Linking puts the master where the new follower is; from then on neither drives it.
    EXPECT_DOUBLE_EQ(master->getValueNormalized(), 0.0);
    first.reset(0.9);
    second.reset(0.8);
    EXPECT_DOUBLE_EQ(master->getValueNormalized(), 0.0);
    // The follower still takes its own phase when it may not pass it on.
    EXPECT_DOUBLE_EQ(first.getPhase(), 0.9);

    // With one follower left, the right to drive returns to it without linking again.
    second.unlink(true);
    first.getInvertParam()->setValue(true, zk::ValueChangeInfo());
    first.reset(0.9);
    // The inversion applies in this direction too: 1 - 0.9 = 0.1. The subtraction is not exact in
    // binary, hence the tolerance.
    EXPECT_NEAR(master->getValueNormalized(), 0.1, 1e-12);

    // A master on a timeline is moved by phase.
    const auto timed = registry.addMaster("/t");
    timed->getAnimator().setPhaseSource(std::make_shared<zk::PhaseSourceTimeline>(nullptr, 0.0, false));
    PhaseSourceLink driver(nullptr, "Driver", 0.0, false);
    ASSERT_TRUE(driver.link("/t", true));
    driver.reset(0.35);
    EXPECT_DOUBLE_EQ(timed->getAnimator().getPhaseSource()->getPhase(), 0.35);
    // A link offers a duration while its master runs on a timeline and gives null for a static
    // master.
    EXPECT_TRUE(driver.getDurationParam() != nullptr);
    EXPECT_TRUE(first.getDurationParam() == nullptr);

    PhaseSourceLinkLoops follower(nullptr, "Follower", 0.0, false);
    // The first link leaves so that the follow-only link is the sole follower. The master staying
    // at 0.1 then shows that neither linking nor resetting such a link moves it.
    first.unlink(true);
    ASSERT_TRUE(follower.link("/m", true));
    follower.reset(0.2);
    EXPECT_NEAR(master->getValueNormalized(), 0.1, 1e-12);
}

// A link renames its master to its owner's name when it is the one follower; a dashboard link
// when the master has more than one. The last dashboard link to leave restores the master.
TEST(LinkPhaseSourceTest, DashboardLinksRenameAndRestoreTheirMaster)
{
    Registry registry;
    {
        const auto master = registry.addMaster("/plain");
        PhaseSourceLink link(nullptr, "Owner", 0.0, false);
        ASSERT_TRUE(link.link("/plain", true));
        EXPECT_EQ(master->getAltName(), "Owner");
        link.unlink(true);
        EXPECT_EQ(master->getAltName(), "Owner"); // only dashboard links restore
    }

    const auto master = registry.addMaster("/dashboard/knob");
    zktest::RecordingListener heard;
    master->addListener(heard, false);
    PhaseSourceDashboardLink one(nullptr, "Layer 1", 0.0, false);
    ASSERT_TRUE(one.link("/dashboard/knob", true));
    // One dashboard link alone does not rename the master; the second one does, and its own name
    // is used.
    EXPECT_EQ(master->getAltName(), "");
    PhaseSourceDashboardLink two(nullptr, "Layer 2", 0.0, false);
    ASSERT_TRUE(two.link("/dashboard/knob", true));
    EXPECT_EQ(master->getAltName(), "Layer 2");
    // Two links joined but the name changed once, so exactly one appearance change may be
    // announced.
    EXPECT_EQ(heard.stateCalls(zk::StateChange_Appearance), 1) << heard.trace();

    // A value away from the default 0.0 makes the restore visible: it must survive the first
    // departure and be gone after the second.
    master->setValueNormalized(0.6, zk::ValueChangeInfo());
    two.unlink(true);
    EXPECT_EQ(master->getAltName(), "Layer 2");
    EXPECT_DOUBLE_EQ(master->getValueNormalized(), 0.6);
    one.unlink(true);
    EXPECT_EQ(master->getAltName(), "");
    EXPECT_DOUBLE_EQ(master->getValueNormalized(), 0.0);
    // The listener is a local that is destroyed before the master, so it has to be taken off
    // first.
    master->removeListener(heard);
}

// A source that stopped its master's phase source sets it running again when it lets go.
TEST(LinkPhaseSourceTest, AStoppedMasterRestartsOnUnlink)
{
    Registry registry;
    const auto master = registry.addMaster("/m");
    // Held separately so that the same source can be watched while the link stops it and lets it
    // go.
    const auto masterSource = master->getAnimator().getPhaseSource();
    PhaseSourceLink link(nullptr, "Owner", 0.0, false);
    ASSERT_TRUE(link.link("/m", true));
    link.setRunning(false);
    EXPECT_FALSE(masterSource->isRunning());
    // Unlinking has to undo the stop, because after it the link can no longer start the master
    // again.
    link.unlink(true);
    EXPECT_TRUE(masterSource->isRunning());

    // A follow-only link never stops its master; started again, it takes the master's phase.
    PhaseSourceLinkLoops loops(nullptr, "Owner", 0.0, false);
    ASSERT_TRUE(loops.link("/m", true));
    loops.setRunning(false);
    EXPECT_TRUE(masterSource->isRunning());
    setMasterPhase(*master, 0.25);
    loops.setRunning(true);
    EXPECT_DOUBLE_EQ(loops.getPhase(), 0.25);
}

TEST(LinkPhaseSourceTest, LinkTypesFollowTheMastersPath)
{
    const struct
    {
        const char* path;
        // 2 is for a path with position, 3 for transition, 4 for dashboard, 1 for other paths and
        // 0 for none. When several words occur the lower of these numbers wins:
        // /transition/dashboard is 3.
        int type;
    } rows[] = {
        { "/deck/position/x", 2 }, { "/a/transition", 3 }, { "/dashboard/k", 4 },
        { "/position/transition", 2 }, { "/transition/dashboard", 3 }, { "/fx/amount", 1 },
    };
    Registry registry;
    PhaseSourceLink link(nullptr, "Owner", 0.0, false);
    EXPECT_EQ(link.getLinkType(), 0);
    for (const auto& row : rows)
    {
        const auto master = registry.addMaster(row.path);
        // The type is read from the path, not from the registered id, so the path is set
        // separately. Linking the same source again moves it from the previous master to this one.
        master->setPath(row.path, false);
        ASSERT_TRUE(link.link(row.path, true));
        EXPECT_EQ(link.getLinkType(), row.type) << row.path;
    }
    // A master without a path counts as none.
    registry.addMaster("/nameless");
    ASSERT_TRUE(link.link("/nameless", true));
    EXPECT_EQ(link.getLinkType(), 0);
}

} // namespace
