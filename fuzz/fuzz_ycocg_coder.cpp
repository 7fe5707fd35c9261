// YCoCg6 / YACoCg10 / BC5 coded streams from untrusted bytes. Byte 0 picks the decoder (or a round
// trip through the coder), byte 1 the texture size in units; the stream follows.
#include "codec/stages/ZKYCoCgCoder.h"
#include "core/ZKLogger.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Modes 0 to 2 feed the bytes to one decoder each and ask only that it report no more input than
// it was given. Modes 3 and 4 take the bytes as a texture, code it and demand it back exactly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zk::Logger::SetPrintHook(nullptr);
    if (size < 2)
        return 0;
    const int mode = data[0] % 5;
    const size_t units = size_t(data[1]) + 1;
    const uint8_t* stream = data + 2;
    const size_t streamSize = size - 2;
    std::unique_ptr<uint8_t[]> src(new uint8_t[streamSize + 1]);
    std::memcpy(src.get(), stream, streamSize);

    if (mode <= 2)
    {
        // Byte 1 sets the decoded size here, independent of the stream length: a value of 4 means
        // 5 units, so 240 bytes in mode 0, 400 in mode 1 and 80 in mode 2.
        const size_t n = mode == 0 ? 48 * units : mode == 1 ? 80 * units : 16 * units;
        std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
        size_t consumed = 0;
        if (mode == 0)
            consumed = YCoCg6_decompress(out.get(), n, n, src.get(), streamSize);
        else if (mode == 1)
            consumed = YACoCg10_decompress(out.get(), n, n, src.get(), streamSize);
        else
        {
            std::vector<uint8_t> buffer;
            YCoCgWorkspace ws;
            // A 16-byte BC5 block holds two 8-byte channel blocks, hence twice the units.
            YCOCG_allocateWorkplace(ws, buffer, 2 * units);
            consumed = BC5_Decompress(out.get(), n, units, src.get(), streamSize, ws);
        }
        if (consumed > streamSize)
            abort();
        return 0;
    }

    // Round trip: the stream bytes, cut to whole units, are the texture.
    const size_t unit = mode == 3 ? 48 : 80;
    // Rounds down to whole units: 100 bytes in mode 3 give n = 96, and the last 4 are ignored.
    const size_t n = streamSize / unit * unit;
    if (n == 0)
        return 0;
    // Ample room, because a coder that returns 0 for any reason aborts the run below.
    const size_t capacity = 2 * n + 256;
    std::unique_ptr<uint8_t[]> coded(new uint8_t[capacity]);
    const size_t written = mode == 3 ? YCoCg6_compress(coded.get(), capacity, src.get(), n)
                                     : YACoCg10_compress(coded.get(), capacity, src.get(), n);
    if (written == 0)
        abort();
    std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
    const size_t consumed = mode == 3 ? YCoCg6_decompress(out.get(), n, n, coded.get(), written)
                                      : YACoCg10_decompress(out.get(), n, n, coded.get(), written);
    if (consumed != written || std::memcmp(out.get(), src.get(), n) != 0)
        abort();
    return 0;
}
