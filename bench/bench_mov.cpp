// TLX QuickTime files written end to end through the format registry, against the same frames
// through the compressor alone and against FFmpeg's Hap encoders writing the same raw frames, all in
// one run. Per TLX type: frames per second and MB/s of the .mov written from every task thread
// (writer opened, frames, file finished), the compressor alone on the same frames and threads (the
// difference is the writer's overhead: packets, muxing, the file), FFmpeg's best of one process on
// every core (-chunks 64) and one single-thread process per core, RGB PSNR of frames read back from
// each file, and peak RSS.
//
//   bench_mov [--input FILE --size WxH] [--frames N] [--runs R] [--dir DIR] [--only TEXT] [--no-peers]
//   bench_mov [--input FILE --size WxH] --files DIR
//
// Without --input the frames come from the ffmpeg tool's test sources. With --files it only writes
// one second of the clip as a TLX .mov per version and type (0 to 3) into DIR and names them.

#include "BenchArgs.h"
#include "codec/tlx/ZKTLXCompressor.h"
#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKTlx4.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "codec/stages/ZKYCoCg.h"
#include "core/files/ZKFile.h"
#include "core/tasks/ZKTask.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/ZKZenkit.h"
#include "video/formats/ZKCompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "testing/ZKTestProcess.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <squish.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Options
{
    std::string input;
    int width = 1920, height = 1080;
    int clipFrames = 8;
    int frames = 240;
    int runs = 2;
    std::string dir;
    // Frames queued or in work at once: twice the task threads.
    unsigned window = 60;
    // Rows whose label holds this text (all when empty); FFmpeg's runs can be left out.
    std::string only;
    bool peers = true;
    // Where --files writes its files; empty: the benchmark runs.
    std::string filesDir;
};

// ---------------------------------------------------------------------------------------------
// Processes: spawned directly, so that each one's wall time and peak RSS are its own.

struct ProcessResult
{
    int status = -1;
    long maxRssKb = 0;
};

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProcessResult await(pid_t pid)
{
    ProcessResult r;
    rusage usage{};
    int status = 0;
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid)
    {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.maxRssKb = usage.ru_maxrss;
    }
    return r;
}

// stdout of a command, for ffmpeg's decoded frames: at most the bytes expected.
Bytes capture(const zk::testing::Argv& command, size_t expected)
{
    const std::string out = zk::testing::run(command).output;
    return Bytes(out.begin(), out.begin() + std::ptrdiff_t(std::min(expected, out.size())));
}

uint64_t fileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// ---------------------------------------------------------------------------------------------
// Frames.

std::vector<Bytes> loadClip(const Options& o)
{
    const size_t frameBytes = size_t(o.width) * o.height * 4;
    std::vector<Bytes> frames;
    if (!o.input.empty())
    {
        std::ifstream in(o.input, std::ios::binary);
        for (int i = 0; i < o.clipFrames; ++i)
        {
            Bytes f(frameBytes);
            if (!in.read(reinterpret_cast<char*>(f.data()), std::streamsize(f.size())))
                break;
            frames.push_back(std::move(f));
        }
        return frames;
    }
    const char* sources[] = { "mandelbrot", "testsrc2", "gradients=speed=0.1" };
    for (int i = 0; i < o.clipFrames; ++i)
    {
        const std::string src = sources[i % 3];
        Bytes f = capture({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                            src + (src.find('=') != std::string::npos ? ":" : "=") + "size=" + std::to_string(o.width) +
                                "x" + std::to_string(o.height),
                            "-vf", "trim=start_frame=" + std::to_string(3 + 5 * i), "-frames:v", "1", "-f", "rawvideo",
                            "-pix_fmt", "rgba", "-" },
                          frameBytes);
        if (f.size() == frameBytes)
            frames.push_back(std::move(f));
    }
    return frames;
}

// The clip as a UV map: each 8-bit channel widened to 16 bits.
std::vector<Bytes> widen(const std::vector<Bytes>& clip)
{
    std::vector<Bytes> wide;
    for (const Bytes& f : clip)
    {
        Bytes w(f.size() * 2);
        for (size_t i = 0; i < f.size(); ++i)
        {
            w[i * 2] = f[i];
            w[i * 2 + 1] = f[i];
        }
        wide.push_back(std::move(w));
    }
    return wide;
}

double psnrRgb(const Bytes& a, const Bytes& b)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (i % 4 != 3)
        {
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
            ++n;
        }
    return n == 0 ? 0 : sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// ---------------------------------------------------------------------------------------------
// Ours.

struct Row
{
    const char* label;
    int version;
    int type;
    const char* peer; // Hap format of the same quality class, or none
};

std::unique_ptr<zk::VideoCodecInfoTLXBase> entryFor(const Row& row)
{
    std::unique_ptr<zk::VideoCodecInfoTLXBase> info;
    if (row.version == 4)
        info = std::make_unique<zk::VideoCodecInfoTLX4>();
    else
        info = std::make_unique<zk::VideoCodecInfoTLX3>();
    info->setFormatType(row.type);
    return info;
}

// Runs job(i) for i in 0..count-1 as tasks on the task threads, queued in order with at most
// `window` queued or running at once (as a host hands frames to its writer), and waits for all.
void onTaskThreads(int count, unsigned window, const std::function<void(int)>& job)
{
    std::mutex lock;
    std::condition_variable finished;
    unsigned inFlight = 0;
    std::vector<std::unique_ptr<zk::TaskHandle>> handles;
    handles.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            finished.wait(guard, [&] { return inFlight < window; });
            ++inFlight;
        }
        handles.push_back(std::make_unique<zk::TaskHandle>());
        handles.back()->start(zk::TTM_THREADED, zk::TaskPriority(0),
                              [&, i] {
                                  job(i);
                                  std::lock_guard<std::mutex> guard(lock);
                                  --inFlight;
                                  finished.notify_one();
                              },
                              true);
    }
    for (auto& handle : handles)
        handle->getCompletionEvent().waitForTrigger();
}

// Writer opened, every frame written from the task threads, file finished: seconds.
double writeFile(const Row& row, const std::vector<Bytes>& frames, const Options& o, const std::string& path,
                 bool& ok)
{
    std::unique_ptr<zk::VideoCodecInfoTLXBase> info = entryFor(row);
    zk::VideoCodecSettings settings(o.width, o.height, zk::FrameRate(30, 1), info.get());
    zk::File file(path);
    const unsigned stride = unsigned(o.width) * unsigned(settings.bytesPerPixel);
    // A new file each time: truncating the last one (freeing its pages) is not the writer's work.
    std::remove(path.c_str());
    const double start = now();
    std::unique_ptr<zk::VideoFormatWriter> writer(
        zk::Zenkit::getInstance()->getVideoFormatManager()->createWriterFor(file, settings, 0, 0, 0));
    if (!writer)
    {
        ok = false;
        return 0;
    }
    std::atomic<bool> allWritten{ true };
    onTaskThreads(o.frames, o.window, [&](int i) {
        const Bytes& f = frames[size_t(i) % frames.size()];
        if (!writer->writeVideo(uint64_t(i), unsigned(o.width), unsigned(o.height), unsigned(settings.bytesPerPixel),
                                stride, f.data()))
            allWritten = false;
    });
    writer->flush(true);
    writer.reset();
    ok = ok && allWritten;
    return now() - start;
}

// The compressor alone, same frames, same threads, one output buffer per thread: seconds.
double compressOnly(const Row& row, const std::vector<Bytes>& frames, const Options& o)
{
    std::unique_ptr<zk::VideoCodecInfoTLXBase> info = entryFor(row);
    zk::VideoCodecSettings settings(o.width, o.height, zk::FrameRate(30, 1), info.get());
    std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
    const unsigned stride = unsigned(o.width) * unsigned(settings.bytesPerPixel);
    const unsigned capacity = compressor->getSafeBufferSize();
    const double start = now();
    onTaskThreads(o.frames, o.window, [&](int i) {
        thread_local Bytes out;
        out.resize(capacity);
        compressor->compressFrame(out.data(), frames[size_t(i) % frames.size()].data(), capacity, 0, stride);
    });
    return now() - start;
}

// The first clip's worth of frames read back from our file: demuxed, decoded by the CPU decoder,
// blocks to RGBA (libsquish for DXT, our CPU decoder for YCoCg).
double psnrOfOurs(const Row& row, const std::string& path, const std::vector<Bytes>& clip, const Options& o)
{
    if (row.type == 6)
        return -1;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0)
        return 0;
    const int w16 = (o.width + 15) / 16 * 16, h16 = (o.height + 15) / 16 * 16;
    std::unique_ptr<zk::VideoCodecInfoTLXBase> info = entryFor(row);
    zk::VideoCodecSettings settings(o.width, o.height, zk::FrameRate(30, 1), info.get());
    const size_t largest = settings.createCompressor()->getSafeBufferSize();
    Bytes blocks(size_t(w16) * h16 * 8), rgba(size_t(w16) * h16 * 4);
    double total = 0;
    size_t count = 0;
    AVPacket* packet = av_packet_alloc();
    while (count < clip.size() && av_read_frame(context, packet) >= 0)
    {
        bool decoded = false;
        size_t blockBytes = 0;
        if (row.version == 4)
        {
            zk::tlx4::Decompressor d(zk::tlx4::TLXType(row.type), uint32_t(o.width), uint32_t(o.height), false);
            blockBytes = d.getBlockDataSize();
            decoded = d.decompressFrame(blocks.data(), packet->data, largest, size_t(packet->size));
        }
        else
        {
            zk::tlx3::Decompressor d(zk::tlx3::TLXType(row.type), o.width, o.height);
            blockBytes = d.getBlockDataSize();
            decoded = d.decompressFrame(blocks.data(), packet->data, largest, size_t(packet->size));
        }
        av_packet_unref(packet);
        if (!decoded)
            break;
        switch (row.type)
        {
        case 0: squish::DecompressImage(rgba.data(), w16, h16, blocks.data(), squish::kDxt1); break;
        case 1: squish::DecompressImage(rgba.data(), w16, h16, blocks.data(), squish::kDxt5); break;
        case 2: YCoCg6_ConvertInto_RGBA32(blocks.data(), blockBytes, w16, h16, rgba.data(), rgba.size()); break;
        default: YACoCg10_ConvertInto_RGBA32(blocks.data(), blockBytes, w16, h16, rgba.data(), rgba.size()); break;
        }
        Bytes cropped(size_t(o.width) * o.height * 4);
        for (int y = 0; y < o.height; ++y)
            std::memcpy(&cropped[size_t(y) * o.width * 4], &rgba[size_t(y) * w16 * 4], size_t(o.width) * 4);
        total += psnrRgb(cropped, clip[count]);
        ++count;
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return count == clip.size() ? total / double(count) : 0;
}

// ---------------------------------------------------------------------------------------------
// FFmpeg's Hap encoders on the same frames (from the page cache).

struct PeerResult
{
    double fps = 0, fpsOneProcess = 0, fpsProcesses = 0, psnr = 0;
    long peakRssMb = 0;
    unsigned processes = 0;
};

std::vector<std::string> hapCommand(const std::string& format, const Options& o, const std::string& clipFile,
                                    int frames, int threads, int chunks, const std::string& out)
{
    return { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
             std::to_string(o.width) + "x" + std::to_string(o.height), "-r", "30", "-stream_loop", "-1", "-i",
             clipFile, "-frames:v", std::to_string(frames), "-c:v", "hap", "-format", format, "-chunks",
             std::to_string(chunks), "-threads", std::to_string(threads), out };
}

// Wall seconds of `processes` ffmpeg processes writing `frames` each, started together.
double runHap(const std::string& format, const Options& o, const std::string& clipFile, int frames, int processes,
              int threads, int chunks, long& peakRssKb, bool& ok)
{
    const double start = now();
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p)
        pids.push_back(spawn(hapCommand(format, o, clipFile, frames, threads, chunks,
                                        o.dir + "/hap_" + format + "_" + std::to_string(p) + ".mov")));
    for (pid_t pid : pids)
    {
        const ProcessResult r = await(pid);
        ok = ok && r.status == 0;
        peakRssKb = std::max(peakRssKb, r.maxRssKb);
    }
    return now() - start;
}

// FFmpeg's best of its two set-ups for one Hap format, from the best time of each run kind; the
// start-up (process, input, encoder set-up) is taken out as the difference of a long and a short run.
struct PeerTimes
{
    double longOne = 1e30, shortOne = 1e30, longMany = 1e30, shortMany = 1e30;
    long peakRssKb = 0;
    bool ok = true;
};

constexpr int kShortRun = 8;

int framesPerProcess(const Options& o, unsigned cores)
{
    return std::max(24, 2 * o.frames / int(cores));
}

void timeHap(const std::string& format, const Options& o, const std::string& clipFile, unsigned cores, PeerTimes& t)
{
    long oneRss = 0, manyRss = 0;
    t.longOne = std::min(t.longOne, runHap(format, o, clipFile, o.frames, 1, 0, 64, oneRss, t.ok));
    t.shortOne = std::min(t.shortOne, runHap(format, o, clipFile, kShortRun, 1, 0, 64, oneRss, t.ok));
    t.longMany = std::min(t.longMany, runHap(format, o, clipFile, framesPerProcess(o, cores), int(cores), 1, 1,
                                             manyRss, t.ok));
    t.shortMany = std::min(t.shortMany, runHap(format, o, clipFile, kShortRun, int(cores), 1, 1, manyRss, t.ok));
    // One process's peak: the all-core process, or one of the single-thread ones.
    t.peakRssKb = std::max(t.peakRssKb, oneRss);
}

PeerResult peerResult(const std::string& format, const PeerTimes& t, const Options& o, const std::string& clipFile,
                      const std::vector<Bytes>& clip, unsigned cores)
{
    PeerResult r;
    r.processes = cores;
    if (!t.ok)
        return r;
    r.fpsOneProcess = (o.frames - kShortRun) / std::max(t.longOne - t.shortOne, 1e-6);
    r.fpsProcesses = double(cores) * (framesPerProcess(o, cores) - kShortRun) / std::max(t.longMany - t.shortMany, 1e-6);
    r.fps = std::max(r.fpsOneProcess, r.fpsProcesses);
    r.peakRssMb = t.peakRssKb / 1024;
    // PSNR of the first clip's frames, read back by ffmpeg's Hap decoder from a file just written.
    const size_t frameBytes = size_t(o.width) * o.height * 4;
    long rss = 0;
    bool ok = true;
    runHap(format, o, clipFile, int(clip.size()), 1, 0, 64, rss, ok);
    const std::string file = o.dir + "/hap_" + format + "_0.mov";
    const Bytes decoded = capture({ "ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgba",
                                    "-" },
                                  frameBytes * clip.size());
    if (ok && decoded.size() == frameBytes * clip.size())
    {
        double total = 0;
        for (size_t i = 0; i < clip.size(); ++i)
            total += psnrRgb(Bytes(decoded.begin() + std::ptrdiff_t(i * frameBytes),
                                   decoded.begin() + std::ptrdiff_t((i + 1) * frameBytes)),
                             clip[i]);
        r.psnr = total / double(clip.size());
    }
    for (unsigned p = 0; p < cores; ++p)
        std::remove((o.dir + "/hap_" + format + "_" + std::to_string(p) + ".mov").c_str());
    return r;
}

// One second of the clip at 30 frames per second as a TLX .mov per version and type 0 to 3,
// written through the registry from the task threads.
int writeFiles(const std::vector<Bytes>& clip, Options o)
{
    zk::Zenkit* root = zk::Zenkit::create(0x80 | 0x04);
    root->setup();
    o.frames = 30;
    o.window = 2 * std::max(1u, unsigned(zk::TaskManager::Instance(0).getMaxNumTaskThreads()));
    bool ok = true;
    for (int version : { 3, 4 })
        for (int type = 0; type <= 3; ++type)
        {
            const Row row{ "", version, type, "" };
            const std::string path = o.filesDir + "/tlx" + std::to_string(version) + "_type" + std::to_string(type) + ".mov";
            bool written = true;
            writeFile(row, clip, o, path, written);
            std::printf("%s %s\n", written ? "wrote" : "FAILED", path.c_str());
            ok = ok && written;
        }
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    return ok ? 0 : 1;
}

const Row kRows[] = {
    { "v3 type 0 DXT1 (Normal, no alpha)", 3, 0, "hap" },
    { "v3 type 1 DXT5 (Normal, alpha)", 3, 1, "hap_alpha" },
    { "v3 type 2 YCoCg6 (High, no alpha)", 3, 2, "hap_q" },
    { "v3 type 3 YACoCg10 (High, alpha)", 3, 3, "hap_q" },
    { "v3 type 6 UV map", 3, 6, "" },
    { "v4 type 0 DXT1 sliced", 4, 0, "hap" },
    { "v4 type 1 DXT5 sliced", 4, 1, "hap_alpha" },
    { "v4 type 2 YCoCg6 sliced", 4, 2, "hap_q" },
    { "v4 type 3 YACoCg10 sliced", 4, 3, "hap_q" },
    { "v4 type 6 UV map sliced", 4, 6, "" },
};
constexpr int kNumRows = int(sizeof kRows / sizeof kRows[0]);

// One row, one side, in a process of its own (so that its peak RSS is that side's alone): after a
// short warm-up (first-touch page faults and pooled blocks), `turns` runs of either the file written
// end to end or the compressor alone; one line "RESULT best-seconds bytes psnr ok".
int runRow(const std::vector<Bytes>& clip, Options o, int index, bool compressorAlone, bool withPsnr, int turns)
{
    const Row& row = kRows[index];
    zk::Zenkit* root = zk::Zenkit::create(0x80 | 0x04);
    root->setup();
    o.window = 2 * std::max(1u, unsigned(zk::TaskManager::Instance(0).getMaxNumTaskThreads()));
    const std::vector<Bytes> frames = row.type == 6 ? widen(clip) : clip;
    const std::string path = o.dir + "/ours_" + std::to_string(index) + ".mov";
    bool ok = true;
    Options warmUp = o;
    warmUp.frames = int(2 * o.window);
    auto once = [&](const Options& options) {
        return compressorAlone ? compressOnly(row, frames, options) : writeFile(row, frames, options, path, ok);
    };
    once(warmUp);
    double best = 1e30;
    for (int turn = 0; turn < turns; ++turn)
        best = std::min(best, once(o));
    const uint64_t bytes = compressorAlone ? 0 : fileSize(path);
    const double psnr = withPsnr && !compressorAlone ? psnrOfOurs(row, path, clip, o) : -1;
    std::remove(path.c_str());
    std::printf("RESULT %.6f %llu %.4f %d\n", best, static_cast<unsigned long long>(bytes), psnr, ok ? 1 : 0);
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    return ok ? 0 : 1;
}

// This program again with the arguments; its standard output and its own peak RSS.
std::string runSelf(const std::vector<std::string>& arguments, ProcessResult& result)
{
    std::vector<std::string> args = { "/proc/self/exe" };
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(pipeEnds[0]);
    result = await(pid);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    int row = -1;
    bool withPsnr = false, compressorAlone = false;
    zk::bench::Args args(argc, argv,
                         "[--input FILE] [--size WxH] [--frames N>=16] [--runs N] [--dir DIR] [--only TEXT]"
                         " [--no-peers] [--files DIR] [--row N] [--psnr] [--compressor]");
    while (args.next())
    {
        if (args.is("--input"))
            o.input = args.text();
        else if (args.is("--size"))
            args.size(o.width, o.height);
        else if (args.is("--frames"))
            o.frames = int(args.integer(16, 100000));
        else if (args.is("--runs"))
            o.runs = int(args.integer(1, 10000));
        else if (args.is("--dir"))
            o.dir = args.text();
        else if (args.is("--only"))
            o.only = args.text();
        else if (args.is("--no-peers"))
            o.peers = false;
        else if (args.is("--files"))
            o.filesDir = args.text();
        else if (args.is("--row"))
            row = int(args.integer(0, kNumRows - 1));
        else if (args.is("--psnr"))
            withPsnr = true;
        else if (args.is("--compressor"))
            compressorAlone = true;
        else
            args.unknown();
    }
    const bool madeDir = o.dir.empty() && o.filesDir.empty();
    if (!o.filesDir.empty())
        o.dir = o.filesDir;
    if (o.dir.empty())
    {
        char tmpl[] = "/tmp/zk_bench_mov_XXXXXX";
        if (!mkdtemp(tmpl))
        {
            std::fprintf(stderr, "bench_mov: no scratch folder\n");
            return 1;
        }
        o.dir = tmpl;
    }
    std::error_code made;
    std::filesystem::create_directories(o.dir, made);

    std::vector<Bytes> clip = loadClip(o);
    if (clip.empty())
    {
        std::fprintf(stderr, "bench_mov: no frames (ffmpeg missing or input unreadable)\n");
        return 1;
    }
    if (!o.filesDir.empty())
        return writeFiles(clip, o);
    if (row >= 0 && row < kNumRows)
        return runRow(clip, o, row, compressorAlone, withPsnr, o.runs);

    // The peers read the same frames from a file in the page cache; the rows load them from it too.
    const std::string clipFile = o.dir + "/clip.rgba";
    {
        std::ofstream out(clipFile, std::ios::binary);
        for (const Bytes& f : clip)
            out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = cores < 5 ? 2 : cores - 2;
    std::printf("bench_mov: %d frames of %dx%d per file (a clip of %zu frames from memory); best of %d runs each,\n"
                "%d rounds of %d turns (ours: file, then compressor alone; FFmpeg: each set-up after the first row it serves);\n"
                "ours on %u task threads with %u frames in flight, FFmpeg as 1 process on %u threads (-chunks 64) and\n"
                "as %u processes x 1 thread.\n\n",
                o.frames, o.width, o.height, clip.size(), 2 * o.runs, 2, o.runs, threads, 2 * threads, cores, cores);

    struct OursTimes
    {
        double write = 1e30, compress = 1e30, psnr = -1;
        uint64_t bytes = 0;
        long peakRssKb = 0, compressorRssKb = 0;
        bool ok = true, ran = false;
    };
    std::vector<OursTimes> ours(kNumRows);
    std::map<std::string, PeerTimes> peerTimes;
    // Each row process takes its turns; the rounds give the peers theirs in between.
    const int rounds = 2;
    const std::vector<std::string> common = { "--input", clipFile, "--size", std::to_string(o.width) + "x" +
                                              std::to_string(o.height), "--frames", std::to_string(o.frames), "--dir",
                                              o.dir, "--runs", std::to_string(o.runs) };
    for (int run = 0; run < rounds; ++run)
    {
        std::map<std::string, bool> peerDone;
        for (int i = 0; i < kNumRows; ++i)
        {
            const Row& r = kRows[i];
            if (!o.only.empty() && std::string(r.label).find(o.only) == std::string::npos)
                continue;
            OursTimes& t = ours[size_t(i)];
            t.ran = true;
            // The file, then the compressor alone, each in a process of its own.
            for (bool compressorAlone : { false, true })
            {
                std::vector<std::string> args = common;
                args.insert(args.end(), { "--row", std::to_string(i) });
                if (run == 0 && !compressorAlone)
                    args.push_back("--psnr");
                if (compressorAlone)
                    args.push_back("--compressor");
                ProcessResult process;
                const std::string out = runSelf(args, process);
                double seconds = 0, psnr = -1;
                unsigned long long bytes = 0;
                int ok = 0;
                if (std::sscanf(out.c_str(), "RESULT %lf %llu %lf %d", &seconds, &bytes, &psnr, &ok) != 4 ||
                    process.status != 0 || ok == 0)
                {
                    t.ok = false;
                    continue;
                }
                if (compressorAlone)
                {
                    t.compress = std::min(t.compress, seconds);
                    t.compressorRssKb = std::max(t.compressorRssKb, process.maxRssKb);
                    continue;
                }
                t.write = std::min(t.write, seconds);
                t.bytes = bytes;
                t.peakRssKb = std::max(t.peakRssKb, process.maxRssKb);
                if (run == 0)
                    t.psnr = psnr;
            }
            // The peer of this row in the same stretch of time, once a round.
            if (o.peers && *r.peer && !peerDone[r.peer])
            {
                for (int turn = 0; turn < o.runs; ++turn)
                    timeHap(r.peer, o, clipFile, cores, peerTimes[r.peer]);
                peerDone[r.peer] = true;
            }
        }
    }
    std::map<std::string, PeerResult> peers;
    for (const auto& [format, times] : peerTimes)
        peers[format] = peerResult(format, times, o, clipFile, clip, cores);

    std::printf("%-36s %6s %6s %8s %7s | %-9s %6s %6s | %6s %6s | %11s\n", "type", "fps", "MB/s", "comp fps",
                "mux ovh", "peer", "fps", "ratio", "PSNR", "peer", "RSS MB/comp");
    bool allOk = true;
    for (int i = 0; i < kNumRows; ++i)
    {
        const Row& row = kRows[i];
        const OursTimes& t = ours[size_t(i)];
        if (!t.ran)
            continue;
        allOk = allOk && t.ok;
        if (!t.ok)
        {
            std::printf("%-36s failed\n", row.label);
            continue;
        }
        const double fps = o.frames / t.write, compressorFps = o.frames / t.compress;
        char peerText[64], peerPsnr[16] = "-", psnrText[16] = "-";
        if (t.psnr >= 0)
            std::snprintf(psnrText, sizeof psnrText, "%6.2f", t.psnr);
        if (*row.peer && peers.count(row.peer) != 0)
        {
            const PeerResult& p = peers[row.peer];
            std::snprintf(peerText, sizeof peerText, "%-9s %6.0f %5.2fx", row.peer, p.fps, p.fps > 0 ? fps / p.fps : 0);
            std::snprintf(peerPsnr, sizeof peerPsnr, "%6.2f", p.psnr);
        }
        else
        {
            std::snprintf(peerText, sizeof peerText, "%-9s %6s %6s", "-", "-", "-");
        }
        std::printf("%-36s %6.0f %6.0f %8.0f %6.1f%% | %s | %6s %6s | %5ld/%5ld\n", row.label, fps,
                    double(t.bytes) / t.write / 1e6, compressorFps, 100.0 * (1.0 - fps / compressorFps), peerText,
                    psnrText, peerPsnr, t.peakRssKb / 1024, t.compressorRssKb / 1024);
    }
    if (!peers.empty())
    {
        std::printf("\nFFmpeg Hap, fps as 1 process / as %u processes (start-up taken out); peak RSS of the all-core "
                    "process:\n",
                    cores);
        for (const auto& [name, p] : peers)
            std::printf("  %-9s %6.0f / %6.0f fps, %ld MB\n", name.c_str(), p.fpsOneProcess, p.fpsProcesses,
                        p.peakRssMb);
    }
    std::printf("Ours: fps and MB/s of the .mov end to end (writer opened, frames, file finished); comp fps: the\n"
                "compressor alone on the same frames and threads; mux ovh: 1 - fps / comp fps. RSS: peak of the\n"
                "process that wrote the files / of the one that ran the compressor alone (one output buffer per\n"
                "thread), its clip in memory included (%.0f MB, twice that for UV maps). PSNR: RGB\n"
                "of the clip's frames read back from each file (ours: our CPU decoder and libsquish; Hap: ffmpeg).\n",
                double(clip.size() * clip[0].size()) / 1e6);

    std::remove(clipFile.c_str());
    if (madeDir)
        rmdir(o.dir.c_str());
    return allOk ? 0 : 1;
}
