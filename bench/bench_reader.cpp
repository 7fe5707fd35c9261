// The FFmpeg reader on files made from one generated clip: TLX from the library's writer (version
// 3 DXT1 and YCoCg, version 4 sliced DXT1), and Hap, Hap Q, H.264, ProRes 422, ProRes 10-bit 4:4:4
// and MJPEG from the ffmpeg program. For each: sequential frames per second through the frame fetch and decode
// alone (getAndDecodeFrameNow, no GPU step) and through readFrame and render with the texture
// finished on the GPU (glFinish), and the latency of a random seek. The peer, in the same run, is
// `ffmpeg -i file -f null -` on the same file; FFmpeg has no TLX decoder, so TLX is compared with
// the Hap file of the same frames. The ratio is the reader's decode rate over the one-thread peer's.
//
// Then H.264 at 1920x1080 on FFmpeg's decoder threads against `ffmpeg -threads 0 -f null -`.
//
//   bench_reader [--size WxH] [--frames N] [--h264-1080-only]

#include "BenchArgs.h"
#include "testing/ZKTestProcess.h"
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
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using zk::testing::command;
using zk::testing::words;

// The ffmpeg program with its quiet words and then the arguments given; true when it succeeded.
bool ffmpeg(const zk::testing::Argv& arguments)
{
    return zk::testing::succeeds(command(words("ffmpeg -nostdin -v error"), arguments));
}

// The benchmark's own scratch folder; it is removed whole at the end, so there is no fallback.
std::string folder()
{
    static std::string path = [] {
        char pattern[] = "/tmp/zk_bench_reader_XXXXXX";
        if (!mkdtemp(pattern))
        {
            std::fprintf(stderr, "bench_reader: no scratch folder\n");
            std::exit(1);
        }
        return std::string(pattern);
    }();
    return path;
}

void removeFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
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
            if (!ffmpeg(command(words("-threads 1 -filter_threads 1 -i"), path, words(limit + output), words("-f null -"))))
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

// CPU seconds used so far by this process (who = RUSAGE_SELF) or its waited-for children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ProRes 422 ('2vuy') and ProRes 4444 with alpha ('b64a') at 1920x1080 through the FFmpeg reader,
// against `ffmpeg -threads 0 -i file -f null -` on the same file: ffmpeg's decoder with all the
// threads it wants. Both sides are timed over the whole clip (best of three), with the cores each
// got (CPU time over wall time). The reader decodes one frame at a time on the ProRes layer's
// slice threads and converts it into the upload buffer; the peer decodes several frames at once
// and converts nothing.
void proResRows(zk::VideoFormatFFMPEG& format, zk::Renderer& renderer, zk::TextureUploader& uploader, int& status)
{
    // Enough frames that the peer's whole run stands well above its start and probe.
    const int w = 1920, h = 1080, frames = 120;
    const std::string source = "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames);
    const struct
    {
        const char* name;
        std::string arguments;
    } rows[] = {
        { "ProRes 422", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le" },
        { "ProRes 4444", "-vf format=yuva444p10le -c:v prores_ks -profile:v 4 -alpha_bits 16" },
    };
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("\nbench_reader: ProRes at %dx%d, %d frames; peer `ffmpeg -threads 0 -i file -f null -` on the same "
                "file; cores = CPU time / wall time (of %ld)\n",
                w, h, frames, cores);
    std::printf("  %-12s %11s %8s %11s %8s %11s %8s %8s %8s\n", "stream", "decode fps", "cores", "render fps",
                "cores", "peer fps", "cores", "ratio", "r/core");
    for (const auto& row : rows)
    {
        const std::string path = folder() + "/bench_" + std::string(row.name[7] == '4' ? "4444" : "422") + ".mov";
        if (!ffmpeg(command("-y", words(source), words(row.arguments), path)))
        {
            std::printf("  %-12s the ffmpeg program made no file\n", row.name);
            status = 1;
            continue;
        }
        std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader(
            zk::VideoFormatReaderFFMPEG::create(format, zk::File(path), zk::VideoFormatReader::Purpose::Processing));
        if (!reader || !reader->init(0, 0) || reader->getDecompressor() == nullptr)
        {
            std::printf("  %-12s could not be read\n", row.name);
            status = 1;
            continue;
        }
        double decodeFps = 0, decodeCores = 0, renderFps = 0, renderCores = 0;
        for (int pass = 0; pass < 3; ++pass)
        {
            double cpu = cpuSeconds(RUSAGE_SELF);
            auto start = Clock::now();
            for (int n = 0; n < frames; ++n)
                reader->getAndDecodeFrameNow(static_cast<unsigned long>(n));
            double wall = secondsSince(start);
            if (frames / wall > decodeFps)
                decodeFps = frames / wall, decodeCores = (cpuSeconds(RUSAGE_SELF) - cpu) / wall;

            cpu = cpuSeconds(RUSAGE_SELF);
            start = Clock::now();
            for (int n = 0; n < frames; ++n)
            {
                reader->readFrame(zk::Positions::fromPhase(double(n) / double(frames)));
                zk::TextureRef texture = reader->onRender(renderer);
                glFinish();
                uploader.update(0.0f);
            }
            wall = secondsSince(start);
            if (frames / wall > renderFps)
                renderFps = frames / wall, renderCores = (cpuSeconds(RUSAGE_SELF) - cpu) / wall;
        }
        reader.reset();
        // The peer's start and probe are taken out: the time of one frame alone is subtracted.
        const auto peerRun = [&](const std::string& limit, double& cores) {
            double fastest = 1e9;
            for (int pass = 0; pass < 3; ++pass)
            {
                const double cpu = cpuSeconds(RUSAGE_CHILDREN);
                const auto start = Clock::now();
                if (!ffmpeg(command(words("-threads 0 -i"), path, words(limit), words("-f null -"))))
                    return -1.0;
                const double wall = secondsSince(start);
                if (wall < fastest)
                    fastest = wall, cores = (cpuSeconds(RUSAGE_CHILDREN) - cpu) / wall;
            }
            return fastest;
        };
        double peerCores = 0, unused = 0;
        const double all = peerRun("", peerCores), first = peerRun("-frames:v 1 ", unused);
        const double peerFps = all > 0 && first > 0 && all > first ? double(frames - 1) / (all - first) : 0;
        const double ratio = peerFps > 0 ? decodeFps / peerFps : 0;
        const double perCore = peerFps > 0 && decodeCores > 0 && peerCores > 0
                                   ? (decodeFps / decodeCores) / (peerFps / peerCores)
                                   : 0;
        if (peerFps <= 0)
        {
            std::printf("  %-12s %11.1f %8.2f %11.1f %8.2f   the peer's run did not stand above its start\n", row.name,
                        decodeFps, decodeCores, renderFps, renderCores);
            continue;
        }
        std::printf("  %-12s %11.1f %8.2f %11.1f %8.2f %11.1f %8.2f %7.2fx %7.2fx\n", row.name, decodeFps, decodeCores,
                    renderFps, renderCores, peerFps, peerCores, ratio, perCore);
    }
    std::printf("  (peer: all frames less one frame alone, its cores over the whole run; reader render: decode, "
                "upload and the GPU conversion on a software rasteriser)\n"
                "  limits: the reader decodes one frame at a time on the layer's slice threads, then converts it on "
                "one ('b64a' through swscale); the peer overlaps frames and converts nothing; cores well under the "
                "threads asked for mean the machine was busy\n");
}

// Frames per second of a bare demux-and-decode loop over the file in this process with the reader's
// thread settings, no conversion: what FFmpeg's decoder alone gives the reader's step.
double bareLoopFps(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    double fps = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams > 0)
    {
        const AVCodecParameters* parameters = format->streams[0]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->thread_count = 0;
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        if (avcodec_parameters_to_context(context, parameters) >= 0 && avcodec_open2(context, codec, nullptr) >= 0)
        {
            int frames = 0;
            Clock::time_point start;
            auto take = [&] {
                while (avcodec_receive_frame(context, frame) == 0)
                {
                    if (frames++ == 0)
                        start = Clock::now();
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(format, packet) >= 0)
            {
                if (packet->stream_index == 0)
                    avcodec_send_packet(context, packet);
                av_packet_unref(packet);
                take();
            }
            avcodec_send_packet(context, nullptr);
            take();
            fps = frames > 1 ? double(frames - 1) / secondsSince(start) : 0;
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    avformat_close_input(&format);
    return fps;
}

// H.264 at 1920x1080 on FFmpeg's decoder threads against `ffmpeg -threads 0 -i file -f null -` on
// the same file, both sequential from the first frame, best of three: the reader's frames per
// second after its first frame, the peer's from its own speed report.
int h264Row(zk::VideoFormatFFMPEG& format, zk::Renderer& renderer, zk::TextureUploader& uploader)
{
    const int frames = 180;
    const std::string path = folder() + "/h264_1080.mp4";
    if (!ffmpeg(command(words("-y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v"), std::to_string(frames),
                        words("-c:v libx264 -pix_fmt yuv420p -g 30"), path)))
    {
        std::printf("  H.264 1080p    the ffmpeg program made no file\n");
        return 1;
    }
    std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader(
        zk::VideoFormatReaderFFMPEG::create(format, zk::File(path), zk::VideoFormatReader::Purpose::Processing));
    if (!reader || !reader->init(0, 0))
    {
        std::printf("  H.264 1080p    could not be read\n");
        return 1;
    }
    const double cores = double(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const int threads = reader->getDecoderThreadCount(), threadType = reader->getDecoderThreadType();

    // The reader: every frame decoded and converted to RGBA in its upload buffer.
    double readerFps = 0, readerShare = 0;
    for (int pass = 0; pass < 3; ++pass)
    {
        reader->getAndDecodeFrameNow(0);
        const double cpu = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        for (int n = 1; n < frames; ++n)
            reader->getAndDecodeFrameNow(static_cast<unsigned long>(n));
        const double wall = secondsSince(start);
        if (double(frames - 1) / wall > readerFps)
        {
            readerFps = double(frames - 1) / wall;
            readerShare = (cpuSeconds(RUSAGE_SELF) - cpu) / wall / cores;
        }
    }
    // Through readFrame and render, the next frame fetched ahead while this one is converted.
    double renderFps = 0;
    for (int pass = 0; pass < 3; ++pass)
    {
        const auto start = Clock::now();
        for (int n = 0; n < frames; ++n)
        {
            zk::Positions positions({ double(n) / double(frames), double(n + 1) / double(frames) }, 33.0);
            positions.setFirstPredictedIndex(1);
            reader->readFrame(positions);
            zk::TextureRef texture = reader->render(renderer);
            glFinish();
            uploader.update(0.0f);
        }
        renderFps = std::max(renderFps, double(frames) / secondsSince(start));
    }
    const double convertMs = reader->getAverageFrameDecompressionTime();
    const uint64_t seeks = reader->getSeekCount();
    reader.reset();
    double bare = 0;
    for (int pass = 0; pass < 3; ++pass)
        bare = std::max(bare, bareLoopFps(path));

    // The peer's own figure: the speed its last report line gives (media time over the time since
    // it began to decode, so without its start-up and probe, which on a loaded machine take
    // seconds) times the rate; best of three.
    auto peer = [&](const std::string& output, double& share) {
        double best = 0;
        for (int pass = 0; pass < 3; ++pass)
        {
            const double cpu = cpuSeconds(RUSAGE_CHILDREN);
            const auto start = Clock::now();
            const std::string report =
                zk::testing::run(command(words("ffmpeg -nostdin -v error -stats -threads 0 -i"), path, words(output),
                                         words("-f null -")),
                                 zk::testing::Output::CaptureWithErrors)
                    .output;
            const double wall = secondsSince(start);
            const size_t at = report.rfind("speed=");
            const double fps = at == std::string::npos ? 0.0 : std::atof(report.c_str() + at + 6) * 30.0;
            if (fps > best)
            {
                best = fps;
                share = (cpuSeconds(RUSAGE_CHILDREN) - cpu) / wall / cores;
            }
        }
        return best;
    };
    double peerShare = 0, peerRGBAShare = 0;
    const double peerFps = peer("", peerShare);
    const double peerRGBA = peer("-pix_fmt rgba ", peerRGBAShare);
    const double ratio = peerFps > 0 ? readerFps / peerFps : 0;
    std::printf("bench_reader: H.264 1920x1080, %d frames, FFmpeg's frame and slice threads; peer `ffmpeg -threads 0 -i "
                "file -f null -` on the same file\n",
                frames);
    std::printf("  %-14s %12s %12s %12s %8s %12s %8s %8s\n", "stream", "decode fps", "render fps", "peer fps",
                "ratio", "peer+rgba", "ratio", "target");
    std::printf("  %-14s %12.1f %12.1f %12.1f %7.2fx %12.1f %7.2fx %7.1fx%s\n", "H.264 1080p", readerFps, renderFps,
                peerFps, ratio, peerRGBA, peerRGBA > 0 ? readerFps / peerRGBA : 0, 0.9,
                ratio >= 0.9 ? "" : "  (below target)");
    std::printf("  share of %d cores: reader %.0f%%, peer %.0f%%, peer+rgba %.0f%% (whole runs; the peer's include its "
                "start)\n",
                int(cores), readerShare * 100, peerShare * 100, peerRGBAShare * 100);
    std::printf("  reader: %d decoder threads (%s%s), %.2f ms a frame to RGBA into the upload buffer; a bare "
                "decode loop in this process with the same threads: %.1f fps; %llu seeks\n",
                threads, (threadType & 1) != 0 ? "frame " : "", (threadType & 2) != 0 ? "slice" : "", convertMs, bare, (unsigned long long)seeks);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int w = 1280, h = 720, frames = 60;
    bool onlyH264 = false;
    zk::bench::Args args(argc, argv, "[--size WxH] [--frames N>=2] [--h264-1080-only]");
    while (args.next())
        if (args.is("--size"))
            args.size(w, h);
        else if (args.is("--frames"))
            frames = int(args.integer(2, 100000));
        else if (args.is("--h264-1080-only"))
            onlyH264 = true;
        else
            args.unknown();
    av_log_set_level(AV_LOG_QUIET);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string raw = folder() + "/clip.rgba";
    const std::string source = "-f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " + std::to_string(frames);
    if (!ffmpeg(command("-y", words(source), words("-f rawvideo -pix_fmt rgba"), raw)))
    {
        std::fprintf(stderr, "bench_reader: the ffmpeg program made no clip\n");
        return 1;
    }
    const std::vector<uint8_t> rgba = readAll(raw);
    if (rgba.size() != size_t(w) * size_t(h) * 4 * size_t(frames))
        return 1;
    const zk::testing::Argv fromRaw = command(words("-f rawvideo -pix_fmt rgba -s"), size, words("-r 30 -i"), raw);

    zk::TaskManager::Instance(8);
    zk::Zenkit* root = zk::Zenkit::create(0);
    if (!root->setup() || !root->init(nullptr))
    {
        std::fprintf(stderr, "bench_reader: no graphics\n");
        return 1;
    }
    int status = 0;
    if (onlyH264)
    {
        {
            zk::ScopedContextSelector selector(root->getContextManager()->getPrimaryContext());
            root->getPrimaryRenderer()->bindDefaultVAO();
            zk::VideoFormatFFMPEG format(false);
            status = h264Row(format, *root->getPrimaryRenderer(), *root->getTextureUploader());
        }
        root->release();
        root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        removeFolder();
        return status;
    }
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
            return ffmpeg(command("-y", fromRaw, words(args), path)) ? path : std::string();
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
        status |= h264Row(format, renderer, *root->getTextureUploader());
        proResRows(format, renderer, *root->getTextureUploader(), status);
    }
    root->release();
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    removeFolder();
    return status;
}
