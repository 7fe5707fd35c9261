// The Hap decompressor on hostile frames: the first two bytes choose the stream's size (4 to 256
// in steps of 4), the rest is the first frame and then every frame decoded into an upload
// buffer of exactly the size the decompressor asked for.
#include "codec/hap/ZKHAPDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int w = 4 * (1 + data[0] % 64), h = 4 * (1 + data[1] % 64);
    std::vector<unsigned char> frame(data + 2, data + size);
    zk::VideoCodecSettings settings(w, h, zk::FrameRate());
    zk::HAPDecompressor d(settings, frame.empty() ? nullptr : frame.data(), unsigned(frame.size()));
    if (!d.hasHeader())
        return 0;
    const zk::VideoCodecSettings& s = d.getSettings();
    if (s.frameSize == 0 || d.getTextureCount() < 1 || d.getTextureCount() > 2)
        abort();
    std::vector<unsigned char> buffer(s.frameSize);
    (void)d.decompressFrame(buffer.data(), frame.data(), unsigned(frame.size()));
    // A frame cut short must be refused or decoded inside the buffer alike.
    (void)d.decompressFrame(buffer.data(), frame.data(), unsigned(frame.size() / 2));
    return 0;
}
