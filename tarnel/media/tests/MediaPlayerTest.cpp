// The media player over real items (clips the ffmpeg program makes) with its audio player on the
// fake device type, never a card: item switching and its signals, failed items, the play
// controls, the range from the position, the frame rate, and video kept in step with the sound.
// Frames go to ZK_TEST_OUTPUT_DIR/media.

#include "tarnel/media/tests/FakeAudioDevice.h"
#include "tarnel/media/tests/VideoPlayerTestSupport.h"

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/time/ZKTimeUnit.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "qn/media/QNVideoPlayerPreferences.h"
#include "tarnel/media/ZKParamRangeAudio.h"
#include "tarnel/media/ZKTransport.h"
#include "tarnel/media/player/QNMediaPlayer.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "video/formats/ZKVideoFormatReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using media::Item;

// Callers assert that the path is not empty before they use it: item() takes an empty path as "no
// such stream" and would quietly build another type of item.
std::string stillPng()
{
    return mediatest::generated("mediaplayer_still.png", "-f lavfi -i testsrc2=size=64x48 -frames:v 1");
}

std::string toneWav()
{
    // The sample rate equals the 44100 Hz the fake device runs at.
    return mediatest::generated("mediaplayer_tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                                                        "-ac 2 -c:a pcm_s16le");
}

// Ten seconds of testsrc2 at 25 fps and a sine: long enough for 200 blocks of sound.
std::string longClip()
{
    return mediatest::generated("mediaplayer_long.mov", "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                                                        "sine=frequency=440:sample_rate=44100 -t 10 -c:v png "
                                                        "-c:a pcm_s16le");
}

// The path is captured by value, so the loader may run after the caller's string is gone. For an
// empty path the loader returns a null source, which is how a test asks for an item without a
// picture.
Item::VideoLoader videoOf(const std::string& path)
{
    if (path.empty())
        return [] { return std::shared_ptr<zk::VideoFormatReaderSource>(); };
    return [path] { return media::shareReaderSource(zk::createVideoSourceForFile(zk::File(path), false, nullptr)); };
}

Item::AudioLoader audioOf(const std::string& path)
{
    if (path.empty())
        return [] { return std::shared_ptr<qn::AudioFileSource>(); };
    return [path] {
        // The last owner calls zk::deleteAudioObject in place of a plain delete. That is why
        // TearDown calls AudioObjectManager::deleteObjects() once the items are dropped.
        return std::shared_ptr<qn::AudioFileSource>(qn::AudioFileSource::createForFile(juce::File(path)),
                                                    zk::deleteAudioObject);
    };
}

// Counts the player's three signals.
struct SignalCounts
{
    // The three lambdas capture this, so the object must stay where it was built. Delivery is
    // immediate, and the tests read a counter straight after the call that should raise it,
    // without running a message loop.
    explicit SignalCounts(media::Player& player)
        : changed([this](std::shared_ptr<const Item>) { ++itemChanged; }, zk::TTM_IMMEDIATE),
          binding([this] { ++bindingChanged; }, zk::TTM_IMMEDIATE), updated([this] { ++itemUpdated; }, zk::TTM_IMMEDIATE)
    {
        player.itemChanged.attachDelegate(&changed);
        player.bindingChanged.attachDelegate(&binding);
        player.itemUpdated.attachDelegate(&updated);
    }

    // The counters stand before the delegates, so they are set to zero before a delegate exists
    // and outlive all three.
    int itemChanged = 0;
    int bindingChanged = 0;
    int itemUpdated = 0;
    zk::Delegate<std::shared_ptr<const Item>> changed;
    zk::Delegate<> binding;
    zk::Delegate<> updated;
};

// Owns the player and holds on to each item a test makes, so that TearDown and not the end of a
// test body decides when they go.
class MediaPlayerTest : public mediatest::PlayerRenderTest
{
protected:
    void SetUp() override
    {
        PlayerRenderTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it has to be
        // checked here. The player then stays null, which TearDown allows for.
        if (HasFatalFailure())
            return;
        player = std::make_unique<media::Player>(*preferences, [](qn::AudioPlayer& audio) {
            audio.getDeviceManager().addAudioDeviceType(std::make_unique<mediatest::FakeAudioDeviceType>());
        });
        player->setViewport({ 0, 0, mediatest::viewWidth, mediatest::viewHeight });
    }
    void TearDown() override
    {
        // The items' audio objects joined the audio player's registry: they go before it.
        if (player)
        {
            player->stop(false);
            // The callback lets go of the sound it played once it has faded it out.
            if (mediatest::FakeAudioDevice* fake = device())
            {
                // EXPECT and not ASSERT: an ASSERT would return from TearDown and skip the rest of
                // the cleanup.
                EXPECT_TRUE(fake->run(4));
            }
            // Must follow the blocks run above, since until then the callback may still hold the
            // sound.
            player->getAudioPlayer().collectRetired();
        }
        items.clear();
        // With the player stopped and the fixture's shares dropped, this destroys the audio
        // objects while the player still exists.
        zk::AudioObjectManager::getInstance().deleteObjects();
        player.reset();
        PlayerRenderTest::TearDown();
    }

    // The paths choose the type: item(clip, clip) gives VideoWithAudio, item("", tone) gives
    // AudioOnly and item("", "") gives Failed. The item is named after the video path if there is
    // one, else after the audio path, and a failed one gets a made-up name.
    std::shared_ptr<Item> item(const std::string& video, const std::string& audio)
    {
        const std::string file = video.empty() ? audio : video;
        auto made = std::make_shared<Item>(juce::File(file.empty() ? "/nowhere/failed.mov" : file), videoOf(video),
                                           audioOf(audio), -30, -30);
        // Loaded at once, so a test can check the type before it hands the item to the player.
        made->ensureLoaded();
        items.push_back(made);
        return made;
    }

    // Null when no device is open and also when the current one is not the fake, so callers check
    // before they run blocks.
    mediatest::FakeAudioDevice* device()
    {
        return dynamic_cast<mediatest::FakeAudioDevice*>(
            player->getAudioPlayer().getDeviceManager().getCurrentAudioDevice());
    }

    mediatest::Frame frame()
    {
        // The base class name is needed: this frame() hides the base overload that takes a render
        // function.
        return PlayerRenderTest::frame([this](zk::Renderer& r) { player->render(r); });
    }

    // Needs a bound timeline, as the pointer is not checked. 2 is forwards and 1 is paused; 0
    // counts as playing too, since a toggle from it pauses.
    int direction() const { return player->getTimeline()->getPlayDirectionParam()->getValue(); }

    std::unique_ptr<media::Player> player;
    std::vector<std::shared_ptr<Item>> items;
};

TEST_F(MediaPlayerTest, OpensTheFakeDeviceAt512SamplesAnd44100Hz)
{
    ASSERT_NE(device(), nullptr);
    EXPECT_EQ(device()->getCurrentBufferSizeSamples(), 512);
    EXPECT_DOUBLE_EQ(device()->getCurrentSampleRate(), 44100.0);
    EXPECT_FALSE(player->hasItem());
    // The type is an optional: empty means no item at all, while an item that could not load
    // reports Item::Failed.
    EXPECT_FALSE(player->getCurrentItemType());
}

TEST_F(MediaPlayerTest, SwitchingItemsFiresItemChangedOnlyFromNoItem)
{
    const std::string still = stillPng(), tone = toneWav();
    ASSERT_FALSE(still.empty());
    ASSERT_FALSE(tone.empty());
    SignalCounts counts(*player);
    auto first = item(still, "");
    auto second = item("", tone);

    player->setItem(first);
    EXPECT_EQ(counts.itemChanged, 1);
    EXPECT_EQ(counts.bindingChanged, 1);
    EXPECT_EQ(player->getItem(), first);
    ASSERT_TRUE(player->getTimeline());
    EXPECT_TRUE(player->isItemDelegateAttached());

    // The same item again: only the remembered options change, which the next reload uses.
    const auto timeline = player->getTimeline();
    player->setItem(first, qn::VideoPlayer::ScalingOptions{ zk::AutoSize_Fill, 100, 100 }, false);
    EXPECT_EQ(counts.itemChanged, 1);
    EXPECT_EQ(counts.bindingChanged, 1);
    EXPECT_EQ(player->getTimeline(), timeline);
    // Drawn before the reload to show that rendering alone does not pick up the new options: the
    // scaling pass stays at 0 x 0 here and reaches 100 x 100 only after changed() and another
    // frame.
    frame();
    EXPECT_EQ(player->getVideoPlayer().getScalingPass().getSize(), std::make_pair(0, 0));
    first->changed();
    EXPECT_EQ(counts.itemUpdated, 1);
    frame();
    EXPECT_EQ(player->getVideoPlayer().getScalingPass().getSize(), std::make_pair(100, 100));

    // Straight on to another item: bound again, but no itemChanged.
    player->setItem(second);
    EXPECT_EQ(counts.itemChanged, 1);
    EXPECT_EQ(counts.bindingChanged, 2);
    EXPECT_EQ(player->getCurrentItemType(), zk::optional<int>(Item::AudioOnly));
    EXPECT_NE(player->getTimeline(), timeline);
    // The first item's changes no longer reach the player.
    first->changed();
    EXPECT_EQ(counts.itemUpdated, 1);

    // Stopped with notify, the next item fires itemChanged again.
    player->stop(false, true);
    // The stop itself raises bindingChanged, from 2 to 3, and binding the next item makes it 4.
    EXPECT_EQ(counts.bindingChanged, 3);
    EXPECT_FALSE(player->hasItem());
    EXPECT_FALSE(player->getTimeline());
    player->setItem(first);
    EXPECT_EQ(counts.itemChanged, 2);
    EXPECT_EQ(counts.bindingChanged, 4);
}

TEST_F(MediaPlayerTest, AFailedItemLeavesRangeAndTimelineEmptyAndAttachesNoDelegate)
{
    SignalCounts counts(*player);
    auto failed = item("", "");
    ASSERT_EQ(failed->getType(), Item::Failed);
    player->setItem(failed);
    // A failed item still becomes the current one and raises both signals; it just brings nothing
    // to play.
    EXPECT_EQ(player->getItem(), failed);
    EXPECT_EQ(player->getCurrentItemType(), zk::optional<int>(Item::Failed));
    EXPECT_FALSE(player->getRangeParam());
    EXPECT_FALSE(player->getTimeline());
    EXPECT_FALSE(player->isItemDelegateAttached());
    EXPECT_EQ(counts.itemChanged, 1);
    EXPECT_EQ(counts.bindingChanged, 1);
    failed->changed();
    EXPECT_EQ(counts.itemUpdated, 0);
    EXPECT_FALSE(player->getVideoPlayer().hasVideo());
}

TEST_F(MediaPlayerTest, TogglePlayPauseNeedsAnItemAndATimeline)
{
    // Without an item nothing happens (and nothing breaks).
    player->togglePlayPause();
    player->play();
    EXPECT_FALSE(player->getTimeline());

    const std::string still = stillPng();
    ASSERT_FALSE(still.empty());
    player->setItem(item(still, ""));
    ASSERT_TRUE(player->getTimeline());
    EXPECT_EQ(direction(), 2) << "forwards is the default";
    const struct
    {
        int from;
        int to;
    } cases[] = { { 1, 2 }, { 0, 1 }, { 2, 1 } };
    // A toggle does not remember the earlier direction: from 0 it pauses at 1, and the next toggle
    // goes to 2, not back to 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.from);
        player->setPlayDirection(c.from);
        ASSERT_EQ(direction(), c.from);
        player->togglePlayPause();
        EXPECT_EQ(direction(), c.to);
    }
    player->pause();
    EXPECT_EQ(direction(), 1);
    player->play();
    EXPECT_EQ(direction(), 2);

    // The item stopped, the timeline kept by the test does not move any more.
    const auto timeline = player->getTimeline();
    player->stop(false, true);
    player->togglePlayPause();
    // Had the toggle still reached this timeline, it would have gone from 2 to 1.
    EXPECT_EQ(timeline->getPlayDirectionParam()->getValue(), 2);
}

TEST_F(MediaPlayerTest, ShiftOpensTheRangeToItsEndsOtherwiseThePositionIsTaken)
{
    const std::string tone = toneWav();
    ASSERT_FALSE(tone.empty());
    // Without a range parameter both do nothing.
    player->setRangeStartFromPosition();
    player->setRangeStopFromPosition();

    player->setItem(item("", tone));
    const auto range = player->getRangeParam();
    ASSERT_TRUE(range);
    const auto whole = range->getMinMaxRange();
    ASSERT_LT(whole.min, whole.max);
    // Lies strictly inside the start and stop set for each case, so no expected value is there
    // beforehand. On a range of 0 to 2000 the position would be 800, with start 200 and stop 1800.
    const double position = whole.min + 0.4 * (whole.max - whole.min);
    const struct
    {
        const char* name;
        bool shift;
        bool start;
        double expected;
    } cases[] = {
        { "start from the position", false, true, position },
        { "stop from the position", false, false, position },
        { "start with Shift: the minimum", true, true, whole.min },
        { "stop with Shift: the maximum", true, false, whole.max },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set anew for each case, or the end moved by the case before would remain.
        range->setStartStopRange({ whole.min + 0.1 * (whole.max - whole.min), whole.max - 0.1 * (whole.max - whole.min) });
        range->setValue(position, zk::ValueChangeInfo());
        // JUCE keeps the modifier keys in a static, so the test can fake Shift by writing it. It
        // is cleared right after the call, or Shift would stay down for later cases and tests.
        juce::ModifierKeys::currentModifiers =
            c.shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        if (c.start)
            player->setRangeStartFromPosition();
        else
            player->setRangeStopFromPosition();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        const auto now = range->getStartStopRange();
        EXPECT_NEAR(c.start ? now.min : now.max, c.expected, 1e-6 * (whole.max - whole.min));
    }
}

TEST_F(MediaPlayerTest, TheFrameRateAppearsWithTheFirstVideoAndStays)
{
    const std::string clip = mediatest::testPattern(), tone = toneWav();
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(tone.empty());
    const struct
    {
        const char* name;
        std::function<void()> step;
        zk::optional<double> fps;
    } cases[] = {
        { "nothing played yet", [] {}, {} },
        { "an audio-only item", [&] { player->setItem(item("", tone)); }, {} },
        { "a video", [&] { player->setItem(item(clip, clip)); }, 25.0 },
        { "then a texture", [&] { player->playTexture(renderer->getTextureManager().textureFromData(
                                      std::vector<uint8_t>(16, 255).data(), 2, 2, 4)); }, 25.0 },
        { "then audio only", [&] { player->setItem(item("", tone)); }, 25.0 },
    };
    // The steps share one player and build on each other, so their order matters: the last two
    // expect 25 only because the video came before them.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.step();
        frame();
        EXPECT_EQ(player->getFps(), c.fps);
    }
}

TEST_F(MediaPlayerTest, VideoFollowsTheSoundClockAsSlave)
{
    const std::string clip = longClip();
    ASSERT_FALSE(clip.empty());
    auto av = item(clip, clip);
    ASSERT_EQ(av->getType(), Item::VideoWithAudio);
    player->setItem(av);
    ASSERT_EQ(av->getTransport()->getMasterConsumer(), 1);
    mediatest::FakeAudioDevice* fake = device();
    ASSERT_NE(fake, nullptr);
    const auto source = av->getVideoSource();
    ASSERT_TRUE(source);
    zk::VideoFormatReader* reader = source->getVideoFormatReader();
    ASSERT_NE(reader, nullptr);
    const double fps = reader->getFrameRate();
    ASSERT_DOUBLE_EQ(fps, 25.0);

    // Two blocks of sound, then one picture, a hundred times.
    for (int i = 0; i < 100; ++i)
    {
        // Two blocks of 512 samples are about 23 ms of sound, less than the 40 ms a picture lasts
        // at 25 fps, so some rounds draw the same picture again. A hundred rounds make 102400
        // samples, about 2.32 s, well inside the clip.
        ASSERT_TRUE(fake->run(2));
        frame();
    }
    const auto range = av->getRangeParam();
    ASSERT_TRUE(range);
    const double audioMs = range->getValue();
    // Rounded down because a picture stays up until the next is due: at 2322 ms, 2322 * 25 / 1000
    // = 58.05, so picture 58.
    const int64_t expectedFrame = int64_t(std::floor(audioMs * fps / 1000.0));
    // Without this check a sound and a video both stuck at zero would pass the comparison below.
    EXPECT_GT(expectedFrame, 0) << "the sound did not advance";
    // One picture of difference either way is allowed.
    EXPECT_NEAR(double(reader->getCurrentFrame()), double(expectedFrame), 1.0) << "sound at " << audioMs << " ms";
}

} // namespace
