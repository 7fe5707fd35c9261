#pragma once

#include "tarnel/browser/TNFootageData.h"
#include "tarnel/browser/TNMediaItemView.h"
#include "tarnel/media/items/QNMediaItem.h"

#include "core/signals/ZKObserver.h"
#include "core/signals/ZKStrategy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tarnel {

// "N MB" above one megabyte (truncated), else "N KB" of the size times 1024.
std::string formatFileSize(const media::MediaInfo& info);
// "1920 x 1080 29.97 FPS", or "No video".
std::string formatVideoInfo(const media::MediaInfo& info);

} // namespace tarnel

std::string formatResolution(const media::MediaInfo& info);
std::string formatFrameRate(const media::MediaInfo& info);
// The audio's format, rate, depth and channels, as one line.
std::string formatAudio(const media::MediaInfo& info);

// One row of a browser tree, for a media item or a footage record. It makes the row's view when
// the tree shows the row (the tree deletes it when the row scrolls away), fills it and keeps it
// up to date, and relays the view's mouse actions and remove clicks. Message thread only.
class MediaTreeItem : public juce::TreeViewItem
{
public:
    explicit MediaTreeItem(std::shared_ptr<media::Item> item);
    explicit MediaTreeItem(std::shared_ptr<tarnel::FootageData> record);
    ~MediaTreeItem() override;

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override;
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override;
    bool canBeSelected() const override { return true; }
    std::unique_ptr<juce::Component> createItemComponent() override;

    void setSelectionState(uint64_t state);
    uint64_t getSelectionState() const { return selectionState; }
    void setActive(bool isActive);
    std::shared_ptr<media::Item> getMediaItem() const { return mediaItem; }
    std::shared_ptr<tarnel::FootageData> getFootage() const { return footage; }
    MediaItemView* getView() const { return view; }

    zk::Signal<> destroyed{ zk::TTM_IMMEDIATE };
    zk::Signal<> removeClicked{ zk::TTM_IMMEDIATE };
    zk::Signal<const qn::MouseAction&> mouseAction{ zk::TTM_IMMEDIATE };

    zk::Strategy<std::unique_ptr<MediaItemView>()> viewFactory;
    zk::Strategy<bool(const juce::DragAndDropTarget::SourceDetails&)> dragInterest;
    zk::Strategy<void(const juce::DragAndDropTarget::SourceDetails&)> dragDropped;

private:
    void fillFromMediaItem();
    void fillFromFootage();
    void updateHighlight();
    void onThumbnail(const juce::Image& image);
    void onMediaChanged();

    std::shared_ptr<media::Item> mediaItem;
    std::shared_ptr<tarnel::FootageData> footage;
    MediaItemView* view = nullptr;
    bool active = false;
    uint64_t selectionState = 2;
    zk::Observer<MediaTreeItem> observer{ this };
};
