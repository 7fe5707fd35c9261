// The ProRes decoder layer on hostile packets: the first byte chooses the pixel format, the next
// two the pixel buffer's size (1 to 256 each); the buffer is exactly bytes per row x height, so
// any write outside it is found. The decompressor over the layer gets the same packet.
#include "codec/prores/ZKProRes.h"
#include "codec/prores/ZKProResDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PRDecoderRef decoder = [] {
        av_log_set_level(AV_LOG_QUIET);
        return PROpenDecoder(1, nullptr);
    }();
    if (decoder == nullptr)
        abort();
    if (size < 3)
        return 0;
    const PRPixelFormat formats[] = { kPRFormat_2vuy, kPRFormat_y416, kPRFormat_b64a };
    const PRPixelFormat format = formats[data[0] % 3];
    const int32_t w = 1 + data[1], h = 1 + data[2];
    const int32_t rowBytes = PRBytesPerRowNeededInPixelBuffer(w, format, 0);
    if (rowBytes <= 0)
        abort();
    std::vector<uint8_t> packet(data + 3, data + size);
    std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(h));
    PRPixelBuffer buffer;
    buffer.baseAddr = pixels.data();
    buffer.rowBytes = rowBytes;
    buffer.format = format;
    buffer.width = w;
    buffer.height = h;
    const int32_t result = PRDecodeFrame(decoder, packet.empty() ? nullptr : packet.data(), int32_t(packet.size()),
                                         &buffer, 0, nullptr);
    if (result >= 0 && size_t(result) != packet.size())
        abort();

    // One decompressor per pixel format for a 64 x 32 stream, kept across inputs (each opens a
    // decoder with its threads).
    static std::unique_ptr<zk::ProResDecompressor> decompressors[3];
    auto& d = decompressors[data[0] % 3];
    if (!d)
        d = std::make_unique<zk::ProResDecompressor>(zk::VideoCodecSettings(64, 32, zk::FrameRate()), format, -1);
    std::vector<uint8_t> frame(d->getSettings().frameSize);
    if (!packet.empty())
        (void)d->decompressFrame(frame.data(), packet.data(), unsigned(packet.size()));
    return 0;
}
