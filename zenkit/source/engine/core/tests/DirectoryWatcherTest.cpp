#include "core/files/ZKDirectoryWatcher.h"
#include "IoTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The watcher thread's life as a list of steps: "poll:1" (a change), "poll:0", "pause:<ms>",
// "announce", "watch". The watch is made before the thread starts; the first poll waits until the
// test opens the gate (its listener is in place by then). Polls answer from a script; once it runs
// out, polls find nothing and the next pause holds the thread until it is asked to stop (the
// "idle" event tells the test).
class ScriptedPlatform : public zk::DirectoryWatcherPlatform
{
public:
    explicit ScriptedPlatform(std::vector<bool> polls) : script(std::move(polls)) {}

    std::unique_ptr<Watch> watch(const std::string&) override
    {
        record("watch");
        struct ScriptedWatch : Watch
        {
            explicit ScriptedWatch(ScriptedPlatform& p) : platform(p) {}
            bool pollDirectoryChange() override { return platform.poll(); }
            ScriptedPlatform& platform;
        };
        return std::make_unique<ScriptedWatch>(*this);
    }

    void pause(zk::Thread& thread, uint32_t ms) override
    {
        record("pause:" + std::to_string(ms));
        if (next < script.size())
            return;
        idle.triggerAll();
        while (!thread.threadShouldStop())
            thread.wait(50);
    }

    void record(const std::string& step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(step);
    }

    std::vector<std::string> trace()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }

    zk::WaitableEvent gate{ true };
    zk::WaitableEvent idle{ true };

private:
    bool poll()
    {
        if (next == 0)
            gate.waitForTrigger();
        if (next >= script.size())
            return false;
        const bool changed = script[next++];
        record(changed ? "poll:1" : "poll:0");
        return changed;
    }

    std::vector<bool> script;
    size_t next = 0; // touched by the watcher thread only
    std::mutex mutex;
    std::vector<std::string> steps;
};

class Recorder : public zk::DirectoryWatcherListener
{
public:
    explicit Recorder(ScriptedPlatform* p = nullptr) : platform(p) {}
    void directoryUpdated(const zk::File& directory) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            last = directory.getFullPath();
        }
        if (platform)
            platform->record("announce");
        ++calls;
    }
    std::string lastDirectory()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }
    ScriptedPlatform* platform;
    std::atomic<int> calls{ 0 };

private:
    std::mutex mutex;
    std::string last;
};

using DirectoryWatcherTest = zktest::TempDirTest;

TEST_F(DirectoryWatcherTest, PollsSettlesAndAnnouncesOncePerBurst)
{
    struct Row
    {
        const char* name;
        int interval;
        std::vector<bool> polls;
        std::vector<std::string> steps;
    };
    const Row rows[] = {
        { "idle: one look every 100 ms", 150, { false, false }, { "watch", "poll:0", "pause:100", "poll:0", "pause:100" } },
        { "a burst settles into one call", 150, { true, true, true, false },
          { "watch", "poll:1", "pause:150", "poll:1", "pause:150", "poll:1", "pause:150", "poll:0", "announce",
            "pause:100" } },
        { "two bursts, two calls", 5000, { true, false, false, true, false },
          { "watch", "poll:1", "pause:5000", "poll:0", "announce", "poll:0", "pause:100", "poll:1", "pause:5000",
            "poll:0", "announce", "pause:100" } },
        { "interval 0 becomes 100", 0, { true, false }, { "watch", "poll:1", "pause:100", "poll:0", "announce", "pause:100" } },
        { "interval 50 becomes 100", 50, { true, false }, { "watch", "poll:1", "pause:100", "poll:0", "announce", "pause:100" } },
        { "destroyed while settling: no call", 150, { true }, { "watch", "poll:1", "pause:150" } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScriptedPlatform platform(row.polls);
        Recorder recorder(&platform);
        {
            zk::DirectoryWatcher watcher(zk::File(dir), row.interval, platform);
            watcher.addListener(recorder, false);
            platform.gate.triggerAll();
            ASSERT_TRUE(platform.idle.waitForTrigger(10000));
            EXPECT_EQ(watcher.getSettleIntervalMs(), std::max(row.interval, 100));
            // Leaving the scope stops the thread within its current pause.
        }
        EXPECT_EQ(platform.trace(), row.steps);
        EXPECT_EQ(recorder.lastDirectory(), recorder.calls ? dir : "");
    }
}

TEST_F(DirectoryWatcherTest, AMissingDirectoryIsNeverWatchedUntilRetargeted)
{
    ScriptedPlatform platform({ true, false });
    Recorder recorder(&platform);
    zk::DirectoryWatcher watcher(zk::File(path("missing")), 100, platform);
    watcher.addListener(recorder, false);
    platform.gate.triggerAll();
    EXPECT_FALSE(watcher.reTarget(zk::File(path("missing")))); // the same: nothing happens
    // reTarget stops the thread first: it has looked for "missing" and ended by then.
    EXPECT_TRUE(watcher.reTarget(zk::File(dir)));
    EXPECT_EQ(watcher.getDirectory().getFullPath(), dir);
    ASSERT_TRUE(platform.idle.waitForTrigger(10000));
    EXPECT_EQ(platform.trace(),
              (std::vector<std::string>{ "watch", "poll:1", "pause:100", "poll:0", "announce", "pause:100" }));
    EXPECT_EQ(recorder.lastDirectory(), dir);

    watcher.callListenersInternal(); // on this thread, at once
    EXPECT_EQ(recorder.calls.load(), 2);
    watcher.removeListener(recorder);
}

TEST_F(DirectoryWatcherTest, AWatchThatCannotBeMadeEndsTheThreadQuietly)
{
    struct NoWatch : zk::DirectoryWatcherPlatform
    {
        std::unique_ptr<Watch> watch(const std::string&) override
        {
            ++asked;
            made.triggerAll();
            return nullptr;
        }
        std::atomic<int> asked{ 0 };
        zk::WaitableEvent made{ true };
    } platform;
    zktest::LogCapture log;
    Recorder recorder;
    {
        zk::DirectoryWatcher watcher(zk::File(dir), 100, platform);
        watcher.addListener(recorder, false);
        ASSERT_TRUE(platform.made.waitForTrigger(10000));
    }
    EXPECT_EQ(platform.asked.load(), 1);
    EXPECT_EQ(recorder.calls.load(), 0);
    EXPECT_TRUE(log.lines().empty());
}

// A platform that is slow to make its watch on any thread but the one that built the watcher, as
// a busy machine starts the watcher's thread late: such a watch comes only once the test has
// changed the folder. The change, made right after the constructor (or reTarget) returns, is
// reported all the same, because the watch exists by then.
TEST_F(DirectoryWatcherTest, AChangeRightAfterTheWatchStartsIsReported)
{
    struct LatePlatform : zk::DirectoryWatcherPlatform
    {
        std::unique_ptr<Watch> watch(const std::string& folder) override
        {
            if (std::this_thread::get_id() != builder)
                changed.waitForTrigger(10000);
            return DirectoryWatcherPlatform::watch(folder);
        }
        const std::thread::id builder = std::this_thread::get_id();
        zk::WaitableEvent changed{ true, true };
    };
    struct Announced : zk::DirectoryWatcherListener
    {
        void directoryUpdated(const zk::File&) override { event.triggerAll(); }
        zk::WaitableEvent event{ true, true };
    };
    struct Row
    {
        const char* name;
        bool retarget; // made on a missing folder, then re-targeted to the real one
    };
    const Row rows[] = { { "constructed on the folder", false }, { "re-targeted to the folder", true } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string folder = path(row.retarget ? "retargeted" : "constructed");
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        LatePlatform platform;
        Announced listener;
        zk::DirectoryWatcher watcher(zk::File(row.retarget ? path("missing") : folder), 100, platform);
        watcher.addListener(listener, false);
        if (row.retarget)
        {
            ASSERT_TRUE(watcher.reTarget(zk::File(folder)));
        }
        ASSERT_EQ(::mkdir((folder + "/new.bundle").c_str(), 0777), 0);
        platform.changed.triggerAll();
        EXPECT_TRUE(listener.event.waitForTrigger(20000)) << "the new entry was made before the watch existed";
        watcher.removeListener(listener);
    }
}

// The kernel side, polled by hand: entries added, renamed or removed count; writes into an
// existing file and changes inside a subfolder do not.
TEST_F(DirectoryWatcherTest, KernelWatchSeesEntryChangesOnly)
{
    writeFile(path("existing"), "a");
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0777), 0);
    auto watch = zk::DirectoryWatcherLinux::allocWatcherWithPath(dir);
    ASSERT_NE(watch, nullptr);
    EXPECT_FALSE(watch->startMonitoringDirectory(dir)); // already watching
    struct Row
    {
        const char* name;
        void (*change)(const std::string& dir);
        bool seen;
    };
    const Row rows[] = {
        { "nothing", [](const std::string&) {}, false },
        { "append to a file", [](const std::string& d) { std::ofstream(d + "/existing", std::ios::app) << "more"; }, false },
        { "a file inside a subfolder", [](const std::string& d) { std::ofstream(d + "/sub/inner") << "x"; }, false },
        { "a new file", [](const std::string& d) { std::ofstream(d + "/new") << "x"; }, true },
        { "ten new files at once",
          [](const std::string& d) {
              for (int i = 0; i < 10; ++i)
                  std::ofstream(d + "/burst" + std::to_string(i)) << "x";
          },
          true },
        { "a rename", [](const std::string& d) { std::rename((d + "/new").c_str(), (d + "/renamed").c_str()); }, true },
        { "a removal", [](const std::string& d) { std::remove((d + "/renamed").c_str()); }, true },
        { "a new subfolder", [](const std::string& d) { ::mkdir((d + "/sub2").c_str(), 0777); }, true },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        row.change(dir);
        EXPECT_EQ(watch->pollDirectoryChange(), row.seen);
        EXPECT_FALSE(watch->pollDirectoryChange()); // a burst is drained by one poll
    }
    watch->invalidate();
    EXPECT_FALSE(watch->pollDirectoryChange());
    EXPECT_EQ(zk::DirectoryWatcherLinux::allocWatcherWithPath(""), nullptr);
    EXPECT_EQ(zk::DirectoryWatcherLinux::allocWatcherWithPath(path("missing")), nullptr);
}

// End to end on the kernel watch: new entries reach a listener on the watcher thread. A new
// entry comes every 300 ms (quiet for longer than the settle interval in between) until one is
// announced.
TEST_F(DirectoryWatcherTest, RealDirectoryAnnouncesNewEntries)
{
    Recorder recorder;
    zk::DirectoryWatcher watcher(zk::File(dir), 100);
    watcher.addListener(recorder, false);
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (int i = 0; recorder.calls == 0 && std::chrono::steady_clock::now() < end; ++i)
    {
        writeFile(path("f" + std::to_string(i)), "x");
        for (int wait = 0; wait < 30 && recorder.calls == 0; ++wait)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(recorder.calls.load(), 1);
    EXPECT_EQ(recorder.lastDirectory(), dir);
    watcher.removeListener(recorder);
}

} // namespace
