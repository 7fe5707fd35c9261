/*
 * Maps times and phases to whole frame numbers, and turns the texture a subclass renders into the
 * finished frame. A time becomes a phase of the duration and goes to the subclass's readFrame;
 * updatePosition converts phases into the wanted and the expected frame, held in two atomics so
 * that other threads can read them. onRender works separately from that, on whatever render
 * returns, and keeps its passes from one frame to the next. Rate, period and duration are stored
 * apart: setFrameRate changes them together, updateFrameRate touches only the rate.
 */
#include "video/formats/ZKVideoFormatReader.h"

#include "animation/behaviour/ZKPositions.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParameter.h"
#include "video/formats/ZKVideoCodecSettings.h"

#include <algorithm>
#include <cmath>

namespace zk {

namespace {

// The choice decides whether onRender has colour multiplied by alpha: Straight turns that on,
// Premultiplied leaves the colours as they are.
std::shared_ptr<ParamChoice<int>> makeAlphaType()
{
    auto param = std::make_shared<ParamChoice<int>>("Alpha Type", VideoFormatReader::ALPHA_PREMULTIPLIED,
                                                    VideoFormatReader::ALPHA_PREMULTIPLIED);
    param->addChoice("Premultiplied", VideoFormatReader::ALPHA_PREMULTIPLIED);
    param->addChoice("Straight", VideoFormatReader::ALPHA_STRAIGHT);
    return param;
}

} // namespace

// Sizes, rate, duration and the valid flag keep their defaults here and are for the subclass to
// fill. Until the duration is above 0, read refuses every time.
VideoFormatReader::VideoFormatReader(const File& file, const std::string& formatName)
    : alphaType(makeAlphaType()), file(file), formatName(formatName)
{
    runsAutonomously = std::make_shared<Param<bool>>("Runs Autonomously", false);
    additionalParams = std::make_shared<ParamContainer>("AdditionalParams", true);
    settingsParams = std::make_shared<ParamContainer>("Settings", true);
    settingsParams->addParam(alphaType, false);
    settingsParams->addParam(runsAutonomously, false);
}

// Delegates so that the parameters are built in one place; getFile then returns a
// default-constructed File.
VideoFormatReader::VideoFormatReader(const std::string& formatName) : VideoFormatReader(File(), formatName)
{
}

VideoFormatReader::~VideoFormatReader()
{
    // The passes go first, at once under a context of the share group (else through the
    // GPU-object manager).
    conversionPass.reset();
    transformPass.reset();
}

int VideoFormatReader::getAlphaType() const
{
    return alphaType->getValue();
}

double VideoFormatReader::getFrameFromPhase(double phase)
{
    const double total = static_cast<double>(getTotalFrames());
    // The argument order matters: std::max returns its first argument when the comparison fails,
    // so a NaN phase ends up as frame 0.
    double frame = std::max(0.0, total * phase);
    // Products can land just under a whole frame: 100 frames at phase 0.29 give
    // 28.999999999999996, which a later cast would cut to 28. Rounding to thousandths makes it 29.
    frame = std::round(frame * 1000.0) / 1000.0;
    // Phase 1 of 100 frames gives 100, one past the end, and is capped at 99.
    return std::max(0.0, std::min(frame, total - 1.0));
}

int64_t VideoFormatReader::getFrameAtTime(double milliseconds)
{
    const int64_t total = getTotalFrames();
    const double period = getMsecPerFrame();
    // The comparisons are negated so that NaN, which fails every comparison, also answers frame 0.
    // A period of 0 is caught before the division.
    if (total <= 1 || !(period > 0.0) || !(milliseconds > 0.0))
        return 0;
    // Rounded to thousandths of a frame, as phases are: a time on a frame's start is that frame.
    const double frame = std::floor(std::round(milliseconds / period * 1000.0) / 1000.0);
    // Compared as double before the cast, because a huge time would not fit into int64_t.
    return frame >= double(total - 1) ? total - 1 : int64_t(frame);
}

int64_t VideoFormatReader::frameOfPhase(double phase)
{
    // A variable-rate stream's frames are not evenly spread over the duration: the phase is a time.
    if (hasOwnFrameTimes())
        return std::isfinite(phase) ? getFrameAtTime(std::max(0.0, phase) * duration) : 0;
    // getFrameFromPhase is floored at 0 after its cap, so a total of 0 (cap -1) asks for frame 0
    // rather than for 4294967295.
    return static_cast<int64_t>(static_cast<uint32_t>(getFrameFromPhase(phase)));
}

bool VideoFormatReader::read(std::shared_ptr<ParamRange> range)
{
    return range ? read(range->getValue()) : false;
}

bool VideoFormatReader::read(double milliseconds)
{
    // The negated test refuses NaN as well. A time equal to the duration is accepted and becomes
    // phase 1, which getFrameFromPhase caps at the last frame.
    if (!(milliseconds >= 0.0) || milliseconds > duration || duration <= 0.0)
        return false;
    return readFrame(Positions::fromPhase(milliseconds / duration));
}

void VideoFormatReader::setFrameRate(double rate)
{
    if (!canFrameRateBeAltered())
        return;
    // The overload checks the permission again because it can also be called directly.
    setFrameRate(FrameRate::approximate(rate, 5000));
}

void VideoFormatReader::setFrameRate(const FrameRate& rate)
{
    if (!canFrameRateBeAltered())
        return;
    exactRate = rate;
    exactRateKnown = true;
    frameRate = rate.getAsDouble();
    // At 50 frames per second the period is 20 ms, and 100 frames last 2000 ms. A rate of 0 gives
    // a period and duration of 0 instead of a division by zero.
    msecPerFrame = frameRate > 0.0 ? 1000.0 / frameRate : 0.0;
    duration = msecPerFrame * static_cast<double>(getTotalFrames());
}

PreallocationConfig VideoFormatReader::getPreallocationConfig()
{
    return {};
}

TextureRef VideoFormatReader::onRender(Renderer& renderer)
{
    conversion.straightAlpha = getAlphaType() == ALPHA_STRAIGHT;
    conversion.rectangularTextures = texturesAreRectangular();
    // The flip flags are only ever raised here, so a flip the reader itself stored in its setup
    // stays in force.
    if (isUpsideDown())
        conversion.verticalFlip = true;
    if (isRightSideLeft())
        conversion.horizontalFlip = true;
    // The setup is copied to the pass only after this call, so anything render changes in it
    // applies to this same frame.
    TextureRef texture = render(renderer);
    if (!texture)
        return {};

    // Made on the first texture, so a reader that never renders has no pass.
    if (!conversionPass)
        conversionPass.reset(new FormatConversion());
    FormatConversion& pass = *conversionPass;
    // Straight data is premultiplied on its way in; rectangle inputs are the pass's own concern.
    pass.premultiply = conversion.straightAlpha;
    pass.yuvToRGBA = conversion.yuvToRGBA;
    pass.yuvColorSpace = conversion.yuvColorSpace;
    pass.yuvColorRange = conversion.yuvColorRange;
    pass.sequentialYUVToRGBA = conversion.sequentialYUV;
    pass.planesColorSpace = conversion.planesColorSpace;
    pass.planesVideoRange = conversion.planesVideoRange;
    // Stacked planes keep the decoded width; the pass may be stretched to the display width.
    pass.planesWidth = conversion.sequentialYUV ? int(conversion.width) : 0;
    // The pass outlives the frame, so a flip no longer wanted has to be switched off explicitly.
    if (conversion.verticalFlip)
        pass.enableVerticalFlip();
    else
        pass.disableVerticalFlip();
    if (conversion.horizontalFlip)
        pass.enableHorizontalFlip();
    else
        pass.disableHorizontalFlip();
    // A texture that needs no conversion skips the pass and goes on unchanged.
    if (pass.needsToBeRendered())
    {
        pass.setSize(int(width), int(height));
        texture = pass.produceFrame(renderer, texture);
        if (!texture)
            return {};
    }

    // The height test protects the unsigned subtraction below: a height of 1 minus 2 would wrap to
    // 4294967295. A frame of 1080 lines is fitted with 1078.
    const VideoCodecSettings* codecSettings = getCodecSettings();
    if (codecSettings != nullptr && codecSettings->missesLastLine && height > 2)
    {
        if (!transformPass)
        {
            transformPass.reset(new TransformEffect());
            // An internal step of the reader: not shown, never written with the reader's state.
            transformPass->getView().setIsHidden(true);
            transformPass->setStorage(XmlCapable::STORAGE_NEVER);
        }
        transformPass->setSize(int(width), int(height));
        transformPass->scaleToFit(double(width), double(height - 2));
        texture = transformPass->produceFrame(renderer, texture);
    }
    return texture;
}

bool VideoFormatReader::updatePosition(const Positions& positions)
{
    // Without positions both frame words keep their values and no change is reported.
    if (positions.size() == 0)
        return false;
    const int64_t current = frameOfPhase(positions.first().value);
    // The exchange stores the new frame and fetches the old one in a single step. After release
    // the old one is -1, so frame 0 counts as a change. The next frame is stored separately, so
    // another thread may briefly see it unchanged beside the new current frame.
    const int64_t previous = currentFrame.exchange(current);
    if (!positions.hasPredictedPositions() || (positions.first().flags & (0x0200u | 0x2000u)) != 0)
    {
        nextFrame.exchange(current);
    }
    else
    {
        // Several predictions can fall within the current frame: with current 10 and predictions
        // at 10, 10 and 11, the next frame becomes 11.
        for (size_t i = 1; i < positions.size(); ++i)
        {
            const int64_t frame = frameOfPhase(positions[i].value);
            if (frame != current)
            {
                nextFrame.exchange(frame);
                break;
            }
        }
    }
    return previous != current;
}

double VideoFormatReader::getMsecPerFrame()
{
    // A stored 0 means not yet computed: 25 frames per second gives 40 ms, kept for later calls.
    // While the rate is 0 too, nothing is fixed and a later rate can still fill it.
    if (msecPerFrame == 0.0 && frameRate > 0.0)
        msecPerFrame = 1000.0 / frameRate;
    return msecPerFrame;
}

FrameRate VideoFormatReader::getFrameRateFraction() const
{
    return exactRateKnown ? exactRate : FrameRate::approximate(frameRate, 5000);
}

void VideoFormatReader::updateFrameRate(double rate)
{
    frameRate = rate;
    // Cleared so that getFrameRateFraction derives its answer from the new rate and not from an
    // older exact fraction.
    exactRateKnown = false;
}

void VideoFormatReader::updateFrameRate(const FrameRate& rate)
{
    // Kept beside the double so that a fraction such as 30000/1001 is returned exactly rather than
    // approximated again.
    exactRate = rate;
    exactRateKnown = true;
    frameRate = rate.getAsDouble();
}

} // namespace zk
