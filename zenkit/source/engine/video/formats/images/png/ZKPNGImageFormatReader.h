#pragma once

// One PNG file, or a sequence of equally sized PNG files, as a video: frame n is file n, decoded
// ahead of playback with straight alpha as stored ("Alpha Type" Straight).

#include "core/files/ZKFile.h"
#include "video/formats/images/ZKImageSequenceReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zk {

class Pixels;

class PNGImageFormatReader : public ImageSequenceReader
{
public:
    // Valid when the file opened as a regular file and its PNG header reads.
    explicit PNGImageFormatReader(const File& file, const ImageLimits& limits = ImageLimits());
    ~PNGImageFormatReader() override;

    // The first file decoded whole, straight alpha as stored.
    bool updatePixelsInternal(std::shared_ptr<Pixels>& pixels) override;
    // The first file, premultiplied.
    std::shared_ptr<Pixels> getCustomThumbnail() override;

protected:
    bool readHeader(const File& file, Header& header) override;
    bool decode(const File& file, Header& header, std::vector<uint8_t>& out) override;
    std::string codecSuffix(uint32_t bpp) const override { return bpp == 8 ? " 64 bit" : ""; }

private:
    // Straight as stored; a failure logged with the prefix.
    static bool decodeFile(const File& file, Header& header, std::vector<uint8_t>& out, const char* prefix,
                           const ImageLimits& limits);
};

// The whole content of a regular file (a FIFO, device or folder is refused without blocking), at
// most maxBytes; false when it cannot be read, and with refuseShortRead also when it yields less
// than its size said (otherwise a file that shrank is read as far as it goes).
bool readRegularFile(const File& file, std::vector<uint8_t>& out, uint64_t maxBytes, bool refuseShortRead = false);

} // namespace zk
