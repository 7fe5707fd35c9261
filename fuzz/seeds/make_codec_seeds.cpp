// Writes the seed corpora of the codec harnesses from small ffmpeg test frames:
//   g++ -std=c++20 -O1 -Izenkit/source/engine -Izenkit/source -isystem /usr/include/stb fuzz/seeds/make_codec_seeds.cpp \
//       zenkit/source/engine/codec/stages/ZKDxtr.cpp zenkit/source/engine/codec/stages/ZKYCoCg.cpp \
//       zenkit/source/engine/codec/tlx/ZKDxtBlocks.cpp zenkit/source/engine/codec/tlx/ZKTlxFrame.cpp -o /tmp/seeds
//   /tmp/seeds fuzz/corpus
#include "codec/tlx/ZKDxtBlocks.h"
#include "codec/stages/ZKDxtr.h"
#include "codec/tlx/ZKTlxFrame.h"
#include "codec/stages/ZKYCoCg.h"
#include "testing/ZKTestProcess.h"

#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Returns w * h RGBA pixels, 8192 bytes for 64 x 32, or an empty vector when ffmpeg fails or its
// output has another length. Callers must test for empty.
static Bytes frame(const std::string& source, int w, int h)
{
    const zk::testing::ProcessResult made =
        zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                           source + "=size=" + std::to_string(w) + "x" + std::to_string(h), "-frames:v", "1", "-f",
                           "rawvideo", "-pix_fmt", "rgba", "-" });
    Bytes px;
    if (made.ok() && made.output.size() == size_t(w) * h * 4)
        px.assign(made.output.begin(), made.output.end());
    // Replaces the alpha channel with a ramp that climbs by 7 every 16 pixels and wraps at 256:
    // byte 2339 gets 255 and byte 2343 gets 0.
    for (size_t i = 3; i < px.size(); i += 4) // some alpha detail
        px[i] = uint8_t(i * 7 / 64);
    return px;
}

static void save(const std::string& path, const Bytes& b)
{
    // fopen creates no folders, so each harness's corpus folder has to exist before this runs.
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    printf("%s %zu\n", path.c_str(), b.size());
}

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "fuzz/corpus";
    const struct
    {
        // Keep both sides multiples of 8: the ycocg seed stores them as size / 8 - 1, and the 4 x
        // 4 block count below divides them too.
        const char* src;
        int w, h;
    } images[] = { { "testsrc2", 64, 32 }, { "mandelbrot", 64, 48 }, { "smptebars", 48, 16 } };
    int index = 0;
    for (const auto& im : images)
    {
        const Bytes px = frame(im.src, im.w, im.h);
        if (px.empty())
            return 1;
        for (int alpha = 0; alpha < 2; ++alpha)
        {
            // 64 x 32 pixels make 16 * 8 = 128 blocks, so the texture takes 1024 bytes as DXT1 or
            // 2048 as DXT5.
            const size_t blocks = size_t(im.w / 4) * (im.h / 4);
            Bytes tex(blocks * (alpha ? 16 : 8));
            zk::tlx3::rygCompress(tex.data(), px.data(), im.w, im.h, alpha);
            Bytes coded(DXTR_compressBound(tex.size()));
            const size_t n = alpha ? DXTR_compressDXT5(tex.data(), tex.size(), coded.data(), coded.size())
                                   : DXTR_compressDXT1(tex.data(), tex.size(), coded.data(), coded.size());
            if (n > 0) // noise may not code smaller than its blocks
            {
                // The block count less one goes first, low byte first: 128 blocks are stored as 7F
                // 00.
                Bytes seed = { uint8_t((blocks - 1) & 0xFF), uint8_t((blocks - 1) >> 8) };
                seed.insert(seed.end(), coded.begin(), coded.begin() + long(n));
                save(dir + (alpha ? "/dxtr_dxt5/" : "/dxtr_dxt1/") + im.src, seed);
            }

            Bytes y(alpha ? YACoCg10_TextureSize(im.w, im.h) : YCoCg6_TextureSize(im.w, im.h));
            if ((alpha ? YACoCg10_Convertfrom_RGBA32(px.data(), im.w, im.h, y.data())
                       : YCoCg6_Convertfrom_RGBA32(px.data(), im.w, im.h, y.data())) != 0)
                return 1;
            // Same layout as fuzz_ycocg.cpp reads: bit 0 of the first byte selects alpha, and the
            // harness adds 1 and multiplies by 8 to get each side back. 48 x 16 is stored as 5 and
            // 1. The full texture must follow, or the decoder refuses it as too short.
            Bytes yseed = { uint8_t(alpha), uint8_t(im.w / 8 - 1), uint8_t(im.h / 8 - 1) };
            yseed.insert(yseed.end(), y.begin(), y.end());
            save(dir + "/ycocg/" + im.src + (alpha ? "_yacocg10" : "_ycocg6"), yseed);

            // A frame header of each kind in front of the coded texture.
            zk::tlx3::FrameHeader h;
            h.fourcc = alpha ? zk::tlxfourcc::DXT5 : zk::tlxfourcc::DXT1;
            // index advances together with alpha, so DXT1 headers get version 4 and DXT5 headers
            // version 5.
            h.majorVersion = uint8_t(4 + (index % 2));
            // The header states the full coded length although at most 64 bytes of it follow,
            // which keeps the seeds small. With n = 0 the seed is the header alone.
            h.payloadLength = uint32_t(n);
            Bytes f(12);
            zk::tlx3::writeFrameHeader(f.data(), h);
            f.insert(f.end(), coded.begin(), coded.begin() + long(std::min<size_t>(n, 64)));
            save(dir + "/tlx_header/" + im.src + (alpha ? "_dxt5" : "_dxt1"), f);
            ++index;
        }
    }
    // Old 4-byte headers: legacy DXT5 stored raw, legacy DXT1 coded.
    save(dir + "/tlx_header/old_dxt5", Bytes{ 0x10, 0x00, 0x00, 0xC3, 1, 2, 3, 4 });
    save(dir + "/tlx_header/old_dxt1", Bytes{ 0x20, 0x01, 0x00, 0x12, 5, 6, 7, 8 });
    return 0;
}
