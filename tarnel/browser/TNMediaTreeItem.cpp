/*
 * Turns media details into display text and runs one tree row, which shows either a media item or
 * a footage record. The row makes its view when the tree asks for a component, fills it from its
 * source and, for a media item, fills it again when the item reports a change. The caller owns the
 * view; the row keeps a raw pointer that goes back to null on the view's destroyed signal.
 * Selection and active state live in the row, so a new view can be given them again.
 */
#include "tarnel/browser/TNMediaTreeItem.h"

#include "qn/app/QNWellFormedText.h"

#include <cmath>
#include <cstdio>

namespace tarnel {

// Cuts off instead of rounding: 1.9 gives 1 MB and 0.5 gives 512 KB. Exactly 1 is not above the
// limit and reads 1024 KB.
std::string formatFileSize(const media::MediaInfo& info)
{
    // A size not measured yet reads as nothing.
    if (info.sizeMB < 0.0f)
        return "0 KB";
    if (info.sizeMB > 1.0f)
        return std::to_string(static_cast<long long>(info.sizeMB)) + " MB";
    return std::to_string(static_cast<long long>(info.sizeMB * 1024.0f)) + " KB";
}

std::string formatVideoInfo(const media::MediaInfo& info)
{
    if (!info.video)
        return "No video";
    return formatResolution(info) + " " + formatFrameRate(info) + " FPS";
}

} // namespace tarnel

std::string formatResolution(const media::MediaInfo& info)
{
    if (!info.video)
        return "No video";
    return std::to_string(info.video->width) + " x " + std::to_string(info.video->height);
}

// Empty parts leave no gap: AAC, 48 kHz, no bit depth and stereo give "AAC 48 kHz stereo". The bit
// suffix is added only to a depth that is there, or it would stand alone.
std::string formatAudio(const media::MediaInfo& info)
{
    if (!info.audio)
        return {};
    std::string text;
    for (const std::string& part : { info.audio->format, info.audio->sampleRate,
                                     info.audio->bitDepth.empty() ? std::string() : info.audio->bitDepth + " bit",
                                     info.audio->channels })
        if (!part.empty())
            text += (text.empty() ? "" : " ") + part;
    return text;
}

std::string formatFrameRate(const media::MediaInfo& info)
{
    if (!info.video)
        return "No video";
    const double rate = info.video->frameRate;
    // Written as a negation so that NaN is caught too. Below, 25 prints as 25 and 23.976 as 23.98.
    if (!(rate > 0.0))
        return {};
    char text[64];
    if (rate == std::floor(rate))
        std::snprintf(text, sizeof(text), "%.0f", rate);
    else
        std::snprintf(text, sizeof(text), "%.2f", rate);
    return text;
}

MediaTreeItem::MediaTreeItem(std::shared_ptr<media::Item> item) : mediaItem(std::move(item))
{
    if (!mediaItem)
        return;
    observer.when(mediaItem->fullThumbnailChanged).callMember(&MediaTreeItem::onThumbnail).onThread(zk::TTM_MESSAGE);
    observer.when(mediaItem->loaded, mediaItem->changed).callMember(&MediaTreeItem::onMediaChanged).onThread(zk::TTM_MESSAGE);
}

// The record's signals are not observed; its view is filled once, in createItemComponent.
MediaTreeItem::MediaTreeItem(std::shared_ptr<tarnel::FootageData> record) : footage(std::move(record)) {}

MediaTreeItem::~MediaTreeItem()
{
    destroyed();
    observer.clear();
    if (view)
    {
        // The tree may keep the view a moment longer: it must not call back into this row.
        view->overlayInterest.reset();
        view->overlayDrop.reset();
    }
}

juce::String MediaTreeItem::getUniqueName() const
{
    // The full path keeps files of the same name in different folders apart.
    return mediaItem ? mediaItem->getFile().getFullPathName() : juce::String();
}

// The view's own desired size wins once it has one. Until then the height is estimated: a record
// with three files gives 96 + 3 * 46 = 234.
int MediaTreeItem::getItemHeight() const
{
    if (view)
        if (const auto size = view->desiredSize.get())
            return size->height;
    if (footage)
        return 96 + 46 * footage->fileNames.size();
    return 100;
}

// view is set before the fill methods run, as they write through it. desiredSizeChanged is
// observed only after the filling, so size changes during it are covered by the one treeHasChanged
// call that follows.
std::unique_ptr<juce::Component> MediaTreeItem::createItemComponent()
{
    if (!mediaItem && !footage)
        return nullptr;
    std::unique_ptr<MediaItemView> made;
    if (viewFactory)
        made = viewFactory();
    if (!made)
        made = std::make_unique<MediaItemView>();
    view = made.get();

    view->mouseActions.attachDelegate(&mouseAction);
    view->removeClicked.attachDelegate(&removeClicked);
    MediaItemView* const shown = view;
    // The comparison matters when a newer view has been made before the old one is destroyed: the
    // old one's signal must not clear the new pointer.
    observer.when(view->destroyed).call([this, shown] {
        if (view == shown)
            view = nullptr;
    });

    if (mediaItem)
        fillFromMediaItem();
    else
        fillFromFootage();
    // A fresh view starts out unselected, so the row's stored state is passed to it again.
    updateHighlight();

    observer.when(view->desiredSizeChanged).call([this] { treeHasChanged(); });
    treeHasChanged();

    view->overlayInterest = [this](const juce::DragAndDropTarget::SourceDetails& details) {
        return dragInterest && dragInterest(details);
    };
    view->overlayDrop = [this](const juce::DragAndDropTarget::SourceDetails& details) {
        if (dragDropped)
            dragDropped(details);
    };
    return made;
}

void MediaTreeItem::setSelectionState(uint64_t state)
{
    selectionState = state;
    // The second argument is false to leave other rows alone: several can be selected, and the
    // handler sets each one's state itself.
    setSelected(state < 2, false, juce::sendNotification);
    updateHighlight();
}

void MediaTreeItem::setActive(bool isActive)
{
    active = isActive;
    updateHighlight();
}

void MediaTreeItem::updateHighlight()
{
    if (!view)
        return;
    uint64_t shown = selectionState;
    // An inactive tree shows just two looks: states 0 and 1 both become 1, and 2 or more becomes
    // 2. The stored state is kept for when the tree is active again.
    if (!active)
        shown = selectionState < 2 ? 1 : 2;
    view->setSelectionState(shown);
}

// Without a view the image is not kept here; the next view reads it from the item in
// fillFromMediaItem.
void MediaTreeItem::onThumbnail(const juce::Image& image)
{
    if (!view)
        return;
    view->setThumbnail(image);
    view->repaint();
}

void MediaTreeItem::onMediaChanged()
{
    if (view)
        fillFromMediaItem();
}

void MediaTreeItem::fillFromMediaItem()
{
    // Asked first: both wait for the item's loading tasks.
    const bool hasVideo = mediaItem->hasVideo();
    const bool hasAudio = mediaItem->hasAudio();
    const media::MediaInfo info = mediaItem->getMediaInfo();
    view->nameLabel.setText(mediaItem->getFile().getFileName(), juce::dontSendNotification);
    if (info.video)
        view->formatLabel.setText(qn::textFromUtf8(info.video->codec), juce::dontSendNotification);
    if (info.audio)
        view->setAudioText(qn::textFromUtf8(formatAudio(info)));
    const bool loaded = !mediaItem->isLoading();
    const bool failed = mediaItem->hasFailedToLoad();
    if (failed)
    {
        view->errorLabel.setText("Failed to load media file.", juce::dontSendNotification);
    }
    else if (loaded)
    {
        juce::String length = qn::textFromUtf8(info.duration.toHMSString());
        // A file that is not on disk shows its length without a size.
        if (mediaItem->getFile().existsAsFile())
            length << ", " << tarnel::formatFileSize(info);
        view->lengthLabel.setText(length, juce::dontSendNotification);
    }
    // Visibility is set anew on each call, because the same view goes from loading to loaded or
    // failed.
    view->formatLabel.setVisible(hasVideo);
    view->resolutionLabel.setVisible(hasVideo);
    view->audioLabel.setVisible(hasAudio);
    view->lengthLabel.setVisible(loaded && !failed);
    view->errorLabel.setVisible(failed);

    switch (mediaItem->getType())
    {
    case media::Item::StillImage:
        view->setKind(MediaItemView::Picture);
        if (info.video)
            view->setResolutionText(formatResolution(info));
        break;
    case media::Item::ImageSequence:
    case media::Item::Video:
    case media::Item::VideoWithAudio:
        view->setKind(MediaItemView::Picture);
        if (info.video)
            view->setResolutionText(tarnel::formatVideoInfo(info));
        break;
    case media::Item::AudioOnly: view->setKind(MediaItemView::Audio); break;
    case media::Item::Loading: view->setKind(MediaItemView::Loading); break;
    default: view->setKind(MediaItemView::Failed); break;
    }
    view->setThumbnail(mediaItem->getThumbnail());
    // Showing or hiding a label does not lay out its parent in JUCE, so the layout is run by hand.
    view->resized();
}

void MediaTreeItem::fillFromFootage()
{
    view->nameLabel.setText(footage->name, juce::dontSendNotification);
    view->formatLabel.setText(footage->getSelectedFileOption().formatShort + ", " + footage->getSelectedEncoding().name +
                                  ", " + juce::String(footage->fileNames.size()) + " files",
                              juce::dontSendNotification);
    view->formatLabel.setVisible(true);
    view->resolutionLabel.setVisible(true);
    view->audioLabel.setVisible(true);
    view->lengthLabel.setVisible(false);
    view->setKind(MediaItemView::Picture);
    view->setThumbnail(footage->image);
    view->resized();
}
