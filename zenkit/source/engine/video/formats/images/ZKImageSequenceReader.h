#pragma once

// The shared part of the PNG and TIFF sequence readers: one image file, or a sequence of equally
// sized files, as a video (frame n is file n). The frame being shown and the next one are decoded
// on worker tasks (priority 60 and 50) into pooled buffers; the render thread waits for the
// current one and turns its bytes into a texture.

#include "core/files/ZKFile.h"
#include "core/tasks/ZKTaskHandle.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "video/formats/images/ZKImageDecoding.h"
#include "video/formats/ZKVideoFormatReader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {

class ImageSequenceReader : public VideoFormatReader
{
public:
    // What a file's header says.
    struct Header
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t bytesPerPixel = 0;
        bool hasAlpha = false;
    };

    ~ImageSequenceReader() override;

    void release() override;
    TextureRef render(Renderer& renderer) override;
    bool canHandleMultipleFiles() override { return true; }
    std::vector<File> getFiles() override { return files; }
    // Refused: a duplicate (when asked), or a file whose header does not give the reader's width,
    // height and bytes per pixel.
    bool addFile(const File& file, bool refuseDuplicates) override;
    bool canServePixels() override { return true; }
    int64_t getTotalFrames() override { return static_cast<int64_t>(files.size()); }
    bool init(int width, int height) override;
    bool hasCustomThumbnail() override { return true; }
    bool readFrame(const Positions& positions) override;

    bool canFrameRateBeAltered() override { return true; }
    bool isBuffering() override { return true; }
    uint32_t getBytesPerPixel() const { return bytesPerPixel; }
    // Why the first file's header was refused (Ok when the reader is valid).
    const ImageStatus& getOpenStatus() const { return openStatus; }

protected:
    ImageSequenceReader(const File& file, const std::string& formatName, const ImageLimits& limits);
    // Frame rate 25, the file as the first frame, then its header: on success the reader is valid.
    // Called by the derived constructor, once its hooks exist.
    void open(const File& file);
    // Waits for decodes in flight and drops the cached frames. Derived destructors call it: a
    // running decode calls their hooks, which must not outlive them.
    void stopFrames();

    virtual bool readHeader(const File& file, Header& header) = 0;
    // The whole file, straight or premultiplied as the reader states, rows packed, into out; the
    // decoded layout in header. False on failure (logged by the reader).
    virtual bool decode(const File& file, Header& header, std::vector<uint8_t>& out) = 0;
    // Appended to the upper-case extension for the codec name.
    virtual std::string codecSuffix(uint32_t bytesPerPixel) const = 0;

    uint32_t bytesPerPixel = 0;
    // What a file may declare; readHeader and decode pass it on, and readHeader says in
    // openStatus why it refused.
    const ImageLimits limits;
    ImageStatus openStatus;

private:
    struct CachedFrame;
    using FramePtr = std::unique_ptr<CachedFrame>;

    FramePtr makeFrame(int64_t index);
    bool startDecode(CachedFrame& frame, int priority);
    void readAndDecompress(CachedFrame& frame);
    bool ensureCurrentFrame();
    bool ensureNextFrame();

    std::vector<uint8_t> takeBuffer();
    void returnBuffer(std::vector<uint8_t>&& buffer);

    FramePtr current;
    FramePtr next;
    // The base's texture format points here.
    TextureFormat frameFormat;
    std::vector<File> files;
    std::mutex poolLock;
    std::vector<std::vector<uint8_t>> pool;
};

} // namespace zk
