// Writes the seed corpora of the FSE and YCoCg/BC5 coder harnesses with our own encoders
// (one command line):
//   g++ -std=c++20 -O1 -Izenkit/source/engine fuzz/seeds/make_coder_seeds.cpp
//       zenkit/source/engine/codec/stages/ZKFse.cpp zenkit/source/engine/codec/stages/ZKYCoCgCoder.cpp
//       zenkit/source/engine/core/ZKLogger.cpp -o /tmp/coder_seeds
//   /tmp/coder_seeds fuzz/corpus
#include "codec/stages/ZKFse.h"
#include "codec/stages/ZKYCoCgCoder.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

static void save(const std::string& path, const Bytes& bytes)
{
    if (FILE* f = fopen(path.c_str(), "wb"))
    {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// Sub-blocks that repeat, copy earlier ones at short distances, share endpoints, or are new.
static Bytes texture(size_t n, int kind, std::mt19937& rng)
{
    // n must be a multiple of 8, since the inner loop fills whole sub-blocks without checking the
    // end. Callers pass multiples of 48 or 80.
    Bytes t(n);
    for (size_t i = 0; i < n; i += 8)
    {
        // One draw decides the whole sub-block, and it happens for kind 0 too, though unused
        // there.
        const unsigned r = rng() % 6;
        for (size_t k = 0; k < 8; ++k)
        {
            // Kind 0 repeats the bytes 0 to 7 throughout. Kind 2 repeats the previous sub-block
            // for half of the draws, while kind 1 makes new data for those. The i >= 8 and i >= 64
            // tests keep copies from reaching before the start.
            if (kind == 0 || (kind == 2 && r < 3 && i >= 8))
                t[i + k] = i >= 8 ? t[i - 8 + k] : uint8_t(k);
            else if (r == 3 && i >= 64)
                t[i + k] = t[i - 64 + k];
            else if (r == 4 && k < 2 && i >= 8)
                t[i + k] = t[i - 8 + k];
            else
                t[i + k] = uint8_t(rng() % 4 + (k < 2 ? 120 : 0));
        }
    }
    return t;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    // A fixed seed gives the same corpus on every run. Adding or reordering draws changes all the
    // seeds after them.
    std::mt19937 rng(3);

    // fse: decoded size (2 bytes LE), control byte, block.
    int index = 0;
    for (int size : { 0, 1, 40, 300, 2000 })
        for (int skew : { 0, 1, 3 })
        {
            Bytes in(static_cast<size_t>(size));
            // Skew 0 spreads values over 0 to 17, skew 1 keeps about three quarters of them in 0
            // to 2, and skew 3 repeats a single value. All stay below the 18 passed to the coder.
            for (auto& b : in)
                b = skew == 3 ? 4 : uint8_t(skew == 0 ? rng() % 18 : (rng() % 4 ? rng() % 3 : rng() % 18));
            Bytes out(size_t(size) + 600);
            const int n = FSE_compress_Nsymbols(out.data(), out.size(), in.data(), size, 18);
            // A size of 300 is stored as 2C 01, followed by a zero control byte.
            Bytes seed{ uint8_t(size), uint8_t(size >> 8), 0 };
            seed.insert(seed.end(), out.begin(), out.begin() + n);
            save(dir + "/fse/seed" + std::to_string(index++), seed);
        }
    save(dir + "/fse/roundtrip", Bytes{ 1, 0, 0x91, 1, 2, 3, 0, 0, 0, 1, 1, 0, 5, 0, 0, 0, 0, 0, 2 });

    // ycocg_coder: mode, units - 1, stream (or texture for the round-trip mode 3).
    index = 0;
    for (size_t units : { 1, 2, 5, 20 })
        for (int kind : { 0, 1, 2 })
        {
            const Bytes t6 = texture(48 * units, kind, rng);
            Bytes out6(t6.size() * 2 + 256);
            size_t n = YCoCg6_compress(out6.data(), out6.size(), t6.data(), t6.size());
            // The harness adds 1 to the second byte, so its output buffer matches the coded
            // texture exactly: 20 units are stored as 19 and decode to 960 bytes.
            Bytes seed6{ 0, uint8_t(units - 1) };
            seed6.insert(seed6.end(), out6.begin(), out6.begin() + long(n));
            save(dir + "/ycocg_coder/ycocg6_" + std::to_string(index), seed6);

            const Bytes t10 = texture(80 * units, kind, rng);
            Bytes out10(t10.size() * 2 + 256);
            n = YACoCg10_compress(out10.data(), out10.size(), t10.data(), t10.size());
            Bytes seed10{ 1, uint8_t(units - 1) };
            seed10.insert(seed10.end(), out10.begin(), out10.begin() + long(n));
            save(dir + "/ycocg_coder/yacocg10_" + std::to_string(index), seed10);

            // Round-trip seeds carry the raw texture, so larger ones are left out and these stay
            // within 242 bytes. Their second byte is 0 because mode 3 takes its size from the
            // stream length.
            if (units <= 5)
            {
                Bytes roundTrip{ 3, 0 };
                roundTrip.insert(roundTrip.end(), t6.begin(), t6.end());
                save(dir + "/ycocg_coder/roundtrip6_" + std::to_string(index), roundTrip);
            }
            // Shared by the three names, so equal numbers mean the same units and kind. Round-trip
            // seeds end at 8, as 9 to 11 have 20 units.
            ++index;
        }
    return 0;
}
