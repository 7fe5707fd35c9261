// TLX version 4 frames (whole and sliced) decoded from hostile bytes. The first three bytes
// choose the decoder: type, width and height (and whether slices go out to threads).
#include "codec/tlx/ZKTlx4.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const auto type = zk::tlx4::TLXType(data[0] & 7);
    const bool tasks = (data[0] & 0x80) != 0;
    const uint32_t width = 1 + (data[1] & 63);
    const uint32_t height = 1 + uint32_t(data[2]) * 4;
    // A heap copy of exactly the frame so that any read past its end is caught.
    std::vector<uint8_t> frame(data + 3, data + size);
    zk::tlx4::Decompressor d(type, width, height, tasks);
    d.setSplitLayout((data[0] & 0x40) != 0);
    const size_t blockBytes = d.getBlockDataSize();
    std::vector<uint8_t> out(blockBytes ? blockBytes : 1);
    const bool ok = d.decompressFrame(out.data(), frame.empty() ? nullptr : frame.data(), blockBytes + 12, frame.size());
    if (ok && tasks)
    {
        // Parallel and sequential decodes agree.
        std::vector<uint8_t> again(out.size());
        d.setUseTasks(false);
        if (!d.decompressFrame(again.data(), frame.data(), blockBytes + 12, frame.size()) || again != out)
            abort();
    }
    return 0;
}
