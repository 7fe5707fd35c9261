// The TurboJPEG codec beside its peers, in one run, frames in memory:
//   - compressFrame on 1, 4 and 16 threads against tjbench (quality 70, 4:2:2, one process a
//     thread) and FFmpeg's mjpeg encoder (one process a thread, RGBA in, 4:2:2 out);
//   - the RGB road's decodes against ffmpeg -threads 1 decoding the same file to RGBA;
//   - the planar and RGB roads end to end through the FFmpeg reader on the GPU (llvmpipe here),
//     and the sequence reader against ffmpeg -i seq%04d.jpg.
// Each figure is printed beside its peer as a ratio, with the share of the cores each side got.
#include "../bench/BenchArgs.h"
#include "animation/behaviour/ZKPositions.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "tarnel/coreext/ZKTJPEGImageFormatReader.h"
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "testing/ZKTestProcess.h"
#include "video/formats/ZKCompressor.h"
#include "video/formats/ZKDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"

#include <sys/resource.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace zt = zk::testing;
using Bytes = std::vector<uint8_t>;

// Seconds on a clock that never steps back. The starting point is arbitrary, so a single reading
// means nothing and callers use the difference of two.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// hardware_concurrency may answer 0 when the count is unknown; the floor of 1 keeps the worker
// count made from it above zero.
unsigned cores()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

// User plus system time. RUSAGE_SELF sums all threads of this process; RUSAGE_CHILDREN covers
// children that have ended and been waited for, so a tool's share appears only after its run is
// over and the second reading must come after that.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall seconds and CPU seconds of a run; the CPU figure over the cores the run could use.
struct Run
{
    double seconds = 0, cpu = 0;
    // 7.2 CPU seconds in 2 wall seconds on 4 threads give 7.2 / (2 * 4) = 0.9, so near 1 means the
    // cores were really available. A run that never took place has 0 seconds and yields 0 instead
    // of dividing by it.
    double shareOf(unsigned used) const { return seconds > 0 ? cpu / (seconds * double(used)) : 0; }
};

// The folder is made on the first call and its path kept for the rest of the process. The process
// id in the name keeps two runs at the same time apart; main removes the folder at the end.
std::filesystem::path scratch()
{
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = std::filesystem::temp_directory_path() /
                                        ("zk-bench-jpeg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A frame with the detail of a rendered picture: gradients, edges and some noise.
Bytes makeFrame(int width, int height, int bpp, unsigned index)
{
    Bytes frame(size_t(width) * size_t(height) * size_t(bpp));
    // The seed depends on the index alone, so equal arguments give identical bytes. The comparison
    // relies on this: our compressor and the tools get the same picture from separate calls.
    uint32_t noise = 77 + index;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // A linear congruential step that wraps at 32 bits. Its low bits repeat after short
            // periods, which is why the noise below is taken from the top ones.
            noise = noise * 1103515245u + 12345u;
            uint8_t* p = &frame[(size_t(y) * size_t(width) + size_t(x)) * size_t(bpp)];
            // The sum wraps at 256, so a higher index shifts the ramp around. At width 1920, x =
            // 960 gives 960 * 255 / 1920 = 127, plus the index.
            p[0] = uint8_t((x * 255) / width + index);
            p[1] = uint8_t((y * 255) / height);
            // Squares of 64 pixels alternate between 200 and 40 and move 8 pixels per index; noise
            // adds 0 to 7. With index 0, pixel (64, 0) lands in 200 to 207 and pixel (0, 0) in 40
            // to 47, so this never wraps.
            p[2] = uint8_t((((x + int(index) * 8) / 64 + y / 64) % 2 ? 200 : 40) + ((noise >> 28) & 7));
            // Three channels are written in any case, so bpp must be at least 3; the fourth is an
            // opaque alpha.
            if (bpp == 4)
                p[3] = 255;
        }
    return frame;
}

bool writeFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// A file that can't be opened gives an empty vector, not an error.
Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes four bytes a pixel and drops the fourth, since a binary PPM holds RGB. For 1920x1080 that
// is a 17-byte header and 6220800 bytes of samples.
bool writePPM(const std::filesystem::path& path, const Bytes& rgba, int width, int height)
{
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (size_t i = 0; i < rgba.size(); i += 4)
        bytes.append(reinterpret_cast<const char*>(&rgba[i]), 3);
    return writeFile(path, bytes.data(), bytes.size());
}

// Our compressor on n threads for about the given seconds: frames a second over all threads.
double ourCompression(int width, int height, unsigned threads, double seconds, Run& run)
{
    // The settings hold on to a pointer to this, so it is declared first: locals go in reverse
    // order, and the compressor and settings are gone before it.
    zk::VideoCodecInfoTJPEG info;
    zk::VideoCodecSettings settings(width, height, zk::FrameRate(25, 1), &info);
    // One compressor serves all the workers at once. Each worker brings its own output buffer,
    // while the source frame is shared and only read.
    std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
    const Bytes frame = makeFrame(width, height, 4, 0);
    // The workers run through three phases: warm-up with both flags off, measurement with counting
    // on, then stop. They compress at full load throughout, so the measured stretch sees a steady
    // state.
    std::atomic<bool> stop{ false }, counting{ false };
    std::atomic<uint64_t> frames{ 0 };
    std::atomic<bool> failed{ false };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            const unsigned capacity = compressor->getSafeBufferSize();
            Bytes out(capacity);
            while (!stop)
            {
                // A result of zero or less is a failure. It is remembered and the loop goes on, so
                // the report comes once, after the join.
                if (compressor->compressFrame(out.data(), frame.data(), capacity, 0, unsigned(width) * 4) <= 0)
                    failed = true;
                // A frame counts if counting is on when it finishes. One begun in the warm-up may
                // be included and one still under way at the end is left out, so the two edges
                // roughly cancel.
                if (counting)
                    ++frames;
            }
        });
    // Warmed up as tjbench is (its -warmup 0.5): handles made, buffers touched, clocks up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu0 = cpuSeconds(RUSAGE_SELF), t0 = now();
    counting = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    counting = false;
    // Taken before stop and the join, so the last unfinished frames add no time. The elapsed time
    // is measured because sleep_for may sleep longer than asked.
    run = { now() - t0, cpuSeconds(RUSAGE_SELF) - cpu0 };
    stop = true;
    for (auto& w : workers)
        w.join();
    if (failed)
        std::printf("  our compressor FAILED a frame\n");
    return double(frames) / run.seconds;
}

// tjbench in n processes on the PPM of the same frame: frames a second over all of them.
double tjbenchCompression(const std::filesystem::path& ppm, int width, int height, unsigned processes,
                          double seconds, Run& run)
{
    // -quiet makes tjbench print the table that is parsed below; changing the options here can
    // change its columns.
    const zt::Argv one = zt::command(std::string("tjbench"), ppm.string(),
                                     zt::words("70 -subsamp 422 -rgbx -quiet -componly -nowrite -warmup 0.5 -benchtime"),
                                     std::to_string(seconds));
    // Sized up front with one slot a process: each waiter writes its own element, so no lock is
    // needed and nothing is moved while they run.
    std::vector<std::optional<zt::ProcessResult>> results(processes);
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN), t0 = now();
    std::vector<std::thread> waiters;
    for (unsigned p = 0; p < processes; ++p)
        waiters.emplace_back([&, p] { results[p] = zt::run(one); });
    for (auto& w : waiters)
        w.join();
    // This span includes tjbench's start-up and warm-up, so it is used for the share of the cores.
    // The speed comes from the rate that tjbench prints.
    run = { now() - t0, cpuSeconds(RUSAGE_CHILDREN) - cpu0 };
    double megapixels = 0;
    for (const auto& r : results)
    {
        // The last line: format, subsampling, quality, width, height, compression Mpixels/s, ...
        std::istringstream lines(r ? r->output : std::string());
        std::string line, last;
        while (std::getline(lines, line))
            if (!line.empty())
                last = line;
        // The fields are read in the order printed, and the rate counts only if every one before
        // it parses. A process with no result or an unexpected last line therefore adds 0 to the
        // sum.
        std::istringstream words(last);
        std::string format, order, subsampling;
        int quality = 0, w = 0, h = 0;
        double perf = 0;
        if (words >> format >> order >> subsampling >> quality >> w >> h >> perf)
            megapixels += perf;
    }
    // Megapixels a second become frames a second: 250 at 1920x1080 is 250000000 / 2073600, about
    // 120.6.
    return megapixels * 1e6 / (double(width) * double(height));
}

// FFmpeg's mjpeg encoder, a process a thread, each encoding the frame repeated.
double ffmpegCompression(const std::filesystem::path& raw, int width, int height, unsigned processes, int frames,
                         Run& run)
{
    // -stream_loop counts the repeats after the first pass, hence frames - 1: 40 frames need 39.
    // The raw file has no header, so pixel format and size must stand before -i as input options.
    const zt::Argv one = zt::command(zt::words("ffmpeg -v error -threads 1 -stream_loop"), std::to_string(frames - 1),
                                     zt::words("-f rawvideo -pix_fmt rgba -s"),
                                     std::to_string(width) + "x" + std::to_string(height), std::string("-i"),
                                     raw.string(),
                                     zt::words("-threads 1 -c:v mjpeg -q:v 4 -pix_fmt yuvj422p -f null -"));
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN), t0 = now();
    const bool ok = zt::allSucceed(std::vector<zt::Argv>(processes, one));
    run = { now() - t0, cpuSeconds(RUSAGE_CHILDREN) - cpu0 };
    // The time covers whole processes, start-up included. If any process fails the figure is 0,
    // and the caller then prints a ratio of 0.
    return ok ? double(frames) * double(processes) / run.seconds : 0;
}

// The tools read the frame from files, as PPM for tjbench and raw RGBA for ffmpeg; ourCompression
// builds the same frame in memory with index 0.
void compression(int width, int height)
{
    const std::filesystem::path ppm = scratch() / "frame.ppm", raw = scratch() / "frame.rgba";
    const Bytes frame = makeFrame(width, height, 4, 0);
    writePPM(ppm, frame, width, height);
    writeFile(raw, frame.data(), frame.size());
    std::printf("compressFrame %dx%d (RGBA, quality 70, 4:2:2), frames a second a thread:\n", width, height);
    std::printf("  %-8s %10s %10s %8s %10s %8s   shares of the cores used (ours / tjbench / ffmpeg)\n", "threads",
                "ours", "tjbench", "ratio", "ffmpeg", "ratio");
    for (unsigned threads : { 1u, 4u, 16u })
    {
        Run ours, tj, ff;
        // Each of the three functions returns the sum over all threads, so dividing gives the rate
        // of one. With perfect scaling a column stays level from 1 to 16 threads; 1200 frames a
        // second on 4 threads shows as 300.
        const double a = ourCompression(width, height, threads, 2.0, ours) / threads;
        const double b = tjbenchCompression(ppm, width, height, threads, 2.0, tj) / threads;
        // A 3840x2160 frame has four times the pixels of a 1920x1080 one, so 10 frames against 40
        // keep ffmpeg's work the same.
        const double c = ffmpegCompression(raw, width, height, threads, width > 2000 ? 10 : 40, ff) / threads;
        std::printf("  %-8u %10.1f %10.1f %7.2fx %10.1f %7.2fx   %.2f / %.2f / %.2f\n", threads, a, b,
                    b > 0 ? a / b : 0, c, c > 0 ? a / c : 0, ours.shareOf(threads), tj.shareOf(threads),
                    ff.shareOf(threads));
    }
}

// Frames a second through the RGB road's decompressFrame on one thread, against ffmpeg decoding
// the same JPEG to RGBA on one thread.
void rgbRoad(int width, int height)
{
    const std::filesystem::path ppm = scratch() / "rgb.ppm", jpegPath = scratch() / "rgb.jpg";
    writePPM(ppm, makeFrame(width, height, 4, 0), width, height);
    // -sample 1x1 keeps chroma at full resolution (4:4:4), the case this function measures.
    if (!zt::succeeds(zt::command(zt::words("cjpeg -quality 70 -sample 1x1 -outfile"), jpegPath.string(), ppm.string())))
    {
        std::printf("RGB road: cjpeg failed\n");
        return;
    }
    // Loaded before the clock starts, so our figure holds no file reading.
    Bytes jpeg = readFile(jpegPath);
    zk::VideoCodecInfoTJPEG info;
    zk::VideoCodecSettings settings(width, height, zk::FrameRate(25, 1), &info);
    settings.textureWidth = width;
    settings.textureHeight = height;
    settings.frameSize = uint32_t(width) * uint32_t(height) * 4;
    // The JPEG itself is handed over at creation, after the texture and frame sizes are set. The
    // output buffer is then sized from the decompressor's own settings, not from the ones passed
    // in.
    std::unique_ptr<zk::Decompressor> decompressor = settings.createDecompressor(jpeg.data(), int(jpeg.size()));
    Bytes out(decompressor->getSettings().frameSize);
    const int frames = width > 2000 ? 20 : 60;
    double cpu0 = cpuSeconds(RUSAGE_SELF), t0 = now();
    bool ok = true;
    // The call stands before && ok, so a failed frame doesn't cut the later ones short and the
    // time still covers all of them.
    for (int i = 0; i < frames; ++i)
        ok = decompressor->decompressFrame(out.data(), jpeg.data(), unsigned(jpeg.size())) && ok;
    const Run ours{ now() - t0, cpuSeconds(RUSAGE_SELF) - cpu0 };
    // The same JPEG again and again as one Motion-JPEG stream: ffmpeg's image reader does not loop
    // with -threads given.
    const std::filesystem::path stream = scratch() / "rgb.mjpeg";
    {
        // The braces matter: the stream is closed, and its buffer flushed, before ffmpeg opens the
        // file.
        std::ofstream out(stream, std::ios::binary);
        for (int i = 0; i < frames; ++i)
            out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    // The same two variables are set again for the peer, now with the children's CPU time, as the
    // decoding happens in another process.
    cpu0 = cpuSeconds(RUSAGE_CHILDREN), t0 = now();
    const bool peerOk = zt::succeeds(zt::command(zt::words("ffmpeg -v error -threads 1 -f mjpeg -i"), stream.string(),
                                                 zt::words("-threads 1 -pix_fmt rgba -f null -")));
    const Run peer{ now() - t0, cpuSeconds(RUSAGE_CHILDREN) - cpu0 };
    const double a = frames / ours.seconds, b = peerOk ? frames / peer.seconds : 0;
    std::printf("RGB road %dx%d 4:4:4 to RGBA, one thread: ours %.1f, ffmpeg %.1f frames/s, %.2fx%s "
                "(shares %.2f / %.2f; ffmpeg's figure includes its start-up)\n",
                width, height, a, b, b > 0 ? a / b : 0, ok ? "" : " FAILED", ours.shareOf(1), peer.shareOf(1));
}

// The GPU part: a root with graphics, the application's seams.
struct Graphics
{
    zk::Zenkit* root = nullptr;
    // Optional because the context can be selected only once init has succeeded, and must be let
    // go before the root is released.
    std::optional<zk::ScopedContextSelector> selector;
    bool ready = false;

    Graphics()
    {
        zk::installCoreExtSeams();
        // The cap of 16 also keeps the count within the uint8_t; 64 cores still give 16 workers.
        zk::TaskManager::Instance(uint8_t(std::min(cores(), 16u)));
        root = zk::Zenkit::create(0);
        // init is not tried when setup fails. The object exists either way, so callers must check
        // ready before play.
        ready = root->setup() && root->init(nullptr);
        if (ready)
        {
            selector.emplace(root->getContextManager()->getPrimaryContext());
            root->getPrimaryRenderer()->bindDefaultVAO();
        }
    }
    // Undoes the constructor in reverse: context, root, then the task manager. It runs after a
    // failed start too, when resetting the empty selector does nothing.
    ~Graphics()
    {
        selector.reset();
        root->release();
        root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    }

    // Every frame of the reader in order, as playback asks for them (the next one predicted),
    // drawn and finished on the GPU: frames a second.
    double play(zk::VideoFormatReader& reader, int64_t frames, bool& allShown)
    {
        zk::Renderer& renderer = *root->getPrimaryRenderer();
        allShown = true;
        const double t0 = now();
        for (int64_t n = 0; n < frames; ++n)
        {
            zk::Positions positions(2);
            // Positions are fractions of the whole length, aimed at the middle of a frame so that
            // rounding can't pick a neighbour. With 50 frames, n = 0 asks for 0.01 and predicts
            // 0.03; the last asks for 0.99 and predicts 1.01.
            positions[0].value = (double(n) + 0.5) / double(frames);
            positions[1].value = (double(n + 1) + 0.5) / double(frames);
            positions.setFirstPredictedIndex(1);
            reader.readFrame(positions);
            zk::TextureRef texture = reader.render(renderer);
            allShown = allShown && texture;
            // Waits until the GL work is complete, so that each frame's drawing falls inside the
            // measured time and isn't just queued.
            glFinish();
            for (int i = 0; i < 2; ++i)
                root->getTextureUploader()->update(0.0f);
        }
        return double(frames) / (now() - t0);
    }
};

void roadsAndSequence(int width, int height, int frames)
{
    // Declared first so that it is destroyed last: the readers made below go while the root and
    // its context still exist.
    Graphics gfx;
    if (!gfx.ready)
    {
        std::printf("end to end: no graphics here, skipped\n");
        return;
    }
    zk::VideoFormatFFMPEG format{ false };
    // A road that is skipped below keeps its 0, which the final line prints and guards against in
    // the ratio.
    double fps[2] = { 0, 0 };
    const char* roads[2] = { "yuvj422p", "yuvj444p" };
    for (int r = 0; r < 2; ++r)
    {
        const std::string movie = (scratch() / (std::string(roads[r]) + ".mov")).string();
        if (!zt::succeeds(zt::command(zt::words("ffmpeg -v error -y -f lavfi -i"),
                                      "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                          ":rate=25",
                                      zt::words("-frames:v"), std::to_string(frames),
                                      zt::words("-c:v mjpeg -q:v 4 -pix_fmt"), std::string(roads[r]), movie)))
            continue;
        std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader(
            zk::VideoFormatReaderFFMPEG::create(format, zk::File(movie)));
        if (!reader || !reader->init(0, 0))
            continue;
        bool shown = false;
        // The first pass warms up and its rate is dropped. play sets shown afresh each time, so
        // the message below speaks of the second pass alone.
        gfx.play(*reader, frames, shown);
        fps[r] = gfx.play(*reader, frames, shown);
        if (!shown)
            std::printf("  %s: a frame was not shown\n", roads[r]);
    }
    std::printf("end to end %dx%d through the FFmpeg reader, %d frames: planar (4:2:2) %.1f, RGB (4:4:4) %.1f "
                "frames/s, planar/RGB %.2fx (llvmpipe: the GPU is the CPU, so the planar road's conversion "
                "pass costs what its smaller upload saves)\n",
                width, height, frames, fps[0], fps[1], fps[1] > 0 ? fps[0] / fps[1] : 0);

    // The sequence reader on numbered stills against ffmpeg reading the same sequence.
    const std::filesystem::path dir = scratch() / "seq";
    std::filesystem::create_directories(dir);
    if (!zt::succeeds(zt::command(zt::words("ffmpeg -v error -y -f lavfi -i"),
                                  "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25",
                                  zt::words("-frames:v"), std::to_string(frames), zt::words("-q:v 4"),
                                  (dir / "seq%04d.jpg").string())))
        return;
    std::unique_ptr<zk::TJPEGImageFormatReader> sequence;
    // ffmpeg numbers its image files from 1 by default, so the loop does too. The first file
    // creates the reader and the others are added in order; frames must be at least 1 or there is
    // no reader to ask below.
    for (int i = 1; i <= frames; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "seq%04d.jpg", i);
        if (!sequence)
            sequence = std::make_unique<zk::TJPEGImageFormatReader>(zk::File((dir / name).string()));
        else
            sequence->addFile(zk::File((dir / name).string()), true);
    }
    if (!sequence->isValid() || !sequence->init(width, height))
        return;
    bool shown = false;
    // Played once, unlike the movies, so the figure includes the reader's first, cold frames, as
    // ffmpeg's includes its start-up.
    const double ours = gfx.play(*sequence, frames, shown);
    const double t0 = now();
    const bool peerOk = zt::succeeds(zt::command(zt::words("ffmpeg -v error -threads 1 -i"),
                                                 (dir / "seq%04d.jpg").string(),
                                                 zt::words("-threads 1 -pix_fmt rgb24 -f null -")));
    const double peer = peerOk ? double(frames) / (now() - t0) : 0;
    std::printf("sequence reader %dx%d, %d files, decode ahead on the workers and drawn: %.1f frames/s%s; "
                "ffmpeg -threads 1 to RGB (no upload) %.1f; %.2fx\n",
                width, height, frames, ours, shown ? "" : " (a frame was not shown)", peer,
                peer > 0 ? ours / peer : 0);
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    // Checked before any work, and before scratch() is first called, so this early return leaves
    // no folder behind.
    for (const char* tool : { "tjbench", "cjpeg", "ffmpeg" })
        if (!zt::succeeds(zt::command(std::string("which"), std::string(tool))))
        {
            std::printf("bench_jpeg needs %s (libjpeg-turbo-progs, ffmpeg)\n", tool);
            return 1;
        }
    std::printf("%u cores\n", cores());
    {
        // The compressor's handles come from the root's cache.
        zk::installCoreExtSeams();
        zk::Zenkit* root = zk::Zenkit::create(0);
        root->setup();
        for (auto size : { std::pair{ 1920, 1080 }, std::pair{ 3840, 2160 } })
        {
            compression(size.first, size.second);
            rgbRoad(size.first, size.second);
        }
        // This root has to be gone before roadsAndSequence, whose Graphics creates its own with a
        // GL context.
        root->shutdown();
        zk::Zenkit::deleteInstance();
    }
    roadsAndSequence(1920, 1080, 50);
    // roadsAndSequence returns here from its early exits as well, so the files are removed in
    // those cases too. Failed or skipped measurements show in the printed text, not in the exit
    // code.
    std::filesystem::remove_all(scratch());
    return 0;
}
