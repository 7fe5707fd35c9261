// TLX version 3 frames decoded from hostile bytes. Byte 0 picks the decoder's type (bits 0-2) and
// the split UV layout (bit 3), bytes 1 and 2 its width and height; the rest is the frame.
#include "codec/tlx/ZKTlx3.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const auto type = zk::tlx3::TLXType(data[0] & 7);
    const int width = 1 + data[1] % 64;
    const int height = 1 + data[2] % 64;
    zk::tlx3::Decompressor d(type, width, height);
    d.setAlphaPlane((data[0] & 8) != 0);
    // A heap copy of exactly the frame so that any read past its end is caught.
    std::vector<uint8_t> frame(data + 3, data + size);
    const size_t out = d.getOutputSize();
    const size_t largest = d.getBlockDataSize() + 12;
    std::vector<uint8_t> a(out, 0x00), b(out, 0xFF);
    const uint8_t* f = frame.empty() ? nullptr : frame.data();
    const bool okA = d.decompressFrame(a.data(), f, largest, frame.size());
    const bool okB = d.decompressFrame(b.data(), f, largest, frame.size());
    // A success writes every byte of the output, the same way each time.
    if (okA != okB || (okA && a != b))
        abort();
    return 0;
}
