/*
 * Saves each frame as its own PNG: the constructor derives the folder and makes it if needed, then
 * write packs the frame's rows into a buffer of its own, wraps them in a Pixels and hands that to
 * PNGImageFormat. After construction write only reads the members, so concurrent calls share
 * nothing that they change.
 */
#include "video/formats/images/png/ZKImagePNGFormatWriter.h"

#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zk {

ImagePNGFormatWriter::ImagePNGFormatWriter(const File& file, FrameRate frameRate, unsigned bytesPerPixel,
                                           unsigned width, unsigned height, const VideoCodecSettings& settings,
                                           unsigned audioChannels, unsigned audioBytesPerSample,
                                           unsigned audioSampleRate)
    : VideoFormatWriter(file, "PNG", frameRate, bytesPerPixel, width, height, settings, audioChannels,
                        audioBytesPerSample, audioSampleRate),
      folder(file.getParentDirectory().getFullPath() + "/" + file.getFilenameWithoutExtension())
{
    initialized = folder.existsAsDirectory() || folder.createDirectory();
}

std::string ImagePNGFormatWriter::fileNameForFrame(unsigned long long frameIndex)
{
    char name[48];
    // The zero padding makes names sort in frame order: frame 42 becomes sequence_0000000042.png.
    std::snprintf(name, sizeof(name), "sequence_%010llu.png", frameIndex);
    return name;
}

bool ImagePNGFormatWriter::write(unsigned long long frameIndex, unsigned width, unsigned height,
                                 unsigned bytesPerPixel, unsigned stride, const void* data)
{
    const size_t row = size_t(width) * bytesPerPixel;
    if (data == nullptr || width == 0 || height == 0 || (stride != 0 && stride < row))
        return false;
    // Stride 0 means packed rows. Padding after a row is left behind by the copy: 100 RGBA pixels
    // at stride 512 copy 400 bytes a row.
    const size_t step = stride == 0 ? row : stride;
    std::vector<uint8_t> packed(row * height);
    for (size_t y = 0; y < height; ++y)
        std::memcpy(packed.data() + y * row, static_cast<const uint8_t*>(data) + y * step, row);
    const Pixels pixels(width, height, static_cast<uint16_t>(bytesPerPixel), std::move(packed));
    return PNGImageFormat::writePixelsToPng(folder.getChildFile(fileNameForFrame(frameIndex)), pixels);
}

} // namespace zk
