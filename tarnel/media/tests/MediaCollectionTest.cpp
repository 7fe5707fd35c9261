/*
 * Pins down how media::Collection hands out ids, refuses duplicates and announces changes, and how
 * the two id generators count. Each collection test makes items on its own thread, changes the
 * collection, then compares a text log of the fired signals with the expected lines in order. The
 * asynchronous tests first park the pool's workers behind a gate, so that queued removals can't
 * run before the state in between is checked. The task pool has to exist before a collection
 * queues work, so the fixture makes it ahead of each test and deletes it after the test's locals
 * are gone.
 */
#include "tarnel/media/tests/TaskGateTestSupport.h"

#include "tarnel/media/items/QNMediaCollection.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using media::Collection;
using media::Item;

// A failed sequence item, made on the calling thread: no root, so no reader and no task.
std::shared_ptr<Item> itemIn(const std::string& folder)
{
    // The item's file is the folder of its frames, not the frame: containsFile below finds
    // "/media/a" but not "/media/a/frame_1.png".
    juce::Array<juce::File> files;
    files.add(juce::File(folder + "/frame_1.png"));
    return std::make_shared<Item>(std::move(files));
}

// What the two signals fired, in order, as text.
struct Recorder
{
    // The delegates hold the log by shared pointer, so a signal fired after the Recorder is gone
    // still has a log to write to.
    explicit Recorder(Collection& collection) : log(std::make_shared<std::vector<std::string>>())
    {
        collection.itemAdded.attachOwnedDelegate(log.get(), [log = log](long long id, std::weak_ptr<Item> item) {
            // The item arrives as a weak pointer. The suffix makes a comparison fail if nobody
            // holds the item any more when the signal runs.
            log->push_back("added " + std::to_string(id) + (item.expired() ? " expired" : ""));
        }, zk::TTM_IMMEDIATE);
        collection.itemsRemoved.attachOwnedDelegate(log.get(), [log = log](std::vector<long long> ids) {
            std::string line = "removed";
            // One signal gives one line, so "removed 6 7" is a single signal with two ids, while
            // "removed 1" and "removed 2" are two signals.
            for (long long id : ids)
                line += " " + std::to_string(id);
            log->push_back(line);
        }, zk::TTM_IMMEDIATE);
    }
    std::shared_ptr<std::vector<std::string>> log;
};

class MediaCollectionTest : public ::testing::Test
{
protected:
    void SetUp() override { zk::TaskManager::Instance(4); }
    void TearDown() override { zk::TaskManager::DeleteInstance(); }
};

TEST_F(MediaCollectionTest, AddsEachItemOnceAndOnlyIntoFreeIds)
{
    Collection collection(-10);
    Recorder recorder(collection);
    auto a = itemIn("/media/a");
    auto b = itemIn("/media/b");

    // The second a is skipped, and ids come back only for what was added: three items in, two ids
    // out.
    const std::vector<long long> first = collection.add(std::vector<std::shared_ptr<Item>>{ a, b, a });
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1], first[0] + 1);
    EXPECT_TRUE(collection.add(std::vector<std::shared_ptr<Item>>{ a, b }).empty());
    EXPECT_FALSE(collection.add(a));
    EXPECT_EQ(*recorder.log, (std::vector<std::string>{ "added " + std::to_string(first[0]),
                                                         "added " + std::to_string(first[1]) }));

    // An id in use keeps its item and nothing fires; the same item may sit under a second id.
    recorder.log->clear();
    EXPECT_FALSE(collection.add(first[0], b));
    EXPECT_EQ(collection.get(first[0]), a);
    EXPECT_TRUE(recorder.log->empty());
    EXPECT_TRUE(collection.add(7, a));
    EXPECT_EQ(*recorder.log, std::vector<std::string>{ "added 7" });
    EXPECT_EQ(collection.size(), 3u);

    // Bulk entries follow the rule of the single add: id 7 is taken and keeps a, id 8 is free and
    // gets b, although b already sits under first[1].
    Collection::Entries moved{ { 7, b }, { 8, b } };
    collection.add(std::move(moved));
    EXPECT_EQ(collection.get(7), a);
    EXPECT_EQ(collection.get(8), b);
    EXPECT_EQ(collection.find(8), b);
    ASSERT_TRUE(collection.getEntry(8));
    EXPECT_EQ(collection.getEntry(8)->first, 8);
    EXPECT_FALSE(collection.getEntry(9));
    EXPECT_TRUE(collection.contains(8));
    EXPECT_FALSE(collection.contains(9));

    EXPECT_TRUE(collection.containsFile(juce::File("/media/a")));
    EXPECT_FALSE(collection.containsFile(juce::File("/media/a/frame_1.png")));
    EXPECT_FALSE(collection.containsFile(juce::File("/media/c")));
}

TEST_F(MediaCollectionTest, RemovalsAndExtractionsAnnounceWhatLeft)
{
    Collection collection(-10);
    auto a = itemIn("/media/a");
    auto b = itemIn("/media/b");
    collection.add(1, a);
    collection.add(2, b);
    collection.add(3, a);
    Recorder recorder(collection);

    struct Step
    {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> fired;
        size_t sizeAfter;
    };
    // The steps share one collection and depend on their order: the size goes 3, 3, 2, 2, 2, 0, 0.
    // Removing a list fires even when no id was found, with an empty list, whereas extracting an
    // absent id or clearing an empty collection fires nothing. Id 3 has already left when the
    // quiet removal asks for it.
    const Step steps[] = {
        { "absent ids", [&] { EXPECT_TRUE(collection.remove(std::vector<long long>{ 5, 6 }).empty()); }, { "removed" }, 3 },
        { "one of a list", [&] { EXPECT_EQ(collection.remove(std::vector<long long>{ 6, 3 }), std::vector<long long>{ 3 }); },
          { "removed 3" }, 2 },
        { "quietly", [&] { EXPECT_FALSE(collection.remove(3, false)); }, {}, 2 },
        { "extract absent", [&] { EXPECT_EQ(collection.extract(9), nullptr); }, {}, 2 },
        { "extract all", [&] {
              // extractAll fires once for each item, in id order. A failing ASSERT leaves only
              // this lambda; the loop still checks the log and the size.
              const Collection::Entries all = collection.extractAll();
              ASSERT_EQ(all.size(), 2u);
              EXPECT_EQ(all.at(1), a);
              EXPECT_EQ(all.at(2), b);
          }, { "removed 1", "removed 2" }, 0 },
        { "clear empty", [&] { collection.clear(false); }, {}, 0 },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        recorder.log->clear();
        step.run();
        EXPECT_EQ(*recorder.log, step.fired);
        EXPECT_EQ(collection.size(), step.sizeAfter);
    }

    collection.add(4, a);
    collection.add(5, b);
    recorder.log->clear();
    EXPECT_TRUE(collection.remove(4, true));
    // Id 6 is not in use yet, so only 5 is taken and announced.
    const Collection::Entries taken = collection.extract(std::vector<long long>{ 5, 6 });
    EXPECT_EQ(taken.size(), 1u);
    collection.add(6, a);
    collection.add(7, b);
    collection.clear(false);
    EXPECT_EQ(*recorder.log, (std::vector<std::string>{ "removed 4", "removed 5", "added 6", "added 7", "removed 6 7" }));
}

TEST_F(MediaCollectionTest, AsynchronousClearLeavesTheItemsUntilTheTasksRanAndFiresNothing)
{
    Collection collection(-10);
    std::weak_ptr<Item> watched;
    {
        // The local pointer ends with this block, which leaves the collection as the owner, so
        // watched tells when the collection let the item go.
        auto a = itemIn("/media/a");
        watched = a;
        collection.add(std::vector<std::shared_ptr<Item>>{ a, itemIn("/media/b"), itemIn("/media/c") });
    }
    Recorder recorder(collection);
    {
        // With all workers held, the removals stay queued: the size is still 3 and the item alive.
        // Leaving the block frees the workers.
        mediatest::WorkerGate gate;
        ASSERT_TRUE(gate.holdsAll());
        collection.clear(true);
        EXPECT_EQ(collection.size(), 3u);
        EXPECT_FALSE(watched.expired());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (collection.size() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(collection.size(), 0u);
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(recorder.log->empty());
}

TEST_F(MediaCollectionTest, RemovalTasksOutlivingTheirCollectionDoNothing)
{
    std::weak_ptr<Item> watched;
    // The gate is made before the collection and opened after it is destroyed, so the queued
    // removals can only run once their collection is gone.
    mediatest::WorkerGate gate;
    ASSERT_TRUE(gate.holdsAll());
    {
        Collection collection(-10);
        auto a = itemIn("/media/a");
        watched = a;
        collection.add(a);
        collection.clear(true);
    }
    // The item is freed while the tasks still wait, so a queued task must not own it.
    EXPECT_TRUE(watched.expired());
    gate.open();
}

TEST(MediaIdsTest, ConsecutiveAndUniqueAcrossThreads)
{
    const long long first = media::generateItemId();
    EXPECT_EQ(media::generateItemId(), first + 1);
    const long long other = media::generateId();
    EXPECT_EQ(media::generateId(), other + 1);
    // Seeded from the clock in microseconds: past 2020.
    EXPECT_GT(first, 1577836800LL * 1000000LL);

    constexpr int threads = 8;
    constexpr int perThread = 2000;
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed; the joins come before the reading.
    std::vector<std::vector<long long>> taken(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&taken, t] {
            for (int i = 0; i < perThread; ++i)
                taken[size_t(t)].push_back(media::generateItemId());
        });
    for (auto& w : workers)
        w.join();
    std::set<long long> all;
    for (const auto& ids : taken)
    {
        for (size_t i = 1; i < ids.size(); ++i)
            ASSERT_GT(ids[i], ids[i - 1]);
        all.insert(ids.begin(), ids.end());
    }
    // 8 threads of 2000 ids make 16000; an id given out twice would leave the set smaller.
    EXPECT_EQ(all.size(), size_t(threads * perThread));
    EXPECT_GT(*all.begin(), first + 1);
}

} // namespace
