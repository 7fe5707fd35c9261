#include "tarnel/conversion/TNConversionSourceSummary.h"

#include "qn/widgets/QNFlexList.h"
#include "tarnel/media/items/QNMediaItem.h"

namespace tarnel {

ConversionSourceSummary::ConversionSourceSummary(std::shared_ptr<const media::MediaInfo> record,
                                                 const juce::Image& image)
    : headerHeight(*this, 55), textColor(*this, juce::Colour(171, 171, 171).brighter(0.6f)),
      listMarginX(*this, "List Margin X", 20), info(std::move(record)), thumbnail(image)
{
}

ConversionSourceSummary::~ConversionSourceSummary() = default;

std::shared_ptr<const media::MediaInfo> ConversionSourceSummary::shareMediaInfo(const std::shared_ptr<media::Item>& item)
{
    if (!item)
        return std::make_shared<const media::MediaInfo>();
    return std::shared_ptr<const media::MediaInfo>(item, &item->getMediaInfo());
}

void ConversionSourceSummary::paint(juce::Graphics&) {}
void ConversionSourceSummary::resized() {}
void ConversionSourceSummary::childSizeChanged(qn::View&) {}
void ConversionSourceSummary::styleChanged(const std::string&) {}
void ConversionSourceSummary::updateDesiredSize() {}
int ConversionSourceSummary::getThumbnailHeight() const { return 0; }
juce::Rectangle<int> ConversionSourceSummary::getTitleStrip() const { return {}; }

} // namespace tarnel
