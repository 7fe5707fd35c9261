#include "video/formats/avfoundation/ZKAVFVideoFormatReader.h"

#include "animation/behaviour/ZKPositions.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReaderInternal.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cmath>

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
    texture.reset();
    VideoFormatReader::release();
}

TextureRef AVFVideoFormatReader::render(Renderer&)
{
    if (!texture)
        return {};
    internal->updateTexture(*texture);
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
    if (positions.size() == 0 || internal->getMsecPerFrame() <= 0)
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
    // Frame by frame the caller renders what it asked for, so the decode is waited for here.
    internal->waitUntilSettled();
    return internal->update(t);
}

} // namespace zk
