#pragma once

#include "core/ZKOptional.h"
#include "core/memory/ZKAtomicSharedPtr.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "gfx/texture/ZKTexture.h"
#include "math/ZKRect.h"
#include "tarnel/media/player/QNAudioPlayer.h"
#include "tarnel/media/player/QNVideoPlayer.h"

#include <functional>
#include <memory>

namespace zk {
class ParamRange;
class PhaseSourceTimeline;
class Renderer;
} // namespace zk

namespace qn {
class VideoPlayerPreferences;
}

namespace media {

class Item;

// Plays one media item, or shows one texture: the video player draws the item's video as
// consumer 0, the audio player plays its sound as consumer 1, both on the item's transport. The
// play state is the "PlayDirection" of the item's timeline (0 backwards, 1 paused, 2 forwards),
// so position, range and direction stay with the item when another one is shown.
//
// Threads: control calls on the message thread, render on the GL render thread; the current item
// crosses between them through atomic loads and stores only. The signals and the item delegate
// call at once, on the thread that fires them.
class Player
{
public:
    // Runs on the audio player before it opens its device; tests add their device type there.
    using AudioSetUp = std::function<void(qn::AudioPlayer&)>;

    explicit Player(qn::VideoPlayerPreferences& preferences, const AudioSetUp& audioSetUp = {});
    ~Player();

    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void setItem(std::shared_ptr<Item> item, zk::optional<qn::VideoPlayer::ScalingOptions> scaling = {},
                 zk::optional<bool> showTransparency = {});
    std::shared_ptr<Item> getItem() const { return currentItem.load(); }
    bool hasItem() const { return currentItem.load() != nullptr; }

    void stop(bool releaseAsynchronously, bool notify);
    void stop(bool releaseAsynchronously) { stop(releaseAsynchronously, false); }
    void waitForRelease() { videoPlayer.waitForRelease(); }

    void playTexture(zk::TextureRef texture, zk::optional<qn::VideoPlayer::ScalingOptions> scaling = {},
                     zk::optional<bool> showTransparency = {});

    void play() { setPlayDirection(2); }
    void pause() { setPlayDirection(1); }
    void setPlayDirection(int direction);
    void togglePlayPause();
    void setRangeStartFromPosition();
    void setRangeStopFromPosition();
    void stepFrames(int frames, bool extendRange);
    void setVolume(double volume) { audioPlayer.setVolume(volume); }
    void setMuted(bool muted) { audioPlayer.setMuted(muted); }

    zk::optional<double> getFps() const;
    zk::optional<int> getCurrentItemType() const;
    std::shared_ptr<zk::PhaseSourceTimeline> getTimeline() const { return timeline; }
    std::shared_ptr<zk::ParamRange> getRangeParam() const { return rangeParam; }

    void setViewport(const zk::RectT<int>& rectangle);
    const zk::RectT<int>& getViewport() const { return viewport; }
    // Render thread.
    void render(zk::Renderer& renderer);

    qn::AudioPlayer& getAudioPlayer() { return audioPlayer; }
    qn::VideoPlayer& getVideoPlayer() { return videoPlayer; }
    // Whether the item delegate is attached to an item's `changed`.
    bool isItemDelegateAttached() const { return itemDelegate.getNumConnections() > 0; }

    zk::Signal<std::shared_ptr<const Item>> itemChanged{ zk::TTM_IMMEDIATE };
    zk::Signal<> bindingChanged{ zk::TTM_IMMEDIATE };
    zk::Signal<> itemUpdated{ zk::TTM_IMMEDIATE };

private:
    void loadSources(Item& item);
    void rebind();
    void onItemChanged();
    // The range parameter of the item and its animator's timeline, when there is one.
    void takeRangeAndTimeline(const Item& item);

    zk::RectT<int> viewport{ 0, 0, 0, 0 };
    zk::atomic_shared_ptr<Item> currentItem;
    std::shared_ptr<zk::ParamRange> rangeParam;
    std::shared_ptr<zk::PhaseSourceTimeline> timeline;
    qn::AudioPlayer audioPlayer;
    qn::VideoPlayer videoPlayer;
    qn::VideoPlayerPreferences& preferences;
    zk::optional<qn::VideoPlayer::ScalingOptions> scalingOptions;
    zk::optional<bool> showTransparency;
    zk::Delegate<> itemDelegate;

public:
    zk::Observer<Player> subscriptions{ this };
};

} // namespace media
