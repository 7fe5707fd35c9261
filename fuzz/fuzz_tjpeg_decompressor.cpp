// Feeds the TurboJPEG frame decompressor a stream of frames from the input, as the FFmpeg reader
// does: a picture size, then frames each behind a 16-bit length. The first frame chooses the
// road and the buffer size; every frame, the first included, is decoded into a buffer of exactly
// that size, so a frame of another layout that wrote past it shows.
#include "core/ZKZenkit.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"
#include "video/formats/ZKDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Root
{
    Root()
    {
        zk::installCoreExtSeams();
        zk::Zenkit* root = zk::Zenkit::create(0);
        if (!root->setup() || root->getTJPEGHandleCache() == nullptr)
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Root root;
    if (size < 4)
        return 0;
    // Sides of 1 to 1024: enough for every layout, small enough to stay quick.
    const int width = 1 + ((data[0] | (data[1] << 8)) & 1023);
    const int height = 1 + ((data[2] | (data[3] << 8)) & 1023);
    std::vector<std::vector<unsigned char>> frames;
    for (size_t at = 4; at + 2 <= size && frames.size() < 8;)
    {
        const size_t length = std::min<size_t>(size_t(data[at]) | (size_t(data[at + 1]) << 8), size - at - 2);
        frames.emplace_back(data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }
    if (frames.empty() || frames.front().empty())
        return 0;
    zk::VideoCodecInfoTJPEG info;
    zk::VideoCodecSettings settings(width, height, zk::FrameRate(25, 1), &info);
    settings.textureWidth = width;
    settings.textureHeight = height;
    settings.frameSize = uint32_t(width) * uint32_t(height) * 4;
    std::unique_ptr<zk::Decompressor> decompressor =
        settings.createDecompressor(frames.front().data(), int(frames.front().size()));
    if (!decompressor || decompressor->getSettings().frameSize == 0)
        return 0;
    std::vector<unsigned char> buffer(decompressor->getSettings().frameSize);
    for (const auto& frame : frames)
        if (!frame.empty())
            decompressor->decompressFrame(buffer.data(), frame.data(), unsigned(frame.size()));
    return 0;
}
