#include "tarnel/player/TNPlayerController.h"

#include "tarnel/media/items/QNMediaImporter.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "tarnel/player/TNPlayerHandler.h"
#include "tarnel/player/TNPlayerView.h"

namespace tarnel {

PlayerController::PlayerController(qn::VideoPlayerPreferences& preferences, PlayerView& playerView,
                                   const media::Importer& mediaImporter, const media::Player::AudioSetUp& audioSetUp)
    : player(std::make_unique<media::Player>(preferences, audioSetUp)),
      handler(std::make_unique<PlayerHandler>(*player, playerView)), view(playerView), importer(mediaImporter),
      itemChangedSignal(player->itemChanged)
{
}

PlayerController::~PlayerController() = default;

void PlayerController::play(std::shared_ptr<media::Item>) {}
void PlayerController::preview(std::shared_ptr<media::Item>, const qn::ConversionSettings&) {}
void PlayerController::preview(std::shared_ptr<media::Item>, qn::ConversionTracker&) {}
void PlayerController::stop(bool) {}
void PlayerController::render(zk::Renderer& renderer) { player->render(renderer); }
void PlayerController::setViewport(zk::RectT<int>) {}
bool PlayerController::hasMedia() { return false; }
bool PlayerController::isCurrentItem(const media::Item*) { return false; }
zk::optional<zk::RectT<int>> PlayerController::getVideoBounds() { return {}; }
zk::optional<juce::String> PlayerController::getCurrentFileName() { return {}; }
zk::optional<float> PlayerController::getZoom() { return {}; }
std::shared_ptr<media::Item> PlayerController::getJobResultItem() { return {}; }
void PlayerController::addKeyPress(qn::Cmd&, int, juce::ModifierKeys, juce::juce_wchar) {}
void PlayerController::nudge(int) {}
void PlayerController::setRangeFromPosition(bool) {}
uint64_t PlayerController::beginNewPreview() { return 0; }
void PlayerController::showDestinationPreview(const std::shared_ptr<media::Item>&, const qn::ConversionSettings&) {}
void PlayerController::showDestinationPreviewIfCurrent(uint64_t, const std::shared_ptr<media::Item>&,
                                                       const qn::ConversionSettings&)
{
}
void PlayerController::jobStateChanged(uint64_t, const std::shared_ptr<media::Item>&, qn::ConversionTracker&,
                                       qn::ConversionTracker::State)
{
}
void PlayerController::loadJobPreview(uint64_t, qn::ConversionTracker&) {}
void PlayerController::clearJobTextureSubscription() {}

} // namespace tarnel
