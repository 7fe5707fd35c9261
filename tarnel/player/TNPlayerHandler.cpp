/*
 * Carries item changes from the media player to the view, and volume changes back. Both item
 * signals lead to updateView on the message thread, through the view's observer; volume values
 * reach the player at once, through the player's own observer. A pass sets mode, frame rate and
 * fade first and binds the direction and range parameters last, when there is an item that did not
 * fail.
 */
#include "tarnel/player/TNPlayerHandler.h"

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "tarnel/media/player/QNMediaPlayer.h"
#include "tarnel/player/TNPlayerView.h"

namespace tarnel {

// Player and view are held by reference and used again in the destructor, so both have to outlive
// the handler.
PlayerHandler::PlayerHandler(media::Player& p, PlayerView& v) : player(p), view(v), frameRateSignal(v.frameRateSignal)
{
    view.observer.when(player.bindingChanged).call([this] { updateView(); }).onThread(zk::TTM_MESSAGE);
    view.observer.when(player.itemUpdated).call([this] { updateView(); }).onThread(zk::TTM_MESSAGE);
    player.subscriptions.when(view.volumeSignal)
        .call([this](double volume) { player.setVolume(volume); })
        .onThread(zk::TTM_IMMEDIATE);
}

PlayerHandler::~PlayerHandler()
{
    // Only the handler's own subscriptions end: the view keeps those of its field, glyph and
    // popup. Deliveries still queued for the message thread are dropped with their delegates.
    view.observer.when(player.bindingChanged, player.itemUpdated).doNothing();
    view.observer.clean();
    // This subscription sits in the player's observer, so cleaning the view's does not end it, and
    // its callback captures this.
    player.subscriptions.when(view.volumeSignal).doNothing();
    player.subscriptions.clean();
}

int PlayerHandler::mediaModeForItemType(zk::optional<int> itemType)
{
    if (!itemType)
        return PlayerView::NoTransport;
    switch (*itemType)
    {
        case media::Item::ImageSequence: return PlayerView::ImageSequence;
        case media::Item::Video: return PlayerView::VideoOnly;
        case media::Item::AudioOnly: return PlayerView::AudioOnly;
        case media::Item::VideoWithAudio: return PlayerView::VideoWithAudio;
        default: return PlayerView::NoTransport;
    }
}

void PlayerHandler::updateView()
{
    const zk::optional<int> type = player.getCurrentItemType();
    view.setMediaMode(mediaModeForItemType(type));
    if (type)
    {
        const zk::optional<double> fps = player.getFps();
        switch (*type)
        {
            case media::Item::ImageSequence:
                // A sequence without a rate leaves the view's previous rate and text standing.
                if (fps)
                {
                    view.setFrameRate(zk::FrameRate(*fps));
                    view.setFrameRateText(*fps);
                }
                break;
            case media::Item::Video:
            case media::Item::VideoWithAudio:
                // A rate of 0 counts milliseconds.
                view.setFrameRate(zk::FrameRate(fps.value_or(0.0)));
                break;
            case media::Item::AudioOnly: view.setFrameRate(zk::FrameRate::forMilliseconds()); break;
            default: break;
        }
    }
    // Starts a fade only if the controls are hidden; shown ones are left as they are.
    view.showControls(showControlsMs);
    // Without an item, or with a failed one, the parameters bound earlier stay bound.
    if (!type || *type == media::Item::Failed)
        return;
    if (const std::shared_ptr<zk::PhaseSourceTimeline> timeline = player.getTimeline())
        if (const auto& direction = timeline->getPlayDirectionParam())
            view.setDirectionParam(direction);
    if (const std::shared_ptr<zk::ParamRange> range = player.getRangeParam())
        view.setRangeParam(range);
}

} // namespace tarnel
