#include "tarnel/player/TNPlayerHandler.h"

#include "tarnel/media/player/QNMediaPlayer.h"
#include "tarnel/player/TNPlayerView.h"

namespace tarnel {

PlayerHandler::PlayerHandler(media::Player& p, PlayerView& v) : player(p), view(v), frameRateSignal(v.frameRateSignal) {}

PlayerHandler::~PlayerHandler()
{
    view.observer.clear();
}

int PlayerHandler::mediaModeForItemType(zk::optional<int>)
{
    return PlayerView::NoTransport;
}

void PlayerHandler::updateView() {}

} // namespace tarnel
