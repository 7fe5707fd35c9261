// bench_convert, the headless conversion driver, as a user runs it: bad inputs beside good ones,
// bad command lines, real 1080p clips to TLX 3, TLX 4 and Motion JPEG at 1280x720 "Fit" with loud float
// audio, and a run killed in the middle of a job.

#include "testing/ZKTestProcess.h"
#include "video/tests/MediaTestSupport.h"
#include "video/tests/VideoWriterTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace zt = zk::testing;

#ifdef BENCH_CONVERT
const std::string program = BENCH_CONVERT;
#else
const std::string program;
#endif

class ConvertCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (program.empty())
            GTEST_SKIP() << "bench_convert is built only with -DZK_BUILD_BENCH=ON";
        dir = fs::path(mediatest::scratch().path()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // A 1920x1080 testsrc2 clip in H.264 with float stereo peaking at 2.0 (AAC in .mp4, which
    // takes no PCM).
    std::string clip(const std::string& name, double seconds = 2.0)
    {
        const std::string path = (dir / name).string();
        const std::string audio = fs::path(name).extension() == ".mp4" ? "aac" : "pcm_f32le";
        const bool made = mediatest::ffmpegWrites(
            path, zt::command(zt::words("-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i"),
                              "aevalsrc=2.0*sin(2*PI*440*t)|1.5*sin(2*PI*660*t):s=48000", "-t", std::to_string(seconds),
                              zt::words("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a"), audio));
        EXPECT_TRUE(made);
        return path;
    }

    std::vector<std::string> outputsIn() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(ConvertCommandTest, BadInputsBesideGoodOnes)
{
    const std::string good = clip("good.mov", 1.0);
    const std::string text = (dir / "notes.mp4").string();
    std::ofstream(text) << "this is no video";
    const std::string whole = clip("whole.mp4", 1.0);
    const std::string truncated = (dir / "truncated.mp4").string();
    {
        const std::vector<uint8_t> bytes = mediatest::readFile(whole);
        std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 4000);
    }
    fs::remove(whole);
    const std::string missing = (dir / "missing.mov").string();

    const zt::ProcessResult run = zt::run({ program, missing, text, good, truncated });
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& bad : { missing, text, truncated })
        EXPECT_NE(run.output.find("ERROR: " + bad + ": "), std::string::npos) << bad << "\n" << run.output;
    EXPECT_NE(run.output.find((dir / "good-2.mov").string() + ": "), std::string::npos) << run.output;
    // Nothing under an output name but the good file's, and no temporary left.
    EXPECT_EQ(outputsIn(), (std::vector<std::string>{ "good-2.mov", "good.mov", "notes.mp4", "truncated.mp4" }));
    EXPECT_EQ(mediatest::probe((dir / "good-2.mov").string(), "codec_tag_string"), "TLD3");

    const struct
    {
        const char* name;
        zt::Argv argv;
    } lines[] = {
        { "unknown option", { program, "--frobnicate", good } },
        { "zero size", { program, "--size", "0x0", good } },
        { "unknown preset", { program, "--preset", "No Such Preset", good } },
        { "no files", { program } },
    };
    for (const auto& l : lines)
    {
        SCOPED_TRACE(l.name);
        const zt::ProcessResult bad = zt::run(l.argv, zt::Output::CaptureWithErrors);
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.output.find("usage: "), std::string::npos) << bad.output;
    }
    EXPECT_EQ(outputsIn().size(), 4u);
}

// The overall "Peak level dB" of ffmpeg's astats; NaN when it cannot be read.
double peakLevelDB(const std::string& path)
{
    const std::string out =
        zt::run(zt::command(zt::words("ffmpeg -nostdin -v info -i"), path, zt::words("-map 0:a -af astats -f null -")),
                zt::Output::CaptureWithErrors)
            .output;
    const size_t overall = out.find("Overall");
    const std::string key = "Peak level dB: ";
    const size_t at = overall == std::string::npos ? overall : out.find(key, overall);
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(out.c_str() + at + key.size(), nullptr);
}

TEST_F(ConvertCommandTest, RealClipsToTlxAt720Fit)
{
    const std::vector<std::string> sources = { clip("first.mov"), clip("second.mov") };
    const struct
    {
        const char* preset;
        const char* tag;
    } presets[] = { { "TLX 3", "TLD3" }, { "TLX 4", "TLD4" }, { "Motion JPEG", "mjpeg" } };
    int run = 0;
    for (const auto& p : presets)
    {
        SCOPED_TRACE(p.preset);
        ++run;
        const zt::ProcessResult done =
            zt::run({ program, sources[0], sources[1], "--preset", p.preset, "--size", "1280x720" });
        ASSERT_EQ(done.status, 0) << done.output;
        for (const std::string& source : sources)
        {
            const std::string output = (fs::path(source).parent_path() / (fs::path(source).stem().string() + "-" +
                                                                           std::to_string(run + 1) + ".mov"))
                                           .string();
            SCOPED_TRACE(output);
            EXPECT_NE(done.output.find(output + ": "), std::string::npos) << done.output;
            EXPECT_EQ(mediatest::probe(output, p.tag == std::string("mjpeg") ? "codec_name" : "codec_tag_string"), p.tag);
            EXPECT_EQ(mediatest::probe(output, "width"), "1280");
            EXPECT_EQ(mediatest::probe(output, "height"), "720");
            EXPECT_EQ(writertest::probePackets(output).size(), 50u);
            EXPECT_EQ(writertest::probeStream(output, "a:0", "codec_name"), "pcm_s32le");
            EXPECT_EQ(writertest::probeStream(output, "a:0", "sample_rate"), "48000");
            EXPECT_NEAR(peakLevelDB(output), 0.0, 0.1);
        }
    }
}

TEST_F(ConvertCommandTest, KilledMidJobLeavesNothingUnderTheName)
{
    const std::string source = clip("long.mov", 20.0);
    const fs::path output = dir / "long-2.mov";
    auto temporaries = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".long-2.partial-", 0) == 0)
                found.push_back(e.path());
        return found;
    };
    // A process killed cannot clear its own scratch folder: it makes it in one of the test's.
    const fs::path scratch = dir / "tmp";
    fs::create_directories(scratch);
    {
        zt::ChildProcess child({ program, source }, { "TMPDIR=" + scratch.string() });
        ASSERT_TRUE(child.started());
        // Killed once its temporary has grown: the job is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline && !child.waitFor(std::chrono::milliseconds(20)))
            for (const fs::path& t : temporaries())
                writing = writing || fs::file_size(t) > 1000000;
        ASSERT_TRUE(writing) << "the job never got going";
        ASSERT_TRUE(child.signal(SIGKILL));
        ASSERT_TRUE(child.waitFor(std::chrono::minutes(1)));
    }
    EXPECT_FALSE(fs::exists(output));
    ASSERT_EQ(temporaries().size(), 1u);
    EXPECT_FALSE(fs::is_empty(scratch)) << "the killed run made its scratch folder elsewhere";

    // The next run of that source removes the temporary and writes the output.
    const zt::ProcessResult again = zt::run({ program, source });
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(fs::exists(output));
}

} // namespace
