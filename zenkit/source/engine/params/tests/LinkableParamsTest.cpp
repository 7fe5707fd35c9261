#include "ParamTestSupport.h"

#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParameter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using zk::LinkableParams;
using zk::ParamBase;

std::shared_ptr<ParamBase> makeParam(const std::string& name)
{
    return std::make_shared<zk::Param<double>>(name, 0.0);
}

// Writes what it hears into a shared log; may run an action from inside a callback.
class LoggingListener : public zk::LinkListener
{
public:
    LoggingListener(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void paramAvailable(std::shared_ptr<ParamBase> param, const std::string& id) override
    {
        log.push_back(name + " available " + param->getName() + "@" + id);
        if (onCall)
            onCall();
    }
    void paramLost(std::shared_ptr<ParamBase> param, const std::string& id) override
    {
        log.push_back(name + " lost " + param->getName() + "@" + id);
        if (onCall)
            onCall();
    }

    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onCall;
};

TEST(LinkableParamsTest, TheLastRegisteredWins)
{
    LinkableParams links;
    std::vector<std::string> log;
    LoggingListener listener("L", log);
    links.registerListener("a", listener);
    const auto first = makeParam("first");
    const auto second = makeParam("second");
    links.add(first, "a");
    links.add(second, "a");
    links.add(second, "a"); // once per id: nobody hears of it again
    links.add(makeParam("other"), "b");
    EXPECT_EQ(links.get("a"), second);
    EXPECT_TRUE(links.remove(second, "a"));
    EXPECT_EQ(links.get("a"), first);
    EXPECT_FALSE(links.remove(second, "a"));
    EXPECT_TRUE(links.remove(first, "a"));
    EXPECT_EQ(links.get("a"), nullptr);
    EXPECT_FALSE(links.remove(first, "a"));
    EXPECT_EQ(log, (std::vector<std::string>{ "L available first@a", "L available second@a", "L lost second@a",
                                              "L lost first@a" }));
    // A choice parameter carries no link id.
    EXPECT_EQ(links.getId(std::make_shared<zk::ParamChoice<int>>("c", 0, 0)), "");
    EXPECT_EQ(links.getId(nullptr), "");

    // A registration that comes late hears only what follows; clear tells nobody.
    log.clear();
    links.add(first, "a");
    LoggingListener late("Late", log);
    links.registerListener("a", late);
    links.add(second, "a");
    links.clear();
    EXPECT_EQ(links.get("a"), nullptr);
    links.add(first, "a");
    EXPECT_EQ(log, (std::vector<std::string>{ "L available first@a", "L available second@a", "Late available second@a" }));
}

// Changes made from inside a notification: a listener that removes itself leaves the others
// their call; one removed (and destroyed) by another is not called any more; one added is first
// told next time.
TEST(LinkableParamsTest, ListenersChangingTheRegistryDuringANotification)
{
    LinkableParams links;
    std::vector<std::string> log;
    LoggingListener a("A", log), b("B", log), c("C", log);
    auto d = std::make_unique<LoggingListener>("D", log);
    LoggingListener added("New", log);
    links.registerListener("x", a);
    links.registerListener("x", b);
    links.registerListener("x", c);
    links.registerListener("x", *d);
    b.onCall = [&] { links.removeListener("x", b); };
    c.onCall = [&] {
        links.removeListener("x", *d);
        d.reset();
        links.registerListener("x", added);
    };
    const auto p = makeParam("p");
    links.add(p, "x");
    EXPECT_EQ(log, (std::vector<std::string>{ "A available p@x", "B available p@x", "C available p@x" }));
    log.clear();
    c.onCall = nullptr;
    links.remove(p, "x");
    EXPECT_EQ(log, (std::vector<std::string>{ "A lost p@x", "C lost p@x", "New lost p@x" }));
}

// A link listener registers with the library root's registry under one id at a time.
TEST(LinkableParamsTest, LinkListenersRegisterThroughTheRoot)
{
    std::vector<std::string> log;
    {
        LoggingListener orphan("O", log);
        orphan.registerListener("a"); // no root: nothing happens
        EXPECT_EQ(orphan.getRegisteredLinkId(), "");
    }
    zktest::RootForTest root;
    LinkableParams& links = root.root->getParamCollection()->getLinkableParams();
    LoggingListener listener("L", log);
    listener.registerListener("a");
    listener.registerListener("b");
    EXPECT_EQ(listener.getRegisteredLinkId(), "a");
    listener.removeListener("b");
    EXPECT_EQ(listener.getRegisteredLinkId(), "a");
    const auto p = makeParam("p");
    links.add(p, "a");
    links.add(p, "b");
    listener.removeIfRegistered("a");
    EXPECT_EQ(listener.getRegisteredLinkId(), "");
    links.remove(p, "a");
    listener.registerIfUnRegistered("b");
    links.remove(p, "b");
    EXPECT_EQ(log, (std::vector<std::string>{ "L available p@a", "L lost p@b" }));

    // Destroyed listeners leave the registry.
    {
        LoggingListener shortLived("S", log);
        shortLived.registerListener("c");
    }
    links.add(p, "c");
    EXPECT_EQ(log.size(), 2u);
}

class TestLink : public zk::PhaseSourceLink
{
public:
    TestLink() : zk::PhaseSourceLink(nullptr, "Follower", 0.0, false) {}
    bool updateAndApply(const zk::TimeInfo&, double* phases, int*) override
    {
        phases[0] = getPhase();
        return false;
    }

    // "idle", "waiting <id>" or "linked <id> to <master>".
    std::string state() const
    {
        if (auto master = getLinkMasterParam())
            return "linked " + getCurrentLinkId() + " to " + master->getName();
        if (!getPendingLinkId().empty())
            return "waiting " + getPendingLinkId();
        return "idle";
    }
};

// The link waits for its id, takes a master registered there (raising its link count), and
// waits again when the master leaves; destroying it leaves no registration behind.
TEST(LinkableParamsTest, ALinkWaitsLinksAndWaitsAgain)
{
    zktest::RootForTest root;
    LinkableParams& links = root.root->getParamCollection()->getLinkableParams();
    const auto master = makeParam("Master");
    zktest::RecordingListener masterListener;
    master->addListener(masterListener, false);

    auto link = std::make_unique<TestLink>();
    EXPECT_EQ(link->getName(), "PhaseSourceLink");
    EXPECT_EQ(link->state(), "idle");
    EXPECT_FALSE(link->link("/deck/master", true));
    EXPECT_EQ(link->state(), "waiting /deck/master");
    EXPECT_EQ(link->getRegisteredLinkId(), "/deck/master");

    links.add(master, "/deck/master");
    EXPECT_EQ(link->state(), "linked /deck/master to Master");
    EXPECT_EQ(master->getLinkCount(), 1);

    links.remove(master, "/deck/master");
    EXPECT_EQ(link->state(), "waiting /deck/master");
    EXPECT_EQ(master->getLinkCount(), 0);
    EXPECT_EQ(link->getRegisteredLinkId(), "/deck/master");

    links.add(master, "/deck/master");
    EXPECT_EQ(link->state(), "linked /deck/master to Master");
    // Linking again elsewhere lets go of the master first.
    EXPECT_FALSE(link->link("/deck/other", true));
    EXPECT_EQ(link->state(), "waiting /deck/other");
    EXPECT_EQ(master->getLinkCount(), 0);
    EXPECT_EQ(link->getRegisteredLinkId(), "/deck/other");
    // Not a range parameter: the link reports false, yet the master is linked and counted.
    EXPECT_FALSE(link->link("/deck/master", false));
    EXPECT_EQ(link->state(), "linked /deck/master to Master");
    EXPECT_EQ(master->getLinkCount(), 1);
    // The master hears StateChange_Links at 0 -> 1 and 1 -> 0 only.
    EXPECT_EQ(masterListener.trace(), "S16/0 S16/0 S16/0 S16/0 S16/0");

    link.reset();
    EXPECT_EQ(master->getLinkCount(), 0);
    // Nobody is left listening under either id.
    links.remove(master, "/deck/master");
    links.add(master, "/deck/other");
    EXPECT_EQ(master->getLinkCount(), 0);
    master->removeListener(masterListener);
}

} // namespace
