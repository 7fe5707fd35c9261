// TlxExport through the test host against its peer, the writer fed the same frames from the task
// threads. The host hands out one prepared frame for every render (no copy), so the exporter's
// side is its own work: rendering calls, the flipped copy, channel swaps in the write tasks,
// back-pressure, the sound. Each row runs in a process of its own, so its peak RSS is its own.
//
//   bench_export [frames at 1080p] [frames at 4K]

#include "BenchArgs.h"
#include "PrTestHost.h"
#include "PrTestSignals.h"
#include "TlxPendingWrites.h"

#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/files/ZKFile.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/texture/ZKPixelsCached.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// One frame at 30 fps in the host's ticks, so an export range is a frame count times this: 300
// frames span ten seconds of ticks.
constexpr PrTime kFrameTicks = prtest::kTicksPerSecond / 30;

// The child sends this through a pipe as raw bytes, so it must stay trivially copyable: a string
// or pointer member would not survive the trip. The default ok of 0 makes an untouched Result
// count as a failed run.
struct Result {
    int ok = 0;
    double seconds = 0.0;
    double hostCpuSeconds = 0.0; // the calling (host) thread's CPU time
    long maxRssKb = 0;
    long long fileBytes = 0;
};

// Counts the calling thread alone, so compression done on the task threads stays out of the
// figure. Only the difference between two readings on the same thread has meaning.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the error_code overload, so a missing file gives -1 rather than an exception.
long long fileSize(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

// The exporter module, driven as a host drives it: 30 fps, type 0 (composited on black), stereo
// 48 kHz when asked.
Result runExporter(int width, int height, int frames, bool audio, const std::string& path)
{
    Result r;
    prtest::HostOptions options;
    options.source.width = width;
    options.source.height = height;
    options.source.frameDuration = kFrameTicks;
    options.frames.prepared = true;
    prtest::Host host(options);
    if (!host.load(TLX_EXPORT_MODULE)) {
        std::fprintf(stderr, "%s\n", host.loadError().c_str());
        return r;
    }
    // The first nonzero answer stops the chain, and the row comes back with ok still 0.
    if (host.startup() != 0 || host.beginInstance() != 0 || host.generateDefaultParams() != 0 ||
        host.postProcessParams() != 0)
        return r;
    // A first export brings the memory pools and the task threads up, as a host's earlier exports would.
    host.exportTo(path, 0, 2 * kFrameTicks, true, audio);
    const double wall = wallSeconds();
    const double cpu = threadCpuSeconds();
    // Writes over the file of the short export above, so the size read afterwards belongs to this
    // one.
    const prMALError result = host.exportTo(path, 0, frames * kFrameTicks, true, audio);
    r.seconds = wallSeconds() - wall;
    r.hostCpuSeconds = threadCpuSeconds() - cpu;
    r.fileBytes = fileSize(path);
    host.endInstance();
    host.shutdown();
    r.ok = result == 0;
    if (!r.ok)
        std::fprintf(stderr, "export returned %d\n", static_cast<int>(result));
    return r;
}

// The peer: the frame as the exporter hands it on (rows flipped, channels swapped), written by the
// same writer from the task threads, as many in flight as there are task threads.
Result runWriter(int width, int height, int frames, const std::string& path)
{
    Result r;
    zk::Zenkit* root = zk::Zenkit::create(0x80 | 0x04);
    root->setup();
    {
        zk::PixelsCached frame(uint32_t(width), uint32_t(height), 4);
        // The frame is built once, before any clock is read, so generating the picture costs the
        // peer nothing.
        frame.visitModifyableData([&](uint8_t* data) {
            for (int j = 0; j < height; ++j)
                for (int x = 0; x < width; ++x) {
                    const std::array<uint8_t, 4> p = prtest::hostPixel8OnBlack(0, x, j);
                    // Source row 0 lands in the last row: at 1920x1080, pixel (0, 0) goes to byte
                    // (1079 * 1920 + 0) * 4 = 8286720. The size_t cast comes first, so the whole
                    // offset is computed in that width.
                    uint8_t* d = data + (size_t(height - 1 - j) * width + x) * 4;
                    d[0] = p[2];
                    d[1] = p[1];
                    d[2] = p[0];
                    d[3] = p[3];
                }
        });
        auto shared = std::make_shared<zk::PixelsCached>(frame);
        // Each call opens a writer of its own on the same path. It runs once with 2 frames to warm
        // up and once timed, so the timed figure includes creating and closing the writer, as an
        // export's does.
        auto run = [&](int count) {
            zk::VideoCodecInfoTLX3 info;
            info.setFormatType(0);
            zk::VideoCodecSettings settings(width, height, zk::FrameRate(30, 1), &info);
            zk::File file(path);
            std::unique_ptr<zk::VideoFormatWriter> writer(root->getVideoFormatManager()->createWriterFor(
                file, settings.frameRate, 4, unsigned(width), unsigned(height), settings, 0, 0, 0));
            if (!writer)
                return false;
            tlxexport::PendingWrites pending([] { return 1.0e6f; }, root->getTaskManager().getMaxNumTaskThreads());
            // Set from several task threads and read here after they finish, hence atomic. One
            // failed write or flush fails the whole run.
            std::atomic<bool> failed{ false };
            for (int i = 0; i < count; ++i) {
                pending.removeCompleted();
                pending.makeRoom(shared->getDataSize());
                // i is captured by value because the loop moves on while the task waits; writer,
                // shared and failed are references and must outlive every task.
                pending.start([&, i] {
                    // Frames 0, 30, 60 and so on also flush, which makes 10 flushes from the tasks
                    // for 300 frames. A failed write skips its flush.
                    if (!writer->writeVideo(uint64_t(i), *shared) || (i % 30 == 0 && !writer->flush(true)))
                        failed = true;
                });
            }
            // Must come before the flush and the reset: the pending tasks still use the writer
            // through a reference.
            pending.finishAll();
            const bool flushed = writer->flush(true);
            writer.reset();
            return flushed && !failed;
        };
        run(2);
        const double wall = wallSeconds();
        const double cpu = threadCpuSeconds();
        r.ok = run(frames);
        r.seconds = wallSeconds() - wall;
        r.hostCpuSeconds = threadCpuSeconds() - cpu;
        r.fileBytes = fileSize(path);
    }
    // The block above has ended, so the frames and the writers are gone before Zenkit is taken
    // down.
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    return r;
}

enum Kind { Exporter, ExporterWithAudio, Writer };

// Forks, runs one row in the child and reads its Result from a pipe. The parent starts neither the
// host nor Zenkit itself, so each child begins without their threads and memory.
Result runInChild(Kind kind, int width, int height, int frames, const std::string& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = kind == Writer ? runWriter(width, height, frames, path)
                                  : runExporter(width, height, frames, kind == ExporterWithAudio, path);
        // The peak covers the child's whole life, warm-up included, not just the timed part.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        r.maxRssKb = usage.ru_maxrss;
        if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r))
            _exit(2);
        // _exit leaves out the stdio flush: table rows still buffered in the parent were copied by
        // the fork and would be printed twice.
        _exit(0);
    }
    // Without this the parent would hold a write end itself, and the read below would never see
    // the end of the pipe if the child died early.
    close(fds[1]);
    Result r;
    // A child that crashed sends nothing, so the short read turns into a failed Result.
    if (pid < 0 || read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
        r = Result{};
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    std::filesystem::remove(path);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    int frames1080 = 300, frames4k = 120;
    {
        zk::bench::Args args(argc, argv, "[FRAMES_1080P [FRAMES_4K]]  (each 1..100000)");
        int counts = 0;
        while (args.next())
        {
            // The first number goes to 1080p and the second to 4K; an option or a third number is
            // refused.
            if (!args.positional() || counts == 2)
                args.unknown();
            (counts++ == 0 ? frames1080 : frames4k) = int(args.integerHere(1, 100000));
        }
    }
    const std::string dir = (std::filesystem::temp_directory_path() / ("bench_export_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);

    std::printf("bench_export: TlxExport through the test host (prepared frames, type 0, 30 fps) against the\n"
                "writer fed the same frames from the task threads (%ld hardware threads).\n\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-6s %-26s %8s %9s %14s %11s %8s\n", "size", "row", "frames", "fps", "host CPU/frame", "peak RSS",
                "vs peer");
    struct Size {
        const char* name;
        int width, height, frames;
    } sizes[] = { { "1080p", 1920, 1080, frames1080 }, { "4K", 3840, 2160, frames4k } };
    bool ok = true;
    for (const Size& size : sizes) {
        const std::string path = dir + "/" + size.name + ".mov";
        // Best of three turns, the rows taking turns so that a busy moment of the machine does not
        // fall on one row alone; each process's peak RSS is its own.
        Result best[3];
        // This order fixes the indices of best: 0 is the peer, 1 the video row, 2 the row with
        // audio.
        const Kind kinds[] = { Writer, Exporter, ExporterWithAudio };
        for (int turn = 0; turn < 3; ++turn)
            for (int k = 0; k < 3; ++k) {
                const Result r = runInChild(kinds[k], size.width, size.height, size.frames, path);
                // One failed turn fails the row for good. The turn check is needed because best
                // starts with ok at 0, which would otherwise reject the first good result.
                if (!r.ok || (turn > 0 && !best[k].ok)) {
                    best[k].ok = 0;
                    continue;
                }
                // Taken before best is overwritten, since time keeps the minimum and memory the
                // maximum: turns of 10 s at 900 MB and 9 s at 850 MB give 9 s and 900 MB.
                const long rss = std::max(best[k].maxRssKb, r.maxRssKb);
                if (turn == 0 || r.seconds < best[k].seconds)
                    best[k] = r;
                best[k].maxRssKb = rss;
            }
        const Result& peer = best[0];
        const Result& plain = best[1];
        const Result& audio = best[2];
        const struct {
            const char* name;
            const Result& r;
        } rows[] = { { "writer from task threads", peer }, { "TlxExport, video", plain }, { "TlxExport, video+audio", audio } };
        for (const auto& row : rows) {
            ok = ok && row.r.ok;
            // With 300 frames, 2.5 s is 120 fps; against a peer at 2 s, 150 fps, the last column
            // shows 0.80x. A failed row shows 0 instead of dividing by its zero time.
            const double fps = row.r.ok ? size.frames / row.r.seconds : 0.0;
            const double peerFps = peer.ok ? size.frames / peer.seconds : 0.0;
            std::printf("%-6s %-26s %8d %9.1f %11.2f ms %8.0f MB %7.2fx\n", size.name, row.name, size.frames, fps,
                        row.r.hostCpuSeconds / size.frames * 1000.0, row.r.maxRssKb / 1024.0,
                        peerFps > 0 ? fps / peerFps : 0.0);
        }
        // Four bytes a pixel, in units of 1024 * 1024 like the RSS column: about 7.9 at 1080p and
        // 31.6 at 4K.
        const double frameMB = size.width * double(size.height) * 4 / 1024 / 1024;
        std::printf("%-6s audio adds %.0f MB of peak RSS (%.1f frames of %.1f MB); the exporter's host thread alone "
                    "would allow %.0f fps\n\n",
                    size.name, (audio.maxRssKb - plain.maxRssKb) / 1024.0,
                    (audio.maxRssKb - plain.maxRssKb) / 1024.0 / frameMB, frameMB,
                    plain.ok && plain.hostCpuSeconds > 0 ? size.frames / plain.hostCpuSeconds : 0.0);
    }
    std::printf("What limits the exporter: its host thread copies each frame (flipped) out of the host's, and\n"
                "whenever as many writes are pending as there are task threads it waits for all of them, which\n"
                "idles workers until the last one ends. The peer shares one frame among its writes (its RSS\n"
                "holds one frame, the exporter's one per pending write). Both compress on the same task threads.\n");
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
