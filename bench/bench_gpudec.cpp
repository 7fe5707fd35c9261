// Frames through the GPU path, as a reader plays them: the decompressor's CPU step into the
// upload buffer, the upload (inline, or through the DMA upload thread), the picture drawn into a
// 1080p RGBA target (by the decompressor's program for YCoCg frames) and glFinish, frame after
// frame. TLX Normal Quality (DXT1) against Hap, TLX High Quality (YCoCg6) against Hap Q, versions
// 3 and 4, on the same 1080p frames; Hap and Hap Q frames made by the ffmpeg program and read with
// libavformat, all measured in this run, frame by frame in turns, best of the rounds.
//
//   bench_gpudec [--input FILE --size WxH] [--frames N] [--rounds R] [--repeat K] [--only TEXT]
//
// Without --input the frames come from ffmpeg's testsrc2 generator. One thread does everything
// (the CPU steps of both codecs run on it: Hap's chunks one after the other, TLX v4 without task
// threads), so the figures are per stream, not per machine.

#include "BenchArgs.h"
#include "codec/hap/ZKHAPDecompressor.h"
#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKTlx4.h"
#include "codec/hap/ZKVideoCodecInfoHAP.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/memory/ZKMemoryManager.h"
#include "codec/ZKPlaneDraw.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKShaders.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUpload.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "math/ZKMatrix4x4.h"
#include "video/formats/ZKDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "testing/ZKTestProcess.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Options
{
    std::string input;
    int width = 1920, height = 1080;
    int frames = 8;
    int rounds = 3;
    int repeat = 6; // passes over the frames per measurement
    std::string only; // play only streams whose name holds this text (no ratios then)
};

Options parse(int argc, char** argv)
{
    Options o;
    zk::bench::Args args(argc, argv, "[--input FILE] [--size WxH] [--frames N] [--rounds N] [--repeat N] [--only TEXT]");
    while (args.next())
        if (args.is("--input"))
            o.input = args.text();
        else if (args.is("--size"))
            args.size(o.width, o.height);
        else if (args.is("--frames"))
            o.frames = int(args.integer(1, 100000));
        else if (args.is("--rounds"))
            o.rounds = int(args.integer(1, 10000));
        else if (args.is("--repeat"))
            o.repeat = int(args.integer(1, 10000));
        else if (args.is("--only"))
            o.only = args.text();
        else
            args.unknown();
    return o;
}

std::vector<Bytes> loadFrames(const Options& o)
{
    const size_t frameBytes = size_t(o.width) * size_t(o.height) * 4;
    std::string bytes;
    if (o.input.empty())
        bytes = zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(o.width) + "x" + std::to_string(o.height),
                                   "-frames:v", std::to_string(o.frames), "-f", "rawvideo", "-pix_fmt", "rgba", "-" })
                    .output;
    else
    {
        std::ifstream in(o.input, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<Bytes> frames;
    for (size_t at = 0; int(frames.size()) < o.frames && at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + frameBytes));
    return frames;
}

// The frames as Hap packets of the given kind, made by the ffmpeg program.
std::vector<Bytes> hapPackets(const std::vector<Bytes>& frames, const Options& o, const char* format)
{
    char dir[] = "/tmp/zk_bench_gpudec_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return {};
    const std::string raw = std::string(dir) + "/frames.rgba", mov = std::string(dir) + "/hap.mov";
    {
        std::ofstream out(raw, std::ios::binary);
        for (const Bytes& f : frames)
            out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    std::vector<Bytes> packets;
    if (zk::testing::succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                std::to_string(o.width) + "x" + std::to_string(o.height), "-i", raw, "-c:v", "hap",
                                "-format", format, mov }))
    {
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, mov.c_str(), nullptr, nullptr) >= 0)
        {
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(context, packet) >= 0)
            {
                packets.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
            avformat_close_input(&context);
        }
    }
    std::error_code removed;
    std::filesystem::remove_all(dir, removed);
    return packets;
}

template <typename Compressor>
std::vector<Bytes> tlxFrames(const std::vector<Bytes>& frames, const Compressor& compressor)
{
    std::vector<Bytes> out;
    for (const Bytes& f : frames)
    {
        Bytes frame(compressor.getSafeBufferSizeForCompression());
        frame.resize(compressor.compressFrame(frame.data(), f.data(), frame.size(), 0, 0));
        if (frame.empty())
            return {};
        out.push_back(std::move(frame));
    }
    return out;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Stream
{
    std::string name;
    std::vector<Bytes> packets;
    std::unique_ptr<zk::Decompressor> decompressor;
    double best[2] = { 0, 0 }; // fps, inline and DMA
    double cpuMs = 0;          // the CPU step alone, best per frame
    double phaseMs[3] = { 1e9, 1e9, 1e9 }; // inline: CPU step, upload, draw; best round
    double drawMs = 1e9;                    // the draw alone of an uploaded frame; best round
};

class Player
{
public:
    Player(int w, int h) : width(w), height(h) {}

    bool init()
    {
        primary = zk::Context::createOffscreenContext(0, nullptr);
        if (!primary)
            return false;
        dma = std::shared_ptr<zk::Context>(zk::Context::createOffscreenContext(2, primary.get()));
        if (!dma)
            return false;
        selector.emplace(*primary);
        if (!selector->isContextUsable())
            return false;
        gpuMonitor.init();
        uploader = std::make_unique<zk::TextureUploader>(memory, gpuMonitor);
        uploader->setPreferredUploadPath(zk::TUP_DMA);
        if (!uploader->initialize(dma))
            return false;
        renderer().bindDefaultVAO();
        return target.create2D(renderer().getTextureManager(), uint32_t(width), uint32_t(height), zk::Texture::RGBA8);
    }

    ~Player()
    {
        if (uploader)
        {
            for (int i = 0; i < 10; ++i)
            {
                glFinish();
                uploader->update(0);
            }
            uploader->release();
        }
        target.release();
        uploader.reset();
        dma.reset();
        selector.reset();
        primary.reset();
    }

    zk::Renderer& renderer() const { return *primary->getRenderer(); }

    // One frame as a reader plays it; false when any step failed.
    // Seconds spent in the steps of one frame: CPU step, upload (until the textures exist on the
    // GPU), draw (until glFinish).
    struct Phases
    {
        double cpu = 0, upload = 0, draw = 0;
    };

    bool play(zk::Decompressor& d, const Bytes& packet, bool dmaPath, Phases* phases = nullptr)
    {
        const auto t0 = Clock::now();
        const zk::VideoCodecSettings& s = d.getSettings();
        auto upload = uploader->allocateUpload(s.frameSize, false, !dmaPath);
        auto* buffer = static_cast<unsigned char*>(upload->getBuffer());
        if (buffer == nullptr || !d.decompressFrame(buffer, packet.data(), unsigned(packet.size())))
            return false;
        const auto t1 = Clock::now();
        const bool rendered = s.uploadMode == 1;
        if (rendered)
            d.addOutputConfigs(*upload);
        else
            upload->addOutputConfig(0, uint64_t(s.textureWidth), uint64_t(s.textureHeight), *s.textureFormat);
        if (!uploader->beginUpload(*upload))
            return false;
        std::vector<zk::TextureRef> textures;
        for (size_t i = 0; i < upload->getNumOutputConfigs(); ++i)
            textures.push_back(upload->getTexture(renderer().getTextureManager(), i));
        auto t2 = Clock::now();
        if (phases != nullptr)
        {
            glFinish();
            t2 = Clock::now();
        }
        if (!renderer().pushRenderTarget(target))
            return false;
        const bool drawn = rendered ? d.renderInternal(renderer(), textures) : zk::drawTextureAsIs(renderer(), *textures[0]);
        renderer().popRenderTarget();
        glFinish();
        if (phases != nullptr)
        {
            const auto t3 = Clock::now();
            phases->cpu += seconds(t0, t1);
            phases->upload += seconds(t1, t2);
            phases->draw += seconds(t2, t3);
        }
        textures.clear();
        upload.reset();
        uploader->update(0);
        return drawn;
    }

    // Uploads the frame once (inline), then draws it count times, glFinish after each; seconds of
    // the draws alone.
    double drawOnly(zk::Decompressor& d, const Bytes& packet, int count)
    {
        const zk::VideoCodecSettings& s = d.getSettings();
        auto upload = uploader->allocateUpload(s.frameSize, false, true);
        auto* buffer = static_cast<unsigned char*>(upload->getBuffer());
        if (buffer == nullptr || !d.decompressFrame(buffer, packet.data(), unsigned(packet.size())))
            return 0;
        const bool rendered = s.uploadMode == 1;
        if (rendered)
            d.addOutputConfigs(*upload);
        else
            upload->addOutputConfig(0, uint64_t(s.textureWidth), uint64_t(s.textureHeight), *s.textureFormat);
        uploader->beginUpload(*upload);
        std::vector<zk::TextureRef> textures;
        for (size_t i = 0; i < upload->getNumOutputConfigs(); ++i)
            textures.push_back(upload->getTexture(renderer().getTextureManager(), i));
        glFinish();
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
        {
            renderer().pushRenderTarget(target);
            if (rendered)
                d.renderInternal(renderer(), textures);
            else
                zk::drawTextureAsIs(renderer(), *textures[0]);
            renderer().popRenderTarget();
            glFinish();
        }
        return seconds(start, Clock::now());
    }

private:
    int width, height;
    zk::SystemMonitor system;
    zk::MemoryManager memory{ system };
    zk::GPUMonitor gpuMonitor;
    std::unique_ptr<zk::Context> primary;
    std::shared_ptr<zk::Context> dma;
    std::optional<zk::ScopedContextSelector> selector;
    std::unique_ptr<zk::TextureUploader> uploader;
    zk::RenderTarget target;
};

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    const std::vector<Bytes> frames = loadFrames(o);
    if (frames.empty())
    {
        std::fprintf(stderr, "bench_gpudec: no frames (is the ffmpeg program installed?)\n");
        return 1;
    }
    const uint32_t w = uint32_t(o.width), h = uint32_t(o.height);
    std::vector<Stream> streams;
    auto add = [&](const std::string& name, std::vector<Bytes> packets, zk::VideoCodecInfo& info) {
        Stream s;
        s.name = name;
        s.packets = std::move(packets);
        if (s.packets.empty())
        {
            std::fprintf(stderr, "bench_gpudec: no %s frames\n", name.c_str());
            std::exit(1);
        }
        zk::VideoCodecSettings settings(o.width, o.height, zk::FrameRate(), &info);
        s.decompressor.reset(info.createDecompressor(settings, s.packets[0].data(), int(s.packets[0].size())));
        if (!s.decompressor)
        {
            std::fprintf(stderr, "bench_gpudec: no decompressor for %s\n", name.c_str());
            std::exit(1);
        }
        streams.push_back(std::move(s));
    };
    zk::VideoCodecInfoTLX3 tlx3;
    zk::VideoCodecInfoTLX4 tlx4;
    zk::VideoCodecInfoHAP hap;
    add("TLX v3 Normal Quality", tlxFrames(frames, zk::tlx3::Compressor(zk::tlx3::DXT1, o.width, o.height)), tlx3);
    add("TLX v4 Normal Quality", tlxFrames(frames, zk::tlx4::Compressor(zk::tlx4::DXT1, w, h, true)), tlx4);
    add("Hap", hapPackets(frames, o, "hap"), hap);
    add("TLX v3 High Quality", tlxFrames(frames, zk::tlx3::Compressor(zk::tlx3::YCOCG6, o.width, o.height)), tlx3);
    add("TLX v4 High Quality", tlxFrames(frames, zk::tlx4::Compressor(zk::tlx4::YCOCG6, w, h, true)), tlx4);
    add("Hap Q", hapPackets(frames, o, "hap_q"), hap);

    if (!o.only.empty())
        streams.erase(std::remove_if(streams.begin(), streams.end(),
                                     [&](const Stream& s) { return s.name.find(o.only) == std::string::npos; }),
                      streams.end());

    Player player(o.width, o.height);
    if (!player.init())
    {
        std::fprintf(stderr, "bench_gpudec: no OpenGL context with a DMA upload thread\n");
        return 1;
    }
    // Warm-up: every stream once on both paths (shaders, pools, pixel buffers).
    for (Stream& s : streams)
        for (bool dmaPath : { false, true })
            for (const Bytes& p : s.packets)
                if (!player.play(*s.decompressor, p, dmaPath))
                {
                    std::fprintf(stderr, "bench_gpudec: %s failed to play\n", s.name.c_str());
                    return 1;
                }

    // Frame by frame in turns: every stream plays frame i before any plays frame i + 1, so the
    // load of this shared machine falls on all of them alike.
    for (int round = 0; round < o.rounds; ++round)
        for (bool dmaPath : { false, true })
        {
            std::vector<double> time(streams.size(), 0.0);
            std::vector<int> played(streams.size(), 0);
            for (int k = 0; k < o.repeat; ++k)
                for (size_t i = 0; i < frames.size(); ++i)
                    for (size_t n = 0; n < streams.size(); ++n)
                    {
                        Stream& s = streams[n];
                        const auto start = Clock::now();
                        const bool ok = player.play(*s.decompressor, s.packets[i % s.packets.size()], dmaPath);
                        time[n] += seconds(start, Clock::now());
                        played[n] += ok ? 1 : 0;
                    }
            for (size_t n = 0; n < streams.size(); ++n)
                streams[n].best[dmaPath] = std::max(streams[n].best[dmaPath], played[n] / time[n]);
        }
    // Where a frame's time goes (inline path, glFinish after the upload too), for what limits the
    // figures; and the CPU step alone.
    for (int round = 0; round < o.rounds; ++round)
        for (Stream& s : streams)
        {
            Player::Phases phases;
            for (const Bytes& p : s.packets)
                player.play(*s.decompressor, p, false, &phases);
            const double n = double(s.packets.size());
            s.phaseMs[0] = std::min(s.phaseMs[0], phases.cpu * 1000 / n);
            s.phaseMs[1] = std::min(s.phaseMs[1], phases.upload * 1000 / n);
            s.phaseMs[2] = std::min(s.phaseMs[2], phases.draw * 1000 / n);
        }
    // The draw alone, on textures uploaded once, in turns.
    for (int round = 0; round < o.rounds; ++round)
        for (Stream& s : streams)
            s.drawMs = std::min(s.drawMs, player.drawOnly(*s.decompressor, s.packets[0], 16) * 1000 / 16);
    for (Stream& s : streams)
    {
        Bytes buffer(s.decompressor->getSettings().frameSize);
        double best = 1e9;
        for (int round = 0; round < o.rounds; ++round)
        {
            const auto start = Clock::now();
            for (const Bytes& p : s.packets)
                s.decompressor->decompressFrame(buffer.data(), p.data(), unsigned(p.size()));
            best = std::min(best, seconds(start, Clock::now()) * 1000 / double(s.packets.size()));
        }
        s.cpuMs = best;
    }

    std::printf("GPU-path playback, %dx%d, %zu frames of %s, %d passes a measurement, best of %d rounds\n", o.width,
                o.height, frames.size(), o.input.empty() ? "testsrc2" : o.input.c_str(), o.repeat, o.rounds);
    std::printf("%-24s %11s %9s %12s %28s %13s %12s\n", "stream", "inline fps", "DMA fps", "CPU step ms",
                "inline ms: CPU/upload/draw", "draw alone ms", "bytes/frame");
    for (const Stream& s : streams)
    {
        size_t bytes = 0;
        for (const Bytes& p : s.packets)
            bytes += p.size();
        std::printf("%-24s %11.1f %9.1f %12.2f %12.2f / %5.2f / %5.2f %13.2f %12zu\n", s.name.c_str(), s.best[0],
                    s.best[1], s.cpuMs, s.phaseMs[0], s.phaseMs[1], s.phaseMs[2], s.drawMs, bytes / s.packets.size());
    }
    const struct
    {
        int ours, peer;
    } pairs[] = { { 0, 2 }, { 1, 2 }, { 3, 5 }, { 4, 5 } };
    if (!o.only.empty())
        return 0;
    std::printf("ratios (ours / peer, fps, same run; target >= 1.0):\n");
    for (const auto& p : pairs)
        for (int path = 0; path < 2; ++path)
            std::printf("  %-22s / %-6s %-6s %6.2f\n", streams[size_t(p.ours)].name.c_str(),
                        streams[size_t(p.peer)].name.c_str(), path ? "DMA" : "inline",
                        streams[size_t(p.ours)].best[path] / streams[size_t(p.peer)].best[path]);
    return 0;
}
