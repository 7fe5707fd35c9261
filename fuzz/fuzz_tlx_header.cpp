// TLX frame headers (12-byte and old 4-byte) read from hostile bytes under both versions.
#include "codec/tlx/ZKTlxFrame.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap copy of exactly `size` bytes so that any read past the end is caught.
    std::vector<uint8_t> frame(data, data + size);
    const uint8_t* p = frame.empty() ? nullptr : frame.data();

    zk::tlx3::FrameHeader h3;
    zk::tlx3::TLXType t3;
    size_t o3 = 0;
    if (zk::tlx3::readFrameHeader(p, size, h3, t3, o3))
    {
        if (o3 > size || uint32_t(t3) > 7)
            abort();
        (void)zk::tlx3::Helpers::getCompressedSize(t3, 1920, 1080);
        (void)zk::tlx3::getTLXTypeDescription(t3);
        if (zk::tlx3::getFrameDataWithoutHeader(p) != p + o3)
            abort();
    }
    zk::tlx4::FrameHeader h4;
    zk::tlx4::TLXType t4;
    size_t o4 = 0;
    if (zk::tlx4::readFrameHeader(p, size, h4, t4, o4))
    {
        if (o4 != 12 || uint32_t(t4) > 7)
            abort();
        (void)zk::tlx4::getTLXShortTypeDescription(t4);
    }
    return 0;
}
