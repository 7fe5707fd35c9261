// DXTR DXT1 decoder on hostile streams, and encoder round trips of arbitrary block data.
// Input: 2 bytes block count (little-endian, 1 to 4096 used), then the stream.
#include "codec/ZKDxtr.h"

#include <cstdlib>
#include <cstring>
#include <vector>

static void check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t bs = 8;
    if (size < 2)
        return 0;
    const size_t blocks = 1 + (size_t(data[0] | (data[1] << 8)) % 4096);
    const uint8_t* stream = data + 2;
    const size_t length = size - 2;

    std::vector<uint8_t> out(blocks * bs, 0xA5);
    const size_t used = DXTR_uncompressDXT1(stream, length, out.data(), out.size());
    check(used <= length);
    if (used == 0)
        for (uint8_t v : out)
            check(v == 0);

    // The same bytes as a texture: coding must be lossless.
    const size_t n = length / bs * bs;
    if (n >= 2 * bs)
    {
        std::vector<uint8_t> coded(DXTR_compressBound(n));
        static DXTR_Workspace* workspace = DXTR_createWorkspace();
        const size_t codedSize = DXTR_compressDXT1_Workspace(workspace, stream, n, coded.data(), coded.size());
        check(codedSize <= n);
        if (codedSize > 0)
        {
            std::vector<uint8_t> back(n);
            coded.resize(codedSize);
            check(DXTR_uncompressDXT1(coded.data(), coded.size(), back.data(), n) == codedSize);
            check(std::memcmp(back.data(), stream, n) == 0);
        }
    }
    return 0;
}
