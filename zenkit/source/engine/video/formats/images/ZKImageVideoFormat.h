#pragma once

// The registry's entry for still images and image sequences: PNG and TIFF files open with their
// sequence readers, other image types with the generic image reader; video is written as a
// numbered PNG sequence.

#include "video/formats/ZKVideoFormat.h"

#include <string>
#include <vector>

namespace zk {

class ImageVideoFormat : public VideoFormat
{
public:
    ImageVideoFormat();
    ~ImageVideoFormat() override;

    bool canReaderHandleMultipleFiles() override { return true; }
    // RGB8 and RGBA8.
    std::vector<unsigned> getPossibleBitDepths() override { return { 3, 4 }; }
    // By the lower-case extension; a reader that did not open is destroyed and null returned.
    VideoFormatReader* createReaderFor(const File& file) override;
    // Null when the sequence's folder is not there and cannot be made.
    VideoFormatWriter* createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel, unsigned width,
                                       unsigned height, int unused, VideoCodecSettings& settings,
                                       unsigned audioChannels, unsigned audioBytesPerSample,
                                       unsigned audioSampleRate) override;
};

} // namespace zk
