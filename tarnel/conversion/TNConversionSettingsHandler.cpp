#include "tarnel/conversion/TNConversionSettingsHandler.h"

#include <cmath>
#include <sstream>

namespace tarnel {

namespace {

const std::string sameAsSource = "Same as Source";

} // namespace

std::string ConversionSettingsHandler::getFormatName(const Settings::Codec::Format& format)
{
    return format.name;
}

std::string ConversionSettingsHandler::getFrameRateText(const zk::optional<zk::FrameRate>& rate)
{
    return rate ? Settings::frameRateToString(*rate) : sameAsSource;
}

std::string ConversionSettingsHandler::getKeyFrameOffsetText(const zk::optional<Settings::KeyFrameOffset>& offset)
{
    return offset ? Settings::keyFrameOffsetToString(*offset) : "Not Available";
}

std::string ConversionSettingsHandler::getSizeText(const zk::optional<Settings::Size>& size)
{
    if (!size)
        return sameAsSource;
    return std::to_string(size->width) + " x " + std::to_string(size->height);
}

std::string ConversionSettingsHandler::getSampleRateText(const zk::optional<double>& rate)
{
    if (!rate)
        return sameAsSource;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed);
    text.precision(0);
    text << *rate;
    return text.str();
}

std::string ConversionSettingsHandler::getBitDepthText(const zk::optional<unsigned long>& depth)
{
    return depth ? std::to_string(*depth) : sameAsSource;
}

std::vector<zk::optional<ConversionSettingsHandler::Settings::KeyFrameOffset>>
ConversionSettingsHandler::getKeyFrameOffsetBoxChoices()
{
    std::vector<zk::optional<Settings::KeyFrameOffset>> choices;
    for (Settings::KeyFrameOffset offset : Settings::getKeyFrameOffsetChoices())
        choices.emplace_back(offset);
    return choices;
}

} // namespace tarnel
