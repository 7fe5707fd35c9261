#include "tarnel/conversion/TNConversionSettingsHandler.h"

#include "tarnel/conversion/QNConversionSettingsForm.h"
#include "tarnel/conversion/TNConversionSourceSummary.h"
#include "tarnel/player/TNTrimController.h"

#include "tarnel/media/items/QNMediaItem.h"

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

ConversionSettingsHandler::ConversionSettingsHandler() : alive(std::make_shared<ConversionSettingsHandler*>(this)) {}

ConversionSettingsHandler::ConversionSettingsHandler(const juce::Font& font, ConversionPlanner& conversionPlanner,
                                                     qn::ConversionModel& conversionModel,
                                                     qn::PresetManager& presets, FolderChooser chooser)
    : iconFont(font), planner(&conversionPlanner), model(&conversionModel), presetManager(&presets),
      folderChooser(std::move(chooser)), alive(std::make_shared<ConversionSettingsHandler*>(this))
{
}

ConversionSettingsHandler::~ConversionSettingsHandler()
{
    trimController.reset();
}

std::string ConversionSettingsHandler::getCodecName(const Settings::Codec& codec)
{
    return codec.getName();
}

std::shared_ptr<qn::View> ConversionSettingsHandler::createSettingsView(const zk::use_ptr<Settings>&,
                                                                         std::shared_ptr<media::Item>)
{
    trimController.reset();
    return std::make_shared<qn::ConversionSettingsForm>(iconFont);
}

void ConversionSettingsHandler::setExtraOptionsVisible(bool visible)
{
    extraOptionsVisible = visible;
}

void ConversionSettingsHandler::destroyTrimController()
{
    trimController.reset();
}

zk::optional<juce::PopupMenu> ConversionSettingsHandler::createConversionTargetMenu(std::vector<long long>)
{
    return {};
}

std::string ConversionSettingsHandler::getDestinationText(const Settings::OutputPath& destination)
{
    if (const std::string* path = std::get_if<std::string>(&destination))
        return *path;
    if (std::holds_alternative<Settings::PresetSubDirectory>(destination))
        return "Same as Source / Preset Name";
    return sameAsSource;
}

std::optional<juce::File> ConversionSettingsHandler::chooseOutputDirectory()
{
    return {};
}

std::shared_ptr<qn::View> ConversionSettingsHandler::createSourceSummary(std::shared_ptr<media::Item> item)
{
    return std::shared_ptr<qn::View>(
        new ConversionSourceSummary(ConversionSourceSummary::shareMediaInfo(item), item ? item->getThumbnail() : juce::Image()),
        zk::signal_deleter());
}

} // namespace tarnel

