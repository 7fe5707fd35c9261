/*
 * Checks how change notices travel from a broadcaster through the message queue to its listeners.
 * A test posts notices, which wait in the queue until flushMessages runs the loop, and then
 * compares what the listeners wrote down with the expected text. The fixture's listener turns
 * notices into short strings, using the names given to the two sample shortcuts. Order matters
 * throughout: posts made before the loop runs can be folded, overtaken by the broadcaster's
 * destruction, or delivered to a list of listeners that has changed since.
 */
#include "qn/control/tests/ManagerSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qntest::flushMessages;
using Strings = std::vector<std::string>;
using Broadcaster = qn::ShortcutManagerBroadcaster;

class ShortcutNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        broadcaster = std::make_unique<Broadcaster>();
        broadcaster->addListener(&notes);
        a = make("A");
        b = make("B");
    }
    // The broadcaster holds a pointer to notes and is declared before it, so member destruction
    // alone would end notes first. The reset does nothing in the test that has already destroyed
    // the broadcaster.
    void TearDown() override { broadcaster.reset(); }

    std::shared_ptr<qn::Shortcut> make(const std::string& name)
    {
        auto s = std::make_shared<qn::KeyboardShortcut>(qn::Path("/n/" + name, -1),
                                                        qn::RawInputMessage(juce::KeyPress('n'), 1.0, 0.0),
                                                        zk::Subtarget(), "");
        // Names are looked up by address, so the shortcut has to stay alive as long as its name is
        // in use. The members a and b see to that.
        notes.names[s.get()] = name;
        return s;
    }
    // Runs the loop first, since nothing reaches notes before that. The table test compares each
    // row with its own messages only, so take must not hand out the same ones twice.
    Strings delivered()
    {
        flushMessages();
        return notes.take();
    }

    std::unique_ptr<Broadcaster> broadcaster;
    qntest::Notes notes;
    std::shared_ptr<qn::Shortcut> a, b;
};

TEST_F(ShortcutNotificationsTest, PostsBeforeTheLoopRunsArriveInOrderAndRepeatedChangesFold)
{
    using Post = std::function<void(Broadcaster&)>;
    // The inner closure copies the set, because the post runs long after the argument of this call
    // is gone.
    const auto changed = [](qn::ShortcutSet s) { return Post([s](Broadcaster& x) { x.notifyShortcutsChanged(1, s); }); };
    const Post selection = [](Broadcaster& x) { x.notifySelectionChanged(); };
    struct Row
    {
        const char* name;
        std::vector<Post> posts;
        Strings expected;
    };
    // In the first row AB is waiting, and B and then A add nothing to it, so one notice remains.
    // In the second only A is waiting when AB comes, so AB is posted as well and A is announced
    // twice. In the third the selection notice is the last in the queue, so the second A finds
    // nothing to fold into. The send option is posted without a manager type, yet is heard with
    // type 4.
    const std::vector<Row> rows = {
        { "changes already waiting fold into the last one", { changed({ a, b }), changed({ b }), changed({ a }) },
          { "changed 1 AB" } },
        { "a new shortcut is posted whole", { changed({ a }), changed({ a, b }) }, { "changed 1 A", "changed 1 AB" } },
        { "only the last queued record is compared", { changed({ a }), selection, changed({ a }) },
          { "changed 1 A", "selection", "changed 1 A" } },
        { "manager type 0 posts nothing",
          { [](Broadcaster& x) { x.notifyShortcutsAdded(0, {}); }, [](Broadcaster& x) { x.notifyShortcutsRemoved(0, {}); },
            [](Broadcaster& x) { x.notifyDescriptionsChanged(0); }, [](Broadcaster& x) { x.notifyShortcutsChanged(0, {}); },
            [](Broadcaster& x) { x.notifyShortcutPathsChanged(0, {}); },
            [](Broadcaster& x) { x.notifyShortcutSubtargetsChanged(0, {}); } },
          {} },
        { "mapping mode 0 is a mode", { [](Broadcaster& x) { x.notifyMappingModeChanged(0); } }, { "mode 0" } },
        { "every kind reaches its callback",
          { [](Broadcaster& x) { x.notifyMappingModeChanged(2); }, selection,
            [this](Broadcaster& x) { x.notifyShortcutsAdded(8, { a }); },
            [this](Broadcaster& x) { x.notifyShortcutsRemoved(4, { b }); },
            [](Broadcaster& x) { x.notifyDescriptionsChanged(2); },
            [this](Broadcaster& x) { x.notifyShortcutPathsChanged(1, { { qn::Path("/old", -1), a } }); },
            [this](Broadcaster& x) { x.notifyShortcutSubtargetsChanged(1, { { zk::Subtarget(), a }, { zk::Subtarget(), b } }); },
            [](Broadcaster& x) { x.notifyOscSendOptionChanged(100006); } },
          { "mode 2", "selection", "added 8 A", "removed 4 B", "descriptions 2", "paths 1 /old>/n/A", "subtargets 1 2",
            "osc 4 100006" } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // All posts of a row are made before the loop runs; delivering in between would leave no
        // waiting record to fold into.
        for (const Post& post : row.posts)
            post(*broadcaster);
        EXPECT_EQ(delivered(), row.expected);
    }
    EXPECT_TRUE(notes.onMessageThread);
}

TEST_F(ShortcutNotificationsTest, ListenersHearInRegistrationOrderOnce)
{
    Strings order;
    struct Named : qn::ShortcutManagerListener
    {
        // Both listeners write into one list, so their relative order can be seen.
        Named(Strings& o, std::string n) : out(o), name(std::move(n)) {}
        void selectionChanged() override { out.push_back(name); }
        Strings& out;
        std::string name;
    };
    Named first(order, "first"), second(order, "second");
    // Declared after its listeners, so it is destroyed before them.
    Broadcaster local;
    EXPECT_TRUE(local.addListener(&first));
    EXPECT_TRUE(local.addListener(&second));
    EXPECT_FALSE(local.addListener(&first));
    local.notifySelectionChanged();
    flushMessages();
    EXPECT_EQ(order, Strings({ "first", "second" }));
    EXPECT_TRUE(local.removeListener(&first));
    EXPECT_FALSE(local.removeListener(&first));
    local.notifySelectionChanged();
    flushMessages();
    // The list is not cleared in between: two entries come from the first post, one from the
    // second.
    EXPECT_EQ(order, Strings({ "first", "second", "second" }));
}

TEST_F(ShortcutNotificationsTest, PostsFromFourThreadsArriveInPostingOrderWithTheirOwnCopies)
{
    constexpr int kThreads = 4;
    constexpr int kPosts = 50;
    std::mutex order;
    Strings posted;
    std::vector<std::thread> threads;
    // t is captured by value, as the loop variable moves on while the threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            qn::ShortcutSet mine;
            for (int i = 0; i < kPosts; ++i)
            {
                mine = { t % 2 ? a : b };
                // True for 17 of the 50 rounds, so sets of one and of two shortcuts alternate.
                // Rounds 1 and 2 post equal sets, and additions must not be folded the way changes
                // are.
                if (i % 3 == 0)
                    mine.insert(t % 2 ? b : a);
                // Posting and logging form one step under the lock. Otherwise another thread could
                // post between the two, and the log would no longer show the order of the queue.
                std::lock_guard<std::mutex> hold(order);
                broadcaster->notifyShortcutsAdded(t + 1, mine);
                posted.push_back("added " + std::to_string(t + 1) + " " + notes.setText(mine));
                // The record holds its own copy.
                mine.clear();
            }
        });
    for (auto& t : threads)
        t.join();
    // The threads have ended, so posted can be read without the lock. It holds 200 entries.
    EXPECT_EQ(delivered(), posted);
    EXPECT_TRUE(notes.onMessageThread);
}

TEST_F(ShortcutNotificationsTest, QueuedRecordsDieWithTheBroadcaster)
{
    broadcaster->notifySelectionChanged();
    broadcaster->notifyShortcutsAdded(1, { a });
    // Destroyed while both records still wait. notes outlives it and would show any record
    // delivered afterwards.
    broadcaster.reset();
    flushMessages();
    EXPECT_TRUE(notes.take().empty());
}

// The first notice calls remover, which takes out later and then itself; later is skipped in that
// same round although it was registered when the round began, and kept is still reached. The
// second notice finds kept alone, hence 1, 0 and 2 calls.
TEST_F(ShortcutNotificationsTest, ListenersMayRemoveListenersWhileTheyAreCalled)
{
    struct Remover : qn::ShortcutManagerListener
    {
        void selectionChanged() override
        {
            ++calls;
            if (victim)
                owner->removeListener(victim);
            owner->removeListener(this);
        }
        Broadcaster* owner = nullptr;
        qn::ShortcutManagerListener* victim = nullptr;
        int calls = 0;
    };
    struct Counter : qn::ShortcutManagerListener
    {
        void selectionChanged() override { ++calls; }
        int calls = 0;
    };
    Broadcaster local;
    Remover remover;
    Counter later, kept;
    remover.owner = &local;
    remover.victim = &later;
    local.addListener(&remover);
    local.addListener(&later);
    local.addListener(&kept);
    local.notifySelectionChanged();
    local.notifySelectionChanged();
    flushMessages();
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(later.calls, 0);
    EXPECT_EQ(kept.calls, 2);
}

} // namespace
