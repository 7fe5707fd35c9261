/*
 * Declares a reader that adds two things to its base: a player bound to a given clock, and
 * thumbnails made by that player.
 */
#pragma once

// Real-time playback (Purpose::Playback) through the media layer's player on its own clock.

#include "video/formats/ZKSelfTimedVideoFormatReader.h"
#include "video/formats/avfoundation/media/ZKMediaClock.h"

namespace zk {

class AVFSelfTimedVideoFormatReader : public SelfTimedVideoFormatReader
{
public:
    explicit AVFSelfTimedVideoFormatReader(const File& file, std::shared_ptr<avl::Clock> clock = avl::Clock::monotonic());
    ~AVFSelfTimedVideoFormatReader() override;

    bool hasCustomThumbnail() override { return true; }
    std::shared_ptr<Pixels> getCustomThumbnail() override;
    std::shared_ptr<Pixels> getCustomThumbnailWithin(uint16_t maxWidth, uint16_t maxHeight) override;
    SelfTimedPlayer* createPlayerFromPath(const char* path) override;

private:
    // Handed to each player createPlayerFromPath makes; a caller can pass its own clock to control
    // playback time.
    std::shared_ptr<avl::Clock> clock;
};

} // namespace zk
