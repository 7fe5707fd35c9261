/*
 * Steers one media player between three uses: playing an item, previewing a conversion's
 * destination, and following a conversion job from its pending state through its live frames to
 * the finished file. Each new request raises previewNumber and drops the earlier subscriptions;
 * callbacks carry the number they were made with and change nothing once it is outdated. The
 * controller lock guards that number, the job's state and the requests made to the player for
 * them. It is a plain mutex, so a method that takes it must not be called with it held. Key
 * commands and render call the player without it.
 */
#include "tarnel/player/TNPlayerController.h"

#include "core/ZKLogger.h"
#include "qn/control/QNMidiMonitor.h"
#include "qn/conversion/QNConversionSettings.h"
#include "qn/media/QNVideoPlayerPreferences.h"
#include "tarnel/media/items/QNMediaImporter.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "tarnel/player/TNPlayerHandler.h"
#include "tarnel/player/TNPlayerView.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace tarnel {

namespace {

std::string utf8(const juce::String& text)
{
    return text.toStdString();
}

// The alpha flag of the format the settings chose.
bool carriesAlpha(const qn::ConversionSettings& settings)
{
    return settings.format.hasAlpha;
}

} // namespace

// Builds the command anew from its present keys plus the new one and keeps its action, so repeated
// calls collect several keys for one command.
void PlayerController::addKeyPress(qn::Cmd& command, int keyCode, juce::ModifierKeys modifiers,
                                   juce::juce_wchar textCharacter)
{
    std::vector<juce::KeyPress> keys = command.getKeyPresses();
    keys.emplace_back(keyCode, modifiers, textCharacter);
    command = qn::Cmd(std::move(keys), command.getAction());
}

// The handler and both signals are built from the player, so the player has to be initialised
// before them.
PlayerController::PlayerController(qn::VideoPlayerPreferences& preferences, PlayerView& playerView,
                                   media::Importer& mediaImporter, const media::Player::AudioSetUp& audioSetUp)
    : player(std::make_unique<media::Player>(preferences, audioSetUp)),
      handler(std::make_unique<PlayerHandler>(*player, playerView)), view(playerView), importer(mediaImporter),
      itemChangedSignal(player->bindingChanged), firstItemSignal(player->itemChanged)
{
    // Passes the rate the handler signals on to the item the player holds at that moment; without
    // an item it is dropped.
    permanentSubscriptions.when(handler->frameRateSignal)
        .call([this](double framesPerSecond) {
            if (const std::shared_ptr<media::Item> item = player->getItem())
                item->setFrameRate(framesPerSecond);
        })
        .onThread(zk::TTM_IMMEDIATE);

    using Keys = juce::ModifierKeys;
    // Commands start without keys. The addKeyPress calls below must come after these assignments,
    // because assigning a command replaces its key list as well.
    const auto command = [](std::function<void()> action) { return qn::Cmd({}, std::move(action)); };
    playPauseCmd = command([this] { player->togglePlayPause(); });
    setRangeStartCmd = command([this] { setRangeFromPosition(true); });
    setRangeStopCmd = command([this] { setRangeFromPosition(false); });
    reverseCmd = command([this] { player->setPlayDirection(0); });
    forwardCmd = command([this] { player->setPlayDirection(2); });
    // The action receives no key press, so the modifiers are read at the moment it runs. One
    // command thereby serves the plain, Shift, Alt and Shift+Alt arrows.
    nudgeLeftCmd = command([this] { nudge(-1, Keys::getCurrentModifiersRealtime()); });
    nudgeRightCmd = command([this] { nudge(1, Keys::getCurrentModifiersRealtime()); });
    showTransparencyCmd = qn::makeParamToggleCommand(preferences.showTransparency);
    showTestcardCmd = qn::makeParamToggleCommand(preferences.showUVTestcard);

    const Keys none, cmd(Keys::commandModifier), shift(Keys::shiftModifier), alt(Keys::altModifier),
        shiftAlt(Keys::shiftModifier | Keys::altModifier);
    const int left = juce::KeyPress::leftKey, right = juce::KeyPress::rightKey;
    addKeyPress(showTransparencyCmd, 't', cmd, 0);
    addKeyPress(showTestcardCmd, 'u', cmd, 0);
    addKeyPress(playPauseCmd, juce::KeyPress::spaceKey, none, 0);
    // A JUCE key press matches only with its own modifiers, so the Shift form needs a binding of
    // its own; without it the key would do nothing while Shift is held.
    addKeyPress(setRangeStartCmd, 'i', none, 0);
    addKeyPress(setRangeStartCmd, 'i', shift, 0);
    addKeyPress(setRangeStopCmd, 'o', none, 0);
    addKeyPress(setRangeStopCmd, 'o', shift, 0);
    addKeyPress(reverseCmd, left, cmd, 0);
    addKeyPress(forwardCmd, right, cmd, 0);
    addKeyPress(reverseCmd, ',', none, 0);
    addKeyPress(forwardCmd, '.', none, 0);
    // The four modifier combinations that nudge tells apart are each bound, for both directions.
    addKeyPress(nudgeLeftCmd, left, none, 0);
    addKeyPress(nudgeRightCmd, right, none, 0);
    addKeyPress(nudgeLeftCmd, left, shift, 0);
    addKeyPress(nudgeRightCmd, right, shift, 0);
    addKeyPress(nudgeLeftCmd, left, alt, 0);
    addKeyPress(nudgeRightCmd, right, alt, 0);
    addKeyPress(nudgeLeftCmd, left, shiftAlt, 0);
    addKeyPress(nudgeRightCmd, right, shiftAlt, 0);
}

PlayerController::~PlayerController()
{
    // No preview callback may reach the player or the handler once they start to go.
    beginNewPreview();
    // The frame rate callback listens to the handler and uses the player, so it is cut before
    // either goes. The handler was built on the player and therefore goes before it.
    permanentSubscriptions.clear();
    handler.reset();
    player.reset();
}

// Makes everything started by earlier requests outdated and returns the number of the new one.
// Callers must not hold the lock, both because it is taken here and because of the wait below.
uint64_t PlayerController::beginNewPreview()
{
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        // The number is kept in a local variable, because another thread may raise previewNumber
        // again once the lock is released. Clearing jobConverting in the same hold stops frames of
        // the previous job.
        number = ++previewNumber;
        jobConverting = false;
    }
    // Clearing runs the deliveries still queued and waits for those under way; they take the
    // controller lock, so it is not held here. They find their preview replaced and change nothing.
    jobTextureSubscription.clear();
    previewSubscription.clear();
    return number;
}

// A null item is accepted: it is logged with an empty name and handed to the player as it is.
void PlayerController::play(std::shared_ptr<media::Item> item)
{
    beginNewPreview();
    std::lock_guard<std::mutex> hold(lock);
    // The temporary string lives until the end of the whole call expression, so the pointer from
    // c_str stays valid while the message is printed.
    zk::logPrint(zk::INFO, "PLAYERCONTROLLER - Play: %s",
                 item ? utf8(item->getFile().getFileName()).c_str() : "");
    player->setItem(std::move(item), {}, {});
}

void PlayerController::preview(std::shared_ptr<media::Item> item, const qn::ConversionSettings& settings)
{
    // Comes before the lock is taken: beginNewPreview locks the same mutex, and so would block
    // this thread for good.
    const uint64_t number = beginNewPreview();
    {
        std::lock_guard<std::mutex> hold(lock);
        zk::logPrint(zk::INFO, "PLAYERCONTROLLER - Preview Conversion Destination: %s, %s",
                     settings.outputFileName.c_str(), settings.name.c_str());
    }
    // The cast serves only to subscribe to the update signal. The callback keeps a reference to
    // the settings, not a copy, so they must live until the next request or the destructor clears
    // the subscription; the item is kept alive by the callback itself.
    auto& watched = const_cast<qn::ConversionSettings&>(settings);
    previewSubscription.when(watched.update)
        .call([this, number, item, &settings](qn::ConversionSettings::Update) {
            showDestinationPreviewIfCurrent(number, item, settings);
        })
        .onThread(zk::TTM_IMMEDIATE);
    // The first display follows the subscription, so a change made between the two is not lost. At
    // worst the same settings are shown twice.
    showDestinationPreviewIfCurrent(number, item, settings);
}

void PlayerController::showDestinationPreviewIfCurrent(uint64_t number, const std::shared_ptr<media::Item>& item,
                                                       const qn::ConversionSettings& settings)
{
    // Check and display share one hold of the lock, so a newer request cannot come between them
    // and then be overwritten by this one.
    std::lock_guard<std::mutex> hold(lock);
    if (isCurrentPreview(number))
        showDestinationPreview(item, settings);
}

// The caller holds the lock. An item without video bounds, or no item, leaves the player and its
// muting as they were.
void PlayerController::showDestinationPreview(const std::shared_ptr<media::Item>& item,
                                              const qn::ConversionSettings& settings)
{
    if (!item)
        return;
    const zk::optional<juce::Rectangle<int>> bounds = item->getVideoBounds();
    if (!bounds)
        return;
    player->setMuted(!settings.audioEnabled);
    qn::VideoPlayer::ScalingOptions shape;
    shape.mode = int32_t(settings.autoSize);
    // The size set for the conversion wins; otherwise the item's own is used. A 1920 x 1080 item
    // with a size of 1280 x 720 gets the shape 1280 x 720, and without one it keeps 1920 x 1080.
    if (settings.size)
    {
        shape.width = settings.size->width;
        shape.height = settings.size->height;
    }
    else
    {
        shape.width = bounds->getWidth();
        shape.height = bounds->getHeight();
    }
    player->setItem(item, shape, carriesAlpha(settings));
}

// A null job returns before a new number is drawn, so whatever is being shown carries on.
void PlayerController::preview(std::shared_ptr<media::Item> item, const std::shared_ptr<qn::ConversionTracker>& job)
{
    if (!job)
        return;
    qn::ConversionTracker& tracker = *job;
    // The state callback holds the job weakly, so watching a job does not keep it alive; a state
    // that arrives after the job has gone is ignored.
    const std::weak_ptr<qn::ConversionTracker> weakJob = job;
    const uint64_t number = beginNewPreview();
    {
        std::lock_guard<std::mutex> hold(lock);
        const std::string path = tracker.getSettings() ? tracker.getSettings()->outputFileName : std::string();
        zk::logPrint(zk::INFO, "PLAYERCONTROLLER - Preview Conversion Job: %s", path.c_str());
    }
    // States and frames come from the conversion threads; both reach the message thread in the
    // order they were reported, so a frame counts only when it came after "Converting".
    previewSubscription.when(tracker.state.valueChanged)
        .call([this, number, item, weakJob](qn::ConversionTracker::State state) {
            if (const std::shared_ptr<qn::ConversionTracker> held = weakJob.lock())
                jobStateChanged(number, item, *held, state);
        })
        .onThread(zk::TTM_MESSAGE);
    jobTextureSubscription.when(tracker.preview)
        .call([this, number](zk::TextureRef texture) {
            std::lock_guard<std::mutex> hold(lock);
            if (isCurrentPreview(number) && jobConverting)
                player->playTexture(std::move(texture), {}, jobAlpha);
        })
        .onThread(zk::TTM_MESSAGE);
    // The present state is handled right here, without waiting for a report, so a job that is
    // already Done shows its result at once.
    jobStateChanged(number, item, tracker, tracker.getState());
}

// Works in two steps: the job's flags are updated under the lock, then the lock is released,
// because the cases below take it again themselves.
void PlayerController::jobStateChanged(uint64_t number, const std::shared_ptr<media::Item>& item,
                                       qn::ConversionTracker& tracker, qn::ConversionTracker::State state)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!isCurrentPreview(number))
            return;
        // Any state other than Converting turns the flag off, so frames still on their way after
        // the end of a conversion are not played over the result.
        jobConverting = state == qn::ConversionTracker::Converting;
        // The alpha flag is set in the same hold as jobConverting, so no frame is played with the
        // alpha of an earlier job.
        if (jobConverting)
            loadJobPreview(tracker);
    }
    switch (state)
    {
        case qn::ConversionTracker::Pending:
            // Before any frame exists, the preview shows the source item in the shape the job's
            // settings give it.
            if (tracker.getSettings())
                showDestinationPreviewIfCurrent(number, item, *tracker.getSettings());
            break;
        case qn::ConversionTracker::Done:
        {
            // Importing opens the file: outside the lock. Whether it still counts is decided,
            // and the result stored and played, under it.
            std::shared_ptr<media::Item> result = importer.import(juce::File(tracker.getOutputPath()));
            std::lock_guard<std::mutex> hold(lock);
            if (!isCurrentPreview(number))
                break;
            // Stored even when the import gave nothing, which replaces the result of an earlier
            // job. The player then keeps what it was showing.
            jobResultItem = std::move(result);
            if (jobResultItem)
                player->setItem(jobResultItem, {}, {});
            break;
        }
        // Converting needs nothing more here, as its picture comes from the texture callback.
        default:
            break;
    }
}

// Called with the lock held, since the texture callback reads jobAlpha under it. A job without
// settings counts as having no alpha.
void PlayerController::loadJobPreview(qn::ConversionTracker& tracker)
{
    jobAlpha = tracker.getSettings() && carriesAlpha(*tracker.getSettings());
}

void PlayerController::stop(bool releaseAsynchronously)
{
    // Earlier previews are outdated first; otherwise a late state or settings change could put an
    // item back into the stopped player.
    beginNewPreview();
    std::lock_guard<std::mutex> hold(lock);
    zk::logPrint(zk::INFO, "PLAYERCONTROLLER - Stop");
    player->stop(releaseAsynchronously, true);
}

// Does not take the controller lock, so drawing does not wait for it while another thread changes
// the item.
void PlayerController::render(zk::Renderer& renderer)
{
    player->render(renderer);
}

void PlayerController::setViewport(zk::RectT<int> rectangle)
{
    std::lock_guard<std::mutex> hold(lock);
    player->setViewport(rectangle);
}

bool PlayerController::hasMedia()
{
    std::lock_guard<std::mutex> hold(lock);
    return player->hasItem();
}

bool PlayerController::isCurrentItem(const media::Item* item)
{
    std::lock_guard<std::mutex> hold(lock);
    // Compares addresses, not files: a second item for the same file is not the current one. The
    // null test keeps a null argument from matching a player without an item.
    return item != nullptr && player->getItem().get() == item;
}

zk::optional<zk::RectT<int>> PlayerController::getVideoBounds()
{
    std::lock_guard<std::mutex> hold(lock);
    const std::shared_ptr<media::Item> item = player->getItem();
    if (!item)
        return {};
    const zk::optional<juce::Rectangle<int>> bounds = item->getVideoBounds();
    if (!bounds)
        return {};
    // Only the size is passed on; the rectangle starts at 0, 0 whatever the position of the item's
    // own bounds. An empty result means no item or no video.
    return zk::RectT<int>{ 0, 0, bounds->getWidth(), bounds->getHeight() };
}

zk::optional<juce::String> PlayerController::getCurrentFileName()
{
    std::lock_guard<std::mutex> hold(lock);
    if (const std::shared_ptr<media::Item> item = player->getItem())
        return item->getFile().getFileNameWithoutExtension();
    return {};
}

zk::optional<float> PlayerController::getZoom()
{
    // getVideoBounds takes the lock itself, so it is called before the hold further down and not
    // inside it.
    const zk::optional<zk::RectT<int>> bounds = getVideoBounds();
    if (!bounds)
        return {};
    const int videoWidth = bounds->right - bounds->left, videoHeight = bounds->bottom - bounds->top;
    // A stream that reports no size has no scale.
    if (videoWidth <= 0 || videoHeight <= 0)
        return {};
    zk::RectT<int> viewport;
    {
        std::lock_guard<std::mutex> hold(lock);
        viewport = player->getViewport();
    }
    // The absolute value allows a viewport whose edges run the other way, such as top above bottom
    // in number, and converting before subtracting rules out integer overflow.
    const double across = std::abs(double(viewport.right) - double(viewport.left)) / double(videoWidth);
    const double down = std::abs(double(viewport.bottom) - double(viewport.top)) / double(videoHeight);
    // The tighter direction decides: a 1920 x 1080 video in a 960 x 800 viewport gives 0.5 across
    // and 0.74 down, so the zoom is 0.5.
    return float(std::min(across, down));
}

// The result outlives its preview: later calls to play, preview or stop do not reset it, only the
// next finished job replaces it.
std::shared_ptr<media::Item> PlayerController::getJobResultItem()
{
    std::lock_guard<std::mutex> hold(lock);
    return jobResultItem;
}

void PlayerController::setRangeFromPosition(bool start)
{
    // The plain position slider has no range handles to move.
    if (!view.areTrimControlsEnabled())
        return;
    if (start)
        player->setRangeStartFromPosition();
    else
        player->setRangeStopFromPosition();
}

// One frame normally, about one second's worth with Shift: 29.97 frames per second gives 30.
// Without a finite rate the Shift step is 0 frames.
int PlayerController::nudgeFrameCount(juce::ModifierKeys held, zk::optional<double> framesPerSecond)
{
    if (!held.isShiftDown())
        return 1;
    if (!framesPerSecond || !std::isfinite(*framesPerSecond))
        return 0;
    // The cap keeps the rounded value within an int, however large a rate the media reports.
    return int(std::lround(std::min(*framesPerSecond, 1.0e6)));
}

void PlayerController::nudge(int sign, juce::ModifierKeys held)
{
    // Sound alone has no frames to step through, so playback is left running. An empty type does
    // not compare equal and goes on.
    if (player->getCurrentItemType() == zk::optional<int>(media::Item::AudioOnly))
        return;
    const int frames = nudgeFrameCount(held, player->getFps());
    player->pause();
    // The sign gives the direction, so Shift+Left at 25 frames per second passes -25. Alt does not
    // change the count and is handed over separately.
    player->stepFrames(sign * frames, held.isAltDown());
}

} // namespace tarnel
