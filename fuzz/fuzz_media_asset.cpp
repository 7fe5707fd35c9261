// Hostile bytes opened as a movie from memory: the asset's tracks are read and the first frame is
// decoded and converted through the image generator.
#include "video/formats/avfoundation/media/ZKMediaAsset.h"
#include "video/formats/avfoundation/media/ZKMediaImageGenerator.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zk::avl;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    auto asset = Asset::openMemory(bytes);
    if (!asset || !asset->isReadable())
        return 0;
    bool small = false;
    for (const auto& t : asset->tracks())
    {
        for (const auto& d : t.formatDescriptions())
            if (d.formatName && d.formatName->size() > 4096)
                abort();
        if (t.mediaType() == MediaType::Video)
            small = t.naturalSize().width * t.naturalSize().height <= 2048.0 * 2048.0;
    }
    // Declared sizes up to the layer's limit are legal, but a picture of gigabytes only tests the
    // allocator: the first frame is decoded for pictures up to 2048 x 2048.
    if (!small)
        return 0;
    ImageGenerator generator(asset);
    generator.setRequestedTimeToleranceBefore(Time::zero());
    generator.setRequestedTimeToleranceAfter(Time::zero());
    Error error;
    auto picture = generator.copyImageAtTime(Time::zero(), nullptr, &error);
    if (!picture)
        return 0;
    if (picture->width() <= 0 || picture->height() <= 0 || picture->bytesPerRow() < size_t(picture->width()) * 4)
        abort();
    picture->lockBaseAddress(PixelBuffer::ReadOnly);
    volatile uint8_t first = picture->baseAddress()[0];
    volatile uint8_t last = picture->baseAddress()[picture->dataSize() - 1];
    (void)first;
    (void)last;
    picture->unlockBaseAddress(PixelBuffer::ReadOnly);
    return 0;
}
