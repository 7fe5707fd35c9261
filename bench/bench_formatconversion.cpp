// A 1080p UYVY frame to an RGBA texture, as a capture input or a reader turns packed 4:2:2 into
// pictures: ours uploads the packed bytes as a half-width BGRA texture and converts them on the
// GPU with the format-conversion pass (mode 2, BT.709, video range to full); the peer converts on
// the CPU with swscale (one thread, the same matrix and ranges) and uploads the RGBA result. Both
// end with glFinish, frame after frame, best of the rounds, in this run.
//
//   bench_formatconversion [--frames N] [--rounds R]
//
// The GPU here is llvmpipe, which draws on its own CPU threads: the ratio says what the pass
// costs beside the CPU conversion on this machine, not on graphics hardware.

#include "BenchArgs.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int W = 1920, H = 1080;

struct FreeSws
{
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using SwsPtr = std::unique_ptr<SwsContext, FreeSws>;

// One thread (swscale's default), BT.709 matrices, the given ranges.
SwsPtr makeScaler(AVPixelFormat from, AVPixelFormat to, bool fromLimited, bool toLimited)
{
    SwsPtr s(sws_getContext(W, H, from, W, H, to, SWS_POINT, nullptr, nullptr, nullptr));
    if (!s)
        return s;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(s.get(), bt709, fromLimited ? 0 : 1, bt709, toLimited ? 0 : 1, 0, 1 << 16, 1 << 16);
    return s;
}

// A moving test picture as UYVY bytes: colour bars over a gradient, shifted per frame.
std::vector<Bytes> makeFrames(int count)
{
    SwsPtr toUyvy = makeScaler(AV_PIX_FMT_RGBA, AV_PIX_FMT_UYVY422, false, true);
    std::vector<Bytes> frames;
    Bytes rgba(size_t(W) * H * 4);
    for (int f = 0; f < count && toUyvy; ++f)
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                uint8_t* p = &rgba[(size_t(y) * W + x) * 4];
                const int bar = ((x + f * 37) / (W / 8)) % 8;
                p[0] = uint8_t((bar & 1) ? 235 : (x * 255 / W));
                p[1] = uint8_t((bar & 2) ? 235 : (y * 255 / H));
                p[2] = uint8_t((bar & 4) ? 235 : ((x + y + f) & 255));
                p[3] = 255;
            }
        Bytes uyvy(size_t(W) * H * 2);
        const uint8_t* src[1] = { rgba.data() };
        const int srcStride[1] = { W * 4 };
        uint8_t* dst[1] = { uyvy.data() };
        const int dstStride[1] = { W * 2 };
        sws_scale(toUyvy.get(), src, srcStride, 0, H, dst, dstStride);
        frames.push_back(std::move(uyvy));
    }
    return frames;
}

double timed(const std::function<bool()>& run)
{
    const auto start = Clock::now();
    if (!run())
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    int frameCount = 8, rounds = 5;
    zk::bench::Args args(argc, argv, "[--frames N] [--rounds N]");
    while (args.next())
        if (args.is("--frames"))
            frameCount = int(args.integer(1, 10000));
        else if (args.is("--rounds"))
            rounds = int(args.integer(1, 10000));
        else
            args.unknown();

    std::unique_ptr<zk::Context> context = zk::Context::createOffscreenContext(0, nullptr);
    if (!context)
    {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    zk::ScopedContextSelector selector(*context);
    if (!selector.isContextUsable())
        return 1;
    zk::Renderer& renderer = *context->getRenderer();
    renderer.bindDefaultVAO();

    const std::vector<Bytes> frames = makeFrames(frameCount);
    if (int(frames.size()) != frameCount)
    {
        std::fprintf(stderr, "could not make the frames\n");
        return 1;
    }

    // Ours: the packed bytes as BGRA texels (two pixels each), converted by the pass.
    zk::Texture packed;
    if (!packed.create(W / 2, H, zk::Texture::BGRA8))
        return 1;
    zk::FormatConversion pass;
    pass.yuvToRGBA = 2;
    pass.yuvColorSpace = zk::YUVColorSpace::BT709;
    pass.yuvColorRange = zk::YUVColorRange::FullRGB;
    pass.setSize(W, H);
    const auto runOurs = [&] {
        for (const Bytes& frame : frames)
        {
            if (!packed.update(frame.data(), W / 2, H))
                return false;
            const zk::TextureRef out = pass.produceFrame(renderer, &packed);
            if (!out || out == &packed)
                return false;
            glFinish();
        }
        return true;
    };

    // The peer: swscale on this thread, then the RGBA upload.
    SwsPtr toRgba = makeScaler(AV_PIX_FMT_UYVY422, AV_PIX_FMT_RGBA, true, false);
    zk::Texture uploaded;
    if (!toRgba || !uploaded.create(W, H, zk::Texture::RGBA8))
        return 1;
    Bytes rgba(size_t(W) * H * 4);
    const auto runPeer = [&] {
        for (const Bytes& frame : frames)
        {
            const uint8_t* src[1] = { frame.data() };
            const int srcStride[1] = { W * 2 };
            uint8_t* dst[1] = { rgba.data() };
            const int dstStride[1] = { W * 4 };
            if (sws_scale(toRgba.get(), src, srcStride, 0, H, dst, dstStride) != H || !uploaded.update(rgba.data(), W, H))
                return false;
            glFinish();
        }
        return true;
    };

    // Both once, to warm up and to compare their pictures of the first frame.
    if (!runOurs() || !runPeer())
    {
        std::fprintf(stderr, "a conversion failed\n");
        return 1;
    }
    packed.update(frames[0].data(), W / 2, H);
    const zk::TextureRef first = pass.produceFrame(renderer, &packed);
    const Bytes ours = first->getPixels();
    const uint8_t* src[1] = { frames[0].data() };
    const int srcStride[1] = { W * 2 };
    uint8_t* dst[1] = { rgba.data() };
    const int dstStride[1] = { W * 4 };
    sws_scale(toRgba.get(), src, srcStride, 0, H, dst, dstStride);
    int worst = 0;
    const size_t hw = first->getHardwareWidth();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(ours[(size_t(y) * hw + x) * 4 + c]) - int(rgba[(size_t(y) * W + x) * 4 + c])));

    // In turns, so both see the same machine; the best round of each.
    double timeOurs = 1e30, timePeer = 1e30;
    for (int r = 0; r < rounds; ++r)
    {
        timeOurs = std::min(timeOurs, timed(runOurs));
        timePeer = std::min(timePeer, timed(runPeer));
    }
    if (timeOurs <= 0 || timePeer <= 0)
        return 1;
    const double msOurs = timeOurs * 1000.0 / frameCount, msPeer = timePeer * 1000.0 / frameCount;
    std::printf("1080p UYVY -> RGBA texture, %d frames, best of %d rounds\n", frameCount, rounds);
    std::printf("  format conversion pass (upload packed + GPU draw): %8.3f ms/frame\n", msOurs);
    std::printf("  swscale, 1 thread, + RGBA upload:                   %8.3f ms/frame\n", msPeer);
    std::printf("  ratio (peer / ours): %.2fx   largest channel difference of the pictures: %d\n", msPeer / msOurs, worst);
    pass.release();
    packed.release();
    uploaded.release();
    return 0;
}
