#pragma once

// The read-only summary of a source item in the conversion panel: its thumbnail, its file name
// and the sections "Video", "Audio", "Duration" and "Size". Built once per selection and never
// updated.
//
// The media record is read again on every layout, so the summary holds a shared pointer to it:
// for an item, one that shares the item's ownership (the record lives inside the item). Message
// thread only.

#include "qn/widgets/QNView.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>

namespace media {
class Item;
struct MediaInfo;
} // namespace media

namespace qn {
class FlexList;
}

namespace tarnel {

class ConversionSourceSummary : public qn::View
{
public:
    ConversionSourceSummary(std::shared_ptr<const media::MediaInfo> info, const juce::Image& thumbnail);
    ~ConversionSourceSummary() override;

    // The item's record, kept alive by holding the item.
    static std::shared_ptr<const media::MediaInfo> shareMediaInfo(const std::shared_ptr<media::Item>& item);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childSizeChanged(qn::View& child) override;
    void styleChanged(const std::string& name) override;

    const std::string& getTitle() const { return title; }
    // The title as painted in a strip that wide: cut, with an ellipsis, when too long.
    juce::String getShownTitle(int width) const;
    // The sections' lists (null for an absent section) and the thumbnail strip, for the layout's
    // readers.
    const qn::FlexList* getVideoSection() const { return videoSection.get(); }
    const qn::FlexList* getAudioSection() const { return audioSection.get(); }
    const qn::FlexList* getDurationSection() const { return durationSection.get(); }
    const qn::FlexList* getSizeSection() const { return sizeSection.get(); }
    juce::Rectangle<int> getThumbnailArea() const { return thumbnailArea; }

    qn::CommonStyle<style::header_height> headerHeight;
    qn::CommonStyle<style::text_color> textColor;
    qn::StyleTarget::Style<int> listMarginX;

private:
    static juce::Font titleFont();
    void updateDesiredSize();
    int getThumbnailHeight() const;
    // The title strip: the bounds inside the margins, "Header Height" high at most.
    juce::Rectangle<int> getTitleStrip() const;

    std::shared_ptr<const media::MediaInfo> info;
    juce::Image thumbnail;
    std::string title;
    std::shared_ptr<qn::FlexList> videoSection;
    std::shared_ptr<qn::FlexList> audioSection;
    std::shared_ptr<qn::FlexList> durationSection;
    std::shared_ptr<qn::FlexList> sizeSection;
    juce::Rectangle<int> thumbnailArea;
};

} // namespace tarnel
