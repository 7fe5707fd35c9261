/*
 * Puts one gate in front of the format-specific write. Both writeVideo overloads find out how many
 * bytes the frame's buffer covers, ask isBusy, run acceptsFrame, and then return whatever write
 * answers. The size and bytes per pixel given at construction are what the gate compares against;
 * nothing here scales or converts a frame to make it fit.
 */
#include "video/formats/ZKVideoFormatWriter.h"

#include "core/ZKLogger.h"
#include "gfx/texture/ZKPixelsCached.h"

namespace zk {

VideoFormatWriter::VideoFormatWriter(const File& file, const std::string& name, FrameRate rate, unsigned depth,
                                     unsigned w, unsigned h, const VideoCodecSettings& settings, unsigned channels,
                                     unsigned bytesPerSample, unsigned sampleRate)
    : targetSettings(settings), frameRate(rate), bitDepth(depth), width(w), height(h),
      outputFile(File::getAbsolutePath(file.getFullPath())), audioChannels(channels),
      audioBytesPerSample(bytesPerSample), audioSampleRate(sampleRate), formatName(name)
{
}

VideoFormatWriter::~VideoFormatWriter() = default;

bool VideoFormatWriter::writeVideo(unsigned long long frameIndex, PixelsCached& pixels)
{
    // Kept in 64 bits until checked, because write takes a 32-bit stride: 4294967300 would be cast
    // to 4 and the rows read from the wrong places.
    const uint64_t stride = pixels.getStride();
    if (stride > UINT32_MAX)
    {
        logPrint(ERROR, "%s writer: frame %llu refused, row stride %llu too large.", formatName.c_str(), frameIndex,
                 static_cast<unsigned long long>(stride));
        return false;
    }
    // isBusy comes first, so a busy writer refuses silently, while a frame that does not fit is
    // logged by acceptsFrame.
    if (isBusy() || !acceptsFrame(pixels.getWidth(), pixels.getHeight(), pixels.getBPP(), static_cast<unsigned>(stride),
                                  pixels.getData(), pixels.getDataSize()))
        return false;
    return write(frameIndex, pixels.getWidth(), pixels.getHeight(), pixels.getBPP(), static_cast<unsigned>(stride),
                 pixels.getData());
}

bool VideoFormatWriter::writeVideo(unsigned long long frameIndex, unsigned w, unsigned h, unsigned bytesPerPixel,
                                   unsigned stride, const void* data)
{
    // Raw arguments carry no buffer size: the rows themselves are the caller's promise.
    const uint64_t rows = h == 0 ? 0 : uint64_t(stride) * (h - 1) + uint64_t(w) * bytesPerPixel;
    // The size passed is the very minimum acceptsFrame asks for, so its buffer-length test cannot
    // fail on this path. The last row counts without padding: 1920x1080 at 4 bytes and stride 8192
    // gives 8192 x 1079 + 7680 = 8846848.
    if (isBusy() || !acceptsFrame(w, h, bytesPerPixel, stride, data, rows))
        return false;
    return write(frameIndex, w, h, bytesPerPixel, stride, data);
}

bool VideoFormatWriter::acceptsFrame(unsigned w, unsigned h, unsigned bytesPerPixel, unsigned stride, const void* data,
                                     uint64_t dataSize)
{
    const char* reason = nullptr;
    // Widened before multiplying, so a large width cannot wrap around and slip past the stride
    // test.
    const uint64_t rowBytes = uint64_t(w) * bytesPerPixel;
    if (bytesPerPixel != bitDepth)
        reason = "bytes per pixel differ from the writer's";
    else if (w != width || h != height)
        reason = "its size differs from the writer's";
    else if (data == nullptr)
        reason = "it has no pixels";
    else if (stride < rowBytes)
        reason = "its row stride is below width x bytes per pixel";
    else if (h > 0 && dataSize < uint64_t(stride) * (h - 1) + rowBytes)
        reason = "its buffer is shorter than its rows";
    if (reason == nullptr)
        return true;
    logPrint(ERROR, "%s writer: frame of %ux%u, %u bytes per pixel, stride %u refused: %s (%ux%u, %u).",
             formatName.c_str(), w, h, bytesPerPixel, stride, reason, width, height, bitDepth);
    return false;
}

} // namespace zk
