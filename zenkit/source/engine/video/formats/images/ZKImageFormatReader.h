#pragma once

#include "core/files/ZKFile.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/images/ZKImageDecoding.h"

#include <memory>
#include <mutex>
#include <vector>

namespace zk {

class Pixels;

// Any image type the graphics layer's loader reads, one image at a time on the calling thread.
// Frames of a sequence may differ in size: each takes its own texture. The images come
// premultiplied from the loader, and "Alpha Type" says so.
class ImageFormatReader : public VideoFormatReader
{
public:
    explicit ImageFormatReader(const File& file, const ImageLimits& limits = ImageLimits());
    ~ImageFormatReader() override;

    void release() override;
    TextureRef render(Renderer& renderer) override;
    bool canHandleMultipleFiles() override { return true; }
    std::vector<File> getFiles() override { return files; }
    bool addFile(const File& file, bool refuseDuplicates) override;
    bool canServePixels() override { return true; }
    uint16_t getTextureWidth() const override;
    uint16_t getTextureHeight() const override;
    int64_t getTotalFrames() override { return static_cast<int64_t>(files.size()); }
    bool init(int width, int height) override;
    bool hasCustomThumbnail() override { return true; }
    std::shared_ptr<Pixels> getCustomThumbnail() override;
    // Loads the frame's file when the frame changed; true while the image awaits its texture.
    bool readFrame(const Positions& positions) override;
    bool updatePixelsInternal(std::shared_ptr<Pixels>& pixels) override;

    bool canFrameRateBeAltered() override { return true; }

private:
    bool openFile(const File& file);

    const ImageLimits limits;
    bool needsUpload = false;
    std::shared_ptr<Pixels> image;
    std::vector<File> files;
    mutable std::mutex lock;
    TextureRef texture;
    // The base's texture format points here.
    TextureFormat imageFormat;
};

} // namespace zk
