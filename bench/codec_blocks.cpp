// Block coding stages on a generated 1920x1080 frame: DXTR beside LZ4 and LZF on the same
// stb_dxt block data, and the YCoCg conversions beside stb_dxt's DXT5 coding of the same frame.
// Usage: codec_blocks [ffmpeg lavfi source, default testsrc2]
#include "BenchArgs.h"
#include "codec/tlx/ZKDxtBlocks.h"
#include "codec/stages/ZKDxtr.h"
#include "codec/stages/ZKYCoCg.h"
#include "testing/ZKTestProcess.h"

#include <lz4.h>
#include <lzf.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Both are multiples of 4, so the frame divides evenly into 480 x 272 = 130560 blocks: 1044480
// bytes as DXT1, 2088960 as DXT5.
constexpr int W = 1920;
constexpr int H = 1088;

// The size is appended as the filter's first option, so source must be a bare filter name without
// options of its own. An empty result means failure, which includes output of any length other
// than one RGBA frame, 8355840 bytes.
Bytes ffmpegFrame(const std::string& source)
{
    const zk::testing::ProcessResult decoded =
        zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                           source + "=size=" + std::to_string(W) + "x" + std::to_string(H), "-frames:v", "1", "-f",
                           "rawvideo", "-pix_fmt", "rgba", "-" });
    if (!decoded.ok() || decoded.output.size() != size_t(W) * H * 4)
        return {};
    return Bytes(decoded.output.begin(), decoded.output.end());
}

// Best of a few runs, in seconds per call.
double timeIt(const std::function<void()>& fn)
{
    // The minimum is kept because other load on the machine only ever adds time. fn runs five
    // times over the same buffers, so it must give the same result on each call.
    double best = 1e9;
    for (int run = 0; run < 5; ++run)
    {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

// The last ratio is peer time over own time, so above 1 the measured stage is the faster one.
// 1044480 bytes in 1 ms beside a peer's 2 ms prints 1044.5 MB/s and 2.00x.
void row(const char* what, double seconds, size_t bytes, double peerSeconds, const char* peer)
{
    std::printf("  %-28s %8.1f MB/s   %5.2fx %s\n", what, double(bytes) / seconds / 1e6, peerSeconds / seconds, peer);
}

} // namespace

int main(int argc, char** argv)
{
    std::string source = "testsrc2";
    {
        zk::bench::Args args(argc, argv, "[LAVFI_SOURCE]  (default testsrc2)");
        if (args.next())
        {
            if (!args.positional())
                args.unknown();
            source = args.flag();
        }
        if (args.next())
            args.unknown();
    }
    const Bytes px = ffmpegFrame(source);
    if (px.empty())
    {
        std::fprintf(stderr, "ffmpeg could not generate %s\n", source.c_str());
        return 1;
    }
    std::printf("frame %s %dx%d\n", source.c_str(), W, H);
    // Made once and reused by both passes, so its allocation is not part of any encode time.
    DXTR_Workspace* ws = DXTR_createWorkspace();
    for (int alpha = 0; alpha < 2; ++alpha)
    {
        const char* name = alpha ? "DXT5" : "DXT1";
        // A 4 x 4 block takes 8 bytes in DXT1 and 16 in DXT5. These blocks are the common input of
        // all three coders below.
        Bytes blocks(size_t(W / 4) * (H / 4) * (alpha ? 16 : 8));
        const double tStb = timeIt([&] { zk::tlx3::rygCompress(blocks.data(), px.data(), W, H, alpha); });
        Bytes coded(DXTR_compressBound(blocks.size()));
        size_t dxtrSize = 0;
        const double tEnc = timeIt([&] {
            dxtrSize = alpha ? DXTR_compressDXT5_Workspace(ws, blocks.data(), blocks.size(), coded.data(), coded.size())
                             : DXTR_compressDXT1_Workspace(ws, blocks.data(), blocks.size(), coded.data(), coded.size());
        });
        Bytes back(blocks.size());
        // Reads dxtrSize as the encode runs left it, so it has to come after them.
        const double tDec = timeIt([&] {
            alpha ? DXTR_uncompressDXT5(coded.data(), dxtrSize, back.data(), back.size())
                  : DXTR_uncompressDXT1(coded.data(), dxtrSize, back.data(), back.size());
        });
        // This check must stay ahead of the LZ4 and LZF timings, which reuse back as their output
        // buffer. A coded size of 0 counts as a failure too.
        if (dxtrSize == 0 || back != blocks)
        {
            std::fprintf(stderr, "DXTR round trip failed\n");
            return 1;
        }
        Bytes lz(size_t(LZ4_compressBound(int(blocks.size()))));
        int lzSize = 0;
        const double tLz4Enc = timeIt([&] {
            lzSize = LZ4_compress_default(reinterpret_cast<const char*>(blocks.data()), reinterpret_cast<char*>(lz.data()),
                                          int(blocks.size()), int(lz.size()));
        });
        const double tLz4Dec = timeIt([&] {
            LZ4_decompress_safe(reinterpret_cast<const char*>(lz.data()), reinterpret_cast<char*>(back.data()), lzSize,
                                int(back.size()));
        });
        // LZF adds one control byte per run of up to 32 literals, so incompressible data grows by
        // about 1/32. The 1/16 plus 64 bytes leaves room for that; lzf_compress returns 0 when its
        // output does not fit.
        Bytes lf(blocks.size() + blocks.size() / 16 + 64);
        unsigned lzfSize = 0;
        const double tLzfEnc = timeIt([&] { lzfSize = lzf_compress(blocks.data(), unsigned(blocks.size()), lf.data(), unsigned(lf.size())); });
        const double tLzfDec = timeIt([&] { lzf_decompress(lf.data(), lzfSize, back.data(), unsigned(back.size())); });

        std::printf("%s blocks %zu bytes; stb_dxt %.1f ms per frame\n", name, blocks.size(), tStb * 1e3);
        std::printf("  size: DXTR %.3f of the blocks, LZ4 %.3f, LZF %.3f (DXTR/LZ4 %.2fx)\n",
                    double(dxtrSize) / double(blocks.size()), double(lzSize) / double(blocks.size()),
                    double(lzfSize) / double(blocks.size()), double(dxtrSize) / double(lzSize));
        row("DXTR encode", tEnc, blocks.size(), tLz4Enc, "LZ4 encode time / DXTR");
        row("DXTR encode", tEnc, blocks.size(), tLzfEnc, "LZF encode time / DXTR");
        row("DXTR decode", tDec, blocks.size(), tLz4Dec, "LZ4 decode time / DXTR");
        row("DXTR decode", tDec, blocks.size(), tLzfDec, "LZF decode time / DXTR");
        // The yardstick here is the time stb_dxt needs to make the blocks: 10x means coding and
        // decoding them together takes a tenth of it.
        row("DXTR encode + decode", tEnc + tDec, blocks.size(), tStb, "stb_dxt time / DXTR");
    }
    DXTR_freeWorkspace(ws);

    Bytes dxt5(size_t(W / 4) * (H / 4) * 16);
    // The DXT5 time is taken again because the one in the loop is out of scope; it serves as the
    // peer for both conversions.
    const double tStb5 = timeIt([&] { zk::tlx3::rygCompress(dxt5.data(), px.data(), W, H, 1); });
    Bytes out(px.size());
    for (int alpha = 0; alpha < 2; ++alpha)
    {
        Bytes tex(alpha ? YACoCg10_TextureSize(W, H) : YCoCg6_TextureSize(W, H));
        const double tEnc = timeIt([&] {
            alpha ? YACoCg10_Convertfrom_RGBA32(px.data(), W, H, tex.data()) : YCoCg6_Convertfrom_RGBA32(px.data(), W, H, tex.data());
        });
        // Decodes the texture the encode runs just filled, so the two timings cannot be swapped.
        const double tDec = timeIt([&] {
            alpha ? YACoCg10_ConvertInto_RGBA32(tex.data(), tex.size(), W, H, out.data(), out.size())
                  : YCoCg6_ConvertInto_RGBA32(tex.data(), tex.size(), W, H, out.data(), out.size());
        });
        std::printf("%s\n", alpha ? "YACoCg10" : "YCoCg6");
        // Throughput here counts RGBA bytes, while the DXTR rows count block bytes. DXT5 blocks
        // are a quarter of the RGBA size, so the MB/s of the two tables do not compare directly.
        row("encode (RGBA in)", tEnc, px.size(), tStb5, "stb_dxt DXT5 time / this");
        row("CPU decode (RGBA out)", tDec, px.size(), tStb5, "stb_dxt DXT5 time / this");
    }
    return 0;
}
