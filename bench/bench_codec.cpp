// TLX encoders and decoders (versions 3 and 4, every block type) against their peers on the same
// frames, measured in one run: FFmpeg's Hap encoders (fps, bytes, PSNR), and snappy, LZ4 and
// memcpy on the same block data (decode throughput per core). Each figure is printed beside its
// peer as a ratio (ours / peer).
//
//   bench_codec [--input FILE --size WxH] [--frames N] [--hap-frames N] [--json]
//
// Without --input it makes frames with the ffmpeg tool's test sources (procedural frames when
// the tool is missing).

#include "codec/ZKHap.h"
#include "codec/ZKTlx4.h"
#include "codec/ZKTlxStages.h"
#include "codec/ZKYCoCg.h"
#include "core/ZKTask.h"
#include "core/ZKZenkit.h"
#if __has_include("codec/ZKTlx3.h")
#include "codec/ZKTlx3.h"
#define ZK_BENCH_HAVE_TLX3 1
#endif

#include <lz4.h>
#include <snappy-c.h>
#include <squish.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double now()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct Options
{
    std::string input;
    int width = 1920, height = 1080;
    int frames = 6;
    int hapFrames = 96;
    bool json = false;
};

struct Figures
{
    std::vector<std::pair<std::string, double>> values;
    void add(const std::string& key, double v) { values.emplace_back(key, v); }
};

Figures g_figures;

std::string tempDir()
{
    char tmpl[] = "/tmp/zk_bench_codec_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

Bytes readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool haveFfmpeg()
{
    return std::system("ffmpeg -nostdin -v quiet -version > /dev/null 2>&1") == 0;
}

// Frames of a generated clip: moving test patterns and a fractal zoom, natural-ish detail.
std::vector<Bytes> generateFrames(const Options& o)
{
    std::vector<Bytes> frames;
    const size_t frameBytes = size_t(o.width) * o.height * 4;
    if (haveFfmpeg())
    {
        const char* sources[] = {"testsrc2", "mandelbrot", "life=mold=10:ratio=0.4:death_color=#204060"};
        for (int i = 0; i < o.frames; ++i)
        {
            const std::string src = sources[i % 3];
            const std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i \"" + src + (src.find('=') != std::string::npos ? ":" : "=") +
                                    "size=" + std::to_string(o.width) + "x" + std::to_string(o.height) +
                                    "\" -vf \"trim=start_frame=" + std::to_string(5 + 7 * i) +
                                    "\" -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null";
            Bytes f(frameBytes);
            FILE* p = popen(cmd.c_str(), "r");
            const size_t got = p ? fread(f.data(), 1, f.size(), p) : 0;
            if (p)
                pclose(p);
            if (got == f.size())
                frames.push_back(std::move(f));
        }
    }
    while (int(frames.size()) < o.frames)
    {
        Bytes f(frameBytes);
        const int k = int(frames.size());
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x)
            {
                uint8_t* p = &f[(size_t(y) * o.width + x) * 4];
                const double fx = x / double(o.width), fy = y / double(o.height);
                p[0] = uint8_t(127.5 + 127.5 * std::sin(fx * 17 + k + fy * 3));
                p[1] = uint8_t(127.5 + 127.5 * std::sin(fy * 23 - k * 0.5 + std::sin(fx * 9)));
                p[2] = uint8_t(((x / 40 + y / 40 + k) & 1) ? 220 : 30);
                p[3] = 255;
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

// PSNR over R, G and B.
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
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// Cropped copy of a padded (W16 x H16) picture.
Bytes crop(const Bytes& padded, int paddedWidth, int w, int h)
{
    Bytes out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[size_t(y) * w * 4], &padded[size_t(y) * paddedWidth * 4], size_t(w) * 4);
    return out;
}

// Block data to RGBA: libsquish for DXT (an independent decoder), our CPU YCoCg decoders.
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

// One codec version behind plain functions.
struct Codec
{
    std::string name;
    std::function<size_t()> safeSize;
    std::function<size_t(uint8_t*, const uint8_t*, size_t)> encode; // dst, rgba, capacity
    std::function<bool(uint8_t*, const uint8_t*, size_t)> decode;   // dst, frame, length (one thread)
    size_t blockBytes = 0;
};

Codec makeTlx4(uint32_t type, int w, int h)
{
    auto comp = std::make_shared<zk::tlx4::Compressor>(zk::tlx4::TLXType(type), w, h, true);
    auto dec = std::make_shared<zk::tlx4::Decompressor>(zk::tlx4::TLXType(type), w, h, false);
    Codec c;
    c.name = "v4";
    c.blockBytes = comp->getBlockDataSize();
    c.safeSize = [comp] { return comp->getSafeBufferSizeForCompression(); };
    c.encode = [comp, w](uint8_t* dst, const uint8_t* src, size_t cap) {
        return comp->compressFrame(dst, src, cap, 0, size_t(w) * 4);
    };
    c.decode = [dec](uint8_t* dst, const uint8_t* frame, size_t len) {
        return dec->decompressFrame(dst, frame, dec->getBlockDataSize() + 12, len);
    };
    return c;
}

#ifdef ZK_BENCH_HAVE_TLX3
Codec makeTlx3(uint32_t type, int w, int h)
{
    auto comp = std::make_shared<zk::tlx3::Compressor>(zk::tlx3::TLXType(type), w, h);
    auto dec = std::make_shared<zk::tlx3::Decompressor>(zk::tlx3::TLXType(type), w, h);
    Codec c;
    c.name = "v3";
    c.blockBytes = comp->getBlockDataSize();
    c.safeSize = [comp] { return comp->getSafeBufferSizeForCompression(); };
    c.encode = [comp, w](uint8_t* dst, const uint8_t* src, size_t cap) {
        return comp->compressFrame(dst, src, cap, 0, size_t(w) * 4);
    };
    c.decode = [dec](uint8_t* dst, const uint8_t* frame, size_t len) {
        return dec->decompressFrame(dst, frame, dec->getBlockDataSize() + 12, len);
    };
    return c;
}
#endif

struct Result
{
    double encodeMs = 0, fps = 0, bytes = 0, psnr = 0, decodeGBs = 0, blockBytes = 0;
    bool ok = false;
};

// Runs f(i) for frames 0..count-1 spread over all cores; returns seconds.
double allCores(int count, const std::function<void(int)>& f)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<int> next{0};
    const double t0 = now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < count;)
                f(i);
        });
    for (auto& t : pool)
        t.join();
    return now() - t0;
}

Result measure(const Codec& c, uint32_t type, const std::vector<Bytes>& frames, int w, int h,
               std::vector<Bytes>& allBlocks)
{
    Result r;
    const size_t cap = c.safeSize();
    std::vector<Bytes> coded(frames.size(), Bytes(cap));
    std::vector<size_t> sizes(frames.size());
    // One core.
    double t0 = now();
    for (size_t i = 0; i < frames.size(); ++i)
        sizes[i] = c.encode(coded[i].data(), frames[i].data(), cap);
    r.encodeMs = (now() - t0) * 1000 / double(frames.size());
    for (size_t s : sizes)
        if (s == 0)
            return r;
    // All cores, frames in flight.
    const int inFlight = int(std::max<size_t>(frames.size(), 6 * std::thread::hardware_concurrency()));
    thread_local Bytes out;
    const double tAll = allCores(inFlight, [&](int i) {
        out.resize(cap);
        c.encode(out.data(), frames[size_t(i) % frames.size()].data(), cap);
    });
    r.fps = inFlight / tAll;
    double total = 0;
    for (size_t s : sizes)
        total += double(s);
    r.bytes = total / double(frames.size());
    // Decode: quality and throughput on one core.
    Bytes blocks(c.blockBytes);
    double psnrSum = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (!c.decode(blocks.data(), coded[i].data(), sizes[i]))
            return r;
        allBlocks.push_back(blocks);
        psnrSum += psnrRgb(blocksToRgba(type, blocks, w, h), frames[i]);
    }
    r.psnr = psnrSum / double(frames.size());
    int rounds = 0;
    t0 = now();
    double elapsed = 0;
    do
    {
        for (size_t i = 0; i < frames.size(); ++i)
            c.decode(blocks.data(), coded[i].data(), sizes[i]);
        ++rounds;
        elapsed = now() - t0;
    } while (elapsed < 0.3);
    r.blockBytes = double(c.blockBytes);
    r.decodeGBs = double(c.blockBytes) * double(frames.size()) * rounds / elapsed / 1e9;
    r.ok = true;
    return r;
}

// Decode throughput (GB/s of output per core) of a function over a buffer, repeated ~0.2 s.
double throughput(size_t outBytes, const std::function<void()>& f)
{
    int rounds = 0;
    const double t0 = now();
    double elapsed = 0;
    do
    {
        f();
        ++rounds;
        elapsed = now() - t0;
    } while (elapsed < 0.1);
    return double(outBytes) * rounds / elapsed / 1e9;
}

struct HapPeer
{
    double fps = 0, bytes = 0, psnr = 0, snappyGBs = 0;
    bool ok = false;
};

void sequentialChunks(HapDecodeWorkFunction fn, void* p, unsigned count, void*)
{
    for (unsigned i = 0; i < count; ++i)
        fn(p, i);
}

// FFmpeg's Hap encoder over the same frames (repeated to hapFrames), 64 chunks, all threads.
HapPeer runHap(const std::string& format, const std::vector<Bytes>& frames, const Options& o, const std::string& dir)
{
    HapPeer r;
    if (!haveFfmpeg())
        return r;
    const std::string clip = dir + "/clip.rgba";
    {
        std::ofstream f(clip, std::ios::binary);
        for (int i = 0; i < o.hapFrames; ++i)
        {
            const Bytes& fr = frames[size_t(i) % frames.size()];
            f.write(reinterpret_cast<const char*>(fr.data()), std::streamsize(fr.size()));
        }
    }
    const std::string mov = dir + "/" + format + ".mov";
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    const unsigned threads = std::thread::hardware_concurrency();
    const std::string enc = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s " + size + " -i " + clip +
                            " -c:v hap -format " + format + " -chunks 64 -threads " + std::to_string(threads) + " " + mov;
    // The file read is part of the peer's run; a warm cache keeps it small.
    const double t0 = now();
    if (std::system(enc.c_str()) != 0)
        return r;
    r.fps = o.hapFrames / (now() - t0);
    // Bytes per frame: the packets alone.
    const std::string pkt = mov + ".pkt";
    if (std::system(("ffmpeg -nostdin -v error -y -i " + mov + " -map 0:v -c copy -f data " + pkt).c_str()) != 0)
        return r;
    const Bytes packets = readFile(pkt);
    r.bytes = double(packets.size()) / o.hapFrames;
    // PSNR of FFmpeg's decode of the first frames.
    const std::string dec = mov + ".rgba";
    const int n = int(frames.size());
    if (std::system(("ffmpeg -nostdin -v error -y -i " + mov + " -frames:v " + std::to_string(n) +
                     " -f rawvideo -pix_fmt rgba " + dec).c_str()) != 0)
        return r;
    const Bytes decoded = readFile(dec);
    const size_t fb = size_t(o.width) * o.height * 4;
    double sum = 0;
    for (int i = 0; i < n && (size_t(i) + 1) * fb <= decoded.size(); ++i)
        sum += psnrRgb(Bytes(decoded.begin() + i * fb, decoded.begin() + (i + 1) * fb), frames[size_t(i)]);
    r.psnr = sum / n;
    // snappy on Hap frames: the packets lie back to back in the data file; each of the first
    // frames goes through our Hap library (chunks one after the other) for the per-core rate.
    double bytesOut = 0, secs = 0;
    size_t pos = 0;
    Bytes out(fb);
    for (int i = 0; i < n && pos < packets.size(); ++i)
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
        secs += double(used) / 1e9 / throughput(used, [&] {
            HapDecode(frame, len, 0, sequentialChunks, nullptr, out.data(), out.size(), &used, &fmt);
        });
        bytesOut += double(used) / 1e9;
    }
    r.snappyGBs = secs > 0 ? bytesOut / secs : 0;
    r.ok = true;
    return r;
}

const char* kTypeNames[] = {"DXT1", "DXT5", "YCoCg6", "YACoCg10"};

void row(const char* label, double ours, double peer, const char* unit, const char* peerName)
{
    std::printf("  %-34s %10.3f %-6s | %-22s %10.3f | ratio %6.2f\n", label, ours, unit, peerName, peer,
                peer > 0 ? ours / peer : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--input" && i + 1 < argc)
            o.input = argv[++i];
        else if (a == "--size" && i + 1 < argc)
        {
            if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2)
                return std::fprintf(stderr, "bad --size\n"), 2;
        }
        else if (a == "--frames" && i + 1 < argc)
            o.frames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--hap-frames" && i + 1 < argc)
            o.hapFrames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--json")
            o.json = true;
        else
        {
            std::fprintf(stderr, "usage: %s [--input FILE --size WxH] [--frames N] [--hap-frames N] [--json]\n", argv[0]);
            return 2;
        }
    }
    if (o.width <= 0 || o.height <= 0 || o.width > 16384 || o.height > 16384)
        return std::fprintf(stderr, "bad size\n"), 2;

    std::vector<Bytes> frames;
    if (!o.input.empty())
    {
        const Bytes clip = readFile(o.input);
        const size_t fb = size_t(o.width) * o.height * 4;
        for (size_t off = 0; off + fb <= clip.size() && int(frames.size()) < o.frames; off += fb)
            frames.emplace_back(clip.begin() + off, clip.begin() + off + fb);
        if (frames.empty())
            return std::fprintf(stderr, "no whole %dx%d RGBA frame in %s\n", o.width, o.height, o.input.c_str()), 1;
    }
    else
        frames = generateFrames(o);
    const int w = o.width, h = o.height;
    const std::string dir = tempDir();
    // A library root as a host makes one: the encoders take their work buffers from its pools.
    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root || !root->setup())
        return std::fprintf(stderr, "library root failed\n"), 1;
    std::printf("bench_codec: %d frames of %dx%d, %u hardware threads\n", int(frames.size()), w, h,
                std::thread::hardware_concurrency());

    // Peers first: FFmpeg's Hap encoders.
    const char* hapFormats[] = {"hap", "hap_alpha", "hap_q"};
    std::map<std::string, HapPeer> hap;
    for (const char* f : hapFormats)
    {
        hap[f] = runHap(f, frames, o, dir);
        const HapPeer& p = hap[f];
        std::printf("peer ffmpeg %-9s: %8.1f fps, %10.0f bytes/frame, PSNR %6.2f dB, snappy decode %6.2f GB/s/core%s\n", f,
                    p.fps, p.bytes, p.psnr, p.snappyGBs, p.ok ? "" : " (not measured)");
        g_figures.add(std::string("peer.") + f + ".fps", p.fps);
        g_figures.add(std::string("peer.") + f + ".bytes", p.bytes);
        g_figures.add(std::string("peer.") + f + ".psnr", p.psnr);
        g_figures.add(std::string("peer.") + f + ".snappy_decode_gbs", p.snappyGBs);
    }
    std::system(("rm -rf '" + dir + "'").c_str());

    // Which Hap format each type is held against.
    const char* peerOf[] = {"hap", "hap_alpha", "hap_q", "hap_alpha"};
    for (uint32_t type = 0; type < 4; ++type)
    {
        std::vector<Codec> codecs;
#ifdef ZK_BENCH_HAVE_TLX3
        codecs.push_back(makeTlx3(type, w, h));
#endif
        codecs.push_back(makeTlx4(type, w, h));
        const HapPeer& p = hap[peerOf[type]];
        for (const Codec& c : codecs)
        {
            std::vector<Bytes> blocks;
            const Result r = measure(c, type, frames, w, h, blocks);
            const std::string key = std::string(kTypeNames[type]) + "." + c.name;
            std::printf("\n%s %s (peer ffmpeg %s)%s\n", kTypeNames[type], c.name.c_str(), peerOf[type],
                        r.ok ? "" : "  FAILED");
            if (!r.ok)
                continue;
            // Peers on the same block data (every frame), one core each.
            double snBytes = 0, lzBytes = 0, snSeconds = 0, lzSeconds = 0, cpSeconds = 0;
            for (const Bytes& b : blocks)
            {
                Bytes sn(snappy_max_compressed_length(b.size())), lz(size_t(LZ4_compressBound(int(b.size())))),
                    back(b.size());
                size_t snLen = sn.size();
                snappy_compress(reinterpret_cast<const char*>(b.data()), b.size(), reinterpret_cast<char*>(sn.data()),
                                &snLen);
                const int lzLen = LZ4_compress_default(reinterpret_cast<const char*>(b.data()),
                                                       reinterpret_cast<char*>(lz.data()), int(b.size()), int(lz.size()));
                snBytes += double(snLen);
                lzBytes += double(lzLen);
                snSeconds += double(b.size()) / 1e9 / throughput(b.size(), [&] {
                    size_t n = back.size();
                    snappy_uncompress(reinterpret_cast<const char*>(sn.data()), snLen,
                                      reinterpret_cast<char*>(back.data()), &n);
                });
                lzSeconds += double(b.size()) / 1e9 / throughput(b.size(), [&] {
                    LZ4_decompress_safe(reinterpret_cast<const char*>(lz.data()), reinterpret_cast<char*>(back.data()),
                                        lzLen, int(back.size()));
                });
                cpSeconds += double(b.size()) / 1e9 /
                             throughput(b.size(), [&] { std::memcpy(back.data(), b.data(), b.size()); });
            }
            const double total = double(c.blockBytes) * double(blocks.size()) / 1e9;
            const double snappyGBs = total / snSeconds, lz4GBs = total / lzSeconds, memcpyGBs = total / cpSeconds;
            const double snLen = snBytes / double(blocks.size()), lzLen = lzBytes / double(blocks.size());

            // FFmpeg runs only on all cores: its one-core time is taken as cores / fps.
            row("encode ms/frame, one core", r.encodeMs,
                p.fps > 0 ? 1000.0 * std::thread::hardware_concurrency() / p.fps : 0, "ms", "hap: cores x 1000/fps");
            row("fps, all cores, frames in flight", r.fps, p.fps, "fps", ("ffmpeg " + std::string(peerOf[type])).c_str());
            row("bytes per frame", r.bytes, p.bytes, "B", ("ffmpeg " + std::string(peerOf[type])).c_str());
            row("RGB PSNR", r.psnr, p.psnr, "dB", ("ffmpeg " + std::string(peerOf[type])).c_str());
            row("CPU decode, block data per core", r.decodeGBs, p.snappyGBs, "GB/s", "snappy on Hap frames");
            row("  same, against snappy on blocks", r.decodeGBs, snappyGBs, "GB/s", "snappy same blocks");
            row("  same, against LZ4 on blocks", r.decodeGBs, lz4GBs, "GB/s", "LZ4 same blocks");
            row("  same, against memcpy", r.decodeGBs, memcpyGBs, "GB/s", "memcpy same blocks");
            row("bytes against snappy on blocks", r.bytes, snLen, "B", "snappy same blocks");
            row("bytes against LZ4 on blocks", r.bytes, lzLen, "B", "LZ4 same blocks");
            g_figures.add(key + ".encode_ms", r.encodeMs);
            g_figures.add(key + ".fps", r.fps);
            g_figures.add(key + ".bytes", r.bytes);
            g_figures.add(key + ".psnr", r.psnr);
            g_figures.add(key + ".decode_gbs", r.decodeGBs);
            g_figures.add(key + ".peer.snappy_blocks_gbs", snappyGBs);
            g_figures.add(key + ".peer.lz4_blocks_gbs", lz4GBs);
            g_figures.add(key + ".peer.memcpy_gbs", memcpyGBs);
            g_figures.add(key + ".peer.snappy_blocks_bytes", snLen);
            g_figures.add(key + ".peer.lz4_blocks_bytes", lzLen);
            g_figures.add(key + ".ratio.fps_vs_hap", p.fps > 0 ? r.fps / p.fps : 0);
            g_figures.add(key + ".ratio.bytes_vs_hap", p.bytes > 0 ? r.bytes / p.bytes : 0);
            g_figures.add(key + ".ratio.decode_vs_snappy_hap", p.snappyGBs > 0 ? r.decodeGBs / p.snappyGBs : 0);
        }
    }

    // Sliced frames at 3840x2160 (the frames doubled): slices on the task threads against one
    // thread decoding the same frames.
    {
        const int W = 2 * w, H = 2 * h;
        std::vector<Bytes> big;
        for (size_t i = 0; i < frames.size() && i < 2; ++i)
        {
            Bytes b(size_t(W) * H * 4);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    std::memcpy(&b[(size_t(y) * W + x) * 4], &frames[i][(size_t(y / 2) * w + x / 2) * 4], 4);
            big.push_back(std::move(b));
        }
        const unsigned threads = std::max(2u, std::thread::hardware_concurrency() - 2);
        for (uint32_t type : {0u, 2u})
        {
            zk::tlx4::Compressor comp(zk::tlx4::TLXType(type), W, H, true);
            std::vector<Bytes> coded(big.size(), Bytes(comp.getSafeBufferSizeForCompression()));
            std::atomic<bool> ok{true};
            allCores(int(big.size()), [&](int i) {
                const size_t n = comp.compressFrame(coded[size_t(i)].data(), big[size_t(i)].data(),
                                                    coded[size_t(i)].size(), 0, size_t(W) * 4);
                if (n == 0)
                    ok = false;
                coded[size_t(i)].resize(n);
            });
            if (!ok)
                continue;
            Bytes out(comp.getBlockDataSize());
            const auto decodeAll = [&](const zk::tlx4::Decompressor& d) {
                return throughput(out.size() * coded.size(), [&] {
                    for (const Bytes& f : coded)
                        d.decompressFrame(out.data(), f.data(), out.size() + 12, f.size());
                });
            };
            const double one = decodeAll(zk::tlx4::Decompressor(zk::tlx4::TLXType(type), W, H, false));
            zk::TaskManager::Instance(uint8_t(std::min(threads, 255u)));
            const double many = decodeAll(zk::tlx4::Decompressor(zk::tlx4::TLXType(type), W, H, true));
            zk::TaskManager::DeleteInstance();
            std::printf("\n%s v4 %dx%d, %u slices\n", kTypeNames[type], W, H, comp.getNumSlices());
            row("decode on the task threads", many, one, "GB/s", "one thread");
            const std::string key = std::string(kTypeNames[type]) + ".v4.uhd";
            g_figures.add(key + ".slices", comp.getNumSlices());
            g_figures.add(key + ".decode_tasks_gbs", many);
            g_figures.add(key + ".decode_one_thread_gbs", one);
        }
    }

    if (o.json)
    {
        std::printf("\n{\"width\": %d, \"height\": %d, \"frames\": %d, \"threads\": %u", w, h, int(frames.size()),
                    std::thread::hardware_concurrency());
        for (const auto& [k, v] : g_figures.values)
            std::printf(", \"%s\": %.6g", k.c_str(), std::isfinite(v) ? v : 0.0);
        std::printf("}\n");
    }
    root->shutdown();
    zk::Zenkit::deleteInstance();
    return 0;
}
