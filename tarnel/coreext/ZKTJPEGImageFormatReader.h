#pragma once

// One JPEG file, or a sequence of equally sized JPEG files, as a video: frame n is file n, decoded
// with TurboJPEG to packed RGB on worker tasks (each with its thread's handle from the root's
// cache), the frame shown and the one after it decoded ahead. Format "JPEG", codec name the file's
// lower-case extension. CMYK and YCCK files, sizes beyond the caller's limits (and RGB frames of
// 2 GiB or more), scan data too short for the declared size, files beyond 256 MiB and files that
// read short are refused, the size refusals before anything is allocated for the image.

#include "video/formats/images/ZKImageSequenceReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class Pixels;

class TJPEGImageFormatReader : public ImageSequenceReader
{
public:
    // Valid when the file is a regular file whose JPEG header reads and is within the limits.
    explicit TJPEGImageFormatReader(const File& file, const ImageLimits& limits = ImageLimits());
    ~TJPEGImageFormatReader() override;

    // The first file decoded whole, RGB.
    bool updatePixelsInternal(std::shared_ptr<Pixels>& pixels) override;
    std::shared_ptr<Pixels> getCustomThumbnail() override;

    // The file's size into width and height (when given), and unless header only its whole RGB
    // image into pixels (emptied on a failed decode); false when it cannot be read or is refused.
    static bool decompressToPixels(const File& file, uint32_t* width, uint32_t* height, bool headerOnly,
                                   std::shared_ptr<Pixels>& pixels, const ImageLimits& limits = ImageLimits(),
                                   ImageStatus* status = nullptr);

protected:
    bool readHeader(const File& file, Header& header) override;
    bool decode(const File& file, Header& header, std::vector<uint8_t>& out) override;
    std::string codecSuffix(uint32_t) const override { return ""; }
};

} // namespace zk
