/*
 * Tests a Dalgrid, the collection that owns Dalgrids by id, and the 512 channel bytes inside each
 * one. The first part covers placing and removing fixture instances and the events sent on
 * renames, which listeners write down as text lines that the tests take and compare step by step.
 * The second part compares channel writes with a plain byte array, then lets two threads write
 * neighbouring ranges at once.
 */
#include "qn/dmx/tests/DalgridTestSupport.h"
#include "qn/widgets/tests/WidgetFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Gives each test its own fixture folder, whose destructor also deletes the Dalgrid collection and
// the fixture library, so nothing carries over to the next test.
class DalgridTest : public ::testing::Test
{
protected:
    qntest::FixtureFolder fixtures;
};

TEST_F(DalgridTest, ANewInstanceStartsAfterTheOneThatReachesFurthest)
{
    const auto ten = fixtures.add("Ten", 0, 0, "", 10);
    const auto twelve = fixtures.add("Twelve", 0, 0, "", 12);
    struct Placed
    {
        std::shared_ptr<qn::Fixture> fixture;
        int start; // 0-based
    };
    // The instances already in the Dalgrid, in the order they are added, and the 0-based start
    // expected for the next one.
    struct Case
    {
        const char* what;
        std::vector<Placed> existing;
        int start;
    };
    // The new start is the largest start plus channel count among the existing instances: ten
    // channels at 100 give 110, whatever the order and however large a gap lies before them. An
    // instance without a fixture adds no channels, so 300 stays 300. Twelve channels at 500 would
    // give 512, which is held at 511, the last channel.
    const std::vector<Case> cases = {
        { "first", {}, 0 },
        { "after twelve", { { twelve, 0 } }, 12 },
        { "not in the gap", { { ten, 0 }, { ten, 100 } }, 110 },
        { "furthest, not last", { { ten, 100 }, { ten, 0 } }, 110 },
        { "after a dummy", { { nullptr, 300 } }, 300 },
        { "to the end", { { twelve, 500 } }, 511 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        qn::Dalgrid grid(3);
        for (const Placed& p : c.existing)
        {
            qn::FixtureInstance* placed = grid.addFixtureInstance();
            placed->getFixtureParam()->setValue(p.fixture ? fixtures.uuid(p.fixture) : "", zk::ValueChangeInfo());
            placed->setStartChannel(p.start);
        }
        qn::FixtureInstance* added = grid.addFixtureInstance();
        EXPECT_EQ(added->getStartChannel(), c.start);
        // The parameter counts from 1, so start 0 shows as 1 and the last start, 511, as 512.
        EXPECT_EQ(added->getStartChannelParam()->getValue(), std::min(c.start + 1, 512));
        EXPECT_EQ(grid.getNumFixtureInstances(), c.existing.size() + 1);
        std::vector<qn::FixtureInstance*> order;
        grid.forEachFixtureInstance([&](qn::FixtureInstance& each) { order.push_back(&each); });
        // The new instance goes to the end of the list even when its channels do not come last.
        EXPECT_EQ(order.back(), added);
    }
}

TEST_F(DalgridTest, InstancesGoOnlyFromTheirOwnDalgrid)
{
    qn::Dalgrid one(1), two(2);
    qn::FixtureInstance* mine = one.addFixtureInstance();
    qn::FixtureInstance* theirs = two.addFixtureInstance();
    qntest::InstanceEvents heard;
    mine->addListener(heard, false);
    // An instance of another Dalgrid and a null pointer are both refused, and the counts and the
    // listener show that nothing happened.
    EXPECT_FALSE(one.removeFixtureInstance(theirs));
    EXPECT_FALSE(one.removeFixtureInstance(nullptr));
    EXPECT_EQ(one.getNumFixtureInstances(), 1u);
    EXPECT_EQ(two.getNumFixtureInstances(), 1u);
    EXPECT_TRUE(heard.take().empty());
    // The listener hears of the deletion during this call. The pointer mine must not be used
    // afterwards.
    EXPECT_TRUE(one.removeFixtureInstance(mine));
    EXPECT_EQ(heard.take(), Strings{ "deleted" });
    EXPECT_EQ(one.getNumFixtureInstances(), 0u);
    EXPECT_EQ(&theirs->getDalgrid(), &two);
}

TEST_F(DalgridTest, RenamesTellEachListenerOnceWithBothNames)
{
    qntest::MessageThreadDeliveries deliveries;
    qn::Dalgrid grid(4);
    EXPECT_EQ(grid.getName(), "Dalgrid");
    // The first two listeners are told inside setName; later is asynchronous and hears of a rename
    // once the message queue has run.
    qntest::NameEvents now, alsoNow, later(1);
    now.listenTo(&grid, false);
    now.listenTo(&grid, false); // a second registration is refused
    alsoNow.listenTo(&grid, false);
    later.listenTo(&grid, false);
    // Setting the name a Dalgrid already has tells nobody, while an empty name counts as a name
    // like any other. The steps build on each other, as each old name comes from the step before.
    const std::vector<std::pair<std::string, Strings>> steps = {
        { "Dalgrid", {} },
        { "Stage", { "4: Dalgrid -> Stage" } },
        { "Stage", {} },
        { "", { "4: Stage -> " } },
        { "Stage", { "4:  -> Stage" } },
    };
    for (const auto& [name, events] : steps)
    {
        grid.setName(name);
        EXPECT_EQ(grid.getName(), name);
        EXPECT_EQ(now.take(), events) << name;
        EXPECT_EQ(alsoNow.take(), events) << name;
        // Without running the queue first, later would have nothing to show yet.
        ASSERT_TRUE(qntest::flushMessages());
        // The queued calls hold copies: the names they were given are long gone.
        EXPECT_EQ(later.take(), events) << name;
    }
    // The result says whether the listener was registered, so the second call returns false.
    EXPECT_TRUE(alsoNow.stopListening(&grid));
    EXPECT_FALSE(alsoNow.stopListening(&grid));
    grid.setName("Front");
    EXPECT_EQ(now.take(), Strings{ "4: Stage -> Front" });
    EXPECT_TRUE(alsoNow.take().empty());
    later.stopListeningToAll();
}

TEST_F(DalgridTest, ListeningToAnotherWithStopOthersLeavesOnlyThatOne)
{
    qn::Dalgrid a(1), b(2), c(3);
    qntest::NameEvents heard;
    heard.listenTo(&a, false);
    heard.listenTo(&b, false);
    // A null Dalgrid without stopOthers changes nothing: a and b are still heard below.
    heard.listenTo(nullptr, false);
    a.setName("A");
    b.setName("B");
    EXPECT_EQ(heard.take(), (Strings{ "1: Dalgrid -> A", "2: Dalgrid -> B" }));
    // With stopOthers set, the listener leaves a and b before it joins c, so only c's rename
    // arrives.
    heard.listenTo(&c, true);
    a.setName("A2");
    b.setName("B2");
    c.setName("C");
    EXPECT_EQ(heard.take(), Strings{ "3: Dalgrid -> C" });
    // Null together with stopOthers leaves every Dalgrid and joins none.
    heard.listenTo(nullptr, true);
    c.setName("C2");
    EXPECT_TRUE(heard.take().empty());
}

// What the collection tells, as lines; a removal renames the Dalgrid it is told of, which must not
// come back as a rename: the collection stopped listening before it said so.
class CollectionEvents : public qn::DalgridCollectionListener
{
public:
    void dalgridAdded(qn::Dalgrid& d) override { events.push_back("added " + std::to_string(d.getId())); }
    void dalgridRemoved(qn::Dalgrid& d) override
    {
        events.push_back("removed " + std::to_string(d.getId()));
        d.setName("Going");
    }
    void dalgridNameChanged(const qn::Dalgrid& d, const std::string& oldName, const std::string& newName) override
    {
        events.push_back(std::to_string(d.getId()) + ": " + oldName + " -> " + newName);
    }
    // Swapping empties the list, so each call returns just what was heard since the one before.
    Strings take()
    {
        Strings out;
        out.swap(events);
        return out;
    }
    Strings events;
};

TEST_F(DalgridTest, TheCollectionGivesUniqueIdsFindsAndForwards)
{
    auto& collection = qn::DalgridCollection::getInstance();
    EXPECT_EQ(qn::DalgridCollection::getInstanceWithoutCreating(), &collection);
    CollectionEvents heard;
    collection.addListener(heard, false);

    // One action on the collection, the events it alone may cause, and the ids present afterwards
    // in the order of the collection. The action returns whether its own check held.
    struct Step
    {
        const char* what;
        std::function<bool()> act;
        Strings events;
        std::vector<uint32_t> ids;
    };
    // The steps share one collection and must stay in this order. Ids are handed out from the
    // lowest free number, but the list keeps the order of creation: once 0 is removed and given
    // out again, it stands last, as 5, 1, 0. Of several Dalgrids with the same name, the lookup
    // gives the one that comes first, here 5 ahead of 1.
    const std::vector<Step> steps = {
        { "create 5", [&] { return collection.createDalgrid(5) != nullptr; }, { "added 5" }, { 5 } },
        { "5 again", [&] { return collection.createDalgrid(5) == nullptr; }, {}, { 5 } },
        { "lowest free", [&] { return collection.createDalgrid()->getId() == 0; }, { "added 0" }, { 5, 0 } },
        { "next free", [&] { return collection.createDalgrid()->getId() == 1; }, { "added 1" }, { 5, 0, 1 } },
        { "rename", [&] { collection.getDalgridById(0)->setName("Front"); return true; }, { "0: Dalgrid -> Front" }, { 5, 0, 1 } },
        { "by name", [&] { return collection.getDalgridByName("Front") == collection.getDalgridById(0); }, {}, { 5, 0, 1 } },
        { "first of a name", [&] { return collection.getDalgridByName("Dalgrid")->getId() == 5; }, {}, { 5, 0, 1 } },
        { "no such name", [&] { return collection.getDalgridByName("Back") == nullptr; }, {}, { 5, 0, 1 } },
        { "remove 0", [&] { return collection.removeDalgrid(0); }, { "removed 0" }, { 5, 1 } },
        { "remove 0 again", [&] { return !collection.removeDalgrid(0); }, {}, { 5, 1 } },
        { "gap refilled", [&] { return collection.createDalgrid()->getId() == 0; }, { "added 0" }, { 5, 1, 0 } },
        { "no such id", [&] { return collection.getDalgridById(2) == nullptr; }, {}, { 5, 1, 0 } },
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        EXPECT_TRUE(s.act());
        EXPECT_EQ(heard.take(), s.events);
        std::vector<uint32_t> ids;
        collection.forEachDalgrid([&](qn::Dalgrid& d) { ids.push_back(d.getId()); });
        EXPECT_EQ(ids, s.ids);
        EXPECT_EQ(collection.getNumDalgrids(), s.ids.size());
    }
    // The listener leaves first, so deleting the collection and its remaining Dalgrids does not
    // call it.
    collection.removeListener(heard);
    qn::DalgridCollection::deleteInstance();
    EXPECT_EQ(qn::DalgridCollection::getInstanceWithoutCreating(), nullptr);
    // A second delete with no collection left must do nothing.
    qn::DalgridCollection::deleteInstance();
}

} // namespace

namespace {

// Ranges that begin, end or lie inside one stored word, against a plain array of 512 bytes;
// bytes outside the range keep what they held.
TEST(DalgridChannelsTest, RangesWriteExactlyTheirBytes)
{
    struct Case
    {
        const char* name;
        size_t start, count;
    };
    // A stored word holds eight channels, so 9 to 13 lies inside word 1, while 5 to 10 touches
    // words 0 and 1. A range starting at 500 with 40 bytes keeps its first 12. A start of 512 or a
    // count of 0 writes nothing.
    const Case cases[] = {
        { "one byte at the start", 0, 1 },       { "one byte inside a word", 13, 1 },
        { "inside one word", 9, 5 },             { "across two words", 5, 6 },
        { "whole words", 8, 16 },                { "ragged both ends", 3, 29 },
        { "the last byte", 511, 1 },             { "past the end is cut", 500, 40 },
        { "the whole universe", 0, 512 },        { "nothing", 17, 0 },
        { "a start past the end", 512, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::Dalgrid grid(1);
        std::array<uint8_t, 512> model{};
        for (size_t i = 0; i < 512; ++i)
        {
            // All channels get a pattern first, so a byte changed outside the range shows up
            // against the model.
            model[i] = uint8_t(0xA0 ^ i);
            grid.setChannel(i, model[i]);
        }
        std::vector<uint8_t> bytes(c.count);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(7 * i + 1);
        grid.writeChannels(c.start, bytes.data(), bytes.size());
        // The model stops at channel 512 itself, which is how the writer is expected to cut a
        // range that runs over.
        for (size_t i = 0; i < bytes.size() && c.start + i < 512; ++i)
            model[c.start + i] = bytes[i];
        const qn::Dalgrid::Channels read = grid.readChannels();
        for (size_t i = 0; i < 512; ++i)
        {
            // The copy of all channels and the single reads must agree with the model, and so with
            // each other.
            ASSERT_EQ(read[i], model[i]) << "channel " << i;
            ASSERT_EQ(grid.getChannel(i), model[i]) << "channel " << i;
        }
        // Reading past the last channel gives 0 and not an error.
        EXPECT_EQ(grid.getChannel(512), 0);
    }
}

// Two instances' ranges that share stored words, written over and over on two threads: neither
// ever loses a byte to the other's write (a word written back whole from a stale copy would).
TEST(DalgridChannelsTest, NeighbouringRangesOnTwoThreadsKeepEachOthersBytes)
{
    qn::Dalgrid grid(1);
    struct Range
    {
        size_t start, count;
    };
    // The first range covers channels 3 to 12 and the second 13 to 21. They meet in the middle of
    // word 1 without sharing a byte, so neither thread has a reason to change the other's bytes.
    const Range ranges[2] = { { 3, 10 }, { 13, 9 } }; // words 0 to 2, sharing word 1
    std::atomic<bool> go{ false };
    std::atomic<int> lost{ 0 };
    const auto writer = [&](int which) {
        const Range r = ranges[which];
        std::vector<uint8_t> bytes(r.count);
        // Both threads wait here until they are released together, so that their rounds overlap as
        // far as possible.
        while (!go.load())
            std::this_thread::yield();
        for (int round = 1; round <= 20000; ++round)
        {
            // The values run from 1 to 250 and differ from one round to the next, so a byte put
            // back from an older round, or from the initial 0, is noticed.
            std::fill(bytes.begin(), bytes.end(), uint8_t(round % 250 + 1));
            grid.writeChannels(r.start, bytes.data(), bytes.size());
            // What this thread wrote last is still there, whatever the other one did.
            const qn::Dalgrid::Channels now = grid.readChannels();
            // Each thread looks at its own range alone; the other range may change at any moment.
            for (size_t i = 0; i < r.count; ++i)
                if (now[r.start + i] != bytes[i])
                    ++lost;
        }
    };
    std::thread a(writer, 0), b(writer, 1);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(lost.load(), 0);
    // Channels 2 and 22 are the direct neighbours of the two ranges and lie in words that were
    // written.
    EXPECT_EQ(grid.getChannel(2), 0) << "a byte outside both ranges changed";
    EXPECT_EQ(grid.getChannel(22), 0) << "a byte outside both ranges changed";
}

} // namespace
