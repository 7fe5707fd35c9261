#pragma once

// The registry's entry for still images and image sequences. PNG files open with the PNG reader;
// the other image types (TIFF, JPEG, PSD, EXR) and writing numbered PNG sequences are not part of
// the library yet, so they give no reader and no writer.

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
};

} // namespace zk
