#pragma once

// The media layer's player as a self-timed player: it plays on its own clock and requestFrame
// only corrects it (a seek) when the position asked for drifts more than three frame
// tolerances from it, or when the positions say the caller jumped.

#include "video/formats/ZKSelfTimedVideoFormatReader.h"
#include "video/formats/avfoundation/media/ZKMediaClock.h"

#include <memory>

namespace zk {

class ReaderInternal;

class AVFPlayer : public SelfTimedPlayer
{
public:
    explicit AVFPlayer(const File& file, std::shared_ptr<avl::Clock> clock = avl::Clock::monotonic());
    ~AVFPlayer() override;

    bool init() override;
    void release() override;
    TextureRef renderTextureRef(Renderer& renderer) override;
    bool isValid() override { return valid; }
    bool isPlaying() override;
    int64_t getNumFrames() override;
    FrameRate getFrameRate() override;
    float getNominalFrameRate() override;
    CodecFourCC getCodecFourCC() override;
    std::string getCodecName() override;
    uint64_t getDuration() override;
    void requestFrame(const Positions& positions) override;
    bool canScrub() override { return true; }
    bool canPlayBackwards() override;
    bool setDirection(ParamPlayDirection newDirection) override;
    float getMaxSpeed() override { return 2.0f; }
    void setSpeed(float newSpeed) override { speed = newSpeed; }
    int getTextureMode() override { return 2; }
    int64_t getWidth() override;
    int64_t getHeight() override;
    bool hasAudio() override;
    bool hasAlpha() override;
    bool isStraightAlpha() override { return true; }
    bool texturesAreRectangular() override { return true; }
    void play() override {}
    void pause() override;
    void stop() override;
    bool isUpsideDown() override;
    bool isRightSideLeft() override;

    // The frame at 5 % of the length, fitted within the size when it is not 0; the caller owns it.
    Pixels* generateThumbnail(int maxWidth = 0, int maxHeight = 0);
    ReaderInternal& getInternal() const { return *internal; }
    float getSpeed() const { return speed; }
    ParamPlayDirection getDirection() const { return direction; }

private:
    TextureRef texture;
    std::unique_ptr<ReaderInternal> internal;
    bool valid = false;
    bool needsSeek = false;
    // An immediate seek (the first after init, a jump) was made and its picture not yet shown:
    // the next render waits for the player to settle, so it shows the frame asked for.
    bool pictureDue = false;
    float speed = 1.0f;
    ParamPlayDirection direction = PLAY_DIRECTION_FORWARD;
};

} // namespace zk
