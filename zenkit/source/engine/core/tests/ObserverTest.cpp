/*
 * Checks subscriptions made through Observer and values passed between Subjects that follow one
 * another. Signals call their delegates directly or queue the call for the message thread, which
 * is the test's own thread, so a queued effect shows only after pump(). The tests look at a state
 * before and after pumping, and at the number of pending tasks, to tell the two apart.
 */
#include "core/signals/ZKObserver.h"
#include "core/tests/MessagePumpTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "core/ZKVariant.h"

namespace {

using namespace zk;

using PropertyValue = zk::variant<NullProperty, bool, long long, double, std::string>;

using ObserverTest = zktest::MessagePumpTest<1>;

struct Owner
{
    Owner() : observer(this) {}
    void changed(int v) { seen.push_back(v); }
    // A const member function, so that callMember() is tried with that kind too; the counter is
    // mutable for this reason.
    void peek(int v) const { peeked += v; }
    std::vector<int> seen;
    mutable int peeked = 0;
    // Declared last, so it is destroyed first, while the fields its callbacks write to still
    // exist.
    Observer<Owner> observer;
};

TEST_F(ObserverTest, OneStatementSubscribesToSeveralSignals)
{
    Signal<int> a, b;
    Owner owner;
    owner.observer.when(a, b).callMember(&Owner::changed);
    // One statement makes one delegate, however many signals it is attached to.
    EXPECT_EQ(owner.observer.getNumDelegates(), 1u);
    a(1);
    b(2);
    EXPECT_EQ(owner.seen, (std::vector<int>{ 1, 2 }));
    owner.observer.when(a).callMember(&Owner::peek);
    a(5);
    EXPECT_EQ(owner.peeked, 5);
}

TEST_F(ObserverTest, DoNothingUnsubscribesAndTheNextSubscriptionCleans)
{
    Signal<int> a;
    Owner owner;
    owner.observer.when(a).callMember(&Owner::changed);
    owner.observer.when(a).doNothing();
    a(1);
    EXPECT_TRUE(owner.seen.empty());
    // The delegate is disconnected but still held; the next subscription removes it before adding
    // its own, so the count stays at 1.
    EXPECT_EQ(owner.observer.getNumDelegates(), 1u);
    int calls = 0;
    owner.observer.when(a).call([&](int) { ++calls; });
    EXPECT_EQ(owner.observer.getNumDelegates(), 1u);
    a(1);
    EXPECT_EQ(calls, 1);
}

TEST_F(ObserverTest, DestroyedSignalLeavesAnInertDelegateUntilCleaned)
{
    Owner owner;
    {
        Signal<int> gone;
        owner.observer.when(gone).callMember(&Owner::changed);
    }
    EXPECT_EQ(owner.observer.getNumDelegates(), 1u);
    owner.observer.clean();
    EXPECT_EQ(owner.observer.getNumDelegates(), 0u);
}

TEST_F(ObserverTest, OnThreadQueuesForThatThread)
{
    Signal<int> a;
    Owner owner;
    owner.observer.when(a).callMember(&Owner::changed).onThread(TTM_MESSAGE);
    a(3);
    EXPECT_TRUE(owner.seen.empty());
    pump();
    EXPECT_EQ(owner.seen, (std::vector<int>{ 3 }));
}

TEST_F(ObserverTest, SubjectFollowsOnTheMessageThread)
{
    Subject<PropertyValue> parent(NullProperty{});
    Subject<PropertyValue> child(parent);
    // Index 0 is NullProperty, the value taken over from the parent.
    EXPECT_EQ(child.getValue().index(), 0u);
    parent = true;
    EXPECT_FALSE(child == true); // not yet: the update is queued
    pump();
    EXPECT_TRUE(child == true);

    // A follower of a follower gets the change through a second queued call.
    Subject<PropertyValue> grandChild(child);
    parent = 7LL;
    // Updates child, which only then queues the call for grandChild; that one waits for the next
    // pump.
    pump();
    EXPECT_TRUE(child == 7LL);
    EXPECT_FALSE(grandChild == 7LL);
    pump();
    EXPECT_TRUE(grandChild == 7LL);
}

TEST_F(ObserverTest, DestroyedFollowerDropsItsQueuedUpdates)
{
    Subject<PropertyValue> parent(NullProperty{});
    {
        Subject<PropertyValue> child(parent);
        parent = std::string("queued");
        EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 1u);
    }
    // Destroying the follower removes its queued call, so pump() cannot reach an object that is
    // gone.
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
    pump();
    parent = true; // nobody follows any more
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u);
}

TEST_F(ObserverTest, SettingAValueStopsFollowing)
{
    Subject<PropertyValue> parent(NullProperty{});
    Subject<PropertyValue> child(parent);
    // Setting a value directly ends the link, so the parent's later change has no effect.
    child = 1.5;
    parent = true;
    pump();
    EXPECT_TRUE(child == 1.5);
    EXPECT_FALSE(child.isFollowing());
}

TEST_F(ObserverTest, AssigningEmitsEveryTime)
{
    Subject<PropertyValue> subject(NullProperty{});
    std::vector<size_t> indexes;
    // With TTM_IMMEDIATE the callback runs inside the assignment, so no pump is needed.
    Delegate<PropertyValue> watch([&](PropertyValue v) { indexes.push_back(v.index()); }, TTM_IMMEDIATE);
    subject.valueChanged.attachDelegate(&watch);
    subject = 42LL;
    subject = 42LL;
    EXPECT_EQ(indexes, (std::vector<size_t>{ 2, 2 }));
    EXPECT_FALSE(subject == true);
    Subject<PropertyValue> one(1LL);
    // The held type counts as well as the value: 1LL is not equal to true.
    EXPECT_FALSE(one == true);
    subject.valueChanged.detachDelegate(&watch);
}

TEST_F(ObserverTest, FollowingItselfOrClosingACycleIsRefused)
{
    Subject<PropertyValue> a(NullProperty{});
    Subject<PropertyValue> b(a);     // b follows a
    Subject<PropertyValue> c(b);     // c follows b
    zktest::LogCapture log;
    EXPECT_FALSE(a.inherit(a));      // itself
    EXPECT_FALSE(a.inherit(c));      // a -> c -> b -> a
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("WARNING: Subject: refusing to follow a subject that follows this one."));
    EXPECT_FALSE(a.isFollowing());
    a = std::string("x");
    // Two pumps for two steps: the first brings the value to b, the second to c.
    pump();
    pump();
    EXPECT_TRUE(c == std::string("x"));
    EXPECT_EQ(manager->getNumPendingTasks(TTM_MESSAGE), 0u); // nothing goes round
    // Once c follows something else, a may follow c.
    Subject<PropertyValue> d(NullProperty{});
    // Leaving b for d breaks the chain from c back to a, so the link refused above is now
    // accepted.
    EXPECT_TRUE(c.inherit(d));
    EXPECT_TRUE(a.inherit(c));
}

} // namespace
