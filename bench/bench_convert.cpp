// bench_convert: the conversion benchmark. Our side is the command-line converter, tlxconvert, run
// as a user runs it, whole process against FFmpeg's whole process on the same files.
//
//   bench_convert --bench FILE... [--json] [--only ROW]
//       The benchmark table: each row converts the files with one of our presets and with FFmpeg's
//       Hap encoder of the same kind, best of 3 in turns, and FFmpeg's decoding alone
//       (`ffmpeg -i SRC -f null -`, the floor of any conversion) beside ours; with each side's
//       CPU time, share of the cores and peak RSS; with --json one JSON object at the end.
//   bench_convert --main FILE...
//       The main table of scripts/run: each movie with the normal and the high quality preset beside
//       Hap and Hap Q (fps, PSNR, bytes, the ratio; ffprobe's line of our file), best of 2.
//   bench_convert --memory MOVIE
//       Peak RSS and threads of tlxconvert on 3 and on 50 queued copies of the movie (goal: 50
//       within 1.2x of 3).
//   bench_convert FILE... --with-peer [--preset NAME] [--size WxH]
//       One row a file: tlxconvert on it beside FFmpeg's Hap encoder, both whole processes.

#include "BenchArgs.h"
#include "ConversionBench.h"
#include "tlxconvert/ConvertRun.h"

#include "animation/behaviour/ZKPositions.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "testing/ZKTestProcess.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatReader.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zk::bench::now;
using Root = zk::bench::ConversionRoot;
using tlx::ScratchFolder;

#ifdef TLXCONVERT
// TLXCONVERT, when the build defines it, has to be a string literal naming the converter to run.
const std::string converter = TLXCONVERT;
#else
// Without a path the bare name is left to execvp in measure, which looks it up along PATH.
const std::string converter = "tlxconvert";
#endif

// The usage text handed to the argument parser. It leaves out --psnr, which this program passes to
// itself when it starts a child to compare pictures.
const char* const usage =
    "--main FILE... | --bench FILE... [--json] [--only ROW] | --memory MOVIE | FILE... --with-peer [--preset NAME] "
    "[--size WxH]";

// What a whole process took: wall-clock, user and system CPU, its peak RSS.
struct Measured
{
    // True when every process was started and exited with status 0. It starts false, so a Measured
    // that is returned early or never filled counts as failed.
    bool ok = false;
    double wall = 0.0, cpu = 0.0, rssMB = 0.0;
    // The most threads seen at once in the processes, sampled every 50 ms.
    int threads = 0;
    // Standard output and standard error together; the callers print it when a command fails.
    std::string output;
};

// Takes the count from the "Threads:" line of the process's status file: "Threads:" followed by a
// tab and 12 gives 12, as atoi skips the blank. A process whose status file can't be opened, such
// as one already reaped, counts as 0.
int threadsOf(pid_t pid)
{
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    int threads = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Threads:", 8) == 0)
            threads = std::atoi(line + 8);
    std::fclose(status);
    return threads;
}

// Processes started together, each to its end; their standard output is kept (errors go with it).
// CPU and memory are each process's own, from wait4: the CPU summed, the peak RSS summed too (they
// ran at once).
Measured measure(const std::vector<zk::testing::Argv>& commands)
{
    Measured m;
    struct Child
    {
        pid_t pid = -1;
        int out = -1;
    };
    std::vector<Child> children;
    // The clock starts before the first fork, so process start-up is part of the wall time.
    const double began = now();
    for (const auto& argv : commands)
    {
        // One pipe per child carries both of its output streams to the parent.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return m;
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(pipeFds[1], STDERR_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            // execvp wants an array of mutable pointers that ends with a null pointer. The strings
            // themselves stay owned by argv, which outlives the call.
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            // execvp returns only when it failed. The child then leaves through _exit, which
            // doesn't flush the stdio buffers it inherited from the parent, so nothing already
            // printed appears twice. Status 127 makes the parent mark the measurement as failed.
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The parent has just closed its copy of the write end. Otherwise read would never report
        // the end of the stream, and children forked later would inherit the write end and hold
        // the pipe open too.
        children.push_back({ pid, pipeFds[0] });
    }
    // All children are started by now; from here on a single bad exit turns this back to false.
    m.ok = true;
    // The children run at once but are drained and reaped in the order they were started. The wall
    // time is taken after the last one, so processes that end after 4, 6 and 5 s give 6 s, while
    // their CPU times add up.
    for (Child& c : children)
    {
        char buffer[4096];
        for (;;)
        {
            // Waits at most 50 ms for output, so that a silent process still gets its threads
            // sampled. A closed pipe also wakes poll, and the read below then sees the end.
            pollfd wait{ c.out, POLLIN, 0 };
            if (::poll(&wait, 1, 50) > 0)
            {
                // 0 means every holder of the write end has closed it, a negative value is an
                // error; both end the draining of this child.
                const ssize_t n = ::read(c.out, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                m.output.append(buffer, size_t(n));
            }
            // The threads of all children are added up at one moment and the largest such sum is
            // kept. That differs from adding each child's own maximum, which may fall at different
            // times.
            int threads = 0;
            for (const Child& other : children)
                threads += threadsOf(other.pid);
            m.threads = std::max(m.threads, threads);
        }
        ::close(c.out);
        int status = 0;
        rusage usage{};
        // A child killed by a signal fails the measurement just as a non-zero exit does. Its usage
        // is still added below.
        if (::wait4(c.pid, &status, 0, &usage) != c.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            m.ok = false;
        // User and system time as seconds plus microseconds: 2 s 500000 us of user time and 0 s
        // 300000 us of system time make 2.8.
        m.cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // Linux reports ru_maxrss in kibibytes, so 524288 becomes 512 MB.
        m.rssMB += double(usage.ru_maxrss) / 1024.0;
    }
    m.wall = now() - began;
    return m;
}

// The load averages over 1, 5 and 15 minutes.
std::string loadAverage()
{
    std::string text = zk::testing::run({ "cut", "-d", " ", "-f", "1-3", "/proc/loadavg" }).output;
    // The text goes into the middle of a printed line, so the newline that cut leaves has to go.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Counts the packets of the first video stream, which ffprobe does without decoding them, and
// takes one packet as one frame. Output that doesn't begin with a number gives 0.
int64_t countFrames(const std::string& file)
{
    const std::string out =
        zk::testing::run({ "ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_packets", "-of", "csv=p=0", file })
            .output;
    return std::atoll(out.c_str());
}

// Adds up whole files as they lie on disk, so the container and any audio count as well as the
// video.
uint64_t bytesOf(const std::vector<std::string>& files)
{
    uint64_t total = 0;
    std::error_code ec;
    for (const std::string& f : files)
        total += fs::file_size(f, ec);
    return total;
}

// Builds the peer's command line. With a size of 1280 by 720 it gains "-vf scale=1280:720";
// without one the picture keeps the source's size.
zk::testing::Argv hapCommand(const std::string& input, const std::string& output, const std::string& format,
                             const zk::optional<qn::ConversionSettings::Size>& size)
{
    // -nostdin keeps ffmpeg from reading the terminal, -v error limits its output to what matters
    // on failure, and -y lets it overwrite without asking. -threads stands before -i and so
    // applies to the decoder.
    zk::testing::Argv argv{ "ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "0", "-i", input };
    if (size)
        argv.insert(argv.end(), { "-vf", "scale=" + std::to_string(size->width) + ":" + std::to_string(size->height) });
    // Options after the input apply to the output file, so the output name has to come last.
    argv.insert(argv.end(), { "-c:v", "hap", "-format", format, "-chunks", "64", "-c:a", "pcm_s32le", output });
    return argv;
}

// Each file through tlxconvert beside FFmpeg's Hap encoder, one file at a time, both timed as
// whole processes (start-up and the end of the file included).
int withPeerCommand(const std::vector<std::string>& files, const std::string& preset,
                    const zk::optional<qn::ConversionSettings::Size>& size)
{
    // Becomes 1 when our converter fails on a file; the remaining files are still measured. A
    // failure of the peer is printed but leaves this at 0.
    int status = 0;
    std::printf("tlxconvert beside `ffmpeg -c:v hap -format hap -chunks 64`, each a whole process, one file at a "
                "time\n");
    for (const std::string& file : files)
    {
        // Each file gets a folder of its own, so the listing below finds the output of this
        // conversion without having to know the name the converter gave it.
        ScratchFolder out;
        zk::testing::Argv ours{ converter, "--out", out.path };
        if (!preset.empty())
            ours.insert(ours.end(), { "--preset", preset });
        if (size)
            ours.insert(ours.end(), { "--size", std::to_string(size->width) + "x" + std::to_string(size->height) });
        ours.push_back(file);
        const Measured mine = measure({ ours });
        std::vector<std::string> outputs;
        // This listing has to come before the peer runs, because the peer writes into the same
        // folder and its file would be taken for one of ours.
        for (const auto& e : fs::directory_iterator(out.path))
            outputs.push_back(e.path().string());
        if (!mine.ok || outputs.empty())
        {
            std::printf("ERROR: %s: tlxconvert failed:\n%s", file.c_str(), mine.output.c_str());
            status = 1;
            continue;
        }
        // Counted in our output and used for both rates, so the ratio comes down to the two wall
        // times. With 600 frames, 4 s for us and 6 s for the peer, that is 150 fps against 100
        // fps, or 1.50x.
        const int64_t frames = countFrames(outputs.front());
        const std::string peer = out.path + "/peer.hap.mov";
        const Measured theirs = measure({ hapCommand(file, peer, "hap", size) });
        const double fps = double(frames) / mine.wall;
        if (!theirs.ok)
            std::printf("  %s: %lld frames, TLX %.1f fps whole process; ffmpeg's Hap encoder failed on it\n",
                        file.c_str(), (long long)frames, fps);
        else
            std::printf("  %s: %lld frames; TLX %.1f fps %llu bytes %.0f MB, Hap %.1f fps %llu bytes %.0f MB; "
                        "ratio %.2fx whole process\n",
                        file.c_str(), (long long)frames, fps, (unsigned long long)bytesOf({ outputs.front() }),
                        mine.rssMB, double(frames) / theirs.wall, (unsigned long long)bytesOf({ peer }),
                        theirs.rssMB, theirs.wall / mine.wall);
        // Shows each result as soon as it is there, even when standard output is a pipe or a file.
        std::fflush(stdout);
    }
    return status;
}

// Sampled pictures of one file, all of the same size. Each entry of rgba holds width * height * 4
// bytes with no padding between rows, which rgbPsnr relies on when it compares byte by byte.
struct Frames
{
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> rgba;
};

// Both readers below step by this same number, so entry i stands for frame i * 25 in either list.
// Changing it for one reader alone would compare different frames.
const int sampleStep = 25;

// Every sampleStep-th frame of a file as RGBA, decoded by FFmpeg.
Frames ffmpegFrames(const std::string& file, int width, int height)
{
    Frames f{ width, height, {} };
    // The select filter keeps frames 0, 25, 50 and so on; its comma is escaped because a bare one
    // would end the filter. -vsync 0 passes the chosen frames through as they are, where a
    // constant frame rate would fill the gaps between them with duplicates.
    const std::string out =
        zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf",
                           "select=not(mod(n\\," + std::to_string(sampleStep) + ")),scale=" + std::to_string(width) +
                               ":" + std::to_string(height),
                           "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "rgba", "-" })
            .output;
    // The raw stream has no headers, so it is cut by size alone: 1920 by 1080 takes 8294400 bytes
    // a frame.
    const size_t frame = size_t(width) * size_t(height) * 4;
    // An incomplete frame at the end is dropped. The test for a zero frame size matters because at
    // would then never advance.
    for (size_t at = 0; frame > 0 && at + frame <= out.size(); at += frame)
        f.rgba.emplace_back(out.begin() + long(at), out.begin() + long(at + frame));
    return f;
}

// The same frames of our output, read back through the engine's reader.
Frames engineFrames(Root& r, const std::string& file)
{
    Frames f;
    std::unique_ptr<zk::VideoFormatReader> reader(r.root->getVideoFormatManager()->createReaderFor(
        zk::File(file), false, zk::VideoFormatReader::Purpose::Processing, nullptr, false));
    // A file that can't be opened gives an empty Frames of size 0 by 0, which rgbPsnr turns into
    // 0.0.
    if (!reader || !reader->init(0, 0))
        return f;
    // Holds our context selected for the rest of the function, as the texture work below needs it.
    zk::ScopedContextSelector selector(r.primary());
    zk::Renderer* renderer = r.primary()->getRenderer();
    renderer->bindDefaultVAO();
    const int64_t total = reader->getTotalFrames();
    for (int64_t n = 0; n < total; n += sampleStep)
    {
        // Aims at the middle of the frame instead of its start, so that rounding can't land on the
        // frame before: frame 50 of 100 is asked for at phase 0.505, not 0.5.
        zk::Positions positions = zk::Positions::fromPhase((double(n) + 0.5) / double(total));
        if (!reader->readFrame(positions))
            break;
        zk::TextureRef texture = reader->onRender(*renderer);
        if (!texture)
            break;
        zk::TextureRef rgba = zk::Texture::createClone(*renderer, *texture, 1.0f, 1.0f);
        if (!rgba)
            break;
        f.width = int(rgba->getWidth());
        f.height = int(rgba->getHeight());
        const std::vector<uint8_t> all = rgba->getPixels();
        // Rows in the pixels read back are getHardwareWidth() apart, which may be more than the
        // picture's width. With a width of 1918 and a hardware width of 1920, row 1 starts at byte
        // 7680 there and at byte 7672 here.
        std::vector<uint8_t> tight(size_t(f.width) * size_t(f.height) * 4);
        for (int y = 0; y < f.height; ++y)
            std::memcpy(&tight[size_t(y) * size_t(f.width) * 4], &all[size_t(y) * rgba->getHardwareWidth() * 4],
                        size_t(f.width) * 4);
        f.rgba.push_back(std::move(tight));
        r.root->executeRenderTask();
    }
    // The unique_ptr gives up the reader first, so that it is ended through its own release() and
    // not deleted a second time.
    reader.release()->release();
    return f;
}

// Peak signal-to-noise ratio in dB over all compared frames pooled together, not the mean of one
// value per frame. 0.0 stands for "nothing to compare": no common frames, or pictures of different
// sizes. runRow reads it as not yet measured.
double rgbPsnr(const Frames& a, const Frames& b)
{
    // When one side yielded fewer frames, the surplus of the other is left out.
    const size_t n = std::min(a.rgba.size(), b.rgba.size());
    if (n == 0 || a.width != b.width || a.height != b.height)
        return 0.0;
    double squared = 0.0;
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t p = 0; p < a.rgba[i].size(); ++p)
        {
            // Every fourth byte is alpha and doesn't count.
            if (p % 4 == 3)
                continue;
            const double d = double(a.rgba[i][p]) - double(b.rgba[i][p]);
            squared += d * d;
            ++count;
        }
    const double mse = squared / double(std::max<uint64_t>(count, 1));
    // Identical pictures would divide by zero, so they get a fixed 99. Otherwise a mean squared
    // error of 6.5 gives 10 * log10(65025 / 6.5), about 40 dB.
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct RowSpec
{
    // The row's label in the table and in the JSON, its key in the results, and what --only is
    // compared with.
    const char* name;
    const char* preset; // ours, as tlxconvert takes it
    const char* format; // the peer's Hap format
    int files;          // files at once
    // Both sides scale to 1280 by 720.
    bool fit720;
};

// Order and names matter elsewhere: mainCommand takes the first two entries as its normal and high
// quality rows, and the floor line looks up "tlx3-nq" by name.
const RowSpec rows[] = {
    { "tlx3-nq", "TLX 3 Normal Quality, No Alpha", "hap", 1, false },
    { "tlx3-hq", "TLX 3 High Quality, No Alpha", "hap_q", 1, false },
    { "tlx3-nq-a", "TLX 3 Normal Quality, With Alpha", "hap_alpha", 1, false },
    { "tlx3-hq-a", "TLX 3 High Quality, With Alpha", "hap_q", 1, false },
    { "tlx4-nq", "TLX 4 Normal Quality, No Alpha", "hap", 1, false },
    { "tlx4-hq", "TLX 4 High Quality, No Alpha", "hap_q", 1, false },
    { "batch3-nq", "TLX 3 Normal Quality, No Alpha", "hap", 3, false },
    { "fit720-nq", "TLX 3 Normal Quality, No Alpha", "hap", 1, true },
};

// Each side's figures come from that side's own fastest turn, so fps and peerFps may belong to
// different turns. All start at 0, which lets the first turn with any frames replace them.
struct RowResult
{
    double fps = 0, peerFps = 0, psnr = 0, peerPsnr = 0, rssMB = 0, peerRssMB = 0, cpu = 0, peerCpu = 0, wall = 0,
           peerWall = 0;
    uint64_t bytes = 0, peerBytes = 0;
};

// "--psnr OUTPUT SOURCE": our output read back through the engine's reader against FFmpeg's
// decoding of the source, in a process of its own.
int psnrChild(const std::string& output, const std::string& source)
{
    Root r;
    if (!r.ok)
        return 1;
    // Ours is read first because the size of our output decides the size the source is scaled to.
    // The one number printed is what psnrOf parses.
    const Frames ours = engineFrames(r, output);
    std::printf("%.3f\n", rgbPsnr(ours, ffmpegFrames(source, ours.width, ours.height)));
    return 0;
}

// Starts this program again with --psnr and reads the number it prints. A child that fails gives
// 0.0 and doesn't fail the row.
double psnrOf(const std::string& self, const std::string& output, const std::string& source)
{
    const zk::testing::ProcessResult run = zk::testing::run({ self, "--psnr", output, source });
    return run.ok() ? std::atof(run.output.c_str()) : 0.0;
}

// One row: the files through our preset and through FFmpeg's Hap format, best of the turns, taken
// in turns; false when either side failed (said on standard output). probe: ffprobe's line of our
// first output.
bool runRow(const std::string& self, const RowSpec& spec, const std::vector<std::string>& files, int turns,
            RowResult& row, std::string* probe = nullptr)
{
    // Fewer files than the row wants are used again from the start: two files A and B for a batch
    // of three give A, B, A.
    std::vector<std::string> inputs;
    for (int i = 0; i < spec.files; ++i)
        inputs.push_back(files[size_t(i) % files.size()]);
    // The same file twice would be converted once: a batch of one file takes copies.
    ScratchFolder copies;
    // Looks for an earlier entry with the same path; the first one can't have any. In A, B, A the
    // third becomes a copy named "2-A", the index keeping the names of several copies apart.
    for (size_t i = 1; i < inputs.size(); ++i)
        if (std::count(inputs.begin(), inputs.begin() + long(i), inputs[i]) > 0)
        {
            const std::string copy = copies.path + "/" + std::to_string(i) + "-" + fs::path(inputs[i]).filename().string();
            std::error_code ec;
            fs::copy_file(inputs[i], copy, ec);
            inputs[i] = copy;
        }
    const zk::optional<qn::ConversionSettings::Size> size =
        spec.fit720 ? zk::optional<qn::ConversionSettings::Size>(qn::ConversionSettings::Size{ 1280, 720 })
                    : std::nullopt;
    // The two sides alternate within each turn, so a change in the machine's load during the run
    // tends to touch both.
    for (int turn = 0; turn < turns; ++turn)
    {
        ScratchFolder out;
        // Our files go into a subfolder and the peer's beside it, so that listing "ours" never
        // picks up a peer's output.
        zk::testing::Argv ours{ converter, "--preset", spec.preset, "--out", out.path + "/ours" };
        if (size)
            ours.insert(ours.end(), { "--size", "1280x720" });
        ours.insert(ours.end(), inputs.begin(), inputs.end());
        const Measured mine = measure({ ours });
        std::vector<std::string> outputs;
        // With an error code a missing folder yields an empty listing instead of an exception, and
        // the count check below then reports the failure.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out.path + "/ours", ec))
            outputs.push_back(e.path().string());
        // A directory listing comes in no particular order; sorted, the first output is the same
        // file in every turn.
        std::sort(outputs.begin(), outputs.end());
        // One output per input is required, so a converter that skipped a file but exited with 0
        // still fails the row.
        if (!mine.ok || outputs.size() != inputs.size())
        {
            std::printf("  %-10s our conversion failed:\n%s", spec.name, mine.output.c_str());
            return false;
        }
        uint64_t frames = 0;
        for (const std::string& o : outputs)
            frames += uint64_t(std::max<int64_t>(countFrames(o), 0));
        // The figures are replaced together when this turn is faster, so they all describe one
        // run. A turn with no frames never beats the initial 0.
        if (double(frames) / mine.wall > row.fps)
        {
            row.fps = double(frames) / mine.wall;
            row.wall = mine.wall;
            row.cpu = mine.cpu;
            row.rssMB = mine.rssMB;
            row.bytes = bytesOf(outputs);
            // The comparison decodes both files and is slow, so it is done once and repeated in a
            // later, faster turn only if it gave 0.0 before.
            if (turn == 0 || row.psnr == 0.0)
                row.psnr = psnrOf(self, outputs.front(), inputs.front());
            if (probe)
                *probe = tlx::probeLine(outputs.front());
        }

        // The peer takes one process per input, all started together by measure, against our
        // single process that gets every input.
        std::vector<zk::testing::Argv> peers;
        std::vector<std::string> peerOutputs;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            peerOutputs.push_back(out.path + "/peer" + std::to_string(i) + ".mov");
            peers.push_back(hapCommand(inputs[i], peerOutputs.back(), spec.format, size));
        }
        const Measured theirs = measure(peers);
        if (!theirs.ok)
        {
            std::printf("  %-10s ffmpeg's Hap encoder failed:\n%s", spec.name, theirs.output.c_str());
            return false;
        }
        uint64_t peerFrames = 0;
        for (const std::string& o : peerOutputs)
            peerFrames += uint64_t(std::max<int64_t>(countFrames(o), 0));
        if (double(peerFrames) / theirs.wall > row.peerFps)
        {
            row.peerFps = double(peerFrames) / theirs.wall;
            row.peerWall = theirs.wall;
            row.peerCpu = theirs.cpu;
            row.peerRssMB = theirs.rssMB;
            row.peerBytes = bytesOf(peerOutputs);
            // Peer output and source are both scaled to this one size, so the sizes agree in
            // rgbPsnr whatever the source's own is.
            const int w = spec.fit720 ? 1280 : 1920, h = spec.fit720 ? 720 : 1080;
            // FFmpeg decodes both sides here, so no engine and no child process of our own is
            // needed.
            if (row.peerPsnr == 0.0)
                row.peerPsnr = rgbPsnr(ffmpegFrames(peerOutputs.front(), w, h), ffmpegFrames(inputs.front(), w, h));
        }
    }
    return true;
}

int benchCommand(const std::vector<std::string>& files, bool json, const std::string& only)
{
    const long nproc = sysconf(_SC_NPROCESSORS_ONLN);
    // Mesa's software renderer takes its number of threads from this variable, so it is printed
    // beside the processor count to make runs comparable.
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("bench_convert: %zu file(s); ours `tlxconvert --preset P --out DIR FILE...`, peers `ffmpeg -c:v hap "
                "-format hap|hap_alpha|hap_q -chunks 64 -threads 0 -c:a pcm_s32le` into .mov, one a file, started "
                "together; every figure a whole process (start-up to exit), best of 3 in turns\n",
                files.size());
    std::printf("  nproc %ld, LP_NUM_THREADS %s, load %s; PSNR over RGB of every %dth frame against FFmpeg's decode "
                "of the source (ours read back through the engine's reader, Hap through FFmpeg's)\n",
                nproc, lp ? lp : "(unset)",
                loadAverage().c_str(), sampleStep);
    // The program's own path from the kernel, which holds whatever argv[0] and the working
    // directory are; psnrOf starts it again.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::map<std::string, RowResult> results;
    std::printf("  %-10s %7s %7s %6s %6s %6s %7s %7s %6s %6s %7s %7s %11s %11s\n", "row", "fps", "peer", "ratio",
                "psnr", "peer", "cpu s", "peer", "cores", "peer", "rss MB", "peer", "bytes", "peer bytes");
    for (const RowSpec& spec : rows)
    {
        // A name that matches no row runs none of them; "floor" gets past this loop that way and
        // is handled below.
        if (!only.empty() && only != spec.name)
            continue;
        RowResult row;
        // Here a failed row ends the whole run, before the floor and the JSON. mainCommand goes on
        // with the next row instead.
        if (!runRow(self, spec, files, 3, row))
            return 1;
        results[spec.name] = row;
        // The cores columns are CPU time over wall time: 24 s of CPU in 4 s means 6.00 cores busy
        // on average.
        std::printf("  %-10s %7.1f %7.1f %5.2fx %6.2f %6.2f %7.1f %7.1f %6.2f %6.2f %7.0f %7.0f %11llu %11llu\n",
                    spec.name, row.fps, row.peerFps, row.fps / row.peerFps, row.psnr, row.peerPsnr, row.cpu,
                    row.peerCpu, row.cpu / row.wall, row.peerCpu / row.peerWall, row.rssMB, row.peerRssMB,
                    (unsigned long long)row.bytes, (unsigned long long)row.peerBytes);
        std::fflush(stdout);
    }

    // The floor: FFmpeg decoding the first file alone, nothing encoded or written, against our
    // fastest conversion of it.
    if (only.empty() || only == "floor")
    {
        // Starts with ok false, so the first successful turn is taken whatever its time; after
        // that a turn has to be shorter.
        Measured best;
        for (int turn = 0; turn < 3; ++turn)
        {
            const Measured m = measure({ { "ffmpeg", "-nostdin", "-v", "error", "-threads", "0", "-i", files.front(),
                                           "-f", "null", "-" } });
            if (m.ok && (!best.ok || m.wall < best.wall))
                best = m;
        }
        const int64_t frames = countFrames(files.front());
        const double floorFps = best.wall > 0.0 ? double(frames) / best.wall : 0.0;
        // Null when that row wasn't run, as with --only floor; the comparison is then left out of
        // the line.
        const RowResult* nq = results.count("tlx3-nq") ? &results["tlx3-nq"] : nullptr;
        std::printf("  %-10s %7.1f %7s %6s %6s %6s %7.1f %7s %6.2f %6s %7.0f   (ffmpeg -i SRC -f null -: decoding "
                    "alone%s)\n",
                    "floor", floorFps, "", "", "", "", best.cpu, "", best.wall > 0 ? best.cpu / best.wall : 0.0, "",
                    best.rssMB, nq ? (", tlx3-nq at " + std::to_string(nq->fps / floorFps).substr(0, 4) + "x of it").c_str()
                                   : "");
        results["floor"].peerFps = floorFps;
    }
    std::printf("  (fps counts the frames in the outputs over each side's wall-clock time from start to exit; cpu s "
                "is the user and system time of the processes, cores that over the wall-clock time, rss MB the "
                "peak resident memory of each process, summed over the peers that ran at once. Goals: NQ at least "
                "1.2x Hap, HQ at least 1.5x Hap Q, peak RSS at most 2x FFmpeg's. tlx3-hq-a has no peer of its kind "
                "(FFmpeg's Hap Q has no alpha) and is set beside Hap Q. fit720: FFmpeg scales the 4:2:0 planes, "
                "ours the RGB frame with a tent filter, so our PSNR there counts that difference too)\n");
    // Printed last and on one line, so that a script can take the final line of the output and
    // parse it.
    if (json)
    {
        std::printf("{\"rows\": [");
        bool first = true;
        // Goes through rows and not through the map, which keeps the order of the table where the
        // map would sort by name. Rows that --only left out are skipped.
        for (const RowSpec& spec : rows)
        {
            if (!results.count(spec.name))
                continue;
            const RowResult& r = results[spec.name];
            std::printf("%s{\"name\": \"%s\", \"fps\": %.2f, \"peer_fps\": %.2f, \"psnr_db\": %.2f, "
                        "\"peer_psnr_db\": %.2f, \"bytes\": %llu, \"peer_bytes\": %llu, \"peak_rss_mb\": %.1f, "
                        "\"peer_peak_rss_mb\": %.1f, \"cpu_s\": %.2f, \"peer_cpu_s\": %.2f}",
                        first ? "" : ", ", spec.name, r.fps, r.peerFps, r.psnr, r.peerPsnr,
                        (unsigned long long)r.bytes, (unsigned long long)r.peerBytes, r.rssMB, r.peerRssMB, r.cpu,
                        r.peerCpu);
            first = false;
        }
        std::printf("]}\n");
    }
    return 0;
}

// Peak memory and threads of tlxconvert on 3 files and on 50 queued ones (copies of one movie, so
// that none is the same file as another): the jobs that run set the figures, not the jobs queued.
int memoryCommand(const std::string& movie)
{
    ScratchFolder copies;
    std::vector<std::string> files;
    std::error_code ec;
    for (int i = 0; i < 50; ++i)
    {
        // The number makes each name unique, and the extension is kept from the movie.
        files.push_back(copies.path + "/copy" + std::to_string(i) + fs::path(movie).extension().string());
        if (!fs::copy_file(movie, files.back(), ec))
        {
            std::printf("ERROR: cannot copy %s: %s\n", movie.c_str(), ec.message().c_str());
            return 1;
        }
    }
    std::printf("tlxconvert on queued copies of %s (%lld frames each); peak RSS and threads of the whole "
                "process; nproc %ld, load %s\n",
                movie.c_str(), (long long)countFrames(movie), sysconf(_SC_NPROCESSORS_ONLN),
                loadAverage().c_str());
    // Filled by the first pass and divided by in the second, so 3 has to stay ahead of 50 in the
    // loop below.
    double rss3 = 0.0;
    for (const size_t count : { size_t(3), size_t(50) })
    {
        // Each count writes into a new folder, so the second run doesn't meet the outputs of the
        // first.
        ScratchFolder out;
        zk::testing::Argv argv{ converter, "--out", out.path };
        argv.insert(argv.end(), files.begin(), files.begin() + long(count));
        const Measured m = measure({ argv });
        if (!m.ok)
        {
            std::printf("ERROR: tlxconvert failed on %zu files:\n%s", count, m.output.c_str());
            return 1;
        }
        if (count == 3)
            rss3 = m.rssMB;
        // The ratio is cut to four characters, not rounded: 900 MB against 800 MB is 1.125000 and
        // prints as 1.12x.
        std::printf("  %2zu files: peak RSS %7.0f MB, %4d threads at most, %6.1f s, %6.1f s CPU%s\n", count, m.rssMB,
                    m.threads, m.wall, m.cpu,
                    count == 3 ? "" : ("; " + std::to_string(m.rssMB / rss3).substr(0, 4) + "x the 3 files' (goal 1.2x)").c_str());
        std::fflush(stdout);
    }
    return 0;
}

// The main table: each movie through the normal and the high quality preset beside Hap and Hap Q,
// best of 2 in turns, whole processes; ffprobe's line of our file under each row.
int mainCommand(const std::vector<std::string>& files)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The first two entries of the table, so a change to their presets there changes this table
    // too.
    const RowSpec presets[] = { rows[0], rows[1] };
    std::printf("Each movie to TLX with tlxconvert beside FFmpeg's Hap encoder of the same kind (`ffmpeg -c:v hap "
                "-format hap|hap_q -chunks 64`); fps over each whole process from start to exit, best of 2 in turns; "
                "nproc %ld, load %s\n",
                sysconf(_SC_NPROCESSORS_ONLN),
                loadAverage().c_str());
    std::printf("  %-28s %-38s %7s %7s %6s %6s %6s %11s %11s\n", "movie", "preset / peer", "fps", "peer", "ratio",
                "psnr", "peer", "bytes", "peer bytes");
    int status = 0;
    for (const std::string& file : files)
        for (const RowSpec& spec : presets)
        {
            RowResult row;
            std::string probe;
            // One movie at a time and two turns. When either side fails, runRow has already said
            // so; the exit status becomes 1 and the next row goes on.
            if (!runRow(self, spec, { file }, 2, row, &probe))
            {
                status = 1;
                continue;
            }
            std::printf("  %-28s %-38s %7.1f %7.1f %5.2fx %6.2f %6.2f %11llu %11llu\n",
                        fs::path(file).filename().string().c_str(),
                        (std::string(spec.preset) + " / " + spec.format).c_str(), row.fps, row.peerFps,
                        row.fps / row.peerFps, row.psnr, row.peerPsnr, (unsigned long long)row.bytes,
                        (unsigned long long)row.peerBytes);
            std::printf("  %-28s ours: %s\n", "", probe.c_str());
            std::fflush(stdout);
        }
    return status;
}

} // namespace

// Collects all arguments first and then picks one mode, in a fixed order: --psnr, --memory,
// --main, --bench, --with-peer. When several are given the first in that order wins. --json and
// --only matter to --bench alone, --preset and --size to --with-peer alone.
int main(int argc, char** argv)
{
    // The positional arguments, shared by the modes: the movies to convert, or the source for
    // --psnr.
    std::vector<std::string> files;
    bool bench = false, json = false, withPeer = false, mainTable = false;
    std::string only, preset, psnrOutput, memoryMovie;
    zk::optional<qn::ConversionSettings::Size> size;
    zk::bench::Args args(argc, argv, usage);
    while (args.next())
    {
        if (args.positional())
            files.push_back(args.flag());
        else if (args.is("--preset"))
            preset = args.text();
        else if (args.is("--size"))
        {
            int w = 0, h = 0;
            args.size(w, h);
            size = qn::ConversionSettings::Size{ w, h };
        }
        else if (args.is("--bench"))
            bench = true;
        else if (args.is("--json"))
            json = true;
        else if (args.is("--with-peer"))
            withPeer = true;
        else if (args.is("--only"))
            only = args.text();
        else if (args.is("--main"))
            mainTable = true;
        else if (args.is("--memory"))
            memoryMovie = args.text();
        else if (args.is("--psnr"))
            psnrOutput = args.text();
        else
            args.unknown();
    }
    // The form in which psnrOf starts this program: the output is the flag's value and the source
    // the single positional argument.
    if (!psnrOutput.empty())
    {
        if (files.size() != 1)
            args.fail("--psnr wants our output and then its source");
        return psnrChild(psnrOutput, files.front());
    }
    if (!memoryMovie.empty())
        return memoryCommand(memoryMovie);
    if (mainTable)
    {
        if (files.empty())
            args.fail("--main wants the movies (scripts/run makes them)");
        return mainCommand(files);
    }
    if (bench)
    {
        // The code after each fail call counts on it not returning: with no files, runRow would
        // take an index modulo zero.
        if (files.empty())
            args.fail("--bench wants the files to measure on (scripts/run makes them)");
        return benchCommand(files, json, only);
    }
    // Plain files without a mode are refused, so that nobody takes this program for the converter.
    if (!withPeer)
        args.fail("converting is tlxconvert's: `tlxconvert FILE...`; this program measures (--bench, --with-peer)");
    if (files.empty())
        args.fail("no file to convert");
    return withPeerCommand(files, preset, size);
}
