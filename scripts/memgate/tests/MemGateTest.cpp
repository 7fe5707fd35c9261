/*
 * Checks the memory gate at two levels. The plain tests call the start rule, the meminfo reader
 * and the entry format directly with fixed numbers. The MemGateProgramTest cases run the real
 * launcher in child processes against a meminfo file they rewrite and a private registry folder. A
 * typical case starts a long sleep as the running command, waits for its registry entry, lowers
 * the memory figure and starts a second command. It then reads what that one printed. Changing the
 * figure mid-wait needs a fixed order: see the waiting entry, let the first look finish, then
 * change it.
 */
#include "MemGate.h"

#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zk::memgate::Claim;
using zk::memgate::Entry;
using zk::testing::Argv;

// One row of the rule's table. Need, reserve and floor are the same for all rows (1536, 1024 and
// 300), so a row holds just what varies around them.
struct JudgeCase
{
    const char* name;
    int64_t availableMb;
    std::vector<Claim> running;
    // Taken off the available memory in full, unlike a running claim, which counts for the part it
    // has not used yet. 4000 less 1536 leaves 2464, short of the 2560 that need and reserve make.
    int64_t olderWaitingMb;
    bool start;
};

// A row starts when the available memory, less each running claim's unused part and the older
// waiters' need, is at least 1536 + 1024 = 2560. Three claims of 1536 using 20 leave 6000 - 3 *
// 1516 = 1452, so that row waits. A claim using 3000 of 1536 counts as zero growth: were the
// surplus credited, 2000 would become 3464 and start. With nothing running and no older waiter,
// 400 is enough, as only the floor of 300 applies.
TEST(MemGateTest, JudgeWeighsMemoryAgainstWhatRunningAndEarlierCommandsMayStillTake)
{
    // A command needs 1536 MB and leaves 1024; under 300 MB available nothing starts.
    const JudgeCase cases[] = {
        { "plenty, nothing else", 16000, {}, 0, true },
        { "short, nothing else: the oldest always goes", 400, {}, 0, true },
        { "under the floor, nothing else: other work holds the machine", 299, {}, 0, false },
        { "at the floor, nothing else", 300, {}, 0, true },
        { "under the floor, whatever the count says", 299, { { 1536, 1536 } }, 0, false },
        { "short, nothing running, an older waiter goes first", 400, {}, 1536, false },
        { "plenty beside an older waiter", 6000, {}, 1536, true },
        { "an older waiter's need is spoken for", 4000, {}, 1536, false },
        // Sixteen compiles started together all read the same MemAvailable before any has grown.
        { "just started compiles will grow into the memory", 6000, { { 1536, 20 }, { 1536, 20 }, { 1536, 20 } },
          0, false },
        { "compiles at their peak are in the figure already", 6000, { { 1536, 1536 }, { 1536, 1600 } }, 0, true },
        { "one above its need gives nothing back", 2000, { { 1536, 3000 } }, 0, false },
        { "exactly need and reserve left", 2560 + 536, { { 1536, 1000 } }, 0, true },
        { "a megabyte short", 2559 + 536, { { 1536, 1000 } }, 0, false },
        { "a link's larger claim", 5000, { { 3072, 100 } }, 0, false },
    };
    for (const JudgeCase& c : cases)
        EXPECT_EQ(zk::memgate::judge(c.availableMb, c.running, c.olderWaitingMb, 1536, 1024, 300).start, c.start)
            << c.name;
}

TEST(MemGateTest, ReadsMemAvailableAndNothingElse)
{
    struct Case
    {
        const char* text;
        std::optional<int64_t> mb;
    };
    // The figure is kB divided by 1024 and rounded down: 16542720 gives 16155, and 1048575 gives
    // 1023 rather than 1024. The label has to begin a line, a tab may separate it from the number,
    // and the last line may lack its newline. A number too large to hold yields nothing, not a
    // clipped value.
    const Case cases[] = {
        { "MemTotal:       24674304 kB\nMemFree:         2891776 kB\nMemAvailable:   16542720 kB\nBuffers: 1 kB\n",
          16155 },
        { "MemAvailable: 1048575 kB\n", 1023 },
        { "MemAvailable:\t0 kB", 0 },
        { "MemTotal: 1000 kB\nMemFree: 500 kB\n", std::nullopt },
        { "XMemAvailable: 5000 kB\n", std::nullopt },
        { "MemAvailable: kB\n", std::nullopt },
        { "MemAvailable: 99999999999999999999999 kB\n", std::nullopt },
        { "", std::nullopt },
        { "Junk: 1\nMemAvailable: 2048 kB", 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::memgate::availableMb(c.text), c.mb) << c.text;
}

TEST(MemGateTest, EntriesReadBackAndDamagedOnesAreRefused)
{
    // Each field differs from the others and from its default, so two swapped or dropped fields
    // would show.
    const Entry e{ 4242, 987654321, 3072, true, 123456789012345 };
    const std::optional<Entry> back = zk::memgate::parseEntry(zk::memgate::formatEntry(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, e.pid);
    EXPECT_EQ(back->startTime, e.startTime);
    EXPECT_EQ(back->needMb, e.needMb);
    EXPECT_EQ(back->running, e.running);
    EXPECT_EQ(back->queuedNs, e.queuedNs);
    // The waiting state has its own word in the text and must survive the trip as well, since
    // waiters and running commands are weighed differently.
    EXPECT_FALSE(zk::memgate::parseEntry(zk::memgate::formatEntry({ 7, 1, 1536, false, 5 }))->running);

    // In order: empty, cut short twice, an unknown state word, pid zero, a negative pid, a queue
    // time that is no number, a pid too large for pid_t, and a doubled space. A refused entry
    // yields nothing at all, never a half-filled one.
    for (const char* bad : { "", "4242", "4242 1 1536 running", "4242 1 1536 sleeping 5\n", "0 1 1536 running 5\n",
                             "-3 1 1536 running 5\n", "4242 1 1536 running x\n", "99999999999 1 1536 running 5\n",
                             "4242  1 1536 running 5\n" })
        EXPECT_FALSE(zk::memgate::parseEntry(bad)) << bad;
}

// The launcher itself, run as the build runs it, with a meminfo of the test's own and a registry
// folder of its own.
class MemGateProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/zk-memgate-test-XXXXXX";
        // mkdtemp writes the name it chose into pattern itself, so pattern must be a writable
        // string and is read back afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // 16000 is far above need plus reserve (2560), so a holder started first in a test runs
        // without waiting.
        setAvailable(16000);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp. folder_ is then still empty, and nothing may be
        // removed.
        if (!folder_.empty())
            zk::testing::run({ "rm", "-rf", folder_ }, zk::testing::Output::Discard);
    }

    // Written whole and renamed, as the gate may read it at any moment.
    void setAvailable(int64_t mb)
    {
        // In the same folder as the final file, so that the rename stays within one file system
        // and replaces the old file in one step.
        const std::string temp = folder_ + "/meminfo.new";
        {
            // The inner scope closes the stream, and so flushes it, before the rename makes the
            // text visible.
            std::ofstream out(temp);
            out << "MemTotal:       24674304 kB\nMemFree:          400000 kB\nMemAvailable:   " << mb * 1024
                << " kB\n";
        }
        ASSERT_EQ(std::rename(temp.c_str(), (folder_ + "/meminfo").c_str()), 0);
    }

    std::string registry() const { return folder_ + "/registry"; }

    // Builds the command line of a gated command. env, the gate and the command replace one
    // another by exec, so the pid of the started child is also the pid in the registry entry.
    // Need, reserve and floor match the rule's table, and a log threshold of 0 gives even a short
    // wait its line.
    Argv gate(const std::vector<std::string>& environment, const Argv& command) const
    {
        Argv argv{ "env", "ZK_MEMGATE_DIR=" + registry(), "ZK_MEMGATE_MEMINFO=" + folder_ + "/meminfo",
                   "ZK_MEMGATE_LOG_AFTER=0", "ZK_MEMGATE_MB=1536", "ZK_MEMGATE_RESERVE_MB=1024",
                   "ZK_MEMGATE_FLOOR_MB=300" };
        // After the defaults, because env lets the later assignment of a name win: a test can
        // override a value above.
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back(ZK_MEMGATE_PROGRAM);
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

    std::vector<Entry> entries() const
    {
        std::vector<Entry> out;
        for (const std::string& name : names())
        {
            std::ifstream in(registry() + "/" + name);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A file may vanish between the listing and this read. Its text is then empty, which
            // parseEntry refuses, so it is passed over like a damaged one.
            if (const std::optional<Entry> e = zk::memgate::parseEntry(text))
                out.push_back(*e);
        }
        return out;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // A registry that does not exist yet counts as empty.
        if (DIR* d = ::opendir(registry().c_str()))
        {
            // Leaves out dot names and the lock file, neither of which is an entry.
            while (const dirent* f = ::readdir(d))
                if (f->d_name[0] != '.' && std::string(f->d_name) != "lock")
                    out.push_back(f->d_name);
            ::closedir(d);
        }
        return out;
    }

    // Until an entry in the given state shows (pid 0: anyone's); false after the deadline. Woken by
    // the registry's own changes: entries are written to a temporary and renamed into place.
    bool awaitEntry(bool running, pid_t pid = 0) const
    {
        ::mkdir(registry().c_str(), 01777);
        // inotify can watch only a folder that exists, hence the mkdir above, whose failure is
        // ignored as the folder may be there already. IN_NONBLOCK is what ends the draining loop
        // below: read fails once the queue is empty instead of blocking.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0 || ::inotify_add_watch(watch, registry().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE) < 0)
        {
            ADD_FAILURE() << "cannot watch " << registry();
            if (watch >= 0)
                ::close(watch);
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + 60s;
        bool found = false;
        while (!found)
        {
            // The watch is in place before each look, so a change after the look wakes the wait.
            for (const Entry& e : entries())
                found = found || (e.running == running && (pid == 0 || e.pid == pid));
            // Taken after the look, so an entry found by the last look still counts even when the
            // deadline has passed.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (found || left.count() <= 0)
                break;
            pollfd wake{ watch, POLLIN, 0 };
            // A timeout or an interrupted poll is no error here: the loop takes another look and
            // then checks the time left.
            if (::poll(&wake, 1, int(left.count())) > 0)
            {
                // What the events say does not matter. They are read so that the next poll sleeps
                // until something new happens.
                char events[4096];
                while (::read(watch, events, sizeof events) > 0)
                {
                }
            }
        }
        ::close(watch);
        return found;
    }

    // A command writes its waiting entry and makes its first look under the registry's lock, so
    // the entry shows before that look has read the memory figure. Once the lock is free again,
    // the look is over: a change made after this is one the command meets while waiting.
    void awaitFirstLookOver() const
    {
        // Opened without O_CREAT, so the lock file must exist: call this after awaitEntry has seen
        // an entry. Skipping it would let the gate read the new figure at its first look and start
        // without the wait the tests expect.
        const int fd = ::open((registry() + "/lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0) << registry() << "/lock";
        int rc = 0;
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR)
        {
        }
        ::close(fd);
        // Checked after the close, so a failed lock leaves no descriptor open. Closing also gives
        // the lock back, which the waiter needs for its next look.
        ASSERT_EQ(rc, 0);
    }

    // Set only once mkdtemp has succeeded; empty means there is nothing to clean up.
    std::string folder_;
};


// A compile that holds its claim: the gate becomes sleep, which keeps the gate's pid and its entry.
std::unique_ptr<zk::testing::ChildProcess> startHolder(const Argv& argv)
{
    return std::make_unique<zk::testing::ChildProcess>(argv, std::vector<std::string>{});
}

// With 3000 MB and a holder that may grow by about 1500, some 1500 is left, under the 2560 needed.
// Either release clears that: 9000 less 1536 leaves over 7400, and without the holder the 3000 is
// enough by itself.
TEST_F(MemGateProgramTest, ACommandWaitsWhileRunningCompilesMayStillGrowAndGoesOnceTheRoomIsThere)
{
    enum class Release { MemoryFrees, HolderEnds };
    for (const Release release : { Release::MemoryFrees, Release::HolderEnds })
    {
        SCOPED_TRACE(release == Release::MemoryFrees ? "memory frees" : "the running compile ends");
        // The previous round left a lower figure, under which the new holder might be weighed
        // differently.
        setAvailable(16000);
        std::unique_ptr<zk::testing::ChildProcess> holder = startHolder(gate({}, { "sleep", "600" }));
        ASSERT_TRUE(holder->started());
        ASSERT_TRUE(awaitEntry(true, holder->pid()));
        // 3000 MB would do for one compile, but the holder may still grow by about 1500 of them.
        setAvailable(3000);
        // run returns only when the command has ended, so it needs a thread of its own while this
        // one changes the conditions.
        auto waiter = std::async(std::launch::async, [&] {
            return zk::testing::run(gate({}, { "echo", "compiled", "-o", "unit.o" }),
                                    zk::testing::Output::CaptureWithErrors);
        });
        // The waiter's pid is not known here, but the holder's entry is marked running, so a
        // waiting entry can only be the waiter's.
        ASSERT_TRUE(awaitEntry(false));
        // An ASSERT inside a helper leaves just the helper; the wrapper makes its failure end the
        // test too.
        ASSERT_NO_FATAL_FAILURE(awaitFirstLookOver());
        if (release == Release::MemoryFrees)
            setAvailable(9000);
        else
        {
            // The gate has become sleep by now, so this kills the command itself. Nothing of the
            // gate is left to delete the entry, and the waiter has to notice that the process is
            // gone.
            holder->signal(SIGKILL);
            ASSERT_TRUE(holder->waitFor(60s));
        }
        ASSERT_EQ(waiter.wait_for(60s), std::future_status::ready);
        const zk::testing::ProcessResult result = waiter.get();
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.output.find("compiled -o unit.o\n"), std::string::npos) << result.output;
        // The echo arguments "-o unit.o" do nothing for echo; they give the launcher a name for
        // its log line.
        EXPECT_NE(result.output.find("zk-memgate: unit.o waited "), std::string::npos) << result.output;
        // The line reports the figure that held the command back: 3000, even in the round where
        // 9000 let it go.
        EXPECT_NE(result.output.find("3000 MB available, 1 running may take"), std::string::npos) << result.output;
        holder.reset();
    }
}

// Compare the rule's row with 400 MB, where a lone command starts at once. 200 is under the floor
// of 300, so the exception for the oldest waiter does not apply.
TEST_F(MemGateProgramTest, UnderTheFloorEvenALoneCommandWaitsForTheMachineToHaveRoom)
{
    // Nothing gated runs: what holds the memory is work the gate cannot count.
    setAvailable(200);
    auto waiter = std::async(std::launch::async, [&] {
        return zk::testing::run(gate({}, { "echo", "compiled", "-o", "floor.o" }), zk::testing::Output::CaptureWithErrors);
    });
    ASSERT_TRUE(awaitEntry(false));
    ASSERT_NO_FATAL_FAILURE(awaitFirstLookOver());
    setAvailable(9000);
    ASSERT_EQ(waiter.wait_for(60s), std::future_status::ready);
    const zk::testing::ProcessResult result = waiter.get();
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("compiled -o floor.o\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("zk-memgate: floor.o waited "), std::string::npos) << result.output;
    // Zero running shows that the floor held the command, not another command's claim.
    EXPECT_NE(result.output.find("200 MB available, 0 running"), std::string::npos) << result.output;
}

TEST_F(MemGateProgramTest, WaitingIsBoundedAndTheCommandsStatusComesThrough)
{
    std::unique_ptr<zk::testing::ChildProcess> holder = startHolder(gate({}, { "sleep", "600" }));
    ASSERT_TRUE(awaitEntry(true, holder->pid()));
    // Less than the holder may still grow by, so the rule cannot let the next command go and the
    // one-second bound has to.
    setAvailable(1000);
    const auto begin = std::chrono::steady_clock::now();
    const zk::testing::ProcessResult result =
        zk::testing::run(gate({ "ZK_MEMGATE_MAX_WAIT=1" }, { "false", "-o", "held.o" }),
                         zk::testing::Output::CaptureWithErrors);
    // Only a lower limit is checked, since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1s);
    // The launcher's own failures exit with 2 or 127, so 1 must come from false.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("zk-memgate: held.o gave up waiting for memory after 1 s"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("running it anyway"), std::string::npos) << result.output;
}

// Also shows that --mb wins over the ZK_MEMGATE_MB=1536 that gate() sets.
TEST_F(MemGateProgramTest, ACommandIsWeighedByTheNeedItIsGiven)
{
    std::unique_ptr<zk::testing::ChildProcess> holder = startHolder(gate({}, { "sleep", "600" }));
    ASSERT_TRUE(awaitEntry(true, holder->pid()));
    // The holder may grow by about 1536 MB: 4400 MB left for the command and the 1024 MB reserve.
    setAvailable(6000);
    struct Case
    {
        const char* mb;
        bool waits;
    };
    // About 4460 is left beside the holder. 3300 + 1024 = 4324 fits, while 3500 + 1024 = 4524 does
    // not. 8000 could never fit, yet it runs once the bound is reached, so the status is 0 in each
    // case.
    for (const Case c : { Case{ "1024", false }, Case{ "3300", false }, Case{ "3500", true }, Case{ "8000", true } })
    {
        const zk::testing::ProcessResult result = zk::testing::run(
            gate({ "ZK_MEMGATE_MAX_WAIT=1" }, { "--mb", c.mb, "echo", "-o", "weighed.o" }),
            zk::testing::Output::CaptureWithErrors);
        EXPECT_EQ(result.status, 0) << c.mb;
        EXPECT_EQ(result.output.find("weighed.o gave up waiting") != std::string::npos, c.waits)
            << c.mb << ": " << result.output;
    }
}

// Plants four entries, each claiming 1536 MB as running, or damaged. If one were counted as
// running, the lone-command exception would be lost and 500 MB would not do.
TEST_F(MemGateProgramTest, EntriesOfEndedOrOtherProcessesNeitherHoldBackNorStay)
{
    ASSERT_EQ(::mkdir(registry().c_str(), 0777), 0);
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(registry() + "/" + name) << text;
    };
    // A gated command that ended: its pid is free.
    pid_t ended = 0;
    {
        zk::testing::ChildProcess child({ "true" }, {});
        ASSERT_TRUE(child.waitFor(60s));
        // Copied out of the scope. waitFor has seen the child end, so the pid no longer names a
        // live process.
        ended = child.pid();
    }
    write(std::to_string(ended), zk::memgate::formatEntry({ ended, 1, 1536, true, 1 }));
    // This test's pid, but from a process that started at another time: the pid was reused.
    const std::optional<uint64_t> ours = zk::memgate::Processes::fromProcFs().startTime(::getpid());
    ASSERT_TRUE(ours);
    write(std::to_string(::getpid()), zk::memgate::formatEntry({ ::getpid(), *ours + 1, 1536, true, 1 }));
    write("12345", "damaged");
    // A live one under another pid's name.
    write("54321", zk::memgate::formatEntry({ ::getpid(), *ours, 1536, true, 1 }));

    // Above the floor of 300 but far under 2560: the command can start only because nothing else
    // counts as running.
    setAvailable(500);
    const zk::testing::ProcessResult result = zk::testing::run(
        gate({ "ZK_MEMGATE_MAX_WAIT=30" }, { "echo", "-o", "alone.o" }), zk::testing::Output::CaptureWithErrors);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("zk-memgate: alone.o starts short of memory, as no other gated command runs"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("gave up"), std::string::npos) << result.output;
    // The planted names are checked rather than an empty folder, because the entry of the echo
    // that just ended may remain until another gate looks.
    for (const std::string& name : names())
        EXPECT_TRUE(name != std::to_string(ended) && name != std::to_string(::getpid()) && name != "12345" &&
                    name != "54321")
            << name << " is still in the registry";
}

TEST_F(MemGateProgramTest, ThroughCcacheOnlyARealCompileWaits)
{
    // Both tools are run rather than looked up, so one that is present but broken also skips the
    // test.
    if (!zk::testing::succeeds({ "ccache", "--version" }) || !zk::testing::succeeds({ "cc", "--version" }))
        GTEST_SKIP() << "needs ccache and cc on the PATH";
    const std::string source = folder_ + "/unit.c";
    std::ofstream(source) << "int unit(int x) { return x * 3 + " << ::getpid() << "; }\n";
    std::unique_ptr<zk::testing::ChildProcess> holder = startHolder(gate({}, { "sleep", "600" }));
    ASSERT_TRUE(awaitEntry(true, holder->pid()));
    setAvailable(1000);
    // Used twice with the same arguments, so the second run can be answered from the cache. The
    // cache folder is the test's own, which makes the first run a miss, and the ccache settings
    // given here replace those of the caller's environment.
    auto compile = [&] {
        return zk::testing::run(gate({ "ZK_MEMGATE_MAX_WAIT=1", "CCACHE_DIR=" + folder_ + "/ccache",
                                       "CCACHE_BASEDIR=", "CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime" },
                                     { "--ccache", "ccache", "cc", "-c", source, "-o", folder_ + "/unit.o" }),
                                zk::testing::Output::CaptureWithErrors);
    };
    // On a miss ccache calls the gate as its prefix command, which finds 1000 MB beside the holder
    // and gives up after a second.
    const zk::testing::ProcessResult miss = compile();
    EXPECT_EQ(miss.status, 0) << miss.output;
    EXPECT_NE(miss.output.find("unit.o gave up waiting for memory"), std::string::npos) << miss.output;
    const zk::testing::ProcessResult hit = compile();
    EXPECT_EQ(hit.status, 0) << hit.output;
    // Memory is as short as before and the holder still runs, so silence means the gate was not
    // asked. It also shows that the miss's log line was not stored with the compiler's output and
    // replayed.
    EXPECT_EQ(hit.output.find("zk-memgate"), std::string::npos) << hit.output;
    struct stat object{};
    EXPECT_EQ(::stat((folder_ + "/unit.o").c_str(), &object), 0);
}

} // namespace
