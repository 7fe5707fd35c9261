#include "video/formats/ZKVideoFormatReader.h"

#include "animation/behaviour/ZKPositions.h"
#include "params/parameters/ZKParamChoice.h"

#include <cmath>

namespace zk {

namespace {

std::shared_ptr<ParamChoice<int>> makeAlphaType()
{
    auto param = std::make_shared<ParamChoice<int>>("Alpha Type", VideoFormatReader::ALPHA_PREMULTIPLIED,
                                                    VideoFormatReader::ALPHA_PREMULTIPLIED);
    param->addChoice("Premultiplied", VideoFormatReader::ALPHA_PREMULTIPLIED);
    param->addChoice("Straight", VideoFormatReader::ALPHA_STRAIGHT);
    return param;
}

} // namespace

VideoFormatReader::VideoFormatReader(const File& file, const std::string& formatName)
    : alphaType(makeAlphaType()), file(file), formatName(formatName)
{
}

VideoFormatReader::VideoFormatReader(const std::string& formatName) : alphaType(makeAlphaType()), formatName(formatName)
{
}

VideoFormatReader::~VideoFormatReader() = default;

int VideoFormatReader::getAlphaType() const
{
    return alphaType->getValue();
}

double VideoFormatReader::getFrameFromPhase(double phase)
{
    const double total = static_cast<double>(getTotalFrames());
    double frame = std::max(0.0, total * phase);
    frame = std::round(frame * 1000.0) / 1000.0;
    return std::max(0.0, std::min(frame, total - 1.0));
}

bool VideoFormatReader::updatePosition(const Positions& positions)
{
    if (positions.size() == 0)
        return false;
    const int64_t current = static_cast<int64_t>(static_cast<uint32_t>(getFrameFromPhase(positions.first().value)));
    const int64_t previous = currentFrame.exchange(current);
    if (!positions.hasPredictedPositions() || (positions.first().flags & (0x0200u | 0x2000u)) != 0)
    {
        nextFrame.exchange(current);
    }
    else
    {
        for (size_t i = 1; i < positions.size(); ++i)
        {
            const int64_t frame = static_cast<int64_t>(static_cast<uint32_t>(getFrameFromPhase(positions[i].value)));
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
    exactRateKnown = false;
}

void VideoFormatReader::updateFrameRate(const FrameRate& rate)
{
    exactRate = rate;
    exactRateKnown = true;
    frameRate = rate.getAsDouble();
}

} // namespace zk
