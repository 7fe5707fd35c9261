/*
 * Lets ReaderInternal play on its own clock and steers it from the positions the caller asks for.
 * init arms needsSeek; the first requestFrame that finds the player ready turns this into a forced
 * seek and sets pictureDue, and the next renderTextureRef waits once for that picture before
 * updating the texture. Later requests seek only on flags or large drift and otherwise just keep
 * the rate right. Most other methods pass straight through to ReaderInternal.
 */
#include "video/formats/avfoundation/ZKAVFPlayer.h"

#include "animation/behaviour/ZKPositions.h"
#include "core/ZKLogger.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReaderInternal.h"

#include <algorithm>
#include <cmath>

namespace zk {

namespace {

// Position flags: hold (rate 0), and seek without the drift check.
constexpr uint32_t kHoldFlags = 0x2202;
// Bit 0x2000 is in this mask and in kHoldFlags, so a position carrying it both seeks and sets the
// rate to 0.
constexpr uint32_t kSeekFlags = 0x4004 | 0x2078 | 0x8000;
constexpr uint32_t kJumpFlag = 0x1;

} // namespace

AVFPlayer::AVFPlayer(const File& file, std::shared_ptr<avl::Clock> clock)
    : internal(std::make_unique<ReaderInternal>(std::move(clock)))
{
    valid = internal->openFile(file);
}

AVFPlayer::~AVFPlayer() = default;

bool AVFPlayer::init()
{
    if (!internal->initGL())
        return false;
    texture = TextureRef(new Texture(), [](Texture* t) { GfxObject::deleteUsingManager(t); });
    needsSeek = true;
    return true;
}

void AVFPlayer::release()
{
    texture.reset();
    internal->releaseGL();
}

TextureRef AVFPlayer::renderTextureRef(Renderer&)
{
    // Before init and after release there is no texture, and the empty reference is returned
    // without touching the player.
    if (!texture)
        return texture;
    if (pictureDue)
    {
        // Once per seek: a player that does not settle in time shows what it has.
        pictureDue = false;
        internal->waitUntilSettled();
    }
    internal->updateTexture(*texture);
    return texture;
}

Pixels* AVFPlayer::generateThumbnail(int maxWidth, int maxHeight)
{
    return internal->generateThumbnail(maxWidth, maxHeight);
}

bool AVFPlayer::isPlaying()
{
    return internal->playing();
}

int64_t AVFPlayer::getNumFrames()
{
    return internal->getNumFrames();
}

FrameRate AVFPlayer::getFrameRate()
{
    return FrameRate(static_cast<double>(getNominalFrameRate()));
}

float AVFPlayer::getNominalFrameRate()
{
    return static_cast<float>(internal->getFrameRate());
}

CodecFourCC AVFPlayer::getCodecFourCC()
{
    return CodecFourCC(internal->getCodecFourCC());
}

std::string AVFPlayer::getCodecName()
{
    return internal->getCodecName();
}

uint64_t AVFPlayer::getDuration()
{
    // A length of 2500 milliseconds gives 25000000. Zero, negative, infinite and NaN lengths give
    // 0, as converting them to an unsigned integer could be undefined.
    const double units = internal->getLength() * 10000.0;
    return units > 0 && std::isfinite(units) ? static_cast<uint64_t>(units) : 0;
}

bool AVFPlayer::canPlayBackwards()
{
    return internal->canPlayReverse();
}

bool AVFPlayer::setDirection(ParamPlayDirection newDirection)
{
    direction = newDirection;
    return true;
}

int64_t AVFPlayer::getWidth()
{
    return internal->getWidth();
}

int64_t AVFPlayer::getHeight()
{
    return internal->getHeight();
}

bool AVFPlayer::hasAudio()
{
    return internal->hasAudio();
}

bool AVFPlayer::hasAlpha()
{
    return internal->hasAlpha();
}

void AVFPlayer::pause()
{
    internal->pause();
}

void AVFPlayer::stop()
{
    internal->stop();
}

bool AVFPlayer::isUpsideDown()
{
    return internal->upSideDown();
}

bool AVFPlayer::isRightSideLeft()
{
    return internal->rightSideLeft();
}

void AVFPlayer::requestFrame(const Positions& positions)
{
    // Returning here leaves needsSeek set, so the first seek is postponed and not lost while the
    // player is still getting ready.
    if (positions.size() == 0 || !internal->readyToPlay() || internal->isPrerolling() || internal->isSeeking())
        return;
    const uint32_t flags = positions.first().flags;
    const bool forced = (flags & kJumpFlag) != 0 || needsSeek;
    needsSeek = false;

    float targetRate = direction == PLAY_DIRECTION_PAUSED ? 0.0f
                       : direction == PLAY_DIRECTION_BACKWARD ? -speed
                                                              : speed;
    if ((flags & kHoldFlags) != 0)
        targetRate = 0.0f;

    const double length = internal->getLength();
    double index = 0;
    if ((flags & kSeekFlags) != 0 || forced)
    {
        index = 1;
    }
    else
    {
        // Position values are fractions of the length. At 40 ms per frame and speed 1 the
        // tolerance is 60 ms, so only a drift above 180 ms seeks; 200 ms gives index ceil(3.33) =
        // 4, the fourth position. Speeds below 1 do not narrow the tolerance.
        const double drift = std::fabs(positions.first().value * length - internal->position());
        const double tolerance = std::max(std::fabs(double(speed)), 1.0) * internal->getMsecPerFrame() * 1.5;
        if (std::isfinite(drift) && tolerance > 0 && drift > 3.0 * tolerance)
        {
            debugPrint(std::string("AVFPlayer::requestFrame : seeking to keep up with position passed in "));
            index = std::ceil(drift / tolerance);
        }
    }
    if (index > 0)
    {
        // Capped at 1e9 before the conversion to size_t, then held between 1 and the number of
        // positions: index 4 with two positions takes the second.
        const size_t i = std::max<size_t>(1, std::min<size_t>(positions.size(), size_t(std::min(index, 1e9))));
        internal->seekToPosition(positions[i - 1].value * length, false, forced);
        // Keeps a wait that is still pending when a later drift seek, which is not forced, comes
        // before the next render.
        pictureDue = pictureDue || forced;
    }
    if (internal->rate() != targetRate)
        internal->setRate(targetRate);
}

} // namespace zk
