// TLX encoders and decoders (versions 3 and 4, every block type) beside their peers, every peer
// figure measured in this run on the same frames:
//   - FFmpeg's Hap encoders (hap, hap_alpha, hap_q) through the ffmpeg program: the time per
//     frame of one `-threads 1` process, and the throughput as the better of one process on
//     every core and one single-thread process per core (start-up taken out of both: N frames
//     less 1 frame); bytes per frame; PSNR of FFmpeg's own decode. Our encode figures and the
//     peer's are taken in turns, several rounds, best of each, as many frames per thread as each
//     peer process encodes: the machine is shared, and a change in its load then falls on both.
//     Each every-core figure is printed with the share of the cores its run got.
//   - snappy decoding those Hap frames (through our Hap library), and snappy, LZ4 and memcpy on
//     our very block data: CPU decode per core.
//   - for sliced version 4 frames, LZ4_decompress_safe over the very slices of the same frames
//     into the same destination, on one thread and split over the task threads' count.
//   - one TLX4 compressor front end shared by every core against the same threads each with an
//     encoder of its own (1080p DXT1 and YCoCg6, sliced), in turns.
// Our frames come from memory, FFmpeg's from the page cache (the clip file was just read).
// Each figure is printed beside its peer with the ratio ours / peer.
//
//   bench_codec --clip LABEL=FILE [--clip LABEL=FILE ...] [--uhd FILE] --size WxH [--frames N] [--json]
//
// Without a clip it makes frames with the ffmpeg tool's test sources.

#include "BenchArgs.h"
#include "codec/hap/ZKHap.h"
#include "codec/tlx/ZKTLXCompressor.h"
#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKTlx4.h"
#include "codec/tlx/ZKTlxCodec.h"
#include "codec/stages/ZKYCoCg.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "testing/ZKTestProcess.h"

#include <lz4.h>
#include <snappy-c.h>
#include <squish.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double now()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

unsigned cores()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

// CPU seconds of this process (every thread) or of its finished children.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The machine's load average over the last minute (other users' work included).
double loadAverage()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r"))
    {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

// A timed run: wall seconds, and the CPU seconds its threads or processes got.
struct Run
{
    double seconds = -1, cpu = 0;
    bool ok() const { return seconds > 0; }
    // The share of every core the run got: 1 when nothing else ran beside it.
    double share() const { return ok() ? cpu / (seconds * cores()) : 0; }
};

struct Clip
{
    std::string label, path;
    std::vector<Bytes> frames;
};

struct Options
{
    std::vector<Clip> clips;
    std::string uhd;
    int width = 1920, height = 1080;
    int frames = 8;
    bool json = false;
};

std::vector<std::pair<std::string, double>> g_figures;
void figure(const std::string& key, double v)
{
    g_figures.emplace_back(key, v);
}

Bytes readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::string& path, const std::vector<Bytes>& frames)
{
    std::ofstream f(path, std::ios::binary);
    for (const Bytes& b : frames)
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

bool haveFfmpeg()
{
    return zk::testing::succeeds({ "ffmpeg", "-nostdin", "-v", "quiet", "-version" });
}

std::vector<Bytes> splitFrames(const Bytes& clip, int w, int h, int maxFrames)
{
    std::vector<Bytes> frames;
    const size_t fb = size_t(w) * h * 4;
    for (size_t off = 0; off + fb <= clip.size() && int(frames.size()) < maxFrames; off += fb)
        frames.emplace_back(clip.begin() + long(off), clip.begin() + long(off + fb));
    return frames;
}

// Frames of the ffmpeg tool's generated sources.
std::vector<Bytes> generatedFrames(int w, int h, int count)
{
    std::vector<Bytes> frames;
    const char* sources[] = {"testsrc2", "mandelbrot", "life=mold=10:ratio=0.4:death_color=#204060"};
    for (int i = 0; i < count; ++i)
    {
        const std::string src = sources[i % 3];
        const std::string out =
            zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                               src + (src.find('=') != std::string::npos ? ":" : "=") + "size=" + std::to_string(w) +
                                   "x" + std::to_string(h),
                               "-vf", "trim=start_frame=" + std::to_string(5 + 7 * i), "-frames:v", "1", "-f",
                               "rawvideo", "-pix_fmt", "rgba", "-" })
                .output;
        if (out.size() == size_t(w) * h * 4)
            frames.emplace_back(out.begin(), out.end());
    }
    return frames;
}

// ---- image measures ----

double psnrRgb(const Bytes& a, const Bytes& b)
{
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        if (i % 4 == 3)
            continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++count;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

Bytes crop(const Bytes& padded, int paddedWidth, int w, int h)
{
    Bytes out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[size_t(y) * w * 4], &padded[size_t(y) * paddedWidth * 4], size_t(w) * 4);
    return out;
}

// A BC4 block through libsquish's DXT5 alpha decoder, which reads the same format.
void squishBc4(const uint8_t* bc4, uint8_t out[16])
{
    uint8_t block[16] = {};
    std::memcpy(block, bc4, 8);
    uint8_t rgba[64];
    squish::Decompress(rgba, block, squish::kDxt5);
    for (int i = 0; i < 16; ++i)
        out[i] = rgba[i * 4 + 3];
}

// YCoCg6 / YACoCg10 block data to RGB with libsquish reading the BC4 planes and the colour
// transform taken from the channel definitions (Y = (R + 2G + B) / 4, Co = (R - B) / 2,
// Cg = (2G - R - B) / 4, chroma on 2x2 quads): a decoder independent of ours.
Bytes ycocgViaSquish(uint32_t type, const Bytes& blocks, int w16, int h16)
{
    Bytes rgba(size_t(w16) * h16 * 4);
    const bool alpha = type == 3;
    const size_t lumaBlock = alpha ? 16 : 8;
    const size_t chromaAt = size_t(w16 / 4) * (h16 / 4) * lumaBlock;
    for (int by = 0; by < h16 / 4; ++by)
        for (int bx = 0; bx < w16 / 4; ++bx)
        {
            uint8_t y[16], a[16];
            const uint8_t* b = &blocks[(size_t(by) * (w16 / 4) + bx) * lumaBlock];
            squishBc4(b, y);
            if (alpha)
                squishBc4(b + 8, a);
            const int tx = bx / 2, ty = by / 2;
            const uint8_t* c = &blocks[chromaAt + (size_t(ty) * (w16 / 8) + tx) * 16];
            uint8_t co[16], cg[16];
            squishBc4(c, co);
            squishBc4(c + 8, cg);
            for (int i = 0; i < 16; ++i)
            {
                const int px = bx * 4 + i % 4, py = by * 4 + i / 4;
                const int q = ((py % 8) / 2) * 4 + (px % 8) / 2;
                const double Y = y[i], Co = co[q] - 127.5, Cg = cg[q] - 127.5;
                const double rgb[3] = {Y - Cg + Co, Y + Cg, Y - Cg - Co};
                uint8_t* p = &rgba[(size_t(py) * w16 + px) * 4];
                for (int k = 0; k < 3; ++k)
                    p[k] = uint8_t(std::clamp(std::lround(rgb[k]), 0L, 255L));
                p[3] = alpha ? a[i] : 255;
            }
        }
    return rgba;
}

// Block data to RGBA as a player would show it: libsquish for DXT, our CPU YCoCg decoder.
Bytes blocksToRgba(uint32_t type, const Bytes& blocks, int w, int h)
{
    const int w16 = (w + 15) & ~15, h16 = (h + 15) & ~15;
    Bytes padded(size_t(w16) * h16 * 4);
    switch (type)
    {
    case 0: squish::DecompressImage(padded.data(), w16, h16, blocks.data(), squish::kDxt1); break;
    case 1: squish::DecompressImage(padded.data(), w16, h16, blocks.data(), squish::kDxt5); break;
    case 2: YCoCg6_ConvertInto_RGBA32(blocks.data(), blocks.size(), w16, h16, padded.data(), padded.size()); break;
    default: YACoCg10_ConvertInto_RGBA32(blocks.data(), blocks.size(), w16, h16, padded.data(), padded.size()); break;
    }
    return crop(padded, w16, w, h);
}

// ---- timing ----

// Best rate of a few rounds of f (bytes per second), each round at least minSeconds.
double bestRate(double bytesPerCall, const std::function<void()>& f, double minSeconds = 0.05, int rounds = 3)
{
    double best = 0;
    for (int r = 0; r < rounds; ++r)
    {
        int calls = 0;
        const double t0 = now();
        double elapsed = 0;
        do
        {
            f();
            ++calls;
            elapsed = now() - t0;
        } while (elapsed < minSeconds);
        best = std::max(best, bytesPerCall * calls / elapsed);
    }
    return best;
}

// Best rates of two functions over the same bytes, their rounds taken in turn so that a change
// in the machine's load falls on both.
std::pair<double, double> bestRates(double bytesA, const std::function<void()>& a, double bytesB,
                                    const std::function<void()>& b, int rounds = 7)
{
    double bestA = 0, bestB = 0;
    for (int r = 0; r < rounds; ++r)
    {
        bestA = std::max(bestA, bestRate(bytesA, a, 0.05, 1));
        bestB = std::max(bestB, bestRate(bytesB, b, 0.05, 1));
    }
    return {bestA, bestB};
}

std::pair<double, double> bestRates(double bytesPerCall, const std::function<void()>& a, const std::function<void()>& b)
{
    return bestRates(bytesPerCall, a, bytesPerCall, b);
}

// Runs f(i, thread) for i below count on one thread per core, thread below cores().
Run allCores(int count, const std::function<void(int, unsigned)>& f)
{
    std::atomic<int> next{0};
    const double cpu0 = cpuSeconds(RUSAGE_SELF), t0 = now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < cores(); ++t)
        pool.emplace_back([&, t] {
            for (int i; (i = next.fetch_add(1)) < count;)
                f(i, t);
        });
    for (auto& t : pool)
        t.join();
    return {now() - t0, cpuSeconds(RUSAGE_SELF) - cpu0};
}

// Threads that wait for work and take it all at once: the peer's way to split a frame, with no
// thread made per frame.
class WorkerPool
{
public:
    explicit WorkerPool(unsigned n) : count(n)
    {
        for (unsigned i = 1; i < n; ++i)
            threads.emplace_back([this, i] { loop(i); });
    }
    ~WorkerPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            ++generation;
        }
        wake.notify_all();
        for (auto& t : threads)
            t.join();
    }
    // job(i) for i below the pool's size, worker 0 on the calling thread.
    void run(const std::function<void(unsigned)>& job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            work = &job;
            pending = count - 1;
            ++generation;
        }
        wake.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return pending == 0; });
    }
    unsigned size() const { return count; }

private:
    void loop(unsigned index)
    {
        uint64_t seen = 0;
        for (;;)
        {
            const std::function<void(unsigned)>* job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return generation != seen; });
                seen = generation;
                if (stopping)
                    return;
                job = work;
            }
            (*job)(index);
            std::lock_guard<std::mutex> lock(mutex);
            if (--pending == 0)
                done.notify_one();
        }
    }

    unsigned count;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void(unsigned)>* work = nullptr;
    unsigned pending = 0;
    uint64_t generation = 0;
    bool stopping = false;
};

// ---- FFmpeg's Hap encoders ----

// Frames each ffmpeg process encodes in a timed run; our every-core runs give each thread as many.
constexpr int kPeerFrames = 24;
// Rounds of turns between our encoder and the peer: one-core runs are short, so more of them.
constexpr int kOneCoreRounds = 5;
constexpr int kRounds = 3;

struct HapPeer
{
    zk::testing::Argv input, codec; // the ffmpeg command's input and encoder arguments
    double oneThreadMs = 0;     // one -threads 1 process, per frame: best over every turn
    double fpsThreaded = 0;     // one process on every core
    double shareThreaded = 0;   // the share of the cores that run got
    double fpsProcesses = 0;    // one -threads 1 process per core: best over every turn
    double bytes = 0, psnr = 0;
    double psnrSquish = 0;      // the same frames' blocks decoded as ours are (libsquish)
    double snappyGBs = 0;       // snappy on these Hap frames, per core
    std::vector<Bytes> hapFrames; // FFmpeg's Hap frames of the clip, for decoding beside ours
    size_t hapBytes = 0;          // texture bytes they decode to
    bool ok = false;
    zk::testing::Argv encodeNull(int frames, unsigned threads, const std::string& extra = "") const
    {
        return zk::testing::command(input, "-frames:v", std::to_string(frames), codec, zk::testing::words(extra),
                                    "-threads", std::to_string(threads), zk::testing::words("-f null -"));
    }
};

// A Hap texture's blocks to RGB through libsquish; YCoCg in DXT5 with the scaled transform of
// Hap's player shader.
Bytes hapBlocksToRgba(const Bytes& blocks, unsigned format, int w, int h)
{
    Bytes rgba(size_t(w) * h * 4);
    squish::DecompressImage(rgba.data(), w, h, blocks.data(),
                            format == HapTextureFormat_RGB_DXT1 ? squish::kDxt1 : squish::kDxt5);
    if (format == HapTextureFormat_YCoCg_DXT5)
        for (size_t i = 0; i < rgba.size(); i += 4)
        {
            const double scale = rgba[i + 2] / 8.0 + 1, co = (rgba[i] - 128.0) / scale,
                         cg = (rgba[i + 1] - 128.0) / scale, y = rgba[i + 3];
            const double rgb[3] = {y + co - cg, y + cg, y - co - cg};
            for (int k = 0; k < 3; ++k)
                rgba[i + size_t(k)] = uint8_t(std::clamp(std::lround(rgb[k]), 0L, 255L));
        }
    return rgba;
}

void sequentialChunks(HapDecodeWorkFunction fn, void* p, unsigned count, void*)
{
    for (unsigned i = 0; i < count; ++i)
        fn(p, i);
}

// The commands side by side (usually one), timed with the CPU time their processes took.
Run runCommands(const std::vector<zk::testing::Argv>& commands)
{
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN), t0 = now();
    if (!zk::testing::allSucceed(commands))
        return {};
    return {now() - t0, cpuSeconds(RUSAGE_CHILDREN) - cpu0};
}

Run runCommand(const zk::testing::Argv& command)
{
    return runCommands({ command });
}

// A peer's timed runs over its turns: the shortest run of N frames and the shortest of one frame.
// The one-frame run is start-up and one frame, so the difference is the time of N - 1 frames
// without start-up; taking each shortest run keeps one slow start-up from flattering the peer.
struct PeerTimes
{
    Run many, one;
    void add(const Run& m, const Run& o)
    {
        if (m.ok() && (!many.ok() || m.seconds < many.seconds))
            many = m;
        if (o.ok() && (!one.ok() || o.seconds < one.seconds))
            one = o;
    }
    double seconds() const { return many.ok() && one.ok() && many.seconds > one.seconds ? many.seconds - one.seconds : 0; }
};

// One turn of the peer's -threads 1 process.
void peerOneThreadTurn(const HapPeer& p, PeerTimes& times)
{
    const Run many = runCommand(p.encodeNull(kPeerFrames, 1));
    times.add(many, runCommand(p.encodeNull(1, 1)));
}

// One turn of one single-thread peer process per core.
void peerProcessesTurn(const HapPeer& p, PeerTimes& times)
{
    const auto everyCore = [&](int frames) {
        return std::vector<zk::testing::Argv>(cores(), p.encodeNull(frames, 1));
    };
    const Run many = runCommands(everyCore(kPeerFrames));
    times.add(many, runCommands(everyCore(1)));
}

HapPeer measureHap(const std::string& format, const Clip& clip, int w, int h, const std::string& dir)
{
    HapPeer r;
    if (!haveFfmpeg())
        return r;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    r.input = zk::testing::command(zk::testing::words("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s"), size,
                                   zk::testing::words("-stream_loop -1 -i"), clip.path);
    r.codec = zk::testing::command(zk::testing::words("-c:v hap -format"), format);
    // One process with every thread (Hap's encoder splits chunks of a frame over them), start-up
    // taken out. Far below one single-thread process per core on this machine, so measured once;
    // the -threads 1 figures are taken in turns with ours.
    PeerTimes threaded;
    const Run many = runCommand(r.encodeNull(4 * kPeerFrames, cores(), " -chunks 64"));
    threaded.add(many, runCommand(r.encodeNull(1, cores(), " -chunks 64")));
    r.fpsThreaded = threaded.seconds() > 0 ? (4 * kPeerFrames - 1) / threaded.seconds() : 0;
    r.shareThreaded = threaded.many.share();
    // Bytes, quality and the frames for the snappy peer: one encode of the clip's frames.
    const int count = int(clip.frames.size());
    const std::string mov = dir + "/" + format + ".mov";
    using zk::testing::succeeds;
    if (!succeeds(zk::testing::command(r.input, "-frames:v", std::to_string(count), r.codec, "-threads", "1", mov)))
        return r;
    const std::string pkt = mov + ".pkt", dec = mov + ".rgba";
    if (!succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mov, "-map", "0:v", "-c", "copy", "-f", "data", pkt }) ||
        !succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mov, "-f", "rawvideo", "-pix_fmt", "rgba", dec }))
        return r;
    const Bytes packets = readFile(pkt);
    r.bytes = double(packets.size()) / count;
    const auto decoded = splitFrames(readFile(dec), w, h, count);
    for (size_t i = 0; i < decoded.size(); ++i)
        r.psnr += psnrRgb(decoded[i], clip.frames[i]) / double(decoded.size());
    double bytesOut = 0, seconds = 0;
    size_t pos = 0;
    Bytes out(size_t(w) * h * 4);
    for (int i = 0; i < count && pos < packets.size(); ++i)
    {
        size_t header = 0, body = 0;
        unsigned type = 0;
        if (hap_read_section_header(packets.data() + pos, packets.size() - pos, &header, &body, &type) != 0)
            break;
        const uint8_t* frame = packets.data() + pos;
        const size_t len = header + body;
        pos += len;
        size_t used = 0;
        unsigned fmt = 0;
        if (HapDecode(frame, len, 0, sequentialChunks, nullptr, out.data(), out.size(), &used, &fmt) != 0)
            break;
        r.psnrSquish += psnrRgb(hapBlocksToRgba(out, fmt, w, h), clip.frames[size_t(i)]) / count;
        r.hapFrames.emplace_back(frame, frame + len);
        r.hapBytes += used;
        seconds += double(used) / bestRate(double(used), [&] {
            HapDecode(frame, len, 0, sequentialChunks, nullptr, out.data(), out.size(), &used, &fmt);
        });
        bytesOut += double(used);
    }
    r.snappyGBs = seconds > 0 ? bytesOut / seconds / 1e9 : 0;
    r.ok = r.psnr > 0;
    return r;
}

// ---- our codecs ----

struct Codec
{
    std::string name;
    size_t safeSize = 0, blockBytes = 0;
    std::function<size_t(uint8_t*, const uint8_t*, size_t)> encode; // dst, rgba, capacity
    std::function<bool(uint8_t*, const uint8_t*, size_t)> decode;   // dst, frame, length (one thread)
};

// A codec of one version from its compressor and decompressor.
template <class Compressor, class Decompressor>
Codec codecOf(const char* name, std::shared_ptr<Compressor> comp, std::shared_ptr<Decompressor> dec)
{
    Codec c;
    c.name = name;
    c.safeSize = comp->getSafeBufferSizeForCompression();
    c.blockBytes = comp->getBlockDataSize();
    c.encode = [comp](uint8_t* d, const uint8_t* s, size_t cap) { return comp->compressFrame(d, s, cap, 0, 0); };
    c.decode = [dec](uint8_t* d, const uint8_t* f, size_t n) {
        return dec->decompressFrame(d, f, dec->getBlockDataSize() + 12, n);
    };
    return c;
}

Codec makeCodec(int version, uint32_t type, int w, int h)
{
    if (version == 3)
        return codecOf("v3", std::make_shared<zk::tlx3::Compressor>(zk::tlx3::TLXType(type), w, h),
                       std::make_shared<zk::tlx3::Decompressor>(zk::tlx3::TLXType(type), w, h));
    return codecOf("v4", std::make_shared<zk::tlx4::Compressor>(zk::tlx4::TLXType(type), w, h, true),
                   std::make_shared<zk::tlx4::Decompressor>(zk::tlx4::TLXType(type), w, h, false));
}

struct Result
{
    double encodeMs = 0, fps = 0, bytes = 0, psnr = 0, psnrSquish = 0, decodeGBs = 0;
    double share = 0;                   // of the cores, in our best every-core run
    double peerMs = 0, peerFps = 0;     // the peer's best in the turns beside ours
    double peerShare = 0;               // of the cores, in the peer's best every-core run
    std::string peerHow;                // which of the peer's every-core forms that was
    double snappyGBs = 0, lz4GBs = 0, memcpyGBs = 0;
    double snappyHapGBs = 0; // snappy on FFmpeg's Hap frames, measured in turns with our decode
    bool ok = false;
};

Result measure(const Codec& c, uint32_t type, const std::vector<Bytes>& frames, int w, int h, HapPeer& hap)
{
    Result r;
    std::vector<Bytes> coded(frames.size(), Bytes(c.safeSize));
    std::vector<size_t> sizes(frames.size());
    // One core, in turns with the peer's -threads 1 process: every frame once a turn.
    r.encodeMs = 1e9;
    PeerTimes oneThread;
    for (int round = 0; round < kOneCoreRounds; ++round)
    {
        if (hap.ok)
            peerOneThreadTurn(hap, oneThread);
        const double t0 = now();
        for (size_t i = 0; i < frames.size(); ++i)
            sizes[i] = c.encode(coded[i].data(), frames[i].data(), c.safeSize);
        r.encodeMs = std::min(r.encodeMs, (now() - t0) * 1000 / double(frames.size()));
    }
    r.peerMs = oneThread.seconds() * 1000 / (kPeerFrames - 1);
    for (size_t s : sizes)
        if (s == 0)
            return r;
    // Every core, in turns with one single-thread peer process per core: one encoder shared by
    // every thread, each thread encoding as many frames as each peer process (the first turn
    // also fills the memory manager's pools for this frame size).
    std::vector<Bytes> outputs(cores(), Bytes(c.safeSize));
    const int count = kPeerFrames * int(cores());
    PeerTimes processes;
    for (int round = 0; round < kRounds; ++round)
    {
        if (hap.ok)
            peerProcessesTurn(hap, processes);
        const Run run = allCores(count, [&](int i, unsigned t) {
            c.encode(outputs[t].data(), frames[size_t(i) % frames.size()].data(), c.safeSize);
        });
        if (run.ok() && count / run.seconds > r.fps)
            r.fps = count / run.seconds, r.share = run.share();
    }
    if (processes.seconds() > 0)
        r.peerFps = double(cores()) * (kPeerFrames - 1) / processes.seconds(), r.peerShare = processes.many.share(),
        r.peerHow = "1 thread x per core";
    if (r.peerMs > 0)
        hap.oneThreadMs = hap.oneThreadMs == 0 ? r.peerMs : std::min(hap.oneThreadMs, r.peerMs);
    hap.fpsProcesses = std::max(hap.fpsProcesses, r.peerFps);
    if (hap.fpsThreaded > r.peerFps)
        r.peerFps = hap.fpsThreaded, r.peerShare = hap.shareThreaded, r.peerHow = "1 process x all threads";
    double total = 0;
    for (size_t s : sizes)
        total += double(s);
    r.bytes = total / double(frames.size());
    // Quality, and decode throughput per core.
    const int w16 = (w + 15) & ~15, h16 = (h + 15) & ~15;
    std::vector<Bytes> blocks(frames.size(), Bytes(c.blockBytes));
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (!c.decode(blocks[i].data(), coded[i].data(), sizes[i]))
            return r;
        r.psnr += psnrRgb(blocksToRgba(type, blocks[i], w, h), frames[i]) / double(frames.size());
        if (type >= 2)
            r.psnrSquish += psnrRgb(crop(ycocgViaSquish(type, blocks[i], w16, h16), w16, w, h), frames[i]) /
                            double(frames.size());
    }
    Bytes out(std::max<size_t>(c.blockBytes, size_t(w) * h * 4));
    // Our decode and snappy on FFmpeg's Hap frames of the same pictures, in turns.
    const auto [ours, snappyHap] = bestRates(
        double(c.blockBytes) * double(frames.size()),
        [&] {
            for (size_t i = 0; i < frames.size(); ++i)
                c.decode(out.data(), coded[i].data(), sizes[i]);
        },
        double(std::max<size_t>(hap.hapBytes, 1)),
        [&] {
            for (const Bytes& f : hap.hapFrames)
            {
                size_t used = 0;
                unsigned fmt = 0;
                HapDecode(f.data(), f.size(), 0, sequentialChunks, nullptr, out.data(), out.size(), &used, &fmt);
            }
        });
    r.decodeGBs = ours / 1e9;
    r.snappyHapGBs = hap.hapFrames.empty() ? 0 : snappyHap / 1e9;
    // snappy, LZ4 and memcpy on the same block data, one core.
    double sn = 0, lz = 0, cp = 0;
    for (const Bytes& b : blocks)
    {
        Bytes snappyData(snappy_max_compressed_length(b.size())), lz4Data(size_t(LZ4_compressBound(int(b.size()))));
        size_t snLen = snappyData.size();
        snappy_compress(reinterpret_cast<const char*>(b.data()), b.size(), reinterpret_cast<char*>(snappyData.data()),
                        &snLen);
        const int lzLen = LZ4_compress_default(reinterpret_cast<const char*>(b.data()),
                                               reinterpret_cast<char*>(lz4Data.data()), int(b.size()), int(lz4Data.size()));
        sn += double(b.size()) / bestRate(double(b.size()), [&] {
            size_t n = out.size();
            snappy_uncompress(reinterpret_cast<const char*>(snappyData.data()), snLen, reinterpret_cast<char*>(out.data()),
                              &n);
        });
        lz += double(b.size()) / bestRate(double(b.size()), [&] {
            LZ4_decompress_safe(reinterpret_cast<const char*>(lz4Data.data()), reinterpret_cast<char*>(out.data()), lzLen,
                                int(out.size()));
        });
        cp += double(b.size()) / bestRate(double(b.size()), [&] { std::memcpy(out.data(), b.data(), b.size()); });
    }
    const double all = double(c.blockBytes) * double(blocks.size());
    r.snappyGBs = all / sn / 1e9;
    r.lz4GBs = all / lz / 1e9;
    r.memcpyGBs = all / cp / 1e9;
    r.ok = true;
    return r;
}

const char* kTypeNames[] = {"DXT1", "DXT5", "YCoCg6", "YACoCg10"};
const char* kPeerOf[] = {"hap", "hap_alpha", "hap_q", "hap_alpha"};
// What bounds each type's encoder and decoder, for the reader of the table.
const char* kLimits[] = {
    "encode: stb_dxt's high-quality block search; decode: one DXTR control stream",
    "encode: stb_dxt's high-quality block search; decode: one DXTR control stream",
    "v3 decode: one FSE state chain per plane; v4 encode: LZ4 HC level 8 on the slices",
    "v3 decode: one FSE state chain per plane; v4 encode: LZ4 HC level 8 on the slices",
};

void row(const char* label, double ours, double peer, const char* unit, const std::string& peerName)
{
    std::printf("  %-36s %10.3f %-5s | %-30s %10.3f | ratio %5.2f\n", label, ours, unit, peerName.c_str(), peer,
                peer > 0 ? ours / peer : 0.0);
}

// ---- sliced version 4 frames against LZ4 on their own slices ----

struct SliceWork
{
    const uint8_t* src;
    uint8_t* dst;
    int size, out;
    bool raw;
};

// The slices of a sliced frame, decoded into dst as the format lays them out.
std::vector<SliceWork> slicesOf(const Bytes& frame, uint8_t* dst, size_t blockBytes)
{
    std::vector<SliceWork> work;
    const uint32_t n = zk::tlx4::getSliceHeader(frame.data()).numSlices;
    const uint8_t* data = zk::tlx4::getFrameDataWithoutHeaders(frame.data());
    const size_t S = blockBytes / n;
    for (uint32_t i = 0; i < n; ++i)
    {
        const zk::tlx4::Slice s = zk::tlx4::getSlice(frame.data(), i);
        work.push_back({data + s.offset, dst + size_t(i) * S, int(s.size), int(S), s.mode == zk::tlx4::kModeRaw});
    }
    return work;
}

void lz4Slices(const std::vector<SliceWork>& work, size_t first, size_t last)
{
    for (size_t i = first; i < last; ++i)
    {
        const SliceWork& s = work[i];
        if (s.raw)
            std::memcpy(s.dst, s.src, size_t(s.size));
        else
            LZ4_decompress_safe(reinterpret_cast<const char*>(s.src), reinterpret_cast<char*>(s.dst), s.size, s.out);
    }
}

void slicedSection(const std::string& label, const std::vector<Bytes>& hd, const std::vector<Bytes>& uhd, int w,
                   int h, int W, int H)
{
    std::printf("\n-- %s: sliced version 4 frames against LZ4_decompress_safe on their own slices\n", label.c_str());
    const unsigned threads = std::max(2u, cores() - 2);
    for (int size = 0; size < 2; ++size)
    {
        const std::vector<Bytes>& frames = size == 0 ? hd : uhd;
        const int fw = size == 0 ? w : W, fh = size == 0 ? h : H;
        for (uint32_t type = 0; type < 4; ++type)
        {
            const zk::tlx4::Compressor comp(zk::tlx4::TLXType(type), fw, fh, true);
            if (!comp.isSliced() || frames.empty())
                continue;
            std::vector<Bytes> coded(frames.size(), Bytes(comp.getSafeBufferSizeForCompression()));
            std::atomic<bool> ok{true};
            allCores(int(frames.size()), [&](int i, unsigned) {
                const size_t n = comp.compressFrame(coded[size_t(i)].data(), frames[size_t(i)].data(),
                                                    coded[size_t(i)].size(), 0, 0);
                ok = ok && n > 0;
                coded[size_t(i)].resize(n);
            });
            if (!ok)
                continue;
            const size_t blockBytes = comp.getBlockDataSize();
            Bytes out(blockBytes);
            const double total = double(blockBytes) * double(frames.size());
            std::vector<std::vector<SliceWork>> work;
            for (const Bytes& f : coded)
                work.push_back(slicesOf(f, out.data(), blockBytes));
            const std::string key = label + "." + kTypeNames[type] + ".v4." + std::to_string(fw) + "x" + std::to_string(fh);
            std::printf("%s %dx%d, %u slices\n", kTypeNames[type], fw, fh, comp.getNumSlices());

            // Every frame through one of our decoders.
            const auto decodeAll = [&](const zk::tlx4::Decompressor& d) {
                return [&coded, &out, &d, blockBytes] {
                    for (const Bytes& f : coded)
                        d.decompressFrame(out.data(), f.data(), blockBytes + 12, f.size());
                };
            };
            const zk::tlx4::Decompressor one(zk::tlx4::TLXType(type), fw, fh, false);
            const auto [oursRate, peerRate] = bestRates(
                total, decodeAll(one),
                [&] {
                    for (const auto& s : work)
                        lz4Slices(s, 0, s.size());
                });
            const double ours = oursRate / 1e9, peer = peerRate / 1e9;
            row("decode per core", ours, peer, "GB/s", "LZ4 on the same slices");
            figure(key + ".decode_gbs", ours);
            figure(key + ".peer.lz4_slices_gbs", peer);
            if (size == 1)
            {
                zk::TaskManager::Instance(uint8_t(std::min(threads, 255u)));
                {
                    const zk::tlx4::Decompressor many(zk::tlx4::TLXType(type), fw, fh, true);
                    const uint32_t perJob = many.calculateNumSlicesPerTask(comp.getNumSlices());
                    // As many pool threads as there are runs of slices: no idle thread is woken.
                    const unsigned jobs = (comp.getNumSlices() + perJob - 1) / perJob;
                    WorkerPool pool(jobs);
                    const auto [oursRate, peerRate] = bestRates(
                        total, decodeAll(many),
                        [&] {
                            for (const auto& s : work)
                                pool.run([&](unsigned t) {
                                    const size_t first = size_t(t) * perJob;
                                    if (first < s.size())
                                        lz4Slices(s, first, std::min(s.size(), first + perJob));
                                });
                        });
                    const double oursMany = oursRate / 1e9, peerMany = peerRate / 1e9;
                    row(("decode on " + std::to_string(threads) + " task threads").c_str(), oursMany, peerMany, "GB/s",
                        "LZ4 split over as many threads");
                    figure(key + ".decode_tasks_gbs", oursMany);
                    figure(key + ".peer.lz4_slices_threads_gbs", peerMany);
                }
                zk::TaskManager::DeleteInstance();
            }
        }
    }
}

// ---- one TLX4 front end shared by every core ----

// Frames per second of sliced version 4 frames through one TLX4Compressor that every core calls
// at once, beside the same threads each calling an encoder of its own, in turns (best of several
// rounds of each): the front end must add no contention.
void frontEndSharing(const std::string& label, const std::vector<Bytes>& frames, int w, int h)
{
    const unsigned threads = cores();
    const int count = std::max<int>(int(frames.size()), int(16 * threads));
    constexpr int kRounds = 6;
    std::printf("\n-- %s: one shared TLX4Compressor on %u threads beside an encoder per thread (%d frames, best of "
                "%d turns)\n",
                label.c_str(), threads, count, kRounds);
    struct Case
    {
        uint32_t type;
        const char* name;
    };
    for (const Case c : { Case{ 0, "DXT1" }, Case{ 2, "YCoCg6" } })
    {
        zk::VideoCodecSettings settings(w, h, zk::FrameRate(30, 1));
        zk::TLX4Compressor shared(settings, int(c.type), true);
        std::vector<std::unique_ptr<zk::tlx4::Compressor>> own;
        for (unsigned t = 0; t < threads; ++t)
            own.push_back(std::make_unique<zk::tlx4::Compressor>(zk::tlx4::TLXType(c.type), w, h, true));
        std::vector<Bytes> out(threads, Bytes(shared.getSafeBufferSize()));
        const unsigned stride = unsigned(w) * 4;
        std::atomic<bool> ok{ true };
        double bestShared = 0, bestOwn = 0;
        for (int round = 0; round < kRounds; ++round)
        {
            auto viaShared = [&] {
                return allCores(count, [&](int i, unsigned t) {
                    if (shared.compressFrame(out[t].data(), frames[size_t(i) % frames.size()].data(),
                                             unsigned(out[t].size()), 0, stride) <= 0)
                        ok = false;
                });
            };
            auto viaOwn = [&] {
                return allCores(count, [&](int i, unsigned t) {
                    if (own[t]->compressFrame(out[t].data(), frames[size_t(i) % frames.size()].data(), out[t].size(),
                                              0, stride) == 0)
                        ok = false;
                });
            };
            // Each side goes first in every other round, so that a drift in the machine's load
            // falls on both.
            Run sharedRun, ownRun;
            if (round % 2 == 0)
            {
                sharedRun = viaShared();
                ownRun = viaOwn();
            }
            else
            {
                ownRun = viaOwn();
                sharedRun = viaShared();
            }
            bestShared = std::max(bestShared, count / sharedRun.seconds);
            bestOwn = std::max(bestOwn, count / ownRun.seconds);
        }
        const std::string name = std::string(c.name) + " sliced";
        std::printf("%s%s\n", name.c_str(), ok ? "" : "  FAILED");
        row("fps, one front end on every core", bestShared, bestOwn, "fps", "an encoder per thread");
        const std::string key = label + ".front_end." + c.name;
        figure(key + ".shared_fps", bestShared);
        figure(key + ".own_fps", bestOwn);
        figure(key + ".ratio", bestOwn > 0 ? bestShared / bestOwn : 0);
    }
    std::printf("  limited by: the encoders themselves; the front end holds no per-frame state and takes no lock\n");
}

// 2x nearest-neighbour enlargement (only when no 4K clip is given).
Bytes doubled(const Bytes& f, int w, int h)
{
    Bytes b(size_t(4) * w * h * 4);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x)
            std::memcpy(&b[(size_t(y) * 2 * w + x) * 4], &f[(size_t(y / 2) * w + x / 2) * 4], 4);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    zk::bench::Args args(argc, argv, "[--clip LABEL=FILE]... [--uhd FILE] [--size WxH] [--frames N] [--json]");
    while (args.next())
    {
        if (args.is("--clip") || args.is("--input"))
        {
            const std::string v = args.text();
            const size_t eq = v.find('=');
            o.clips.push_back(eq == std::string::npos ? Clip{"input", v, {}} : Clip{v.substr(0, eq), v.substr(eq + 1), {}});
        }
        else if (args.is("--uhd"))
            o.uhd = args.text();
        else if (args.is("--size"))
        {
            args.size(o.width, o.height);
            if (o.width > 7680 || o.height > 7680)
                args.fail("sizes up to 7680x7680");
        }
        else if (args.is("--frames"))
            o.frames = int(args.integer(1, 100000));
        else if (args.is("--json"))
            o.json = true;
        else
            args.unknown();
    }
    const int w = o.width, h = o.height;

    char tmpl[] = "/tmp/zk_bench_codec_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr)
        return std::fprintf(stderr, "no temporary folder\n"), 1;
    const std::string dir = made;
    if (o.clips.empty())
    {
        Clip c{"generated", dir + "/generated.rgba", generatedFrames(w, h, o.frames)};
        if (c.frames.empty() || !writeFile(c.path, c.frames))
            return std::fprintf(stderr, "no frames: give --clip or install the ffmpeg tool\n"), 1;
        o.clips.push_back(std::move(c));
    }
    for (Clip& c : o.clips)
        if (c.frames.empty())
        {
            c.frames = splitFrames(readFile(c.path), w, h, o.frames);
            if (c.frames.empty())
                return std::fprintf(stderr, "no whole %dx%d RGBA frame in %s\n", w, h, c.path.c_str()), 1;
        }

    // A library root as a host makes one: the encoders take their work buffers from its pools.
    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root || !root->setup())
        return std::fprintf(stderr, "library root failed\n"), 1;
    std::printf("bench_codec: %dx%d, %u hardware threads\n", w, h, cores());

    for (const Clip& clip : o.clips)
    {
        const std::vector<Bytes>& frames = clip.frames;
        std::printf("\n==== %s: %d frames of %dx%d (%s); load average %.1f\n", clip.label.c_str(), int(frames.size()), w,
                    h, clip.path.c_str(), loadAverage());
        std::map<std::string, HapPeer> hap;
        for (const char* f : {"hap", "hap_alpha", "hap_q"})
        {
            const HapPeer p = measureHap(f, clip, w, h, dir);
            hap[f] = p;
            std::printf("peer ffmpeg %-9s: %6.1f fps as 1 process x %u threads; %9.0f B/frame; PSNR %5.2f dB (libsquish "
                        "%5.2f); snappy %5.2f GB/s/core%s\n",
                        f, p.fpsThreaded, cores(), p.bytes, p.psnr, p.psnrSquish, p.snappyGBs,
                        p.ok ? "" : " (not measured)");
        }
        for (uint32_t type = 0; type < 4; ++type)
        {
            HapPeer& p = hap[kPeerOf[type]];
            const std::string peer = std::string("ffmpeg ") + kPeerOf[type];
            for (int version : {3, 4})
            {
                const Codec c = makeCodec(version, type, w, h);
                const Result r = measure(c, type, frames, w, h, p);
                const std::string key = clip.label + "." + kTypeNames[type] + "." + c.name;
                std::printf("\n%s %s against %s%s\n", kTypeNames[type], c.name.c_str(), peer.c_str(), r.ok ? "" : "  FAILED");
                if (!r.ok)
                    continue;
                row("encode ms/frame, one core", r.encodeMs, r.peerMs, "ms", peer + " -threads 1");
                row("fps, every core", r.fps, r.peerFps, "fps", peer + ", " + r.peerHow);
                std::printf("    (share of the %u cores these runs got: ours %.2f, peer's %.2f; load average %.1f)\n",
                            cores(), r.share, r.peerShare, loadAverage());
                row("bytes per frame", r.bytes, p.bytes, "B", peer);
                // Quality through one decoder for both sides (libsquish), then each side's own.
                row("RGB PSNR, both decoded by libsquish", type >= 2 ? r.psnrSquish : r.psnr, p.psnrSquish, "dB", peer);
                row("RGB PSNR, each side's own decoder", r.psnr, p.psnr, "dB", peer);
                row("CPU decode, block data per core", r.decodeGBs, r.snappyHapGBs, "GB/s", "snappy on Hap frames");
                row("  same, snappy on these blocks", r.decodeGBs, r.snappyGBs, "GB/s", "snappy");
                row("  same, LZ4 on these blocks", r.decodeGBs, r.lz4GBs, "GB/s", "LZ4");
                row("  same, memcpy of these blocks", r.decodeGBs, r.memcpyGBs, "GB/s", "memcpy");
                std::printf("  limited by: %s\n", kLimits[type]);
                figure(key + ".encode_ms", r.encodeMs);
                figure(key + ".fps", r.fps);
                figure(key + ".bytes", r.bytes);
                figure(key + ".psnr", r.psnr);
                if (type >= 2)
                    figure(key + ".psnr_libsquish", r.psnrSquish);
                figure(key + ".decode_gbs", r.decodeGBs);
                figure(key + ".cpu_share", r.share);
                figure(key + ".peer.one_thread_ms", r.peerMs);
                figure(key + ".peer.fps_best", r.peerFps);
                figure(key + ".peer.cpu_share", r.peerShare);
                figure(key + ".ratio.encode_ms_vs_ffmpeg_one_thread", r.peerMs > 0 ? r.encodeMs / r.peerMs : 0);
                figure(key + ".ratio.fps_vs_ffmpeg_best", r.peerFps > 0 ? r.fps / r.peerFps : 0);
                figure(key + ".peer.snappy_hap_gbs", r.snappyHapGBs);
                figure(key + ".ratio.decode_vs_snappy_hap", r.snappyHapGBs > 0 ? r.decodeGBs / r.snappyHapGBs : 0);
            }
        }
        std::printf("\n");
        for (const auto& [f, p] : hap)
        {
            std::printf("peer ffmpeg %-9s, best over every turn: one thread %6.1f ms/frame; %6.1f fps as %u processes x 1 "
                        "thread\n",
                        f.c_str(), p.oneThreadMs, p.fpsProcesses, cores());
            const std::string key = clip.label + ".peer." + f;
            figure(key + ".one_thread_ms", p.oneThreadMs);
            figure(key + ".fps_threaded", p.fpsThreaded);
            figure(key + ".fps_processes", p.fpsProcesses);
            figure(key + ".bytes", p.bytes);
            figure(key + ".psnr", p.psnr);
            figure(key + ".psnr_libsquish", p.psnrSquish);
            figure(key + ".snappy_decode_gbs", p.snappyGBs);
        }
    }

    // Sliced frames: 1080p of the last clip, and 4K frames (given, or that clip enlarged).
    {
        const Clip& clip = o.clips.back();
        const int W = 3840, H = 2160;
        std::vector<Bytes> uhd;
        if (!o.uhd.empty())
            uhd = splitFrames(readFile(o.uhd), W, H, 2);
        if (uhd.empty() && 2 * w == W && 2 * h == H)
            for (size_t i = 0; i < clip.frames.size() && i < 2; ++i)
                uhd.push_back(doubled(clip.frames[i], w, h));
        slicedSection(clip.label, clip.frames, uhd, w, h, W, H);
        frontEndSharing(clip.label, clip.frames, w, h);
    }

    std::error_code removed;
    std::filesystem::remove_all(dir, removed);
    if (o.json)
    {
        std::printf("\n{\"width\": %d, \"height\": %d, \"threads\": %u", w, h, cores());
        for (const auto& [k, v] : g_figures)
            std::printf(", \"%s\": %.6g", k.c_str(), std::isfinite(v) ? v : 0.0);
        std::printf("}\n");
    }
    root->shutdown();
    zk::Zenkit::deleteInstance();
    return 0;
}
