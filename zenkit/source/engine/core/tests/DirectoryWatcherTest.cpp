#include "core/ZKDirectoryWatcher.h"
#include "IoTestSupport.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Counter : public zk::DirectoryWatcherListener
{
public:
    void directoryUpdated(const zk::File& directory) override
    {
        last = directory.getFullPath();
        ++calls;
    }
    std::atomic<int> calls{ 0 };
    std::string last;
};

class DirectoryWatcherTest : public zktest::TempDirTest
{
protected:
    // Waits (bounded) until the count reaches n.
    static bool waitFor(const Counter& c, int n, std::chrono::milliseconds limit = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (c.calls < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return c.calls >= n;
    }
};

TEST_F(DirectoryWatcherTest, BurstSettlesIntoOneCall)
{
    Counter counter;
    zk::DirectoryWatcher watcher(zk::File(dir), 150);
    watcher.addListener(counter, false);
    std::this_thread::sleep_for(50ms); // let the watch start
    for (int i = 0; i < 10; ++i)
        writeFile(path("f" + std::to_string(i)), "x");
    ASSERT_TRUE(waitFor(counter, 1));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(counter.last, dir);
    watcher.removeListener(counter);
}

TEST_F(DirectoryWatcherTest, ContentChangesAreNotEntryChanges)
{
    writeFile(path("existing"), "a");
    Counter counter;
    zk::DirectoryWatcher watcher(zk::File(dir), 100);
    watcher.addListener(counter, false);
    std::this_thread::sleep_for(50ms);
    {
        std::ofstream os(path("existing"), std::ios::app);
        os << "more";
    }
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(counter.calls, 0);
    ASSERT_EQ(std::rename(path("existing").c_str(), path("renamed").c_str()), 0);
    EXPECT_TRUE(waitFor(counter, 1));
    watcher.removeListener(counter);
}

TEST_F(DirectoryWatcherTest, DestroyingWhileSettlingCallsNobody)
{
    Counter counter;
    {
        zk::DirectoryWatcher watcher(zk::File(dir), 5000);
        watcher.addListener(counter, false);
        std::this_thread::sleep_for(50ms);
        writeFile(path("new"), "");
        std::this_thread::sleep_for(250ms); // the change is seen; settling has begun
        // Leaving the scope stops the thread within its current wait.
    }
    EXPECT_EQ(counter.calls, 0);
}

TEST_F(DirectoryWatcherTest, SettleIntervalHasAFloor)
{
    for (auto [asked, used] : { std::pair{ 0, 100 }, { 50, 100 }, { 100, 100 }, { 5000, 5000 } })
    {
        zk::DirectoryWatcher watcher(zk::File(dir), asked);
        EXPECT_EQ(watcher.getSettleIntervalMs(), used);
    }
}

TEST_F(DirectoryWatcherTest, MissingDirectoryAndRetarget)
{
    Counter counter;
    zk::DirectoryWatcher watcher(zk::File(path("missing")), 0);
    watcher.addListener(counter, false);
    std::this_thread::sleep_for(100ms); // the thread has looked and found nothing
    ::mkdir(path("missing").c_str(), 0777);
    std::this_thread::sleep_for(50ms);
    writeFile(path("missing/a"), "");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(counter.calls, 0); // never watched: it did not exist at the start

    EXPECT_FALSE(watcher.reTarget(zk::File(path("missing"))));
    ::mkdir(path("other").c_str(), 0777);
    EXPECT_TRUE(watcher.reTarget(zk::File(path("other"))));
    EXPECT_EQ(watcher.getDirectory().getFullPath(), path("other"));
    EXPECT_FALSE(watcher.reTarget(zk::File(path("other"))));
    std::this_thread::sleep_for(50ms);
    writeFile(path("other/b"), "");
    ASSERT_TRUE(waitFor(counter, 1));
    EXPECT_EQ(counter.last, path("other"));

    watcher.callListenersInternal();
    EXPECT_EQ(counter.calls, 2);
    watcher.removeListener(counter);
}

TEST(DirectoryWatcherLinux, PollsAndInvalidates)
{
    EXPECT_EQ(zk::DirectoryWatcherLinux::allocWatcherWithPath(""), nullptr);
    EXPECT_EQ(zk::DirectoryWatcherLinux::allocWatcherWithPath("/nonexistent-zk-dir"), nullptr);
    auto watcher = zk::DirectoryWatcherLinux::allocWatcherWithPath("/tmp");
    ASSERT_NE(watcher, nullptr);
    EXPECT_FALSE(watcher->startMonitoringDirectory("/tmp")); // already watching
    watcher->invalidate();
    EXPECT_FALSE(watcher->pollDirectoryChange());
}

} // namespace
