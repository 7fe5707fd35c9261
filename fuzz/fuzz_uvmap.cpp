// UV-map streams decoded from hostile bytes in both layouts; the first two bytes pick the size.
#include "codec/tlx/ZKUvMap.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 32;
    // A heap copy of exactly the stream so that any read past its end is caught.
    std::vector<uint8_t> stream(data + 2, data + size);
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> full(pixels * 8), split(pixels * 5);
    const size_t a = UVM_decompress_RGBA16(full.data(), width, height, stream.data(), stream.size());
    const size_t b = UVM_decompress_LA16A8(split.data(), width, height, stream.data(), stream.size());
    if ((a != 0 && a != full.size()) || (b != 0 && b != split.size()) || (a == 0) != (b == 0))
        abort();
    // Whatever decodes re-encodes (no stream exceeds 10 bytes a pixel and a few more).
    if (a != 0)
    {
        std::vector<uint8_t> again(pixels * 12 + 16);
        if (UVM_compress_RGBA16(again.data(), again.size(), full.data(), width, height) == 0)
            abort();
    }
    return 0;
}
