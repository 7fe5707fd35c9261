// tlxconvert, the command-line converter, as a user runs it: bad inputs beside good ones, bad
// command lines, real 1080p clips to TLX 3, TLX 4 and Motion JPEG at 1280x720 "Fit" with loud float
// audio, a run killed or interrupted in the middle of a job, a disk that fills, failures that name
// their causes, files given twice, the sound at lag 0 and alpha kept.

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

#ifdef TLXCONVERT
const std::string program = TLXCONVERT;
#else
const std::string program;
#endif

class ConvertCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (program.empty())
            GTEST_SKIP() << "tlxconvert is not part of this build";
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

// A small clip: testsrc2 at that size in H.264 with a stereo sine at 48 kHz in 16-bit PCM.
std::string smallClip(const fs::path& dir, const std::string& name, const std::string& size, double seconds)
{
    const std::string path = (dir / name).string();
    const bool made = mediatest::ffmpegWrites(
        path, zt::command(zt::words("-f lavfi -i"), "testsrc2=size=" + size + ":rate=25", zt::words("-f lavfi -i"),
                          "aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=48000", "-t", std::to_string(seconds),
                          zt::words("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le")));
    EXPECT_TRUE(made) << path;
    return path;
}

// Every name in a folder, hidden ones too.
std::vector<std::string> namesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tmpfs of that many bytes mounted on a folder of its own while it lives; unmounted (and the
// folder removed) at the end.
class SmallDisk
{
public:
    SmallDisk(const fs::path& at, uint64_t bytes, bool readOnly = false) : path(at)
    {
        fs::create_directories(path);
        const zt::ProcessResult run =
            zt::run({ "mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes) + (readOnly ? ",ro" : ""),
                      "tmpfs", path.string() },
                    zt::Output::CaptureWithErrors);
        mounted = run.ok();
        why = run.output;
    }
    ~SmallDisk()
    {
        if (mounted)
            zt::run({ "umount", path.string() }, zt::Output::Discard);
        std::error_code ec;
        fs::remove(path, ec);
    }
    fs::path path;
    bool mounted = false;
    std::string why;
};

// A disk that fills, early or in the very last writes (the trailer, the last flush): the run
// fails, says "disk full" naming the output, and leaves nothing in the folder, not even a
// temporary.
TEST_F(ConvertCommandTest, DiskThatFillsFailsAndLeavesNothing)
{
    const std::string source = smallClip(dir, "fill.mov", "640x360", 2.0);
    const fs::path roomy = dir / "roomy";
    const zt::ProcessResult whole = zt::run({ program, "--out", roomy.string(), source });
    ASSERT_EQ(whole.status, 0) << whole.output;
    const uint64_t size = fs::file_size(roomy / "fill.mov");
    const uint64_t pages = (size + 4095) / 4096;
    ASSERT_GT(pages, 8u);
    const struct
    {
        const char* name;
        uint64_t bytes;
    } cases[] = {
        { "fills halfway", pages / 2 * 4096 },
        { "fills in the last writes", (pages - 1) * 4096 },
        { "fills two pages before the end", (pages - 2) * 4096 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SmallDisk disk(dir / "small", c.bytes);
        if (!disk.mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root with mount rights): " << disk.why;
        const zt::ProcessResult run = zt::run({ program, "--out", disk.path.string(), source }, zt::Output::CaptureWithErrors);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("ERROR: " + source + ": disk full writing " + (disk.path / "fill.mov").string()),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("0 converted, 1 failed"), std::string::npos) << run.output;
        // The writer's own line reaches standard error.
        EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
        EXPECT_EQ(namesIn(disk.path), std::vector<std::string>{});
    }
}

// Interrupted in the middle of a job, the run cancels it: its temporary goes, nothing takes the
// output's name, and the last line counts the job as failed.
TEST_F(ConvertCommandTest, InterruptedRunLeavesNoPartial)
{
    const std::string source = smallClip(dir, "long.mov", "1280x720", 30.0);
    const struct
    {
        const char* name;
        int signal;
    } cases[] = { { "SIGINT", SIGINT }, { "SIGTERM", SIGTERM } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / (std::string("out-") + c.name);
        zt::ChildProcess child({ program, "--out", out.string(), source }, {}, zt::Output::Capture);
        ASSERT_TRUE(child.started());
        // Signalled once its temporary has grown: the job is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline && !child.waitFor(std::chrono::milliseconds(20)))
        {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(out, ec))
                writing = writing || (e.path().filename().string().rfind(".long.partial-", 0) == 0 &&
                                      fs::file_size(e.path(), ec) > 1000000);
        }
        ASSERT_TRUE(writing) << "the job never got going";
        ASSERT_TRUE(child.signal(c.signal));
        std::string summary;
        for (std::string line; summary.empty() && !(line = child.readLine(std::chrono::minutes(2))).empty();)
            if (line.find(" converted, ") != std::string::npos)
                summary = line;
        ASSERT_TRUE(child.waitFor(std::chrono::minutes(2)));
        EXPECT_EQ(child.status(), 128 + c.signal);
        EXPECT_EQ(summary.rfind("0 converted, 1 failed in ", 0), 0u) << summary;
        EXPECT_EQ(namesIn(out), std::vector<std::string>{});
    }
}

// Each failure names its cause.
TEST_F(ConvertCommandTest, FailuresNameTheirCause)
{
    const std::string good = smallClip(dir, "good.mov", "160x120", 1.0);
    const std::string soundOnly = (dir / "sound.wav").string();
    ASSERT_TRUE(mediatest::ffmpegWrites(soundOnly, zt::words("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1")));
    const std::string text = (dir / "notes.mp4").string();
    std::ofstream(text) << "this is no video";
    const fs::path aFile = dir / "a-file";
    std::ofstream(aFile) << "x";

    const struct
    {
        const char* name;
        zt::Argv argv;
        std::string expected;
    } cases[] = {
        { "missing", { program, (dir / "missing.mov").string() }, (dir / "missing.mov").string() + ": no such file" },
        { "sound only", { program, soundOnly }, soundOnly + " has no video track" },
        { "no video", { program, text }, "no video reader opens " + text },
        { "output folder is a file", { program, "--out", aFile.string(), good },
          "the output folder " + aFile.string() + " is a file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const zt::ProcessResult run = zt::run(c.argv);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("ERROR: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("0 converted, 1 failed"), std::string::npos) << run.output;
    }

    // A folder that cannot be written, whoever runs the test: a read-only mount.
    SmallDisk readOnly(dir / "read-only", 1 << 20, true);
    if (!readOnly.mounted)
        GTEST_SKIP() << "cannot mount a read-only tmpfs here (needs root with mount rights): " << readOnly.why;
    const zt::ProcessResult run = zt::run({ program, "--out", readOnly.path.string(), good });
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("the output folder " + readOnly.path.string() + " cannot be written: Read-only file system"),
              std::string::npos)
        << run.output;
}

// One file given twice, or by two spellings, is converted once; --out is honoured, and each result
// line names its preset.
TEST_F(ConvertCommandTest, EachFileOnceIntoTheOutputFolder)
{
    const std::string source = smallClip(dir, "twice.mov", "160x120", 1.0);
    const std::string other = smallClip(dir, "other.mov", "160x120", 1.0);
    fs::create_directories(dir / "sub");
    fs::create_symlink(source, dir / "link.mov");
    const std::string spelled = (dir / "sub" / ".." / "twice.mov").string();
    const fs::path out = dir / "made" / "here";
    const zt::ProcessResult run = zt::run({ program, "--out", out.string(), "--jobs", "2", source, spelled,
                                           (dir / "link.mov").string(), source, other });
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(namesIn(out), (std::vector<std::string>{ "other.mov", "twice.mov" }));
    EXPECT_NE(run.output.find("2 converted, 0 failed in "), std::string::npos) << run.output;
    const std::string line = (out / "twice.mov").string() + ": preset \"TLX 3 Normal Quality No Alpha\"; ";
    EXPECT_NE(run.output.find(line), std::string::npos) << run.output;

    const struct
    {
        const char* name;
        zt::Argv argv;
        int status;
        std::string expected;
    } lines[] = {
        { "help", { program, "--help" }, 0, "--list-presets" },
        { "presets", { program, "--list-presets" }, 0, "TLX 3 Normal Quality No Alpha (default)" },
        { "no jobs", { program, "--jobs", "0", source }, 2, "usage: " },
        { "jobs not a number", { program, "--jobs", "two", source }, 2, "usage: " },
        { "size without height", { program, "--size", "640", source }, 2, "usage: " },
        { "out without folder", { program, source, "--out" }, 2, "usage: " },
    };
    for (const auto& l : lines)
    {
        SCOPED_TRACE(l.name);
        const zt::ProcessResult r = zt::run(l.argv, zt::Output::CaptureWithErrors);
        EXPECT_EQ(r.status, l.status) << r.output;
        EXPECT_NE(r.output.find(l.expected), std::string::npos) << r.output;
    }
    EXPECT_EQ(namesIn(out).size(), 2u);
}

// The sound at the source's rate comes out sample for sample from the first one: PCM decoded from
// the output equals the source's, at lag 0.
TEST_F(ConvertCommandTest, SoundAtTheSourceRateIsBitExact)
{
    const std::string source = (dir / "noise.mov").string();
    ASSERT_TRUE(mediatest::ffmpegWrites(
        source, zt::command(zt::words("-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i"),
                            "anoisesrc=color=white:amplitude=0.5:sample_rate=48000:seed=7",
                            zt::words("-t 2 -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le"))));
    const fs::path out = dir / "out";
    const zt::ProcessResult run = zt::run({ program, "--out", out.string(), source });
    ASSERT_EQ(run.status, 0) << run.output;
    auto pcm = [](const std::string& file) {
        return zt::run(zt::command(zt::words("ffmpeg -nostdin -v error -i"), file,
                                   zt::words("-map 0:a:0 -f s16le -acodec pcm_s16le -")))
            .output;
    };
    const std::string in = pcm(source);
    const std::string converted = pcm((out / "noise.mov").string());
    ASSERT_GT(in.size(), 48000u * 4u);
    // The job's audio spans its frames: at most the last frame's samples may be missing.
    ASSERT_GE(converted.size() + 1920u * 4u, in.size());
    const size_t common = std::min(in.size(), converted.size());
    size_t firstDifference = common;
    for (size_t i = 0; i < common; ++i)
        if (in[i] != converted[i])
        {
            firstDifference = i;
            break;
        }
    EXPECT_EQ(firstDifference, common) << "first differing sample frame " << firstDifference / 4;
}

// A source with alpha keeps it under the default preset (the format of the same quality with
// alpha), and the run says so; a preset without alpha, chosen, drops it and says that.
TEST_F(ConvertCommandTest, AlphaKeptByDefaultOrSaidDropped)
{
    const std::string source = (dir / "alpha.mov").string();
    ASSERT_TRUE(mediatest::ffmpegWrites(
        source, zt::command(zt::words("-f lavfi -i"), "testsrc2=size=160x120:rate=25,format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*4'",
                            zt::words("-t 1 -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le"))));
    const std::string opaque = smallClip(dir, "opaque.mov", "160x120", 1.0);
    const struct
    {
        const char* name;
        std::string source;
        zt::Argv options;
        std::string note;
    } cases[] = {
        { "default preset", source, {}, "the source's alpha is kept (TLX 3 Normal Quality, With Alpha)" },
        { "a preset without alpha", source, { "--preset", "TLX 3 High Quality, No Alpha" },
          "the source's alpha is dropped: TLX 3 High Quality, No Alpha has none" },
        { "no alpha in the source", opaque, {}, "" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / ("out" + std::to_string(n++));
        zt::Argv argv{ program, "--out", out.string() };
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(c.source);
        const zt::ProcessResult run = zt::run(argv);
        ASSERT_EQ(run.status, 0) << run.output;
        if (c.note.empty())
            EXPECT_EQ(run.output.find("note: "), std::string::npos) << run.output;
        else
            EXPECT_NE(run.output.find("note: " + c.source + ": " + c.note), std::string::npos) << run.output;
    }
}

} // namespace
