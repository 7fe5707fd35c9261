// The FFmpeg reader on files made from one generated clip: TLX from the library's writer (version
// 3 DXT1 and YCoCg, version 4 sliced DXT1), and Hap, Hap Q, H.264, ProRes 422, ProRes 10-bit 4:4:4
// and MJPEG from the ffmpeg program. For each: sequential frames per second through the frame fetch and decode
// alone (getAndDecodeFrameNow, no GPU step) and through readFrame and render with the texture
// finished on the GPU (glFinish), and the latency of a random seek. The peer, in the same run, is
// `ffmpeg -i file -f null -` on the same file; FFmpeg has no TLX decoder, so TLX is compared with
// the Hap file of the same frames. The ratio is the reader's decode rate over the one-thread peer's.
//
//   bench_reader [--size WxH] [--frames N]

#include "BenchArgs.h"
#include "animation/behaviour/ZKPositions.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::string folder()
{
    static std::string path = [] {
        char pattern[] = "/tmp/zk_bench_reader_XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return path;
}

std::vector<uint8_t> readAll(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        uint8_t chunk[1 << 16];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

std::string writeTLX(const std::string& name, zk::VideoCodecInfo& info, const std::vector<uint8_t>& rgba, int w,
                     int h, int frames)
{
    zk::VideoCodecSettings settings(w, h, zk::FrameRate(30, 1), &info);
    zk::File file(folder() + "/" + name);
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 0, 0, 0));
    if (!writer)
        return {};
    const size_t frameBytes = size_t(w) * size_t(h) * 4;
    for (int i = 0; i < frames; ++i)
        if (!writer->writeVideo(unsigned(i), unsigned(w), unsigned(h), 4, unsigned(w) * 4, rgba.data() + frameBytes * size_t(i)))
            return {};
    if (!writer->flush(true))
        return {};
    writer.reset();
    return file.getFullPath();
}

struct Figures
{
    double decodeFps = 0, renderFps = 0, seekMs = 0;
};

// Best of three passes for the sequential figures.
Figures measure(zk::VideoFormatReaderFFMPEG& reader, zk::Renderer& renderer, zk::TextureUploader& uploader)
{
    Figures f;
    const int64_t frames = reader.getTotalFrames();
    for (int pass = 0; pass < 3; ++pass)
    {
        auto start = Clock::now();
        for (int64_t n = 0; n < frames; ++n)
            reader.getAndDecodeFrameNow(static_cast<unsigned long>(n));
        f.decodeFps = std::max(f.decodeFps, double(frames) / secondsSince(start));

        start = Clock::now();
        for (int64_t n = 0; n < frames; ++n)
        {
            zk::Positions positions({ double(n) / double(frames), double(n + 1) / double(frames) }, 33.0);
            positions.setFirstPredictedIndex(1);
            reader.readFrame(positions);
            zk::TextureRef texture = reader.render(renderer);
            glFinish();
            uploader.update(0.0f);
        }
        f.renderFps = std::max(f.renderFps, double(frames) / secondsSince(start));
    }
    std::mt19937 random(11);
    const int seeks = 20;
    auto start = Clock::now();
    for (int i = 0; i < seeks; ++i)
        reader.getAndDecodeFrameNow(static_cast<unsigned long>(random() % uint64_t(frames)));
    f.seekMs = secondsSince(start) * 1000.0 / seeks;
    return f;
}

// Frames per second of `ffmpeg -i file [output] -f null -` on one thread: the time of all frames
// less the time of the first alone (the program's start and the probe), best of three each.
double peerFps(const std::string& path, int frames, const std::string& output)
{
    auto best = [&](const std::string& limit) {
        double fastest = 1e9;
        for (int pass = 0; pass < 3; ++pass)
        {
            const auto start = Clock::now();
            if (!run("ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i '" + path + "' " + limit + output +
                     " -f null - 2>/dev/null"))
                return -1.0;
            fastest = std::min(fastest, secondsSince(start));
        }
        return fastest;
    };
    const double all = best(""), first = best("-frames:v 1 ");
    if (all < 0 || first < 0 || all <= first)
        return 0;
    return double(frames - 1) / (all - first);
}

} // namespace

int main(int argc, char** argv)
{
    int w = 1280, h = 720, frames = 60;
    zk::bench::Args args(argc, argv, "[--size WxH] [--frames N>=2]");
    while (args.next())
        if (args.is("--size"))
            args.size(w, h);
        else if (args.is("--frames"))
            frames = int(args.integer(2, 100000));
        else
            args.unknown();
    av_log_set_level(AV_LOG_QUIET);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string raw = folder() + "/clip.rgba";
    const std::string source = "-f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " + std::to_string(frames);
    if (!run("ffmpeg -nostdin -v error -y " + source + " -f rawvideo -pix_fmt rgba " + raw))
    {
        std::fprintf(stderr, "bench_reader: the ffmpeg program made no clip\n");
        return 1;
    }
    const std::vector<uint8_t> rgba = readAll(raw);
    if (rgba.size() != size_t(w) * size_t(h) * 4 * size_t(frames))
        return 1;
    const std::string fromRaw = "-f rawvideo -pix_fmt rgba -s " + size + " -r 30 -i " + raw;

    zk::TaskManager::Instance(8);
    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root->setup() || !root->init(nullptr))
    {
        std::fprintf(stderr, "bench_reader: no graphics\n");
        return 1;
    }
    int status = 0;
    {
        zk::ScopedContextSelector selector(root->getContextManager()->getPrimaryContext());
        zk::Renderer& renderer = *root->getPrimaryRenderer();
        renderer.bindDefaultVAO();
        zk::VideoFormatFFMPEG format(false);

        struct Stream
        {
            std::string name, path, peerPath;
            double target;
            // What the peer also converts to, like the reader's upload (FFmpeg-decoded codecs).
            std::string peerOutput;
        };
        std::vector<Stream> streams;
        auto ffmpegFile = [&](const std::string& name, const std::string& args) {
            const std::string path = folder() + "/" + name;
            return run("ffmpeg -nostdin -v error -y " + fromRaw + " " + args + " " + path) ? path : std::string();
        };
        const std::string hap = ffmpegFile("hap.mov", "-c:v hap -format hap");
        const std::string hapQ = ffmpegFile("hapq.mov", "-c:v hap -format hap_q");
        zk::VideoCodecInfoTLX3 dxt1, ycocg;
        dxt1.setFormatType(0);
        ycocg.setFormatType(2);
        zk::VideoCodecInfoTLX4 v4;
        v4.setFormatType(0);
        v4.setSliced(true);
        streams.push_back({ "TLX v3 DXT1", writeTLX("tlx3_dxt1.mov", dxt1, rgba, w, h, frames), hap, 1.0, "" });
        streams.push_back({ "TLX v3 YCoCg", writeTLX("tlx3_ycocg.mov", ycocg, rgba, w, h, frames), hapQ, 1.0, "" });
        streams.push_back({ "TLX v4 DXT1", writeTLX("tlx4_dxt1.mov", v4, rgba, w, h, frames), hap, 1.0, "" });
        streams.push_back({ "Hap", hap, hap, 1.0, "" });
        streams.push_back({ "Hap Q", hapQ, hapQ, 1.0, "" });
        const std::string h264 = ffmpegFile("h264.mp4", "-c:v libx264 -pix_fmt yuv420p -g 30");
        streams.push_back({ "H.264", h264, h264, 0.7, "-pix_fmt rgba" });
        const std::string prores = ffmpegFile("prores.mov", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le");
        streams.push_back({ "ProRes 422", prores, prores, 0.7, "-pix_fmt uyvy422" });
        // 10-bit 4:4:4 in a 422 profile (what the encoder makes of RGBA input): the reader's 'y416' path.
        const std::string prores444 = ffmpegFile("prores444.mov", "-c:v prores_ks -profile:v 2 -pix_fmt yuv444p10le");
        streams.push_back({ "ProRes 4:4:4", prores444, prores444, 0.7, "-pix_fmt ayuv64le" });
        const std::string mjpeg = ffmpegFile("mjpeg.mov", "-c:v mjpeg -q:v 3");
        streams.push_back({ "MJPEG", mjpeg, mjpeg, 0.7, "-pix_fmt rgba" });

        std::printf("bench_reader: %s, %d frames; peer `ffmpeg -i file -f null -` on the same file "
                    "(TLX: the Hap file of the same frames)\n",
                    size.c_str(), frames);
        std::printf("  %-14s %12s %12s %10s %12s %8s %12s %8s %8s\n", "stream", "decode fps", "render fps",
                    "seek ms", "peer fps", "ratio", "peer+conv", "ratio", "target");
        for (const Stream& s : streams)
        {
            std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader(
                s.path.empty() ? nullptr
                               : zk::VideoFormatReaderFFMPEG::create(format, zk::File(s.path),
                                                                     zk::VideoFormatReader::Purpose::Processing));
            if (!reader || !reader->init(0, 0))
            {
                std::printf("  %-14s could not be read\n", s.name.c_str());
                status = 1;
                continue;
            }
            const Figures f = measure(*reader, renderer, *root->getTextureUploader());
            const double peer = peerFps(s.peerPath, frames, "");
            const double peerLike = s.peerOutput.empty() ? peer : peerFps(s.peerPath, frames, s.peerOutput + " ");
            const double ratio = peer > 0 ? f.decodeFps / peer : 0;
            const double ratioLike = peerLike > 0 ? f.decodeFps / peerLike : 0;
            std::printf("  %-14s %12.1f %12.1f %10.2f %12.1f %7.2fx %12.1f %7.2fx %7.1fx%s\n", s.name.c_str(),
                        f.decodeFps, f.renderFps, f.seekMs, peer, ratio, peerLike, ratioLike, s.target,
                        ratioLike >= s.target ? "" : "  (below target)");
            reader.reset();
        }
    }
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    run("rm -rf '" + folder() + "'");
    return status;
}
