// fuzz/run counts a libFuzzer time-out as a finding only when the unit is slow again on its own:
// on a loaded machine a unit can wait for a core past the time-out without being slow.

#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zk::testing::Argv;

class FuzzRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!zk::testing::succeeds({ "sh", "-c", "command -v clang++-14" }))
            GTEST_SKIP() << "clang++-14 is missing: the harnesses cannot be built";
        char pattern[] = "/tmp/zk-fuzzrun-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_TRUE(zk::testing::succeeds({ "mkdir", "-p", folder_ + "/bin", folder_ + "/corpus/slow", folder_ + "/corpus/paced" }));
        // One input is slow in itself, by the clock (libFuzzer's alarm cuts a plain sleep short at
        // its first look, before the unit has run the time-out); every input of the other takes a tenth
        // of a second, so the harness is inside a unit nearly all the time, as a stop from
        // outside finds it.
        build("fuzz_slow", "if (n >= 4 && d[0] == 'S' && d[1] == 'L' && d[2] == 'O' && d[3] == 'W') "
                           "for (time_t end = time(nullptr) + 20; time(nullptr) < end;) usleep(10000);");
        // The paced harness marks the start of its fortieth unit, four seconds in, for the test to
        // stop it there: libFuzzer does not time a unit out before its alarm has gone off once.
        build("fuzz_paced", "static int units = 0; if (++units == 40) { if (FILE* f = fopen(getenv(\"ZK_FUZZ_MARK\"), \"w\")) "
                            "fclose(f); } usleep(100000);");
        std::ofstream(folder_ + "/corpus/slow/seed") << "SLOW";
        std::ofstream(folder_ + "/corpus/paced/seed") << "abcd";
    }
    void TearDown() override
    {
        if (!folder_.empty())
            zk::testing::run({ "rm", "-rf", folder_ }, zk::testing::Output::Discard);
    }

    void build(const std::string& name, const std::string& body)
    {
        const std::string src = folder_ + "/" + name + ".cpp";
        std::ofstream(src) << "#include <cstddef>\n#include <cstdint>\n#include <cstdio>\n#include <cstdlib>\n"
                              "#include <ctime>\n#include <unistd.h>\n"
                              "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) { "
                           << body << " return 0; }\n";
        ASSERT_TRUE(zk::testing::succeeds({ "clang++-14", "-O1", "-fsanitize=fuzzer", src, "-o", folder_ + "/bin/" + name }));
    }

    Argv fuzzRun(const std::string& harness, int seconds) const
    {
        return { "env", "ZK_FUZZ_PROGRAMS=" + folder_ + "/bin", "ZK_FUZZ_WORK=" + folder_ + "/work",
                 "ZK_FUZZ_MARK=" + folder_ + "/in-unit",
                 "ZK_FUZZ_CORPUS=" + folder_ + "/corpus", "ZK_FUZZ_TIMEOUT=2", std::string(ZK_SOURCE_DIR) + "/fuzz/run",
                 "--seed", "1", "--jobs", "1", std::to_string(seconds), harness };
    }

    // The harness's process, once fuzz/run has started it.
    std::optional<pid_t> harnessPid(const std::string& name) const
    {
        const std::string exe = folder_ + "/bin/" + name;
        for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;)
        {
            if (DIR* d = ::opendir("/proc"))
            {
                while (const dirent* e = ::readdir(d))
                {
                    char link[4096];
                    const std::string path = std::string("/proc/") + e->d_name + "/exe";
                    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
                    if (n > 0 && std::string(link, size_t(n)) == exe)
                    {
                        const pid_t pid = pid_t(std::atoi(e->d_name));
                        ::closedir(d);
                        return pid;
                    }
                }
                ::closedir(d);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::string folder_;
};

TEST_F(FuzzRunTest, ATimeOutIsAFindingOnlyWhenTheUnitIsSlowAlone)
{
    // Slow in itself: the unit is run again alone, is slow again, and is reported.
    const zk::testing::ProcessResult slow = zk::testing::run(fuzzRun("fuzz_slow", 20), zk::testing::Output::CaptureWithErrors);
    EXPECT_EQ(slow.status, 1) << slow.output;
    EXPECT_NE(slow.output.find("fuzz_slow: FINDING, its timed-out unit is slow alone too"), std::string::npos) << slow.output;

    // Slow only because it was held: stopped from outside for longer than the time-out.
    auto paced = std::async(std::launch::async, [&] {
        return zk::testing::run(fuzzRun("fuzz_paced", 20), zk::testing::Output::CaptureWithErrors);
    });
    const std::optional<pid_t> pid = harnessPid("fuzz_paced");
    ASSERT_TRUE(pid);
    // Inside a unit, well into its fuzzing loop.
    bool inUnit = false;
    for (auto deadline = std::chrono::steady_clock::now() + 60s; !inUnit && std::chrono::steady_clock::now() < deadline;)
    {
        inUnit = ::access((folder_ + "/in-unit").c_str(), F_OK) == 0;
        if (!inUnit)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(inUnit);
    ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
    std::this_thread::sleep_for(6s); // the stop stands in for a machine that gives it no core
    ASSERT_EQ(::kill(*pid, SIGCONT), 0);
    ASSERT_EQ(paced.wait_for(120s), std::future_status::ready);
    const zk::testing::ProcessResult held = paced.get();
    EXPECT_EQ(held.status, 0) << held.output;
    EXPECT_NE(held.output.find("fuzz_paced: timeout, to be run again alone"), std::string::npos) << held.output;
    EXPECT_NE(held.output.find("the timeout was the load's"), std::string::npos) << held.output;
}

} // namespace
