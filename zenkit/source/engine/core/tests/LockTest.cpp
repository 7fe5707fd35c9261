/*
 * Checks the engine's lock classes from several threads: exclusion, re-entry, try calls, scoped
 * guards and, for the read/write lock, sharing and upgrade. Since most of these locks let their
 * owner in again, a refusal has to be observed from a second thread, and the tests start helper
 * threads for that. Events and atomic flags put the threads in a known order before anything is
 * asserted. Several tests would hang rather than report a failure if a lock misbehaved.
 */
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKReadWriteCriticalSection.h"
#include "core/threads/ZKSpinLock.h"
#include "core/threads/ZKWaitableEvent.h"
#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Holds a lock on a thread of its own until release() is called.
template <typename Lock>
class Holder
{
public:
    // Returns only once the new thread owns the lock, so a test may rely on it being taken
    // straight away. The lock must be free, or about to be freed by another thread: a caller that
    // holds it itself would wait here forever.
    explicit Holder(Lock& lock)
        : thread([this, &lock] {
              lock.enter();
              held.triggerAll();
              releaseEvent.waitForTrigger();
              lock.exit();
          })
    {
        held.waitForTrigger();
    }
    ~Holder() { release(); }

    // Only the first call finds the thread joinable, so an explicit release followed by the
    // destructor is fine. After the join the lock has been left.
    void release()
    {
        if (thread.joinable())
        {
            releaseEvent.triggerOne();
            thread.join();
        }
    }

private:
    zk::WaitableEvent held{ true, false };
    zk::WaitableEvent releaseEvent{ false, false };
    // Must stay the last member. Members are initialised in declaration order, and the thread uses
    // both events as soon as it starts.
    std::thread thread;
};

// Mutual exclusion: a plain counter incremented under each lock kind must come out exact
// (and ThreadSanitizer sees no race on it).
template <typename Lock>
struct LockOps
{
    static void enter(Lock& l) { l.enter(); }
    static void exit(Lock& l) { l.exit(); }
};

// The read/write lock has no plain enter and exit, so its write side stands in for them in the
// typed test.
template <>
struct LockOps<zk::ReadWriteCriticalSection>
{
    static void enter(zk::ReadWriteCriticalSection& l) { l.enterWrite(); }
    static void exit(zk::ReadWriteCriticalSection& l) { l.exitWrite(); }
};

template <typename Lock>
class MutualExclusionTest : public ::testing::Test
{
};

using LockTypes = ::testing::Types<zk::CriticalSection, zk::SpinLock, zk::RecursiveSpinlock,
                                   zk::ReadWriteCriticalSection>;
TYPED_TEST_SUITE(MutualExclusionTest, LockTypes);

TYPED_TEST(MutualExclusionTest, CounterUnderLockIsExact)
{
    constexpr int kThreads = 6;
    constexpr int kIterations = 4000;
    TypeParam lock(false, "test");
    // Deliberately not atomic: two threads adding at once could lose an increment, and the total
    // would fall short of 6 * 4000 = 24000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kIterations; ++i)
            {
                LockOps<TypeParam>::enter(lock);
                ++counter;
                LockOps<TypeParam>::exit(lock);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, long(kThreads) * kIterations);
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOthersUntilFullyExited)
{
    zk::CriticalSection cs(false, "test");
    cs.enter();
    cs.enter();
    // Tries from a fresh thread, because a try on the owning thread would succeed by re-entry. The
    // lock is left on the thread that got it, so a successful try leaves nothing held.
    auto otherTry = [&] {
        bool got = false;
        std::thread t([&] {
            got = cs.tryEnter();
            if (got)
                cs.exit();
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(otherTry());
    // Two enters need two exits: after this one a single level is still held and others are
    // refused.
    cs.exit();
    EXPECT_FALSE(otherTry());
    cs.exit();
    EXPECT_TRUE(otherTry());
}

TEST(CriticalSectionTest, TryProtectionFailsUpToItsCountThenWaits)
{
    zk::CriticalSection cs(false, "test");
    cs.setupTryProtection(900);
    std::atomic<bool> aboutToBlock{ false };
    std::atomic<bool> released{ false };
    zk::WaitableEvent held(true, false);
    std::thread holder([&] {
        cs.enter();
        held.triggerAll();
        // Keeps the lock until all 900 failing tries are over. The sleep then gives the main
        // thread time to be inside the next try before the lock is freed.
        while (!aboutToBlock)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        released = true;
        cs.exit();
    });
    held.waitForTrigger();
    for (int i = 0; i < 900; ++i)
        ASSERT_FALSE(cs.tryEnter()) << "try " << i + 1;
    aboutToBlock = true;
    // The 901st try waits for the holder instead of failing.
    EXPECT_TRUE(cs.tryEnter());
    // The flag is set before the holder's exit, so seeing it here shows that the try came back
    // only after the release and did not get in early.
    EXPECT_TRUE(released);
    // Must come before the second holder below, whose constructor waits until its thread gets the
    // lock.
    cs.exit();
    holder.join();

    // The count started again after the success.
    Holder<zk::CriticalSection> again(cs);
    // With a count carried over from before, one of these tries would wait for a holder that is
    // released only at the end of this scope, and the test would hang.
    for (int i = 0; i < 900; ++i)
        ASSERT_FALSE(cs.tryEnter()) << "try " << i + 1;
}

TEST(CriticalSectionTest, WithoutProtectionTriesNeverWait)
{
    zk::CriticalSection cs(false, "test");
    Holder<zk::CriticalSection> holder(cs);
    // 2000 is well above the 900 used with protection. The holder is released only after the loop,
    // by this same thread, so a try that waited would never return.
    for (int i = 0; i < 2000; ++i)
        ASSERT_FALSE(cs.tryEnter());
    holder.release();
    EXPECT_TRUE(cs.tryEnter());
    cs.exit();
}

TEST(CriticalSectionTest, ScopedGuards)
{
    zk::CriticalSection cs(false, "test");
    {
        zk::ScopedLock lock(cs);
        {
            zk::ScopedTryLock nested(cs); // recursive: succeeds on the same thread
            EXPECT_TRUE(nested.isLocked());
        }
        lock.exit();
        lock.exit(); // only once
        // Gets the lock only because the guard above has really let go. It is destroyed before
        // that guard, which by then has nothing left to release.
        Holder<zk::CriticalSection> other(cs);
        zk::ScopedTryLock failed(cs);
        EXPECT_FALSE(failed.isLocked());
    }
    EXPECT_TRUE(cs.tryEnter());
    cs.exit();
}

TEST(SpinLockTest, TryEnterAndScopedGuard)
{
    zk::SpinLock lock(false, "test");
    EXPECT_TRUE(lock.tryEnter());
    EXPECT_FALSE(lock.tryEnter()); // not recursive
    lock.exit();
    {
        zk::ScopedSpinLock guard(lock);
        EXPECT_FALSE(lock.tryEnter());
    }
    EXPECT_TRUE(lock.tryEnter());
    lock.exit();
}

TEST(SpinLockTest, WaiterGetsTheLockOnlyAfterRelease)
{
    zk::SpinLock lock(false, "test");
    lock.enter();
    std::atomic<bool> got{ false };
    std::thread waiter([&] {
        lock.enter();
        got = true;
        lock.exit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the waiter spins, then yields
    // A waiter that starts late cannot make this check fail, since got stays false until the exit
    // below in any case.
    EXPECT_FALSE(got);
    lock.exit();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(RecursiveSpinlockTest, OwnerReentersOthersWaitUntilCountIsZero)
{
    zk::RecursiveSpinlock lock(false, "test");
    lock.enter();
    lock.enter();
    std::atomic<bool> got{ false };
    std::thread other([&] {
        zk::ScopedRecursiveSpinLock guard(lock);
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(got);
    // The count drops from 2 to 1, so the other thread must still be waiting after the next pause.
    lock.exit();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(got);
    lock.exit();
    other.join();
    EXPECT_TRUE(got);
}

class ReadWriteTest : public ::testing::Test
{
protected:
    // Runs f on another thread and returns its result.
    template <typename F>
    static bool onOtherThread(F f)
    {
        // Joining before the return makes the plain bool safe to read. A callback that gets the
        // lock must also leave it itself, as the holds belong to the thread that took them.
        bool result = false;
        std::thread t([&] { result = f(); });
        t.join();
        return result;
    }

    zk::ReadWriteCriticalSection rw{ false, "test" };
};

TEST_F(ReadWriteTest, ReadersShareWritersExclude)
{
    rw.enterRead();
    EXPECT_TRUE(onOtherThread([&] {
        const bool got = rw.tryEnterRead();
        if (got)
            rw.exitRead();
        return got;
    }));
    // No exit is needed in callbacks that are expected to be refused.
    EXPECT_FALSE(onOtherThread([&] { return rw.tryEnterWrite(); }));
    rw.exitRead();

    rw.enterWrite();
    EXPECT_FALSE(onOtherThread([&] { return rw.tryEnterRead(); }));
    EXPECT_FALSE(onOtherThread([&] { return rw.tryEnterWrite(); }));
    rw.exitWrite();
    EXPECT_TRUE(onOtherThread([&] {
        const bool got = rw.tryEnterWrite();
        if (got)
            rw.exitWrite();
        return got;
    }));
}

TEST_F(ReadWriteTest, WriterReentersAndMayRead)
{
    rw.enterWrite();
    EXPECT_TRUE(rw.tryEnterWrite());
    rw.enterRead();
    rw.exitRead();
    // The write lock was taken twice, so this leaves one level, and the read taken and returned in
    // between does not change that.
    rw.exitWrite();
    EXPECT_FALSE(onOtherThread([&] { return rw.tryEnterRead(); })); // still held once
    rw.exitWrite();
    EXPECT_TRUE(onOtherThread([&] {
        const bool got = rw.tryEnterRead();
        if (got)
            rw.exitRead();
        return got;
    }));
}

TEST_F(ReadWriteTest, SoleReaderUpgradesTwoReadersDoNot)
{
    rw.enterRead();
    rw.enterWrite(); // would wait forever if a sole reader could not upgrade
    EXPECT_FALSE(onOtherThread([&] { return rw.tryEnterRead(); }));
    rw.exitWrite();
    rw.exitRead();

    rw.enterRead();
    // The first event tells that the second reader is in, the second lets it go. The upgrade is
    // therefore tried while there are certainly two readers.
    zk::WaitableEvent otherReads(true, false), done(false, false);
    std::thread other([&] {
        rw.enterRead();
        otherReads.triggerAll();
        done.waitForTrigger();
        rw.exitRead();
    });
    otherReads.waitForTrigger();
    EXPECT_FALSE(rw.tryEnterWrite());
    done.triggerOne();
    other.join();
    EXPECT_TRUE(rw.tryEnterWrite()); // sole reader again
    rw.exitWrite();
    rw.exitRead();
}

TEST_F(ReadWriteTest, WaitingWriterKeepsNewReadersOutButNotReentry)
{
    // This read hold keeps the writer waiting for the whole probing phase, until the last exitRead
    // below.
    rw.enterRead();
    std::atomic<bool> writing{ false };
    std::thread writer([&] {
        rw.enterWrite();
        writing = true;
        rw.exitWrite();
    });
    // Once the writer waits, a new reader is refused.
    std::atomic<bool> newReaderRefused{ false };
    // The probe needs its own thread, since this one already reads and would be let in again. It
    // returns each read it gets and retries until the writer is queued; the deadline of 20 seconds
    // turns a missing refusal into a failure instead of an endless loop.
    std::thread probe([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (!rw.tryEnterRead())
            {
                newReaderRefused = true;
                return;
            }
            rw.exitRead();
            std::this_thread::yield();
        }
    });
    probe.join();
    EXPECT_TRUE(newReaderRefused);
    EXPECT_FALSE(writing);
    EXPECT_TRUE(rw.tryEnterRead()); // re-entry of a thread that already reads
    rw.exitRead();
    // The first exit undoes the re-entry, this one the original read. Only now can the writer go
    // on, so joining it any earlier would deadlock.
    rw.exitRead();
    writer.join();
    EXPECT_TRUE(writing);
}

TEST_F(ReadWriteTest, ReleasingALockNotHeldLogsAndChangesNothing)
{
    zktest::LogCapture log;
    rw.enterWrite();
    std::thread intruder([&] {
        rw.exitWrite();
        rw.exitRead();
        // The internal mutex was released on both error paths: this does not hang.
        EXPECT_FALSE(rw.tryEnterRead());
        EXPECT_FALSE(rw.tryEnterWrite());
    });
    intruder.join();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The whole line is compared, including the number in brackets, so a change to either in the
    // lock's report must be repeated here.
    EXPECT_EQ(lines[0], "  ERROR: Escaped from error in exitWrite(125): Trying to release a write lock you dont have..");
    EXPECT_EQ(lines[1], "  ERROR: Escaped from error in exitRead(79): Trying to release a read lock you dont have..");
    // The real owner can still leave normally and adds no third line, which shows that the failed
    // releases did not touch its hold.
    rw.exitWrite();
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(rw.tryEnterWrite());
    rw.exitWrite();
}

TEST_F(ReadWriteTest, ScopedGuards)
{
    {
        zk::ScopedReadLock read(rw);
        EXPECT_FALSE(onOtherThread([&] { return rw.tryEnterWrite(); }));
    }
    {
        zk::ScopedWriteLock write(rw);
        EXPECT_FALSE(onOtherThread([&] { return rw.tryEnterRead(); }));
        write.endScope();
        // The second call has no effect, and neither has the destructor after it.
        write.endScope();
        EXPECT_TRUE(onOtherThread([&] {
            const bool got = rw.tryEnterRead();
            if (got)
                rw.exitRead();
            return got;
        }));
    }
}

TEST_F(ReadWriteTest, ReadersAndWritersUnderLoad)
{
    constexpr int kThreads = 6;
    constexpr int kIterations = 2000;
    long value = 0;
    std::atomic<long> readSum{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kIterations; ++i)
            {
                // 2000 is a multiple of 4, so each thread writes exactly 500 times whatever its
                // offset t, which gives 6 * 500 = 3000. With another iteration count the shares
                // could differ and the expected total would no longer fit. The offset makes
                // threads write at different steps.
                if ((i + t) % 4 == 0)
                {
                    zk::ScopedWriteLock lock(rw);
                    ++value;
                }
                else
                {
                    zk::ScopedReadLock lock(rw);
                    // Re-entering a read while a writer may be waiting must succeed, or reader and
                    // writer would wait for each other.
                    zk::ScopedReadLock again(rw);
                    // The sum is atomic because readers add to it at the same time; value is plain
                    // because the lock alone guards it.
                    readSum += value;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(value, long(kThreads) * kIterations / 4);
}

} // namespace
