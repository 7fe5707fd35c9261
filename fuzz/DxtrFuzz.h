#pragma once

// DXTR decoder on hostile streams, and encoder round trips of arbitrary block data; shared by the
// DXT1 and DXT5 harnesses. Input: 2 bytes block count (little-endian, 1 to 4096 used), then the stream.
#include "codec/stages/ZKDxtr.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zkfuzz {

inline void check(bool ok)
{
    if (!ok)
        abort();
}

using DxtrDecode = size_t (*)(const uint8_t*, size_t, uint8_t*, size_t);
using DxtrEncode = size_t (*)(DXTR_Workspace*, const uint8_t*, size_t, uint8_t*, size_t);

inline int fuzzDxtr(const uint8_t* data, size_t size, size_t bs, DxtrDecode decode, DxtrEncode encode)
{
    if (size < 2)
        return 0;
    const size_t blocks = 1 + (size_t(data[0] | (data[1] << 8)) % 4096);
    const uint8_t* stream = data + 2;
    const size_t length = size - 2;

    std::vector<uint8_t> out(blocks * bs, 0xA5);
    const size_t used = decode(stream, length, out.data(), out.size());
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
        const size_t codedSize = encode(workspace, stream, n, coded.data(), coded.size());
        check(codedSize <= n);
        if (codedSize > 0)
        {
            std::vector<uint8_t> back(n);
            coded.resize(codedSize);
            check(decode(coded.data(), coded.size(), back.data(), n) == codedSize);
            check(std::memcmp(back.data(), stream, n) == 0);
        }
    }
    return 0;
}

} // namespace zkfuzz
