#include "video/formats/avfoundation/ZKAVFVideoFormatReader.h"

#include "animation/behaviour/ZKPositions.h"
#include "core/ZKLogger.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReaderInternal.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cmath>
#include <string>

namespace zk {

AVFVideoFormatReader::AVFVideoFormatReader(const File& fileIn, std::shared_ptr<avl::Clock> clock)
    : AVFVideoFormatReader(fileIn, nullptr, true, std::move(clock))
{
}

AVFVideoFormatReader::AVFVideoFormatReader(const File& fileIn, std::shared_ptr<avl::Asset> asset, bool withPlayer,
                                           std::shared_ptr<avl::Clock> clock)
    : VideoFormatReader(fileIn, "AV Foundation video file"), internal(std::make_unique<ReaderInternal>(std::move(clock)))
{
    valid = asset ? internal->openAsset(std::move(asset), withPlayer) : internal->openFile(fileIn, withPlayer);
    // Frame by frame such a track would wait for every frame it claims.
    if (valid && withPlayer && internal->hasEmptyVideoTrack())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", __func__, __LINE__,
                 (fileIn.getFullPath() + " has a video track without frames").c_str());
        valid = false;
    }
    if (!valid)
        return;
    hasAudio = internal->hasAudio();
    codecName = internal->getCodecName();
    width = static_cast<uint32_t>(internal->getWidth());
    height = static_cast<uint32_t>(internal->getHeight());
    updateFrameRate(internal->getFrameRate());
    duration = internal->getLength();
    msecPerFrame = internal->getMsecPerFrame();
    setBitDepth(internal->getBitDepth());
    setHasAlpha(internal->hasAlpha());
    if (internal->hasAlpha())
    {
        alphaType->setValue(ALPHA_STRAIGHT, ValueChangeInfo());
        alphaType->setDefaultValue(ALPHA_STRAIGHT);
    }
}

AVFVideoFormatReader::~AVFVideoFormatReader() = default;

void AVFVideoFormatReader::release()
{
    internal->releaseGL();
    forceSeek = false;
    shownFrame = -1;
    texture.reset();
    VideoFormatReader::release();
}

TextureRef AVFVideoFormatReader::render(Renderer&)
{
    if (!texture || failed)
        return {};
    if (internal->updateTexture(*texture))
        shownFrame = currentFrame.load();
    // No picture of the frame asked for: the last one would be a wrong frame.
    if (shownFrame < 0 || shownFrame != currentFrame.load())
        return {};
    return texture;
}

bool AVFVideoFormatReader::isUpsideDown()
{
    return internal->upSideDown();
}

bool AVFVideoFormatReader::isRightSideLeft()
{
    return internal->rightSideLeft();
}

int64_t AVFVideoFormatReader::getTotalFrames()
{
    const double perFrame = internal->getMsecPerFrame();
    return perFrame > 0 ? static_cast<int64_t>(internal->getLength() / perFrame) : 0;
}

bool AVFVideoFormatReader::init(int, int)
{
    internal->initGL();
    internal->seekToPosition(0.0, false, true);
    internal->pause();
    forceSeek = true;
    texture = TextureRef(new Texture(), [](Texture* t) { GfxObject::deleteUsingManager(t); });
    return true;
}

std::shared_ptr<Pixels> AVFVideoFormatReader::getCustomThumbnail()
{
    return std::shared_ptr<Pixels>(internal->generateThumbnail());
}

std::shared_ptr<Pixels> AVFVideoFormatReader::getCustomThumbnailWithin(uint16_t maxWidth, uint16_t maxHeight)
{
    return std::shared_ptr<Pixels>(internal->generateThumbnail(maxWidth, maxHeight));
}

bool AVFVideoFormatReader::readFrame(const Positions& positions)
{
    if (failed || positions.size() == 0 || internal->getMsecPerFrame() <= 0)
        return false;
    const double t = positions.first().value * internal->getLength();
    if (!std::isfinite(t))
        return false;
    const int64_t frame =
        static_cast<int64_t>(std::round(t * 1000.0 / internal->getMsecPerFrame()) / 1000.0);
    if (!forceSeek && frame == currentFrame.load())
        return false;
    forceSeek = false;
    // The frame's own start, exactly: the reported frame is the one shown, also where the
    // rounding above moved t onto the next frame.
    internal->seekToFrame(frame, false, true);
    currentFrame.exchange(frame);
    // Frame by frame the caller renders what it asked for, so the decode is waited for here; once
    // only: a file whose frames do not come would otherwise hold a job for the wait of every frame.
    if (!internal->waitUntilSettled())
    {
        failed = true;
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", __func__, __LINE__,
                 ("frame " + std::to_string(frame) + " of " + file.getFullPath() + " could not be read").c_str());
        return false;
    }
    return internal->update(t);
}

} // namespace zk
