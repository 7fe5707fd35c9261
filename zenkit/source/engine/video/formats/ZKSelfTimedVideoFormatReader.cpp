/*
 * Lets a player run on its own clock and turns reader calls into requests to it. init creates the
 * player and copies the media's properties, readFrame hands over the wanted positions, and render
 * or updateTextureInternal fetches the picture the player has. That picture is either a CPU frame,
 * uploaded here, or a texture the player supplies itself. The player object survives release, so a
 * later init reuses it.
 */
#include "video/formats/ZKSelfTimedVideoFormatReader.h"

#include "animation/behaviour/ZKPositions.h"
#include "gfx/renderer/ZKRenderer.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>

namespace zk {

namespace {

// A player's CPU frame is uploaded only when it holds the texture's rows, packed RGBA.
bool frameFits(const Pixels& frame, uint32_t width, uint32_t height)
{
    // A 1920 x 1080 texture needs a stride of exactly 7680 and at least 8294400 bytes: padded rows
    // fail, extra rows pass. The size_t cast keeps the products out of 32-bit arithmetic.
    return frame.getBPP() == 4 && frame.getStride() == size_t(width) * 4 && frame.getHeight() >= height &&
           frame.getDataSize() >= size_t(width) * 4 * height;
}

} // namespace

SelfTimedVideoFormatReader::SelfTimedVideoFormatReader(const File& fileIn, const std::string& name,
                                                       const std::string& prefix)
    : VideoFormatReader(fileIn, name), namePrefix(prefix)
{
    setBitDepth(3);
    textureFormat = &Texture::RGBA8;
    canRunAutonomously = true;
}

SelfTimedVideoFormatReader::~SelfTimedVideoFormatReader() = default;

std::string SelfTimedVideoFormatReader::codecNameForFourCC(CodecFourCC fourCC)
{
    static const struct
    {
        const char* fourCC;
        const char* name;
    } names[] = { { "0000", "Unknown" },   { "MP42", "MPEG-4 2" },  { "MP43", "MPEG-4 3" }, { "MP44", "MPEG-2" },
                  { "MP45", "MPEG-1" },    { "MP46", "WMV 7" },     { "MP47", "WMV 8" },    { "MP48", "WMV 9" },
                  { "MP49", "WMS 1" },     { "MP4:", "HEVC" },      { "apch", "PRORES HQ" }, { "apcn", "PRORES SD" },
                  { "dvc ", "DVC" },       { "h264", "h264" },      { "h265", "h263" },     { "h266", "MPEG-4 1" },
                  { "jpeg", "MJPEG" } };
    for (const auto& entry : names)
        if (CodecFourCC::fromString(entry.fourCC) == fourCC)
            return entry.name;
    return {};
}

bool SelfTimedVideoFormatReader::initialize(bool)
{
    // A player left from an earlier call is kept, even if it was found invalid then.
    if (!player)
        player.reset(createPlayerFromPath(file.getFullPath().c_str()));
    if (!player || !player->isValid() || !player->hasVideo())
        return false;
    // A negative size becomes 0 instead of wrapping to a huge unsigned value.
    width = static_cast<uint32_t>(std::max<int64_t>(player->getWidth(), 0));
    height = static_cast<uint32_t>(std::max<int64_t>(player->getHeight(), 0));
    hasAudio = player->hasAudio();
    setHasAlpha(player->hasAlpha());
    updateFrameRate(static_cast<double>(player->getNominalFrameRate()));
    yuvToRGBA = player->needsConversionFromYUVToRGBA();
    conversion.yuvToRGBA = yuvToRGBA ? 2 : 0;
    conversion.sequentialYUV = player->needsConversionFromSequentialYUVtoRGBA();
    conversion.width = width;
    conversion.height = height;
    conversion.straightAlpha = player->hasAlpha() && player->isStraightAlpha();
    conversion.rectangularTextures = player->texturesAreRectangular();
    conversion.verticalFlip = player->isUpsideDown();
    conversion.horizontalFlip = player->isRightSideLeft();
    std::string name = player->getCodecName();
    if (name.empty())
        name = codecNameForFourCC(player->getCodecFourCC());
    codecName = namePrefix + " " + name;
    // 25 frames a second give 40 ms; a rate of 0 gives 0 and avoids the division.
    msecPerFrame = frameRate > 0 ? 1000.0 / frameRate : 0.0;
    frameCount = static_cast<int32_t>(player->getNumFrames());
    // From 100 ns units to whole milliseconds: 50009999 gives 5000, as the integer division cuts
    // off the rest.
    duration = static_cast<double>(player->getDuration() / 10000);
    startValue = 0.0;
    hasSeveralFrames = true;
    valid = true;
    if (player->hasAlpha())
        alphaType->setValue(ALPHA_STRAIGHT, ValueChangeInfo());
    return true;
}

uint16_t SelfTimedVideoFormatReader::getTextureWidth() const
{
    const uint16_t w = VideoFormatReader::getTextureWidth();
    // Packed YUV puts two pixels into one four-byte texel, so 1920 pixels need 960 texels. The
    // upload checks use this width too.
    return yuvToRGBA ? static_cast<uint16_t>(w / 2) : w;
}

// The size passed in is not used; the media's own size counts. initialize must succeed first,
// because it creates the player.
bool SelfTimedVideoFormatReader::init(int w, int h)
{
    if (!initialize(false))
        return false;
    return player->init();
}

void SelfTimedVideoFormatReader::release()
{
    {
        ScopedLock lock(frameLock);
        if (player)
        {
            player->stop();
            player->release();
        }
        cachedTexture.reset();
    }
    VideoFormatReader::release();
}

bool SelfTimedVideoFormatReader::readFrame(const Positions& positions)
{
    if (!player || positions.size() == 0)
        return false;
    updatePosition(positions);
    // Requested before play, so that a stopped player has its position when it starts. The true
    // returned below means the request was made, not that a frame is ready.
    player->requestFrame(positions);
    if (!player->isPlaying())
        player->play();
    return true;
}

TextureRef SelfTimedVideoFormatReader::render(Renderer& renderer)
{
    if (!player)
        return {};
    if (std::shared_ptr<Pixels> frame = player->getCurrentFrame())
    {
        if (!cachedTexture)
            cachedTexture = renderer.acquireTexture(getTextureWidth(), getTextureHeight(), Texture::RGBA8);
        // A frame that does not fit is skipped, and the texture is returned without a new upload.
        if (cachedTexture && frameFits(*frame, getTextureWidth(), getTextureHeight()))
            cachedTexture->update(frame->getData(), getTextureWidth(), getTextureHeight());
        player->releaseFrame();
        return cachedTexture;
    }
    // Without a CPU frame, whatever the player returns replaces the cached texture.
    cachedTexture = player->renderTextureRef(renderer);
    return cachedTexture;
}

// A CPU frame that does not fit gives false; the player's updateTexture is tried only when there
// is no CPU frame. Once past the null checks, releaseFrame is called in each case.
bool SelfTimedVideoFormatReader::updateTextureInternal(Texture* texture)
{
    if (!player || texture == nullptr)
        return false;
    bool updated = false;
    std::shared_ptr<Pixels> frame = player->getCurrentFrame();
    if (frame && frameFits(*frame, getTextureWidth(), getTextureHeight()))
        updated = texture->update(frame->getData(), getTextureWidth(), getTextureHeight());
    else if (!frame)
        updated = player->updateTexture(*texture);
    player->releaseFrame();
    return updated;
}

float SelfTimedVideoFormatReader::getMaxPlaybackSpeed()
{
    return player ? player->getMaxSpeed() : 0.0f;
}

void SelfTimedVideoFormatReader::setPlaybackSpeed(float speed)
{
    ScopedLock lock(frameLock);
    // Only the upper end is limited: 4 against a maximum of 2 becomes 2, while lower values pass
    // unchanged.
    if (player)
        player->setSpeed(std::min(speed, player->getMaxSpeed()));
}

bool SelfTimedVideoFormatReader::canPlayBackwards()
{
    return player ? player->canPlayBackwards() : true;
}

void SelfTimedVideoFormatReader::setPlaybackDirection(ParamPlayDirection direction)
{
    if (!player)
        return;
    if (direction == PLAY_DIRECTION_BACKWARD && !player->canPlayBackwards())
        return;
    player->setDirection(direction);
}

} // namespace zk
