// Writes the seed corpus of the TLX version 4 harness: small whole frames of each block type and
// hand-built sliced frames (LZ4 and raw slices), each behind the harness's three selector bytes.
//   g++ -std=c++20 -O1 -Izenkit/source/engine fuzz/seeds/make_tlx4_seeds.cpp build/release/zenkit/libzenkit.a \
//       $(pkg-config --libs liblz4 snappy) -llzf -o /tmp/tlx4seeds && /tmp/tlx4seeds fuzz/corpus/tlx4
#include "codec/tlx/ZKTlx4.h"
#include "codec/tlx/ZKTlxStages.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

static void save(const std::string& dir, const std::string& name, uint8_t type, uint32_t w, uint32_t h, const Bytes& f)
{
    Bytes out = {type, uint8_t(w - 1), uint8_t((h - 1) / 4)};
    out.insert(out.end(), f.begin(), f.end());
    FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (file)
    {
        std::fwrite(out.data(), 1, out.size(), file);
        std::fclose(file);
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    const uint32_t w = 32, h = 17;
    Bytes rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(128 + 100 * std::sin(double(i) * 0.05));
    const char* names[] = {"dxt1", "dxt5", "ycocg6", "yacocg10"};
    for (uint32_t t = 0; t < 4; ++t)
    {
        zk::tlx4::Compressor c(zk::tlx4::TLXType(t), w, h, true);
        Bytes f(c.getSafeBufferSizeForCompression());
        f.resize(c.compressFrame(f.data(), rgba.data(), f.size(), 0, w * 4));
        save(dir, std::string("whole_") + names[t], uint8_t(t), w, h, f);

        // Sliced by hand: 2 slices (LZ4, then raw) of the same block data.
        Bytes blocks(c.getBlockDataSize());
        zk::tlxcodec::makeBlockData(t, rgba.data(), w * 4, w, h, blocks.data());
        const size_t S = blocks.size() / 2;
        Bytes s(zk::tlx4::sliceDataOffset(2), 0);
        zk::writeLE32(s.data(), zk::tlx4::TLXTypeToFourcc(zk::tlx4::TLXType(t)));
        s[4] = 5;
        s[6] = 2;
        zk::writeLE32(s.data() + 12, 2);
        Bytes lz(zk::tlx4::lz4Bound(S));
        lz.resize(zk::tlx4::lz4Compress(blocks.data(), lz.data(), S, lz.size()));
        zk::tlx4::writeSlice(s.data(), 0, {0, uint32_t(lz.size()), 0});
        zk::tlx4::writeSlice(s.data(), 1, {uint32_t(lz.size()), uint32_t(S), 1});
        s.insert(s.end(), lz.begin(), lz.end());
        s.insert(s.end(), blocks.begin() + S, blocks.begin() + 2 * S);
        zk::writeLE32(s.data() + 8, uint32_t(s.size() - 12));
        save(dir, std::string("sliced_") + names[t], uint8_t(t | 0x80), w, h, s);
    }
    // A UV map of two bands (h = 541) and one of a single band, through the real coder.
    for (uint32_t uh : {541u, 269u})
    {
        const uint32_t uw = 2;
        std::vector<uint16_t> uv(size_t(uw) * uh * 4);
        for (uint32_t y = 0; y < uh; ++y)
            for (uint32_t x = 0; x < uw; ++x)
            {
                uint16_t* p = &uv[(size_t(y) * uw + x) * 4];
                p[0] = uint16_t(x * 300 + y * 7);
                p[1] = uint16_t(y * 100);
                p[3] = (x + y) % 11 == 0 ? 0 : 0xFFFF;
            }
        zk::tlx4::Compressor c(zk::tlx4::UV_MAP, uw, uh, true);
        Bytes f(size_t(uw) * uh * 8 + 40 + 12 * 2);
        f.resize(c.compressFrame(f.data(), reinterpret_cast<const uint8_t*>(uv.data()), f.size(), 0, uw * 8));
        save(dir, "uv_" + std::to_string(uh), uint8_t(6 | 0x80), uw, uh, f);
    }
    return 0;
}
