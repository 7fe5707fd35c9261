#pragma once

#include "core/ZKOptional.h"
#include "core/signals/ZKSignal.h"

namespace media {
class Player;
}

namespace tarnel {

class PlayerView;

// Keeps the player view in step with the media player: on every change of the player's item it
// picks the controls for that kind of media, gives the view the frame rate, fades the controls in
// and binds transport, sliders and time label to the item's parameters; the view's volume popup
// drives the player's volume. Message thread.
class PlayerHandler
{
public:
    static constexpr int showControlsMs = 500;

    PlayerHandler(media::Player& player, PlayerView& view);
    // Clears the view's observer, which holds this handler's subscriptions.
    ~PlayerHandler();

    PlayerHandler(const PlayerHandler&) = delete;
    PlayerHandler& operator=(const PlayerHandler&) = delete;

    void updateView();

    // The media mode of a player's current item type (none: no item).
    static int mediaModeForItemType(zk::optional<int> itemType);

private:
    media::Player& player;
    PlayerView& view;

public:
    zk::Signal<double>& frameRateSignal;
};

} // namespace tarnel
