#pragma once

// The reader of one media file or image sequence, as far as the format registry needs it: its
// purpose, its texture size, whether it opened, and the files of a sequence. Frames, timing and
// rendering join this class with the readers that deliver them.

#include "core/ZKFile.h"
#include "gfx/ZKGfxObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zk {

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
};

} // namespace zk
