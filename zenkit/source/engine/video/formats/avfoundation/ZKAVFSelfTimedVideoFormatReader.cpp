/*
 * Connects the self-timed reader to AVFPlayer: it creates the player on the reader's clock and
 * takes thumbnails from it.
 */
#include "video/formats/avfoundation/ZKAVFSelfTimedVideoFormatReader.h"

#include "video/formats/avfoundation/ZKAVFPlayer.h"
#include "video/formats/pixels/ZKPixels.h"

namespace zk {

AVFSelfTimedVideoFormatReader::AVFSelfTimedVideoFormatReader(const File& fileIn, std::shared_ptr<avl::Clock> clockIn)
    : SelfTimedVideoFormatReader(fileIn, "Media Foundation file", "AVF"), clock(std::move(clockIn))
{
    // Called here and not in the base constructor, where a virtual call would not reach
    // createPlayerFromPath below; clock is already set by now.
    initialize(true);
}

AVFSelfTimedVideoFormatReader::~AVFSelfTimedVideoFormatReader() = default;

SelfTimedPlayer* AVFSelfTimedVideoFormatReader::createPlayerFromPath(const char* path)
{
    return new AVFPlayer(File(path), clock);
}

std::shared_ptr<Pixels> AVFSelfTimedVideoFormatReader::getCustomThumbnail()
{
    auto* avfPlayer = dynamic_cast<AVFPlayer*>(player.get());
    // The shared pointer takes over the raw Pixels; without an AVFPlayer the result is empty.
    return std::shared_ptr<Pixels>(avfPlayer ? avfPlayer->generateThumbnail() : nullptr);
}

std::shared_ptr<Pixels> AVFSelfTimedVideoFormatReader::getCustomThumbnailWithin(uint16_t maxWidth, uint16_t maxHeight)
{
    auto* avfPlayer = dynamic_cast<AVFPlayer*>(player.get());
    return std::shared_ptr<Pixels>(avfPlayer ? avfPlayer->generateThumbnail(maxWidth, maxHeight) : nullptr);
}

} // namespace zk
