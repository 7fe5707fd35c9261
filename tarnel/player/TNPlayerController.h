#pragma once

#include "core/ZKOptional.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "math/ZKRect.h"
#include "qn/conversion/QNConversionTracker.h"
#include "qn/widgets/QNCmd.h"
#include "tarnel/media/player/QNMediaPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qn {
class ConversionSettings;
class VideoPlayerPreferences;
} // namespace qn

namespace zk {
class Renderer;
}

namespace media {
class Importer;
class Item;
} // namespace media

namespace tarnel {

class PlayerHandler;
class PlayerView;

// The player area's controller: owns the one media player and its handler, fills the player with
// an item, a destination preview (the source shaped as the destination will shape it) or a job
// preview (source while pending, the converter's frames while converting, the output once done),
// holds the nine transport and view commands and renders the picture on the render thread.
//
// Public calls run on the message thread under the controller lock, but render, which takes none.
// A job's states and frames come from the conversion threads; they are handed to the message
// thread, where the media player takes its control calls. Each preview has a number, and a
// delivery of a preview that has been replaced changes nothing.
class PlayerController
{
    friend struct PlayerControllerTestAccess;

public:
    PlayerController(qn::VideoPlayerPreferences& preferences, PlayerView& view, media::Importer& importer,
                     const media::Player::AudioSetUp& audioSetUp = {});
    ~PlayerController();

    PlayerController(const PlayerController&) = delete;
    PlayerController& operator=(const PlayerController&) = delete;

    void play(std::shared_ptr<media::Item> item);
    // The settings stay referenced until the next play, preview or stop.
    void preview(std::shared_ptr<media::Item> item, const qn::ConversionSettings& settings);
    // The tracker stays referenced until the next play, preview or stop.
    // The tracker is held weakly: a job removed while its reports are on their way is left alone.
    void preview(std::shared_ptr<media::Item> item, const std::shared_ptr<qn::ConversionTracker>& job);
    void stop(bool releaseAsynchronously);
    void stopSilently() { stop(false); }

    // Render thread; takes no lock.
    void render(zk::Renderer& renderer);
    void setViewport(zk::RectT<int> rectangle);

    bool hasMedia();
    bool isCurrentItem(const media::Item* item);
    zk::optional<zk::RectT<int>> getVideoBounds();
    // Without extension.
    zk::optional<juce::String> getCurrentFileName();
    // The display scale of the video; none without video bounds or for a video without size.
    zk::optional<float> getZoom();

    media::Player& getPlayer() { return *player; }
    PlayerHandler& getHandler() { return *handler; }
    // The item imported from the last finished job's output (empty when none or it did not import).
    std::shared_ptr<media::Item> getJobResultItem();

    // Appends a key press; the first one of a command gives its shortcut text.
    static void addKeyPress(qn::Cmd& command, int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar textCharacter);

    // What the nudge commands do with the modifier keys held: pause, then step sign × n frames,
    // n = 1, or with Shift the player's rounded frame rate (0 without one); Alt widens the range.
    void nudge(int sign, juce::ModifierKeys held);
    static int nudgeFrameCount(juce::ModifierKeys held, zk::optional<double> framesPerSecond);

private:
    void setRangeFromPosition(bool start);
    // The number of the preview that replaces the current one; its callbacks hold it.
    uint64_t beginNewPreview();
    bool isCurrentPreview(uint64_t number) const { return previewNumber.load() == number; }
    // Lock held by the caller.
    void showDestinationPreview(const std::shared_ptr<media::Item>& item, const qn::ConversionSettings& settings);
    void showDestinationPreviewIfCurrent(uint64_t number, const std::shared_ptr<media::Item>& item,
                                         const qn::ConversionSettings& settings);
    void jobStateChanged(uint64_t number, const std::shared_ptr<media::Item>& item, qn::ConversionTracker& tracker,
                         qn::ConversionTracker::State state);
    // Lock held by the caller: the frames of a running job are shown with its alpha option.
    void loadJobPreview(qn::ConversionTracker& tracker);

    std::unique_ptr<media::Player> player;
    std::unique_ptr<PlayerHandler> handler;
    PlayerView& view;
    // Importing changes the importer's state (its tasks), so it is held without const.
    media::Importer& importer;
    std::mutex lock;
    std::atomic<uint64_t> previewNumber{ 0 };
    // Whether the previewed job was converting when its last state was delivered, and the alpha
    // option of its frames; under the lock.
    bool jobConverting = false;
    bool jobAlpha = false;
    std::shared_ptr<media::Item> jobResultItem;

public:
    qn::Cmd playPauseCmd;
    qn::Cmd setRangeStartCmd;
    qn::Cmd setRangeStopCmd;
    qn::Cmd reverseCmd;
    qn::Cmd forwardCmd;
    qn::Cmd nudgeLeftCmd;
    qn::Cmd nudgeRightCmd;
    qn::Cmd showTransparencyCmd;
    qn::Cmd showTestcardCmd;

    // Whenever the player's item is set, changed or dropped.
    zk::Signal<>& itemChangedSignal;
    // With the new item, when one is set while none was current.
    zk::Signal<std::shared_ptr<const media::Item>>& firstItemSignal;

    // The frame-rate subscription and the display-rectangle one the main controller adds.
    zk::Observer<PlayerController> permanentSubscriptions{ this };

private:
    zk::Observer<PlayerController> previewSubscription{ this };
    zk::Observer<PlayerController> jobTextureSubscription{ this };
};

} // namespace tarnel
