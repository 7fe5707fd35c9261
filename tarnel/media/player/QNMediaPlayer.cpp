/*
 * Switches the sound and the picture together. setItem stores the item, loadSources starts its
 * transport and hands its sources to the two players, and takeRangeAndTimeline picks up the
 * parameters that play, pause and the range calls act on. A change of the item comes back through
 * onItemChanged, which loads the sources again. Without a timeline or a range parameter the calls
 * that need one do nothing.
 */
#include "tarnel/media/player/QNMediaPlayer.h"

#include "animation/behaviour/ZKAnimator.h"
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "gfx/renderer/ZKRenderer.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "tarnel/media/ZKTransport.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace media {

Player::Player(qn::VideoPlayerPreferences& prefs, const AudioSetUp& audioSetUp)
    : audioPlayer(1), videoPlayer(0, &prefs), preferences(prefs), itemDelegate([this] { onItemChanged(); }, zk::TTM_IMMEDIATE)
{
    juce::Logger::writeToLog("Initalizing audio player.");
    if (audioSetUp)
        audioSetUp(audioPlayer);
    audioPlayer.open(512, 44100.0);
}

Player::~Player()
{
    // Callbacks go first: once the delegate is detached, a change of the item can no longer start
    // loadSources while the players are being emptied. release(false) resets within this call
    // instead of queueing a task.
    subscriptions.clear();
    itemDelegate.detach();
    videoPlayer.release(false);
    audioPlayer.clearSource();
    currentItem.store(nullptr);
    timeline.reset();
    rangeParam.reset();
}

void Player::setItem(std::shared_ptr<Item> item, zk::optional<qn::VideoPlayer::ScalingOptions> scaling,
                     zk::optional<bool> transparency)
{
    // Stored before the early return, so a call with the same item still replaces the options;
    // they take effect the next time loadSources runs.
    scalingOptions = scaling;
    showTransparency = transparency;
    const std::shared_ptr<Item> previous = currentItem.load();
    if (!item || item == previous)
        return;
    currentItem.store(item);
    item->ensureLoaded();
    timeline.reset();
    rangeParam.reset();
    if (!item->hasFailedToLoad())
    {
        loadSources(*item);
        // Detached first, so that a change of the previous item does not reload this one.
        itemDelegate.detach();
        item->changed.attachDelegate(&itemDelegate);
    }
    // Fires when the player had no item before; going straight from one item to another is
    // announced by bindingChanged alone.
    if (!previous)
        itemChanged(std::shared_ptr<const Item>(item));
    rebind();
}

void Player::takeRangeAndTimeline(const Item& item)
{
    // The timeline is found through the range parameter's animator, so an item without a range has
    // no play direction to set either.
    rangeParam = item.getRangeParam();
    timeline = rangeParam ? zk::Animator::getTimelinePhaseSource(rangeParam->getAnimator()) : nullptr;
}

void Player::loadSources(Item& item)
{
    if (const std::shared_ptr<zk::Transport> transport = item.getTransport())
        transport->start(zk::TimeUnit::now(), zk::TimeUnit::empty());
    const bool video = item.hasVideo();
    if (video)
        videoPlayer.playVideo(item.getVideoSource(), item.getTransport(), scalingOptions, showTransparency);
    else
        videoPlayer.release(true);
    if (item.hasAudio())
    {
        if (!video)
            videoPlayer.playAudioVisualizer();
        audioPlayer.setSource(item.getAudioSource(), item.getTransport());
    }
    else
        audioPlayer.clearSource();
    takeRangeAndTimeline(item);
}

// Drops the timeline first and takes it again only from an item that is neither loading nor
// failed. bindingChanged fires in either case, so listeners also learn that a binding has gone.
void Player::rebind()
{
    timeline.reset();
    if (const std::shared_ptr<Item> item = currentItem.load())
        if (item->getType() != Item::Failed && !item->isLoading())
            takeRangeAndTimeline(*item);
    bindingChanged();
}

void Player::onItemChanged()
{
    if (const std::shared_ptr<Item> item = currentItem.load())
    {
        loadSources(*item);
        itemUpdated();
    }
}

void Player::stop(bool releaseAsynchronously, bool notify)
{
    videoPlayer.release(releaseAsynchronously);
    audioPlayer.clearSource();
    currentItem.store(nullptr);
    if (notify)
        rebind();
}

void Player::playTexture(zk::TextureRef texture, zk::optional<qn::VideoPlayer::ScalingOptions> scaling,
                         zk::optional<bool> transparency)
{
    if (hasItem())
        stop(true, true);
    videoPlayer.playTexture(std::move(texture), scaling, transparency);
}

void Player::setPlayDirection(int direction)
{
    if (timeline)
        timeline->getPlayDirectionParam()->setValue(direction, zk::ValueChangeInfo());
}

void Player::togglePlayPause()
{
    // The item is checked too, because stop without notify leaves the timeline in place.
    if (!hasItem() || !timeline)
        return;
    const int direction = timeline->getPlayDirectionParam()->getValue();
    // Both running directions pause, and play sets 2: toggling a backwards run twice goes 0, 1, 2
    // and ends up forwards.
    if (direction == 0 || direction == 2)
        pause();
    else
        play();
}

void Player::setRangeStartFromPosition()
{
    if (!rangeParam)
        return;
    const bool shift = juce::ModifierKeys::getCurrentModifiers().isShiftDown();
    // With shift held the start goes back to the lower limit of the whole range.
    rangeParam->setStartValue(shift ? rangeParam->getMinMaxRange().min : rangeParam->getValue(), zk::ValueChangeInfo());
}

void Player::setRangeStopFromPosition()
{
    if (!rangeParam)
        return;
    const bool shift = juce::ModifierKeys::getCurrentModifiers().isShiftDown();
    rangeParam->setStopValue(shift ? rangeParam->getMinMaxRange().max : rangeParam->getValue(), zk::ValueChangeInfo());
}

void Player::stepFrames(int frames, bool extendRange)
{
    if (const std::shared_ptr<Item> item = currentItem.load())
        item->stepFrames(frames, extendRange);
}

zk::optional<double> Player::getFps() const
{
    const double fps = videoPlayer.getFps();
    if (fps > 0.0)
        return fps;
    return {};
}

zk::optional<int> Player::getCurrentItemType() const
{
    if (const std::shared_ptr<Item> item = currentItem.load())
        return item->getType();
    return {};
}

void Player::setViewport(const zk::RectT<int>& rectangle)
{
    viewport = rectangle;
    videoPlayer.setViewport(rectangle);
}

void Player::render(zk::Renderer& renderer)
{
    // update ignores its argument and reads the tick count itself; it comes first so that render
    // draws the source at the new time.
    videoPlayer.update(zk::TimeInfo());
    videoPlayer.render(renderer);
}

} // namespace media
