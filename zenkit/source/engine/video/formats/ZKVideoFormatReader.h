#pragma once

// The reader of one media file or image sequence, as far as the format registry and the image
// parameter need it: its purpose, its texture size, whether it opened, the files of a sequence,
// the frame words that init and readFrame move, and CPU pixels of a frame. Timing and rendering
// join this class with the readers that deliver them.

#include "core/ZKFile.h"
#include "gfx/ZKGfxObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class Pixels;
class Positions;

class VideoFormatReader : public GfxObject
{
public:
    // Playback: real-time playback. Processing: frame-by-frame work (conversion, thumbnails).
    enum class Purpose : int
    {
        Playback = 0,
        Processing = 1,
    };

    VideoFormatReader(const File& file, const std::string& formatName) : file(file), formatName(formatName) {}
    explicit VideoFormatReader(const std::string& formatName) : formatName(formatName) {}
    ~VideoFormatReader() override = default;

    void release() override { GfxObject::release(); }
    virtual bool canHandleMultipleFiles() { return false; }
    virtual std::vector<File> getFiles() { return {}; }
    // Appends a file to a sequence reader; false when the reader takes no more files.
    virtual bool addFile(const File& file, bool notify) { return false; }
    virtual uint16_t getTextureWidth() const { return static_cast<uint16_t>(width); }
    virtual uint16_t getTextureHeight() const { return static_cast<uint16_t>(height); }
    // Whether updatePixels can deliver a frame as CPU pixels.
    virtual bool canServePixels() { return false; }
    virtual int64_t getTotalFrames() { return 0; }
    // Current frame 0, next frame 1.
    virtual bool init(int width, int height)
    {
        currentFrame.exchange(0);
        nextFrame.exchange(1);
        return true;
    }
    // Asks for the frame at the positions; false when the reader cannot read.
    virtual bool readFrame(const Positions& positions) { return false; }
    // The frame read as CPU pixels; empty when there is none.
    bool updatePixels(std::shared_ptr<Pixels>& pixels) { return updatePixelsInternal(pixels); }
    virtual bool updatePixelsInternal(std::shared_ptr<Pixels>& pixels) { return false; }

    const std::string& getCodecName() const { return codecName; }
    void setBitDepth(int depth) { bitDepth = depth; }
    int getBitDepth() const { return bitDepth; }
    void setHasAlpha(bool alpha) { hasAlpha = alpha; }
    bool getHasAlpha() const { return hasAlpha; }
    int64_t getCurrentFrame() const { return currentFrame.load(); }
    int64_t getNextFrame() const { return nextFrame.load(); }

    // Set by a subclass once its media opened; formats hand out only valid readers.
    bool isValid() const { return valid; }
    const File& getFile() const { return file; }
    const std::string& getFormatName() const { return formatName; }

protected:
    uint32_t width = 0;
    uint32_t height = 0;
    File file;
    bool valid = false;
    std::string formatName;
    std::string codecName;
    int bitDepth = 0;
    bool hasAlpha = false;
    // The frame the caller wants (-1: released or none) and the one to prepare next.
    std::atomic<int64_t> currentFrame{ -1 };
    std::atomic<int64_t> nextFrame{ -1 };
};

} // namespace zk
