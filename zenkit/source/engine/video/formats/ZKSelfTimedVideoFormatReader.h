#pragma once

// Readers around a player that keeps its own clock: the player plays and is only corrected when
// the positions asked for drift too far from it. SelfTimedPlayer is the interface of such
// players; SelfTimedVideoFormatReader adapts one to the reader interface.

#include "animation/time/ZKFrameRate.h"
#include "core/threads/ZKCriticalSection.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/ZKCodecFourCC.h"
#include "video/formats/ZKVideoFormatReader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zk {

class Pixels;
class Positions;
class Renderer;

class SelfTimedPlayer
{
public:
    virtual ~SelfTimedPlayer() = default;

    // Needs a current GL context.
    virtual bool init() = 0;
    virtual void release() = 0;
    // A frame the player holds in CPU memory, if it works that way (null by default).
    virtual std::shared_ptr<Pixels> getCurrentFrame() { return {}; }
    virtual void releaseFrame() {}
    virtual bool updateTexture(Texture& texture) { return false; }
    virtual void render(Renderer& renderer) {}
    virtual TextureRef renderTextureRef(Renderer& renderer) = 0;
    virtual bool needsConversionFromYUVToRGBA() { return false; }
    virtual bool needsConversionFromSequentialYUVtoRGBA() { return false; }
    virtual bool needsForceAlpha() { return false; }
    virtual bool isValid() = 0;
    virtual bool isPlaying() = 0;
    virtual int64_t getNumFrames() = 0;
    virtual FrameRate getFrameRate() = 0;
    virtual float getNominalFrameRate() = 0;
    virtual CodecFourCC getCodecFourCC() = 0;
    virtual std::string getCodecName() = 0;
    // Units of 100 ns.
    virtual uint64_t getDuration() = 0;
    virtual void requestFrame(const Positions& positions) = 0;
    virtual bool canScrub() = 0;
    virtual bool canPlayBackwards() = 0;
    virtual bool setDirection(ParamPlayDirection direction) = 0;
    virtual float getMaxSpeed() = 0;
    virtual void setSpeed(float speed) = 0;
    virtual int getTextureMode() = 0;
    virtual int64_t getWidth() = 0;
    virtual int64_t getHeight() = 0;
    virtual bool hasAudio() = 0;
    virtual bool hasVideo() { return true; }
    virtual bool hasAlpha() = 0;
    virtual bool isStraightAlpha() = 0;
    virtual bool texturesAreRectangular() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isUpsideDown() = 0;
    virtual bool isRightSideLeft() = 0;
};

class SelfTimedVideoFormatReader : public VideoFormatReader
{
public:
    SelfTimedVideoFormatReader(const File& file, const std::string& formatName, const std::string& namePrefix);
    ~SelfTimedVideoFormatReader() override;

    // Stops the player and releases its GL objects under the frame lock; current frame -1.
    void release() override;
    TextureRef render(Renderer& renderer) override;
    bool isSampleAccurate() const override { return false; }
    // Halved when the player delivers packed YUV.
    uint16_t getTextureWidth() const override;
    int64_t getTotalFrames() override { return frameCount; }
    bool init(int width, int height) override;
    // The frame words, then the player's request; starts the player when it is not playing.
    bool readFrame(const Positions& positions) override;
    float getMaxPlaybackSpeed() override;
    void setPlaybackSpeed(float speed) override;
    bool canPlayBackwards() override;
    void setPlaybackDirection(ParamPlayDirection direction) override;
    bool updateTextureInternal(Texture* texture) override;

    // Creates the player when there is none and takes the media's properties from it; false
    // unless the player is valid and has video.
    bool initialize(bool flag);
    virtual bool initialize(bool flag, Purpose purpose) { return initialize(false); }
    virtual SelfTimedPlayer* createPlayerFromPath(const char* path) = 0;

    SelfTimedPlayer* getPlayer() const { return player.get(); }
    // The codec name shown for a FourCC when the player names none; empty for others.
    static std::string codecNameForFourCC(CodecFourCC fourCC);

protected:
    std::unique_ptr<SelfTimedPlayer> player;
    TextureRef cachedTexture;
    int32_t frameCount = -1;
    CriticalSection frameLock{ false, "SelfTimedVideoFormatReader.frameLock" };
    uint64_t value64 = 0;
    std::string namePrefix;
    bool yuvToRGBA = false;
};

} // namespace zk
