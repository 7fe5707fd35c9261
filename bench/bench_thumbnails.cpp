// Strip thumbnails (350 x 94, filled) of 100 1080p clips the ffmpeg program makes, through the
// thumbnail cache, beside an in-process FFmpeg peer on the same files, measured in the same run:
//   cold: the cache generates each thumbnail (the engine's reader source opened for its thumbnail,
//     so no player decodes ahead; its reader's own picture at 5 %: the media layer's image
//     generator seeks, decodes and scales the frame from the decoder's format straight to the
//     350 x 197 that covers the image, in one swscale pass, whose middle rows are copied in) and
//     stores it as a PNG;
//   peer: libavformat seeks to 5 %, libavcodec decodes up to that frame, swscale scales it to cover
//     350 x 94 and the middle rows are kept, libpng encodes it, and the file is saved the way the
//     cache saves (temporary file, synced, renamed);
//   warm: the cache after clear decodes its PNG files;
//   hot: the cache answers from memory (cache name from the file's time and size, one lookup).
// One thread each (the cache's own caller), best of three over fresh cache folders, with fixed
// malloc thresholds for both. The clips are
// hard links of one file, so both sides read the same bytes from the page cache. Ratios are ours /
// peer in seconds (below 1: we are faster).
#include "BenchArgs.h"

#include "core/ZKZenkit.h"
#include "core/files/ZKFileSave.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "gfx/renderer/ZKContextManager.h"
#include "tarnel/media/thumbnails/QNThumbnailCache.h"
#include "testing/ZKTestProcess.h"
#include "ZKVideoSourceManager.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kW = 350, kH = 94;

double now()
{
    return std::chrono::duration<double>(Steady::now().time_since_epoch()).count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long rssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

struct Timing
{
    double seconds = 1e30;
    double cpu = 0.0;
    int made = 0;
};

// One pass of fn over the files; the best of three by wall time.
template <typename Fn>
Timing best(int rounds, Fn&& fn)
{
    Timing out;
    for (int r = 0; r < rounds; ++r)
    {
        const double t0 = now(), c0 = cpuSeconds();
        const int made = fn(r);
        const double t = now() - t0;
        if (t < out.seconds)
            out = { t, cpuSeconds() - c0, made };
    }
    return out;
}

// kW x kH RGBA rows at the stride into PNG bytes.
bool encodePng(const uint8_t* rows, size_t stride, std::string& out)
{
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    bool ok = false;
    if (!setjmp(png_jmpbuf(writer)))
    {
        png_set_write_fn(
            writer, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
            },
            nullptr);
        png_set_IHDR(writer, info, kW, kH, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(writer, info);
        for (int y = 0; y < kH; ++y)
            png_write_row(writer, rows + size_t(y) * stride);
        png_write_end(writer, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&writer, &info);
    return ok;
}

// The peer: seek, decode, scale to cover, crop, PNG, save. True when a file was written.
bool peerThumbnail(const std::string& path, const std::string& target)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = false;
    const AVCodec* codec = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                           : -1;
    if (stream >= 0 && (decoder = avcodec_alloc_context3(codec)) &&
        avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0)
    {
        AVStream* st = format->streams[stream];
        const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        const int64_t target_ts =
            start + av_rescale_q(int64_t(double(format->duration) * 0.05), AVRational{ 1, AV_TIME_BASE }, st->time_base);
        av_seek_frame(format, stream, target_ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
        bool got = false;
        while (!got && av_read_frame(format, packet) >= 0)
        {
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
                while (!got && avcodec_receive_frame(decoder, frame) >= 0)
                    got = frame->best_effort_timestamp >= target_ts;
            av_packet_unref(packet);
        }
        if (got)
        {
            // Cover 350 x 94, keep the middle rows.
            const double s = std::max(double(kW) / frame->width, double(kH) / frame->height);
            const int sw = std::max(kW, int(frame->width * s + 0.5));
            const int sh = std::max(kH, int(frame->height * s + 0.5));
            scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), sw, sh, AV_PIX_FMT_RGBA,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::vector<uint8_t> scaled(size_t(sw) * sh * 4);
            uint8_t* planes[1] = { scaled.data() };
            const int strides[1] = { sw * 4 };
            if (scaler && sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) == sh)
            {
                const int top = (sh - kH) / 2, left = (sw - kW) / 2;
                std::string png;
                ok = encodePng(scaled.data() + (size_t(top) * sw + left) * 4, size_t(sw) * 4, png) &&
                     zk::saveFileContent(zk::File(target), png, "bench_thumbnails");
            }
        }
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    int clips = 100;
    int rounds = 3;
    zk::bench::Args args(argc, argv, "[--clips N] [--rounds N]");
    while (args.next())
        if (args.is("--clips"))
            clips = int(args.integer(1, 10000));
        else if (args.is("--rounds"))
            rounds = int(args.integer(1, 100));
        else
            args.unknown();
    av_log_set_level(AV_LOG_ERROR);
    // glibc raises its mmap and trim thresholds after the first large block it unmaps, and then
    // serves frame buffers from the heap without fresh pages: whichever side ran after the other's
    // large frees got the cheaper allocator. Fixed, both sides get the same one, as in a
    // long-running process.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/bench_thumbnails_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path work(tmpl);
    const fs::path clipsDir = work / "clips";
    fs::create_directories(clipsDir);
    const std::string source = (clipsDir / "clip0000.mov").string();
    if (!zk::testing::succeeds(zk::testing::command(
            zk::testing::words("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 2 -c:v mpeg4 "
                               "-q:v 4"),
            source)))
    {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    std::vector<std::string> files{ source };
    for (int i = 1; i < clips; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "clip%04d.mov", i);
        fs::create_hard_link(source, clipsDir / name);
        files.push_back((clipsDir / name).string());
    }

    zk::TaskManager::Instance(4);
    zk::Thread::setMessageThreadID(zk::currentThreadID());
    zk::Zenkit* root = zk::Zenkit::create(0x80 | 0x100 | 0x200);
    if (!root->setup() || !root->init(nullptr))
    {
        std::fprintf(stderr, "no OpenGL context from EGL's surfaceless platform\n");
        return 1;
    }
    root->getVideoSourceManager()->init(false);

    int round = 0;
    const auto folderOf = [&](const char* kind, int r) {
        const fs::path folder = work / (std::string(kind) + std::to_string(r) + "_" + std::to_string(round++));
        fs::create_directories(folder);
        return folder;
    };

    std::unique_ptr<qn::ThumbnailCache> cache;
    const Timing cold = best(rounds, [&](int r) {
        cache = std::make_unique<qn::ThumbnailCache>(nullptr, juce::File(folderOf("ours", r).string()), kW, kH,
                                                     zk::AutoSize(2));
        int made = 0;
        for (const std::string& f : files)
        {
            made += cache->getVideoThumbnail(juce::File(f)).isValid();
            // The dropped source goes to the GPU-object manager, which frees it on these passes
            // (the application runs them every frame).
            root->executeRenderTask();
            root->executeMessageTask();
        }
        return made;
    });
    const Timing peer = best(rounds, [&](int r) {
        const fs::path folder = folderOf("peer", r);
        int made = 0;
        for (size_t i = 0; i < files.size(); ++i)
            made += peerThumbnail(files[i], (folder / (std::to_string(i) + "_video.png")).string());
        return made;
    });
    const Timing warm = best(rounds, [&](int) {
        cache->clear();
        int made = 0;
        for (const std::string& f : files)
            made += cache->getVideoThumbnail(juce::File(f)).isValid();
        return made;
    });
    // What a cache holds: a fresh one over the same PNG files, measured as resident growth once
    // the old one's images are given back.
    const juce::File lastFolder = cache->getFolder();
    cache.reset();
    malloc_trim(0);
    const long rssBefore = rssKiB();
    cache = std::make_unique<qn::ThumbnailCache>(nullptr, lastFolder, kW, kH, zk::AutoSize(2));
    for (const std::string& f : files)
        cache->getVideoThumbnail(juce::File(f));
    const long rssAfter = rssKiB();
    const int hotReps = std::max(1, 200000 / clips);
    std::vector<juce::File> juceFiles(files.begin(), files.end());
    const Timing hot = best(rounds, [&](int) {
        int made = 0;
        for (int rep = 0; rep < hotReps; ++rep)
            for (const juce::File& f : juceFiles)
                made += cache->getVideoThumbnail(f).isValid();
        return made;
    });

    const double n = double(files.size());
    const double pixelBytes = double(kW) * kH * 4.0;
    std::printf("thumbnails of %zu 1080p mpeg4 clips at %dx%d (fill), one thread each, best of %d\n", files.size(), kW,
                kH, rounds);
    std::printf("%-6s %10s %12s %10s %8s\n", "case", "seconds", "per second", "cores", "made");
    const auto row = [&](const char* name, const Timing& t, double count) {
        std::printf("%-6s %10.4f %12.1f %10.2f %8d\n", name, t.seconds, count / t.seconds, t.cpu / t.seconds, t.made);
    };
    row("cold", cold, n);
    row("peer", peer, n);
    row("warm", warm, n);
    row("hot", hot, n * hotReps);
    std::printf("cold / peer %.3f (time), warm / peer %.3f\n", cold.seconds / peer.seconds, warm.seconds / peer.seconds);
    std::printf("memory per 1000 thumbnails: %.1f MB of pixels, %.1f MB resident (growth over %zu, scaled)\n",
                pixelBytes * 1000.0 / 1e6, double(rssAfter - rssBefore) * 1024.0 * (1000.0 / n) / 1e6, files.size());
    std::printf("limits: cold and peer alike by libavcodec's decode up to the frame at 5 %% on the calling thread, "
                "then one swscale pass to the small size and the PNG; cold also opens the file three times where "
                "the peer opens it once (the format manager's first format, the asset, the generator's decoder); "
                "warm by PNG decoding; hot by the file stat of each cache name\n");
    std::printf("cold_ratio %.3f hot_per_s %.0f\n", cold.seconds / peer.seconds, n * hotReps / hot.seconds);

    cache.reset();
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
