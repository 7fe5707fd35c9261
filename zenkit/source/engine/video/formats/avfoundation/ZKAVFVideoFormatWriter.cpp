/*
 * Checks each incoming frame against the size and depth fixed at construction and passes it to an
 * asset writer that is created by the first accepted frame. Until then no asset writer exists, so
 * isBusy answers false. finishWriting and the destructor both end the movie by destroying the
 * asset writer.
 */
#include "video/formats/avfoundation/ZKAVFVideoFormatWriter.h"

#include "core/ZKLogger.h"
#include "video/formats/avfoundation/ZKAVFAssetWriter.h"

namespace zk {

AVFVideoFormatWriter::AVFVideoFormatWriter(const File& file, FrameRate rate, unsigned bytesPerPixel, unsigned w,
                                           unsigned h, const VideoCodecSettings& settings, unsigned audioChannels,
                                           unsigned audioBytesPerSample, unsigned audioSampleRate,
                                           avl::AssetWriter::Options writerOptions)
    : VideoFormatWriter(file, "MOV", rate, bytesPerPixel, w, h, settings, audioChannels, audioBytesPerSample,
                        audioSampleRate),
      options(std::move(writerOptions))
{
    setInputPixelsOrder(bytesPerPixel == 8 ? PixelsUtils::PIXELS_ORDER_RGBA : PixelsUtils::PIXELS_ORDER_BGR);
    initialised = rate.hasFrames();
}

AVFVideoFormatWriter::~AVFVideoFormatWriter()
{
    assetWriter.reset();
}

bool AVFVideoFormatWriter::isBusy()
{
    return assetWriter && assetWriter->isWriting() && !assetWriter->isReady();
}

// bitDepth counts bytes per pixel here. A row 1920 wide at 4 bytes needs a stride of at least
// 7680; the product is taken in 64 bits so that it cannot wrap.
bool AVFVideoFormatWriter::write(unsigned long long, unsigned w, unsigned h, unsigned bytesPerPixel, unsigned stride,
                                 const void* data)
{
    // Frames are wrapped at the writer's size and depth (the first frame's): others would be
    // over-read or mis-wrapped.
    if (w != width || h != height || bytesPerPixel != bitDepth || data == nullptr ||
        uint64_t(stride) < uint64_t(w) * bytesPerPixel)
        return false;
    if (!assetWriter)
    {
        assetWriter = std::make_unique<AVFAssetWriter>(outputFile, w, h, bitDepth, targetSettings.fourCC, options);
        // The rate must be set before the first buffer, as frames are timed by it.
        assetWriter->setFrameRate(frameRate);
    }
    return assetWriter->writeBuffer(data, stride);
}

void AVFVideoFormatWriter::finishWriting()
{
    assetWriter.reset();
}

} // namespace zk
