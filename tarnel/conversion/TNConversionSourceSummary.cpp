/*
 * Lays out and paints a fixed summary of one media record: a title strip, a thumbnail strip for
 * video, then a stack of text sections. The constructor turns the record into section lists, which
 * become child views, and works out the size this view asks for. Later the record is read again
 * just for the video's proportions, so the texts stay as built. The requested size, the layout and
 * the painting read the same styles and thumbnail height, so a change to the stacking in one has
 * to be carried into the others.
 */
#include "tarnel/conversion/TNConversionSourceSummary.h"

#include "qn/look/QNColours.h"
#include "qn/widgets/QNComment.h"
#include "qn/widgets/QNFlexList.h"
#include "tarnel/browser/TNMediaTreeItem.h"
#include "tarnel/media/items/QNMediaItem.h"

#include <algorithm>
#include <initializer_list>

namespace tarnel {

namespace {

const juce::Colour titleColour = qn::colours::accent;

// A style that can't be read counts as 0, so the sums below need no special case.
int readInt(const qn::StyleTarget& target, const std::string& name)
{
    return qn::readStyle<int>(target, name).value_or(0);
}

int desiredHeight(const qn::FlexList& list)
{
    const auto size = qn::readStyle<style::ViewSize>(list, style::desired_size::id);
    return size ? size->height : 0;
}

} // namespace

// A null record is replaced by an empty one, so info is never null and the other methods
// dereference it unchecked.
ConversionSourceSummary::ConversionSourceSummary(std::shared_ptr<const media::MediaInfo> record,
                                                 const juce::Image& image)
    : headerHeight(*this, 55), textColor(*this, juce::Colour(171, 171, 171).brighter(0.6f)),
      listMarginX(*this, "List Margin X", 20), info(record ? std::move(record) : std::make_shared<const media::MediaInfo>()),
      thumbnail(image)
{
    marginLeft = 20;
    marginRight = 20;
    marginTop = 5;
    marginBottom = 5;
    spacingY = 20;
    title = info->file.getFileName().toStdString();
    repaintWhenUpdated(style::text_color::id);
    listen(style::header_height::id);

    const juce::Colour valueColour = textColor.getColour();
    const auto section = [&](std::initializer_list<std::string> rows) {
        auto list = std::make_shared<qn::FlexList>();
        bool first = true;
        for (const std::string& text : rows)
        {
            auto row = std::make_shared<qn::Comment>(text, first ? titleColour : valueColour);
            // Value rows follow this view's text colour through inheritance; the heading row keeps
            // the title colour.
            if (!first)
                row->style[style::text_color::id].inherit(style[style::text_color::id]);
            list->add(std::move(row), false);
            first = false;
        }
        list->refreshLayout();
        return list;
    };
    if (info->video)
        videoSection = section({ "Video", info->video->codec, formatVideoInfo(*info) });
    if (info->audio)
    {
        const auto& audio = *info->audio;
        audioSection = section({ "Audio", audio.format, audio.bitDepth + ", " + audio.sampleRate + ", " + audio.channels });
    }
    durationSection = section({ "Duration", info->duration.toHMSString() });
    sizeSection = section({ "Size", formatFileSize(*info) });
    for (qn::FlexList* list : { videoSection.get(), audioSection.get(), durationSection.get(), sizeSection.get() })
        if (list)
            addChildView(*list, true);
    // Has to come after the sections are built: it dereferences the duration and size lists
    // without a check.
    updateDesiredSize();
}

// The lists are members and are released before the base view is destroyed, so they are detached
// here while they still exist.
ConversionSourceSummary::~ConversionSourceSummary()
{
    for (qn::FlexList* list : { videoSection.get(), audioSection.get(), durationSection.get(), sizeSection.get() })
        if (list)
            removeChildView(*list);
}

std::shared_ptr<const media::MediaInfo> ConversionSourceSummary::shareMediaInfo(const std::shared_ptr<media::Item>& item)
{
    if (!item)
        return std::make_shared<const media::MediaInfo>();
    // Shares the item's ownership: the record lives inside it.
    return std::shared_ptr<const media::MediaInfo>(item, &item->getMediaInfo());
}

int ConversionSourceSummary::getThumbnailHeight() const
{
    if (!info->video || info->video->width == 0)
        return 0;
    // Scales the video's proportions to the thumbnail's width: a 1920 x 1080 video with a 160
    // pixel wide thumbnail gives 90. The division is done in float, as whole numbers would give 0
    // here.
    return int(float(info->video->height) / float(info->video->width) * float(thumbnail.getWidth()));
}

void ConversionSourceSummary::updateDesiredSize()
{
    const int spacing = readInt(*this, style::spacing_y::id);
    int height = readInt(*this, style::margin_top::id) + readInt(*this, style::header_height::id) + spacing +
                 getThumbnailHeight() + spacing;
    for (const qn::FlexList* list : { videoSection.get(), audioSection.get() })
        if (list)
            height += desiredHeight(*list) + spacing;
    // With the constructor's styles, a 90 pixel thumbnail, video and audio lists of 60 and the
    // last two of 40: 5 + 55 + 20 + 90 + 20, then 80 + 80, then 40 + 20 + 40 + 5, giving 455.
    height += desiredHeight(*durationSection) + spacing + desiredHeight(*sizeSection) +
              readInt(*this, style::margin_bottom::id);
    desiredSize = style::ViewSize{ 300, height };
}

juce::Rectangle<int> ConversionSourceSummary::getTitleStrip() const
{
    const auto area = getBoundsInsideMargins(0, 0, 0, 0);
    return area.withHeight(std::clamp(readInt(*this, style::header_height::id), 0, area.getHeight()));
}

void ConversionSourceSummary::resized()
{
    const int spacing = std::max(0, readInt(*this, style::spacing_y::id));
    auto area = getBoundsInsideMargins(0, 0, 0, 0);
    const auto takeTop = [&area](int height) { return area.removeFromTop(std::clamp(height, 0, area.getHeight())); };
    // Reserves the strip that getTitleStrip() returns for painting.
    takeTop(readInt(*this, style::header_height::id));
    takeTop(spacing);
    // Cleared first, so that without video paint() finds an empty area and draws no thumbnail.
    thumbnailArea = {};
    if (info->video)
    {
        const int height = std::clamp(getThumbnailHeight(), 0, area.getHeight());
        thumbnailArea = { area.getX(), area.getY(), thumbnail.getWidth(), height };
        takeTop(height);
        takeTop(spacing);
    }
    const int marginX = std::max(0, listMarginX.get(0));
    area.removeFromLeft(std::min(marginX, area.getWidth()));
    // Limited to what the left cut has left over: a width of 30 with margins of 20 loses 20, then
    // 10, and ends at 0.
    area.removeFromRight(std::min(marginX, area.getWidth()));
    bool first = true;
    for (qn::FlexList* list : { videoSection.get(), audioSection.get(), durationSection.get(), sizeSection.get() })
    {
        if (!list)
            continue;
        // The gap goes before each present section but the first, so an absent one leaves no
        // double gap.
        if (!first)
            takeTop(spacing);
        first = false;
        list->setBounds(takeTop(desiredHeight(*list)));
    }
}

void ConversionSourceSummary::paint(juce::Graphics& g)
{
    if (thumbnail.isValid() && !thumbnailArea.isEmpty())
    {
        g.setColour(juce::Colours::black);
        g.fillRect(thumbnailArea);
        const int x = thumbnailArea.getCentreX() - thumbnail.getWidth() / 2;
        const int y = thumbnailArea.getCentreY() - thumbnail.getHeight() / 2;
        g.saveState();
        // The image is drawn unscaled and centred, so it can be taller than the strip: a 120 pixel
        // image in a 90 pixel strip starts 15 above it, and the clip cuts 15 at both ends.
        g.reduceClipRegion(thumbnailArea);
        g.drawImageAt(thumbnail, x, y);
        g.restoreState();
    }
    const auto strip = getTitleStrip();
    g.setColour(titleColour);
    g.setFont(titleFont());
    g.drawText(getShownTitle(strip.getWidth()), strip, juce::Justification::centred, false);
}

juce::Font ConversionSourceSummary::titleFont()
{
    return juce::Font(16.0f, juce::Font::bold);
}

juce::String ConversionSourceSummary::getShownTitle(int width) const
{
    const juce::Font font = titleFont();
    const juce::String full = juce::String::fromUTF8(title.c_str());
    if (font.getStringWidthFloat(full) <= float(width))
        return full;
    // The longest start that fits with the ellipsis after it.
    const juce::String ellipsis = juce::String::charToString(juce::juce_wchar(0x2026));
    int fits = 0;
    int lo = 0;
    int hi = full.length();
    // Binary search over the number of characters kept. If 6 of 10 fit, it tries 5 (fits), 8 (too
    // wide), 6 (fits) and 7 (too wide), leaving 6. When none fits, the ellipsis stands alone.
    while (lo <= hi)
    {
        const int mid = (lo + hi) / 2;
        if (font.getStringWidthFloat(full.substring(0, mid) + ellipsis) <= float(width))
        {
            fits = mid;
            lo = mid + 1;
        }
        else
            hi = mid - 1;
    }
    return full.substring(0, fits) + ellipsis;
}

void ConversionSourceSummary::childSizeChanged(qn::View&)
{
    updateDesiredSize();
}

void ConversionSourceSummary::styleChanged(const std::string& name)
{
    if (name == style::header_height::id)
        updateDesiredSize();
}

} // namespace tarnel
