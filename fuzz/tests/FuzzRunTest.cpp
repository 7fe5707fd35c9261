// fuzz/run counts a libFuzzer time-out as a finding only when the unit is slow again on its own:
// on a loaded machine a unit can wait for a core past the time-out without being slow.

#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>

namespace {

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
        ASSERT_TRUE(zk::testing::succeeds(
            { "mkdir", "-p", folder_ + "/bin", folder_ + "/corpus/slow", folder_ + "/corpus/held" }));
        // One input never ends: it waits for signals for ever, and only libFuzzer's time-out ends
        // the unit (its alarm interrupts each wait, so a plain sleep would end early). The other
        // harness's input never ends only the first time any process of it runs it, as a unit held
        // by a loaded machine: a marker file tells the later runs. Neither depends on how fast the
        // machine is. (A harness stopped from outside does not always time out: libFuzzer's alarm
        // may reach one of its own threads, which lets it pass.)
        const std::string neverEnds = "for (;;) pause();";
        build("fuzz_slow", "if (n >= 4 && d[0] == 'S' && d[1] == 'L' && d[2] == 'O' && d[3] == 'W') " + neverEnds);
        build("fuzz_held",
              "if (n >= 4 && d[0] == 'H' && d[1] == 'E' && d[2] == 'L' && d[3] == 'D') { const char* m = "
              "getenv(\"ZK_FUZZ_MARK\"); if (access(m, F_OK) != 0) { if (FILE* f = fopen(m, \"w\")) fclose(f); " +
                  neverEnds + " } }");
        std::ofstream(folder_ + "/corpus/slow/seed") << "SLOW";
        std::ofstream(folder_ + "/corpus/held/seed") << "HELD";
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
        ASSERT_TRUE(
            zk::testing::succeeds({ "clang++-14", "-O1", "-fsanitize=fuzzer", src, "-o", folder_ + "/bin/" + name }));
    }

    zk::testing::ProcessResult fuzzRun(const std::string& harness) const
    {
        const Argv argv{ "env",
                         "ZK_FUZZ_PROGRAMS=" + folder_ + "/bin",
                         "ZK_FUZZ_WORK=" + folder_ + "/work",
                         "ZK_FUZZ_CORPUS=" + folder_ + "/corpus",
                         "ZK_FUZZ_MARK=" + folder_ + "/held-once",
                         "ZK_FUZZ_TIMEOUT=2",
                         std::string(ZK_SOURCE_DIR) + "/fuzz/run",
                         "--seed",
                         "1",
                         "--jobs",
                         "1",
                         "10",
                         harness };
        return zk::testing::run(argv, zk::testing::Output::CaptureWithErrors);
    }

    std::string folder_;
};

TEST_F(FuzzRunTest, ATimeOutIsAFindingOnlyWhenTheUnitIsSlowAlone)
{
    // Slow in itself: run again alone, the unit is slow again, and it is reported.
    const zk::testing::ProcessResult slow = fuzzRun("fuzz_slow");
    EXPECT_EQ(slow.status, 1) << slow.output;
    EXPECT_NE(slow.output.find("fuzz_slow: timeout, to be run again alone"), std::string::npos) << slow.output;
    EXPECT_NE(slow.output.find("fuzz_slow: FINDING, its timed-out unit is slow alone too"), std::string::npos)
        << slow.output;

    // Slow only the first time: run again alone, the unit is quick, and the time-out was the load's.
    const zk::testing::ProcessResult held = fuzzRun("fuzz_held");
    EXPECT_EQ(held.status, 0) << held.output;
    EXPECT_NE(held.output.find("fuzz_held: timeout, to be run again alone"), std::string::npos) << held.output;
    EXPECT_NE(held.output.find("the timeout was the load's"), std::string::npos) << held.output;
}

} // namespace
