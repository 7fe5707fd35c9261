#pragma once

// The media-layer driver shared by the frame-by-frame reader and the self-timed player: it
// opens the asset, plays or seeks it with a player, pulls frames through an item video output
// and hands them to OpenGL through the shared texture cache.
//
// Threads: seek and pre-roll completions run on the player's thread and touch only the atomic
// flags and the seek-time list (under its own lock); everything else is used from one thread at
// a time (the one owning the GL context for initGL, updateTexture and releaseGL). The player's
// clock is also the host clock frames are timed on and the tick clock seeks are timed on, so
// tests inject one clock for all three.

#include "core/files/ZKFile.h"
#include "gfx/texture/ZKCVOpenGLTextureCache.h"
#include "video/formats/avfoundation/media/ZKMediaAsset.h"
#include "video/formats/avfoundation/media/ZKMediaClock.h"
#include "video/formats/avfoundation/media/ZKMediaPlayer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace zk {

class Pixels;
class Texture;

class ReaderInternal
{
public:
    explicit ReaderInternal(std::shared_ptr<avl::Clock> clock = avl::Clock::monotonic());
    ~ReaderInternal();
    ReaderInternal(const ReaderInternal&) = delete;
    ReaderInternal& operator=(const ReaderInternal&) = delete;

    // Whether the file can be played: it opens, has a video track and a decodable track;
    // containsAudio tells whether an audio track exists. Logs why a readable file is refused.
    static bool canPlaybackAsset(const File& file, bool& containsAudio);
    // The same with the opened asset, for a reader to take over; null when it cannot be played.
    static std::shared_ptr<avl::Asset> openPlayableAsset(const File& file, bool& containsAudio);
    // Without withPlayer only the asset is kept: its properties and thumbnails, no player (whose
    // thread decodes ahead from the start), so nothing plays, seeks or renders.
    bool openFile(const File& file, bool withPlayer = true);
    bool openAsset(std::shared_ptr<avl::Asset> asset, bool withPlayer = true);
    // A QuickTime video track whose index lists no sample: it claims a duration but holds no frame.
    bool hasEmptyVideoTrack() const;

    // The codec FourCC (first character in the most significant byte) of a media sub-type; 0
    // when it has none.
    static uint32_t codecFourCCForSubType(uint32_t subType);

    // The frame at 5 % of the length, turned by the track's transform, premultiplied RGBA, fitted
    // within maxWidth x maxHeight when they are not 0 (scaled as it is converted from the
    // decoder's format); null when it cannot be made. The caller owns it.
    Pixels* generateThumbnail(int maxWidth = 0, int maxHeight = 0);
    // Whether a frame is due at the clock's current host time (remembered until decoded).
    bool update(double time);
    // Makes the current frame a texture when one is due; false when there is none.
    bool decodeFrame();
    // Points the texture at the current frame's GL texture when a new one was decoded.
    bool updateTexture(Texture& texture);
    bool initGL();
    void releaseGL();

    bool hasAudio() const { return containsAudioTrack; }
    bool hasAlpha() const { return alpha; }
    int64_t getWidth() const { return width; }
    int64_t getHeight() const { return height; }
    int32_t getBitDepth() const { return bitDepth; }
    double getAverageSeekTime() const { return averageSeekTime.load(); }
    double getFrameRate() const { return frameRate; }
    double getLength() const { return length; }
    int64_t getNumFrames() const { return numFrames; }
    double getMsecPerFrame() const { return msecPerFrame; }
    uint32_t getCodecFourCC() const { return codecFourCC; }
    bool upSideDown() const { return upsideDown; }
    bool rightSideLeft() const { return rightLeft; }
    const std::string& getCodecName() const { return codecName; }
    // Milliseconds.
    double position() const;

    bool canPlayReverse() const;
    bool canScrub() const;
    bool canPlayFastForward() const;
    void play();
    bool playing() const;
    void pause();
    void stop();
    bool readyToPlay() const;
    bool isSeeking() const { return seeking.load(); }
    void setRate(float rate);
    float rate() const;
    void seekToFrame(int64_t frame, bool coarse, bool now);
    // Milliseconds. Exact seeks land on the frame shown at the time; coarse ones on a sync frame
    // at or before it. With now clear the seek is timed (seekStart, seekEnd on completion).
    void seekToPosition(double position, bool coarse, bool now);
    void stepByCount(int64_t count);
    void seekStart();
    void seekEnd();
    void preRoll(float rate);
    void preRollStart() { prerolling.store(true); }
    void preRollEnd() { prerolling.store(false); }
    bool isPrerolling() const { return prerolling.load(); }

    // Seeks issued since opening (for callers that check a request made none).
    uint64_t getSeekCount() const { return seekCount.load(); }
    // Waits until the last seek landed and its frame is decoded; false on timeout.
    bool waitUntilSettled() const;
    const std::shared_ptr<avl::Clock>& getClock() const { return clock; }
    const std::shared_ptr<avl::PlayerItem>& getItem() const;

private:
    void seekToTime(const avl::Time& time, const avl::Time& before, const avl::Time& after, bool now);

    std::shared_ptr<avl::Clock> clock;
    int64_t width = 0, height = 0;
    int32_t bitDepth = 0;
    bool upsideDown = false, rightLeft = false;
    double frameRate = 0.0;
    double length = 0.0;
    int64_t numFrames = 0;
    double msecPerFrame = 0.0;
    avl::Time frameDuration = avl::Time::invalid();
    std::atomic<double> averageSeekTime{ 0.0 };
    bool containsAudioTrack = false, alpha = false;
    std::atomic<bool> seeking{ false }, prerolling{ false };
    std::shared_ptr<avl::Asset> asset;
    std::unique_ptr<avl::Player> player;
    std::shared_ptr<avl::PlayerItemVideoOutput> output;
    avl::PixelFormat pixelFormat = avl::PixelFormat::ARGB32;
    std::string codecName;
    uint32_t codecFourCC = 0;
    bool needsNewFrame = false;
    CVOpenGLTextureRef textureRef;
    mutable std::mutex seekTimesLock;
    std::deque<double> seekTimes;
    double seekStartTime = 0.0;
    std::atomic<uint64_t> seekCount{ 0 };
};

} // namespace zk
