#pragma once

// Frame-by-frame reading (Purpose::Processing) through the media layer: each new frame asked
// for is an exact seek, and render hands the frame over as a rectangle texture (RGBA8, straight
// alpha when the track has alpha) made through the shared texture cache. For Purpose::Thumbnail
// the same reader keeps no player: it describes the file and makes thumbnails, and reads no
// frames.

#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/avfoundation/media/ZKMediaClock.h"

#include <memory>

namespace zk {

namespace avl {
class Asset;
}
class ReaderInternal;

class AVFVideoFormatReader : public VideoFormatReader
{
public:
    explicit AVFVideoFormatReader(const File& file, std::shared_ptr<avl::Clock> clock = avl::Clock::monotonic());
    // Over the file's asset opened already; without withPlayer, for thumbnails only.
    AVFVideoFormatReader(const File& file, std::shared_ptr<avl::Asset> asset, bool withPlayer,
                         std::shared_ptr<avl::Clock> clock = avl::Clock::monotonic());
    ~AVFVideoFormatReader() override;

    void release() override;
    TextureRef render(Renderer& renderer) override;
    bool isUpsideDown() override;
    bool isRightSideLeft() override;
    bool texturesAreRectangular() override { return true; }
    // Length / ms per frame, truncated.
    int64_t getTotalFrames() override;
    // Needs a current GL context: the texture cache, a seek to the start, the output texture.
    bool init(int width, int height) override;
    bool hasCustomThumbnail() override { return true; }
    std::shared_ptr<Pixels> getCustomThumbnail() override;
    std::shared_ptr<Pixels> getCustomThumbnailWithin(uint16_t maxWidth, uint16_t maxHeight) override;
    // Seeks to the frame at the first position (phase x length) and waits until it is decoded;
    // false when it is the frame already read (no seek then) or no frame is due. A frame that is
    // not decoded within the wait fails the reader: every later read fails at once, and render
    // answers an empty texture rather than an old picture.
    bool readFrame(const Positions& positions) override;
    bool hasFailed() const { return failed; }

    ReaderInternal& getInternal() const { return *internal; }

private:
    TextureRef texture;
    std::unique_ptr<ReaderInternal> internal;
    bool forceSeek = false;
    // The frame the texture shows (-1: none yet).
    int64_t shownFrame = -1;
    bool failed = false;
};

} // namespace zk
