#pragma once

// The reader of one media file or image sequence: the caller names the frame it wants through
// positions (readFrame), and later, on a thread with a current GL context, asks for it as a
// texture (render, or onRender for the finished frame) or as CPU pixels (updatePixels). The base
// keeps what every reader shares: timing, sizes, codec name, the "Settings" and
// "AdditionalParams" containers, "Alpha Type", what the format-conversion step must do with the
// texture, and the two atomic frame words (the frame wanted now and the one expected next).

#include "animation/time/ZKFrameRate.h"
#include "core/files/ZKFile.h"
#include "core/tasks/ZKTask.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKRenderTargetDeleter.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKYUVColor.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class FormatConversion;
class Pixels;
class Positions;
class TransformEffect;
class PreallocationConfig;
class ParamContainer;
class ParamRange;
class Renderer;
class VideoCodecSettings;
template <typename T>
class Param;
template <typename T>
class ParamChoice;

// Playback direction: 0 backward, 1 paused, 2 forward.
enum ParamPlayDirection : int32_t
{
    PLAY_DIRECTION_BACKWARD = 0,
    PLAY_DIRECTION_PAUSED = 1,
    PLAY_DIRECTION_FORWARD = 2,
};

class VideoFormatReader : public GfxObject
{
public:
    // Playback: real-time playback. Processing: frame-by-frame work (conversion). Thumbnail:
    // opened for its custom thumbnail and description only; a reader may then leave out what
    // playing needs (a player decoding ahead), and formats without such a reader treat it as
    // Playback.
    enum class Purpose : int
    {
        Playback = 0,
        Processing = 1,
        Thumbnail = 2,
    };

    // While one lives, readers opened for processing on this thread take at most that many
    // decoder threads (0: the reader's own choice), so that jobs running at once share the cores.
    class ScopedProcessingThreads
    {
    public:
        explicit ScopedProcessingThreads(unsigned threads) : previous(limit) { limit = threads; }
        ~ScopedProcessingThreads() { limit = previous; }
        ScopedProcessingThreads(const ScopedProcessingThreads&) = delete;
        ScopedProcessingThreads& operator=(const ScopedProcessingThreads&) = delete;
        static unsigned current() { return limit; }

    private:
        static inline thread_local unsigned limit = 0;
        unsigned previous;
    };

    // "Alpha Type" values.
    static constexpr int ALPHA_STRAIGHT = 1;
    static constexpr int ALPHA_PREMULTIPLIED = 2;

    // What the format-conversion pass must do to turn a reader's texture into RGBA; the reader
    // fills it as it learns its media, onRender hands it to the pass.
    struct ConversionSetup
    {
        bool verticalFlip = false;
        bool horizontalFlip = false;
        bool straightAlpha = false;
        bool rectangularTextures = false;
        // 2: packed YCbCr 4:2:2, two pixels per texel.
        uint8_t yuvToRGBA = 0;
        // The matrix and range of that packed YCbCr.
        YUVColorSpace yuvColorSpace = YUVColorSpace::BT709;
        YUVColorRange yuvColorRange = YUVColorRange::FullRGB;
        // Y, Cr and Cb planes one after another in one A8 texture of twice the height and even width,
        // with their matrix and range.
        bool sequentialYUV = false;
        YUVColorSpace planesColorSpace = YUVColorSpace::BT601;
        bool planesVideoRange = false;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    VideoFormatReader(const File& file, const std::string& formatName);
    explicit VideoFormatReader(const std::string& formatName);
    ~VideoFormatReader() override;

    // Current frame -1.
    void release() override
    {
        currentFrame.exchange(-1);
        GfxObject::release();
    }
    // read of the range parameter's current value.
    virtual bool read(std::shared_ptr<ParamRange> range);
    // The texture of the frame last read; needs a current GL context. Empty by default.
    virtual TextureRef render(Renderer& renderer) { return {}; }
    virtual bool canFrameRateBeAltered() { return false; }
    virtual std::vector<int> enumeratePixelFormats() { return {}; }
    // Pixel aspect: the width of one pixel.
    virtual float getPixelWidth() { return 1.0f; }
    virtual uint32_t getOriginalWidth() const { return width; }
    virtual uint32_t getOriginalHeight() const { return height; }
    virtual bool isSampleAccurate() const { return true; }
    virtual bool isUpsideDown() { return false; }
    virtual bool isRightSideLeft() { return false; }
    virtual bool texturesAreRectangular() { return false; }
    virtual bool hasCustomThumbnail() { return false; }
    virtual std::shared_ptr<Pixels> getCustomThumbnail() { return {}; }
    // The custom thumbnail fitted within the size (aspect kept, never enlarged) where the reader
    // scales while it decodes; the whole one by default.
    virtual std::shared_ptr<Pixels> getCustomThumbnailWithin(uint16_t maxWidth, uint16_t maxHeight)
    {
        return getCustomThumbnail();
    }
    virtual bool readMetadata(std::map<std::string, std::string>& metadata) { return false; }
    virtual float getMaxPlaybackSpeed() { return 0.0f; }
    virtual void setPlaybackSpeed(float speed) {}
    virtual bool canPlayBackwards() { return true; }
    virtual void setPlaybackDirection(ParamPlayDirection direction) {}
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
    virtual bool isBuffering() { return false; }
    virtual bool updateTextureInternal(Texture* texture) { return false; }
    virtual TextureRef updateTextureInternal() { return {}; }
    virtual bool renderInternal(Renderer& renderer) { return false; }
    // Null unless the reader decodes through settings of its own.
    virtual const VideoCodecSettings* getCodecSettings() { return nullptr; }
    // Milliseconds.
    virtual double getAverageFrameDecompressionTime() const { return 0.0; }
    virtual PreallocationConfig getPreallocationConfig();
    // The frame read as CPU pixels; empty when there is none.
    bool updatePixels(std::shared_ptr<Pixels>& pixels) { return updatePixelsInternal(pixels); }
    virtual bool updatePixelsInternal(std::shared_ptr<Pixels>& pixels) { return false; }

    // The frame words from the positions: the first position's frame becomes the current frame;
    // the next frame is the current one without predictions (or with flag 0x0200 or 0x2000 on
    // the first), else the first predicted frame that differs. Answers whether the current frame
    // changed.
    bool updatePosition(const Positions& positions);
    // total x phase, floored at 0, rounded to three decimals, capped at total - 1.
    double getFrameFromPhase(double phase);
    // Whether frames lie at times of their own (a variable-rate stream) rather than at whole frame
    // periods. Such a reader answers getFrameAtTime from its frame times, and the frame words take
    // a phase as that time of the duration.
    virtual bool hasOwnFrameTimes() const { return false; }
    // The frame whose span holds a time in milliseconds from the start of the media (the first
    // frame before it, the last after the end); by frame periods unless the reader has its own times.
    virtual int64_t getFrameAtTime(double milliseconds);

    // A time in milliseconds: false when negative or beyond the duration; otherwise readFrame at
    // phase time / duration.
    bool read(double milliseconds);
    void setPosition(const Positions& positions) { updatePosition(positions); }

    // The finished texture of the current frame: render, then the format-conversion pass when the
    // frame needs it and, for frames that miss their last line, the transform that scales it to
    // fit. Empty when render (or a pass) gives none. Render thread.
    TextureRef onRender(Renderer& renderer);
    // The passes onRender uses (made on its first call; null before).
    FormatConversion* getFormatConversionPass() const { return conversionPass.get(); }
    TransformEffect* getTransformPass() const { return transformPass.get(); }

    double getFrameRate() const { return frameRate; }
    // 1000 / rate on first use when none is stored.
    double getMsecPerFrame();
    // The exact rate when known, else the rate approximated.
    FrameRate getFrameRateFraction() const;
    void updateFrameRate(double rate);
    void updateFrameRate(const FrameRate& rate);
    // Only when canFrameRateBeAltered: rate, fraction, milliseconds per frame and duration.
    void setFrameRate(double rate);
    void setFrameRate(const FrameRate& rate);
    double getDuration() const { return duration; }
    double getStartValue() const { return startValue; }
    bool getHasSeveralFrames() const { return hasSeveralFrames; }
    bool getPrefetch() const { return prefetch; }
    bool getHalfWidth() const { return halfWidth; }
    bool isResizable() const { return resizable; }
    // The frame size a resizable reader takes from its owner (a source's size or saved state).
    void setFrameSize(uint32_t newWidth, uint32_t newHeight)
    {
        width = newWidth;
        height = newHeight;
    }
    bool getCanRunAutonomously() const { return canRunAutonomously; }
    TaskThreadMode getLoadingThread() const { return loadingThread; }
    const TextureFormat* getTextureFormat() const { return textureFormat; }
    int32_t getSwizzleMode() const { return swizzleMode; }
    const ConversionSetup& getConversionSetup() const { return conversion; }
    // "AdditionalParams" and "Settings" ("Alpha Type", "Runs Autonomously").
    const std::shared_ptr<ParamContainer>& getParams() const { return additionalParams; }
    const std::shared_ptr<ParamContainer>& getSettings() const { return settingsParams; }
    const std::shared_ptr<Param<bool>>& getRunsAutonomouslyParam() const { return runsAutonomously; }
    bool getHasAudio() const { return hasAudio; }
    // "Alpha Type": Premultiplied (2) or Straight (1).
    const std::shared_ptr<ParamChoice<int>>& getAlphaTypeParam() const { return alphaType; }
    int getAlphaType() const;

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
    // The frame of a phase as the frame words take it: never below 0, whatever the total.
    int64_t frameOfPhase(double phase);

    bool exactRateKnown = false;
    FrameRate exactRate;
    double frameRate = 0.0;
    double msecPerFrame = 0.0;
    double duration = 0.0;
    double startValue = -1.0;
    bool hasSeveralFrames = true;
    bool prefetch = true;
    // Each texel holds two horizontally adjacent pixels (packed 4:2:2).
    bool halfWidth = false;
    bool resizable = false;
    bool canRunAutonomously = false;
    TaskThreadMode loadingThread = TTM_MESSAGE;
    const TextureFormat* textureFormat = nullptr;
    int32_t swizzleMode = 0;
    ConversionSetup conversion;
    std::shared_ptr<Param<bool>> runsAutonomously;
    std::shared_ptr<ParamContainer> additionalParams;
    std::shared_ptr<ParamContainer> settingsParams;
    // A pass that has rendered holds a program and a target of the frame size: they go with the
    // reader, not at the GPU-object manager's next ticks (which a host may never run).
    std::unique_ptr<FormatConversion, ShareGroupDeleter> conversionPass;
    std::unique_ptr<TransformEffect, ShareGroupDeleter> transformPass;
    bool hasAudio = false;
    std::shared_ptr<ParamChoice<int>> alphaType;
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
