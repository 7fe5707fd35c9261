// PNG and TIFF stills beside the ffmpeg tool on the same 1080p frames, measured in the same run:
//   PNG write: premultiplied images written as numbered files on all task threads, against
//     `ffmpeg -f rawvideo -i - -c:v png -f image2` fed the same straight frames from memory;
//   PNG read: the ffmpeg tool's files read into premultiplied images on all task threads, against
//     `ffmpeg -i %010d.png -f null -` on the same files;
//   TIFF read (8-bit RGBA and 16-bit RGBA, LZW, as the ffmpeg tool writes them): the same, against
//     `ffmpeg -i %010d.tif -f null -`.
// The ffmpeg tool runs as one process and as 8 and 16 over runs of the files at once; its best
// figure counts. Best of three for each; ratios are ours / peer in frames per second (above 1: we
// are faster).
#include "BenchArgs.h"
#include "core/files/ZKFile.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/images/tiff/ZKTIFFImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"
#include "testing/ZKTestProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using Steady = std::chrono::steady_clock;
using zk::testing::command;
using zk::testing::words;

namespace {

constexpr int kW = 1920, kH = 1080, kDistinct = 16, kFiles = 64;
constexpr size_t kFrameBytes = size_t(kW) * kH * 4;

double since(Steady::time_point t)
{
    return std::chrono::duration<double>(Steady::now() - t).count();
}

// The worker count of the library's task manager: all hardware threads but two, at least two.
unsigned taskThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n < 5 ? 2 : n - 2;
}

// Straight RGBA frames of detailed generated sources, with an alpha ramp.
std::vector<uint8_t> rawFrames()
{
    std::vector<uint8_t> out;
    for (const char* source : { "mandelbrot", "testsrc2" })
    {
        const zk::testing::ProcessResult part = zk::testing::run(
            command(words("ffmpeg -nostdin -v error -f lavfi -i"), std::string(source) + "=size=1920x1080:rate=25",
                    words("-vf trim=start_frame=20 -frames:v"), std::to_string(kDistinct / 2),
                    words("-f rawvideo -pix_fmt rgba -")));
        if (!part.ok() || part.output.size() != kFrameBytes * (kDistinct / 2))
            return {};
        out.insert(out.end(), part.output.begin(), part.output.end());
    }
    for (size_t i = 3; i < out.size(); i += 4)
        out[i] = uint8_t(128 + (i / 4 % kW) * 127 / kW);
    return out;
}

std::string fileName(const std::string& dir, int index, const char* extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "/%010d.%s", index, extension);
    return dir + name;
}

// Runs job(index) for every file index on all task threads; false when any job failed.
bool onTaskThreads(const std::function<bool(int)>& job)
{
    std::atomic<int> next{ 0 };
    std::atomic<bool> ok{ true };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < taskThreads(); ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < kFiles; i = next++)
                if (!job(i))
                    ok = false;
        });
    for (auto& t : threads)
        t.join();
    return ok;
}

double bestOf3(const std::function<double()>& run)
{
    double best = 0;
    for (int i = 0; i < 3; ++i)
        best = std::max(best, run());
    return best;
}

double timed(const std::function<bool()>& run)
{
    const auto t = Steady::now();
    return run() ? kFiles / since(t) : 0.0;
}

// Each folder goes as soon as its figures are taken: a run never holds more than two at once.
void removeDir(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Feeds frames [first, first + count) (cycling the distinct ones) to an ffmpeg command on stdin.
bool feedTool(const zk::testing::Argv& cmd, const std::vector<uint8_t>& frames, int first = 0, int count = kFiles)
{
    zk::testing::ProcessWriter tool(cmd);
    bool ok = tool.started();
    for (int i = first; i < first + count && ok; ++i)
        ok = tool.write(frames.data() + kFrameBytes * size_t(i % kDistinct), kFrameBytes);
    return tool.finish() == 0 && ok;
}

// The ffmpeg tool codes one file after another; its best here is one process or several at once,
// each over its own run of files. job(first, count) runs one process.
double bestOfProcesses(const std::function<bool(int, int)>& job)
{
    double best = 0;
    for (int processes : { 1, 8, 16 })
        best = std::max(best, bestOf3([&] {
            return timed([&] {
                std::vector<std::thread> threads;
                std::atomic<bool> ok{ true };
                const int each = kFiles / processes;
                for (int k = 0; k < processes; ++k)
                    threads.emplace_back([&, k] {
                        if (!job(k * each, k == processes - 1 ? kFiles - k * each : each))
                            ok = false;
                    });
                for (auto& t : threads)
                    t.join();
                return ok.load();
            });
        }));
    return best;
}

uint64_t averageFileSize(const std::string& dir, const char* extension)
{
    uint64_t total = 0;
    for (int i = 0; i < kFiles; ++i)
    {
        struct stat st{};
        if (::stat(fileName(dir, i, extension).c_str(), &st) == 0)
            total += uint64_t(st.st_size);
    }
    return total / kFiles;
}

void row(const char* what, double ours, double peer, const char* limit)
{
    std::printf("%-34s ours %7.1f fps   ffmpeg %7.1f fps   ratio %.2fx   (%s)\n", what, ours, peer,
                peer > 0 ? ours / peer : 0.0, limit);
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    const std::vector<uint8_t> frames = rawFrames();
    if (frames.empty())
    {
        std::fprintf(stderr, "bench_images: the ffmpeg tool could not make the frames\n");
        return 1;
    }
    char tmpl[] = "/tmp/zk_bench_images_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    const std::string ours = root + "/ours", peer = root + "/peer", tiff8 = root + "/tiff8", tiff16 = root + "/tiff16";
    for (const std::string& d : { ours, peer, tiff8, tiff16 })
        ::mkdir(d.c_str(), 0755);

    std::vector<std::unique_ptr<zk::Pixels>> images;
    for (int i = 0; i < kDistinct; ++i)
        images.emplace_back(zk::Pixels::fromStraightData(kW, kH, 4, frames.data() + kFrameBytes * size_t(i)));

    std::printf("1080p RGBA frames, %d files per run, %u task threads, best of 3\n", kFiles, taskThreads());
    const zk::testing::Argv input = words("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 25 -i -");
    const zk::testing::Argv image2 = words("-f image2 -start_number 0");

    const double writeOurs = bestOf3([&] {
        return timed([&] {
            return onTaskThreads([&](int i) {
                return zk::PNGImageFormat::writePixelsToPng(zk::File(fileName(ours, i, "png")), *images[i % kDistinct]);
            });
        });
    });
    const double writePeer = bestOfProcesses([&](int first, int count) {
        return feedTool(command(input, words("-f image2 -start_number"), std::to_string(first), words("-c:v png"),
                                peer + "/%010d.png"),
                        frames, first, count);
    });
    row("PNG write", writeOurs, writePeer, "zlib deflate per file; ours unpremultiplies first");
    std::printf("%-34s ours %7.0f KB      ffmpeg %7.0f KB\n", "  average PNG size",
                averageFileSize(ours, "png") / 1024.0, averageFileSize(peer, "png") / 1024.0);
    removeDir(ours);

    const auto readOurs = [&](const std::string& dir, const char* extension, bool tiff) {
        return bestOf3([&] {
            return timed([&] {
                return onTaskThreads([&](int i) {
                    const zk::File file(fileName(dir, i, extension));
                    std::unique_ptr<zk::Pixels> p(tiff ? zk::TIFFImageFormat::pixelsFromFile(file, false)
                                                       : zk::PNGImageFormat::pixelsFromFile(file));
                    return p && p->getWidth() == uint32_t(kW) && p->getHeight() == uint32_t(kH);
                });
            });
        });
    };
    const auto readPeer = [&](const std::string& dir, const char* extension) {
        return bestOfProcesses([&](int first, int count) {
            return zk::testing::succeeds(command(words("ffmpeg -nostdin -v error -start_number"), std::to_string(first),
                                                 "-i", dir + "/%010d." + extension, "-frames:v", std::to_string(count),
                                                 words("-f null -")));
        });
    };
    row("PNG read (ffmpeg's files)", readOurs(peer, "png", false), readPeer(peer, "png"),
        "zlib inflate per file; ours premultiplies after");
    removeDir(peer);

    const struct
    {
        const std::string& dir;
        const char* format;
        const char* what;
        const char* limit;
    } tiffs[] = {
        { tiff8, "", "TIFF read 8-bit RGBA LZW", "libtiff's LZW and RGBA reader" },
        { tiff16, "-vf format=rgba64le ", "TIFF read 16-bit RGBA LZW", "libtiff's LZW, then samples to RGBA16" },
    };
    for (const auto& t : tiffs)
    {
        if (feedTool(command(input, image2, words(t.format), words("-c:v tiff -compression_algo lzw"),
                             t.dir + "/%010d.tif"),
                     frames))
            row(t.what, readOurs(t.dir, "tif", true), readPeer(t.dir, "tif"), t.limit);
        else
            std::printf("%s: the ffmpeg tool could not write the files\n", t.what);
        removeDir(t.dir);
    }
    removeDir(root);
    return 0;
}
