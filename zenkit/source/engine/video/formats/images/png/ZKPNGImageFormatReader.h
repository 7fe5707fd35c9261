#pragma once

// One PNG file, or a sequence of equally sized PNG files, as a video: frame n is file n. This
// reader opens the files, reads their headers and serves the first file's pixels as stored
// (straight alpha); decoding frames into textures ahead of playback joins it with the video
// sources that play sequences.

#include "core/ZKFile.h"
#include "video/formats/ZKVideoFormatReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zk {

class Pixels;

class PNGImageFormatReader : public VideoFormatReader
{
public:
    // Valid when the file opened as a regular file and its PNG header reads.
    explicit PNGImageFormatReader(const File& file);
    ~PNGImageFormatReader() override;

    bool canHandleMultipleFiles() override { return true; }
    std::vector<File> getFiles() override { return files; }
    // A later file must have the first one's size and bytes per pixel.
    bool addFile(const File& file, bool refuseDuplicates) override;
    bool canServePixels() override { return true; }
    int64_t getTotalFrames() override { return static_cast<int64_t>(files.size()); }
    bool init(int width, int height) override;
    bool readFrame(const Positions& positions) override;
    // The first file decoded whole, straight alpha as stored.
    bool updatePixelsInternal(std::shared_ptr<Pixels>& pixels) override;

    uint32_t getBytesPerPixel() const { return bytesPerPixel; }

private:
    struct Header
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t bytesPerPixel = 0;
        bool hasAlpha = false;
    };
    static bool readHeader(const File& file, Header& header);

    std::vector<File> files;
    uint32_t bytesPerPixel = 0;
};

// The whole content of a regular file (a FIFO, device or folder is refused without blocking), at
// most maxBytes; false when it cannot be read.
bool readRegularFile(const File& file, std::vector<uint8_t>& out, uint64_t maxBytes);

} // namespace zk
