#pragma once

// One TIFF file, or a sequence of equally sized TIFF files, as a video: frame n is file n, decoded
// ahead of playback as libtiff's path for the layout delivers it. "Alpha Type" follows the first
// file: Straight where the decoded alpha is straight, else Premultiplied.

#include "video/formats/images/ZKImageSequenceReader.h"

#include <memory>
#include <vector>

namespace zk {

class Pixels;

class TIFFImageFormatReader : public ImageSequenceReader
{
public:
    explicit TIFFImageFormatReader(const File& file, const ImageLimits& limits = ImageLimits());
    ~TIFFImageFormatReader() override;

    // The first file, as stored.
    bool updatePixelsInternal(std::shared_ptr<Pixels>& pixels) override;
    std::shared_ptr<Pixels> getCustomThumbnail() override;

protected:
    bool readHeader(const File& file, Header& header) override;
    bool decode(const File& file, Header& header, std::vector<uint8_t>& out) override;
    std::string codecSuffix(uint32_t bpp) const override
    {
        return bpp == 8 ? " 64 bit" : bpp == 16 ? " 128 bit" : "";
    }
};

} // namespace zk
