// The player controller and its handler over the real media player: clips, a sound, a still and a
// 25-image sequence the ffmpeg program makes, and a damaged clip and an empty file, imported
// through the importer; the player's sound goes to the fake device type, its pictures are drawn
// on the EGL context of the library root. Frames are kept under ZK_TEST_OUTPUT_DIR/media.
#include "qn/widgets/tests/JuceLoop.h"
#include "tarnel/media/tests/FakeAudioDevice.h"
#include "tarnel/media/tests/VideoPlayerTestSupport.h"

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "core/tasks/ZKTask.h"
#include "core/tests/LogCapture.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/conversion/QNConversionSettings.h"
#include "qn/conversion/QNConversionTracker.h"
#include "tarnel/media/items/QNMediaImporter.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "tarnel/player/TNPlayerController.h"
#include "tarnel/player/TNPlayerHandler.h"
#include "tarnel/player/TNPlayerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace tarnel {

// Hands out the controller's own mutex by reference, so that RenderTakesNoLock can hold it on
// another thread while frames are drawn.
struct PlayerControllerTestAccess
{
    static std::mutex& lock(PlayerController& controller) { return controller.lock; }
};

} // namespace tarnel

namespace {

using media::Item;
using tarnel::PlayerController;
using tarnel::PlayerView;

// Two seconds at 25 pictures a second, so 50 frames of 160x90 with a mono 440 Hz tone. The
// destination test expects exactly this size once its settings no longer ask for another. An empty
// path means the clip could not be made, which is why tests assert on it before importing.
std::string avClip()
{
    return mediatest::generated("playerctl_av.mov", "-f lavfi -i testsrc2=size=160x90:rate=25 -f lavfi -i "
                                                    "sine=frequency=440:sample_rate=44100 -t 2 -c:v png -c:a pcm_s16le");
}

// One second of the same pictures with no sound stream, so the item's type is Video and the volume
// toggle stays hidden.
std::string silentClip()
{
    return mediatest::generated("playerctl_silent.mov", "-f lavfi -i testsrc2=size=160x90:rate=25 -t 1 -c:v png");
}

// Two channels and no picture stream: the import gives AudioOnly, which has no video bounds, no
// zoom and no nudging.
std::string toneWav()
{
    return mediatest::generated("playerctl_tone.wav",
                                "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:a pcm_s16le");
}

// A single frame. The job tests also use it as the finished output, since it is a real file that
// imports without a conversion having run.
std::string stillPng()
{
    return mediatest::generated("playerctl_still.png", "-f lavfi -i testsrc2=size=64x48 -frames:v 1");
}

// Only the size matters here, as the zoom test divides viewports by 1920x1080. At 25 frames a
// second, 0.2 s keeps it to five frames.
std::string fullHdClip()
{
    return mediatest::generated("playerctl_1080.mov", "-f lavfi -i color=c=gray:s=1920x1080:rate=25 -t 0.2 -c:v png");
}

// 25 numbered images of one run.
std::string sequenceFolder()
{
    const std::string folder = mediatest::scratch().file("playerctl_sequence");
    // Numbering starts at 1, so frame025.png is the last image written. Its presence stands for
    // the complete run, where the folder alone would not.
    if (std::filesystem::exists(folder + "/frame025.png"))
        return folder;
    std::filesystem::create_directories(folder);
    // Gives the folder back, or an empty string when ffmpeg did not write the images, which the
    // sequence test turns into a failure.
    return mediatest::ffmpegWrites(folder + "/frame%03d.png",
                                   mediatest::words("-f lavfi -i testsrc2=size=32x24:rate=25 -frames:v 25 -start_number 1"))
               ? folder
               : std::string();
}

// The first bytes of a clip: a header that promises what is not there.
std::string truncatedClip()
{
    const std::string whole = avClip(), cut = mediatest::scratch().file("playerctl_truncated.mov");
    if (whole.empty())
        return {};
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> bytes(3000);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    std::ofstream out(cut, std::ios::binary | std::ios::trunc);
    // Writes the count that was really read, so a clip shorter than 3000 bytes would be copied
    // whole and not padded with the buffer's zeros.
    out.write(bytes.data(), in.gcount());
    return cut;
}

// Opening with trunc creates the file, or empties one left from before, and nothing is written to
// it. The stream closes on return, so the importer finds a file of zero bytes.
std::string emptyClip()
{
    const std::string path = mediatest::scratch().file("playerctl_empty.mov");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return path;
}

// Puts a real controller between a view, an importer and the player. Nothing moves by itself:
// handler deliveries wait until a test pumps the message thread, sound comes from blocks run on
// the fake device, and pictures from drawing a frame. The base class supplies the library root,
// the renderer and the preferences.
class PlayerControllerTest : public mediatest::PlayerRenderTest
{
protected:
    void SetUp() override
    {
        PlayerRenderTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so it has to be asked for
        // here before root and preferences are used.
        if (HasFatalFailure())
            return;
        const juce::File previews(mediatest::scratch().file("playerctl_previews"));
        ASSERT_TRUE(previews.getChildFile("Strip").createDirectory());
        ASSERT_TRUE(previews.getChildFile("Full").createDirectory());
        importer = std::make_unique<media::Importer>(root->getVideoSourceManager(), previews.getChildFile("Strip"),
                                                     previews.getChildFile("Full"), -30, -10, -40);
        // The view and the importer come first because the controller is given references to both;
        // TearDown releases them in the opposite order.
        view = std::make_unique<PlayerView>();
        // The callback receives the controller's audio player and registers the fake device type,
        // which lets tests run sound block by block and look at the samples.
        controller = std::make_unique<PlayerController>(*preferences, *view, *importer, [](qn::AudioPlayer& audio) {
            audio.getDeviceManager().addAudioDeviceType(std::make_unique<mediatest::FakeAudioDeviceType>());
        });
        controller->setViewport({ 0, 0, mediatest::viewWidth, mediatest::viewHeight });
        // Delivers what building the controller and setting the viewport may have queued, so that
        // a test starts with an empty queue.
        pump();
    }
    void TearDown() override
    {
        // The controller is null when SetUp gave up early; then there is nothing to stop, and
        // player() must not be called.
        if (controller)
        {
            controller->stop(false);
            if (mediatest::FakeAudioDevice* fake = device())
            {
                // The order matters: stop first, then let the device run blocks past the stop, and
                // only then collect what the audio player has retired. Without a fake device this
                // step is skipped.
                EXPECT_TRUE(fake->run(4));
            }
            player().getAudioPlayer().collectRetired();
            pump();
        }
        // The fixture's references to the items go before the audio objects are deleted and before
        // the importer that made the items is destroyed.
        items.clear();
        zk::AudioObjectManager::getInstance().deleteObjects();
        // The controller holds references to the view and the importer, so it must go first. The
        // base TearDown comes last because the importer was built on the root's video source
        // manager.
        controller.reset();
        view.reset();
        importer.reset();
        PlayerRenderTest::TearDown();
    }

    media::Player& player() { return controller->getPlayer(); }

    // Null when no device is open and also when the current one is not the fake, so callers check
    // the result before running blocks.
    mediatest::FakeAudioDevice* device()
    {
        return dynamic_cast<mediatest::FakeAudioDevice*>(
            player().getAudioPlayer().getDeviceManager().getCurrentAudioDevice());
    }

    // Loads the item before returning it, so getType() is settled when a test reads it, and keeps
    // a reference in items until TearDown. Null means the importer gave no item. A damaged or
    // empty file still gives one, of type Failed.
    std::shared_ptr<Item> import(const std::string& path)
    {
        auto item = importer->import(juce::File(path));
        if (item)
        {
            item->ensureLoaded();
            items.push_back(item);
        }
        return item;
    }

    // The core library's message-thread tasks (the handler's deliveries) and JUCE's messages.
    static void runMessageTasks()
    {
        // Asks for the task manager without creating it, so pumping never brings one to life just
        // to find its queue empty.
        if (zk::TaskManager* tasks = zk::TaskManager::InstanceNoCreate())
            tasks->executeTasks(zk::TTM_MESSAGE, 0.02);
    }
    // Runs the core tasks before each check of the condition, because running JUCE's loop alone
    // would not deliver the handler's reports. The condition may be called many times. False means
    // 30 seconds went by without it holding.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        return qntest::runLoopUntil(
            [&] {
                runMessageTasks();
                return done();
            },
            std::chrono::seconds(30));
    }
    // One pass without waiting, for work that is already queued or for showing that nothing
    // happens. The tasks run a second time because a JUCE message handled in the middle may have
    // queued more of them.
    static void pump()
    {
        runMessageTasks();
        qntest::flushMessages();
        runMessageTasks();
    }

    // Draws through the controller's render and not the player's, so a test frame takes the
    // controller's own path.
    mediatest::Frame frame()
    {
        return PlayerRenderTest::frame([this](zk::Renderer& r) { controller->render(r); });
    }

    // The loudest sample of the next blocks the device runs.
    float loudness(int blocks)
    {
        // Starts each block from the peak so far, so the result is the maximum over the blocks and
        // channels run. Without a fake device it returns -1, which fails both the checks for
        // silence (equal to 0) and those for sound (above 0).
        std::atomic<float> peak{ 0.0f };
        mediatest::FakeAudioDevice* fake = device();
        if (!fake)
            return -1.0f;
        EXPECT_TRUE(fake->run(blocks, 0, [&](int, const std::vector<std::vector<float>>& outputs) {
            float loudest = peak.load();
            for (const auto& channel : outputs)
                for (float s : channel)
                    loudest = std::max(loudest, std::fabs(s));
            peak.store(loudest);
        }));
        return peak.load();
    }

    // The declaration order matches the teardown: members are destroyed in reverse, so the
    // controller would still go before the view and the importer.
    std::unique_ptr<media::Importer> importer;
    std::unique_ptr<PlayerView> view;
    std::unique_ptr<PlayerController> controller;
    std::vector<std::shared_ptr<Item>> items;
};

TEST_F(PlayerControllerTest, TheHandlerShowsTheControlsOfEachKindOfMedia)
{
    // A rate that none of the media has. If the label still shows its earlier rate after a play,
    // the handler left it alone.
    const zk::FrameRate unchanged(7, 1);
    const struct
    {
        const char* name;
        // Functions and not paths, so each file is made when its case runs and a failure is
        // reported under that case's name.
        std::function<std::string()> file;
        int type;
        // The view's mode: 0 is video with sound, 1 video alone, 2 sound alone, 3 a still, a
        // failed item or nothing, and 4 an image sequence, which has its own test.
        int mode;
        zk::FrameRate rate; // of the time label afterwards
    } cases[] = {
        { "a sound", toneWav, Item::AudioOnly, 2, zk::FrameRate::forMilliseconds() },
        { "video and sound", avClip, Item::VideoWithAudio, 0, zk::FrameRate(25, 1) },
        { "a video", silentClip, Item::Video, 1, zk::FrameRate(25, 1) },
        { "a still", stillPng, Item::StillImage, 3, unchanged },
        { "a damaged clip", truncatedClip, Item::Failed, 3, unchanged },
        { "an empty file", emptyClip, Item::Failed, 3, unchanged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = c.file();
        ASSERT_FALSE(path.empty());
        const auto item = import(path);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->getType(), c.type);
        // Hidden again for each case, so the wait below can end only through this play and not
        // through controls left over from the case before.
        view->hideControls(0);
        view->setFrameRate(unchanged);
        const zk::FrameRate before = view->getTimeLabel().getFrameRate();
        controller->play(item);
        ASSERT_TRUE(pumpUntil([&] { return view->areControlsShown(); }));
        EXPECT_EQ(view->getMediaMode(), c.mode);
        // Whatever the media, the controls fade in over 500 ms: 20 steps of 25 ms.
        const qn::UIAnimation* fade = view->getFade(view->getTimeLabel());
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->getTarget(), 1.0);
        EXPECT_NEAR(fade->getStep(), 1.0 / 20.0, 1e-9);
        // In the table, unchanged is a marker: it means compare with the rate read from the label
        // just before the play.
        EXPECT_EQ(view->getTimeLabel().getFrameRate(), c.rate == unchanged ? before : c.rate);
        EXPECT_EQ(view->getVolumeToggle().isVisible(), c.mode == 0 || c.mode == 2);
        EXPECT_EQ(view->getTimeLabel().isVisible(), c.mode != 3);

        controller->stop(false);
        // Waits for mode 3, so the next case starts from an empty view. For the still and the
        // failed items the mode is 3 already and the wait ends at once.
        ASSERT_TRUE(pumpUntil([&] { return view->getMediaMode() == 3; }));
        EXPECT_FALSE(controller->hasMedia());
    }

    // A broken file changed nothing for the items before it: the sound plays again.
    controller->play(items.front());
    // The first item is the tone from the first case, hence mode 2.
    ASSERT_TRUE(pumpUntil([&] { return view->getMediaMode() == 2; }));
    EXPECT_TRUE(controller->isCurrentItem(items.front().get()));
}

TEST_F(PlayerControllerTest, ASequenceTakesTheRateEnteredInTheField)
{
    const std::string folder = sequenceFolder();
    ASSERT_FALSE(folder.empty());
    const auto sequence = importer->importImageSequence(juce::File(folder), 0);
    ASSERT_TRUE(sequence);
    sequence->ensureLoaded();
    items.push_back(sequence);
    ASSERT_EQ(sequence->getType(), Item::ImageSequence);
    controller->play(sequence);
    ASSERT_TRUE(pumpUntil([&] { return view->getMediaMode() == 4; }));
    EXPECT_TRUE(view->getFrameRateField().isVisible());

    // The entry goes to the item, whose new rate comes back through the player.
    view->getFrameRateField().editingFinished("25");
    // Each try draws a frame besides running the messages, so a reload that is taken up while
    // rendering can also come through.
    ASSERT_TRUE(pumpUntil([&] {
        frame();
        return player().getFps() == zk::optional<double>(25.0);
    }));
    // The player has the new rate by now. Another change report from the item makes the label
    // follow it, and the field then shows the entry with two decimals.
    sequence->changed();
    ASSERT_TRUE(pumpUntil([&] { return view->getTimeLabel().getFrameRate() == zk::FrameRate(25, 1); }));
    EXPECT_EQ(view->getFrameRateField().editor.getText(), "25.00");
    EXPECT_EQ(view->getMediaMode(), 4);
}

TEST_F(PlayerControllerTest, ThePopupSetsThePlayersGain)
{
    // The popup's value goes through a 60 dB curve with a fourth root. For 0.5 the root is 0.841,
    // which gives 50.45 - 60 = -9.55 dB, a gain of about 0.333. The same formula would give 0.005
    // about -44 dB, or 0.006, but near the bottom the gain is expected to be exactly 0.
    const struct
    {
        double value;
        double gain;
    } cases[] = {
        { 0.5, std::pow(10.0, (60.0 * std::pow(0.5, 0.25) - 60.0) / 20.0) },
        { 1.0, 1.0 },
        { 0.005, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // Fires the view's signal directly, as no slider is needed. The target gain is read
        // straight after it, so the controller has to act within the call.
        view->volumeSignal(c.value);
        EXPECT_NEAR(player().getAudioPlayer().getTargetGain(), c.gain, 1e-12);
    }
}

TEST_F(PlayerControllerTest, TheNineCommandsKeys)
{
    using Keys = juce::ModifierKeys;
    const Keys none, cmd(Keys::commandModifier), shift(Keys::shiftModifier), alt(Keys::altModifier),
        shiftAlt(Keys::shiftModifier | Keys::altModifier);
    const int left = juce::KeyPress::leftKey, right = juce::KeyPress::rightKey;
    const struct
    {
        const char* name;
        // A reference, so the checks are made on the controller's own commands.
        const qn::Cmd& command;
        std::vector<juce::KeyPress> keys;
    } commands[] = {
        { "play/pause", controller->playPauseCmd, { { ' ', none, 0 } } },
        { "range start", controller->setRangeStartCmd, { { 'i', none, 0 }, { 'i', shift, 0 } } },
        { "range stop", controller->setRangeStopCmd, { { 'o', none, 0 }, { 'o', shift, 0 } } },
        { "reverse", controller->reverseCmd, { { left, cmd, 0 }, { ',', none, 0 } } },
        { "forward", controller->forwardCmd, { { right, cmd, 0 }, { '.', none, 0 } } },
        { "nudge left",
          controller->nudgeLeftCmd,
          { { left, none, 0 }, { left, shift, 0 }, { left, alt, 0 }, { left, shiftAlt, 0 } } },
        { "nudge right",
          controller->nudgeRightCmd,
          { { right, none, 0 }, { right, shift, 0 }, { right, alt, 0 }, { right, shiftAlt, 0 } } },
        { "transparency", controller->showTransparencyCmd, { { 't', cmd, 0 } } },
        { "testcard", controller->showTestcardCmd, { { 'u', cmd, 0 } } },
    };
    for (const auto& c : commands)
    {
        SCOPED_TRACE(c.name);
        // Fatal on purpose: the loop below indexes the command's keys by the table's count.
        ASSERT_EQ(c.command.getKeyPresses().size(), c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(c.command.getKeyPresses()[i], c.keys[i]) << i;
        // The shortcut text comes from the first key, so the order of a command's keys matters and
        // not just the set of them.
        EXPECT_EQ(c.command.getShortcutText(), c.keys.front().getTextDescription().toStdString());
        EXPECT_TRUE(c.command.getAction());
    }

    // The two toggles flip the preferences.
    const bool before = preferences->showTransparency->getValue();
    // getAction() returns the callable and the second pair of parentheses runs it. The loop at the
    // end runs the actions again, the two toggles included, so both preferences finish where they
    // began.
    controller->showTransparencyCmd.getAction()();
    EXPECT_NE(preferences->showTransparency->getValue(), before);
    const bool card = preferences->showUVTestcard->getValue();
    controller->showTestcardCmd.getAction()();
    EXPECT_NE(preferences->showUVTestcard->getValue(), card);

    // Without an item the commands do nothing, and nothing breaks.
    for (const auto& c : commands)
        c.command.getAction()();
    EXPECT_FALSE(controller->hasMedia());
}

TEST_F(PlayerControllerTest, ADestinationOfTheCurrentItemKeepsItAndStoresTheShape)
{
    const std::string clip = avClip();
    ASSERT_FALSE(clip.empty());
    const auto item = import(clip);
    ASSERT_TRUE(item);
    controller->play(item);
    int bindings = 0;
    // An immediate delegate is called inside the signal, so the count is right without pumping. It
    // is attached after the play, so that first binding is not counted.
    zk::Delegate<> onBinding([&] { ++bindings; }, zk::TTM_IMMEDIATE);
    controller->itemChangedSignal.attachDelegate(&onBinding);

    qn::ConversionSettings settings;
    settings.size = qn::ConversionSettings::Size{ 100, 60 };
    // Stretch gives exactly the size asked for. Keeping the clip's 16:9 shape inside 100x60 would
    // make the picture only about 56 high.
    settings.autoSize = zk::AutoSize_Stretch;
    controller->preview(item, settings);
    EXPECT_TRUE(controller->isCurrentItem(item.get()));
    EXPECT_EQ(bindings, 0);
    // The stored shape is what the next reload of the item uses.
    item->changed();
    frame();
    EXPECT_EQ(player().getVideoPlayer().getScalingPass().getSize(), std::make_pair(100, 60));

    // Every update of the settings shapes the preview again.
    settings.size.reset();
    // The controller listens to the caller's settings object, so changing it and calling update is
    // enough. With no size set, the scaling pass returns to the clip's own 160x90.
    settings.update(qn::ConversionSettings::Changed);
    item->changed();
    frame();
    EXPECT_EQ(player().getVideoPlayer().getScalingPass().getSize(), std::make_pair(160, 90));
    EXPECT_EQ(bindings, 0);

    // After a stop the old settings reach nothing.
    controller->stop(false);
    settings.update(qn::ConversionSettings::Changed);
    EXPECT_FALSE(controller->hasMedia());
    // The delegate is a local that the signal knows by pointer, so it is detached before it goes
    // out of scope.
    controller->itemChangedSignal.detachDelegate(&onBinding);
}

TEST_F(PlayerControllerTest, AudioEnabledMutesAtOnceAndPlayKeepsTheLastMute)
{
    const std::string clip = avClip();
    ASSERT_FALSE(clip.empty());
    const auto item = import(clip);
    ASSERT_TRUE(item);
    ASSERT_NE(device(), nullptr);
    qn::ConversionSettings settings;
    settings.audioEnabled = false;
    controller->preview(item, settings);
    // These eight blocks are run and not judged, so the measurement that follows starts after the
    // beginning of playback. The later mute is measured from its very first block.
    loudness(8);
    EXPECT_EQ(loudness(4), 0.0f) << "muted";
    settings.audioEnabled = true;
    settings.update(qn::ConversionSettings::Changed);
    EXPECT_GT(loudness(8), 0.0f) << "unmuted";
    settings.audioEnabled = false;
    settings.update(qn::ConversionSettings::Changed);
    EXPECT_EQ(loudness(4), 0.0f) << "muted again";
    // A plain play brings no settings that could say whether sound is on, so the mute from the
    // last preview stays in force, even for the same item.
    controller->play(item);
    EXPECT_EQ(loudness(4), 0.0f) << "play keeps the mute";
}

TEST_F(PlayerControllerTest, AJobShowsItsSourceItsFramesThenItsOutput)
{
    const std::string clip = silentClip(), output = stillPng(), other = toneWav();
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(output.empty());
    ASSERT_FALSE(other.empty());
    const auto source = import(clip);
    const auto elsewhere = import(other);
    ASSERT_TRUE(source);
    ASSERT_TRUE(elsewhere);
    // Nothing is converted in this test: the tracker is moved through its states by hand, and its
    // output path names a still that already exists.
    const auto job = std::make_shared<qn::ConversionTracker>(zk::make_owned<qn::ConversionSettings>(), output);
    qn::ConversionTracker& tracker = *job;

    controller->preview(source, job);
    EXPECT_TRUE(controller->isCurrentItem(source.get())) << "pending: the source";

    // Converting: the frames a converter thread hands over.
    std::vector<uint8_t> red(4 * 4 * 4, 0);
    // Four bytes a pixel: red and alpha are full, green and blue stay 0, which gives 16 opaque red
    // pixels.
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    const zk::TextureRef texture = renderer->getTextureManager().textureFromData(red.data(), 4, 4, 4);
    std::thread converter([&] {
        tracker.setState(qn::ConversionTracker::Converting);
        tracker.preview(texture);
    });
    // Joined before pumping, so both reports are already queued when the message thread starts to
    // deliver them.
    converter.join();
    // The reports reach the player on the message thread.
    ASSERT_TRUE(pumpUntil([&] { return !controller->hasMedia(); })) << "a texture drops the item";
    const mediatest::Frame shown = frameUntil([this](zk::Renderer& r) { controller->render(r); },
                                              [](const mediatest::Frame& f) {
                                                  // The width is tested first, since a frame without
                                                  // pixels has no middle to read. The limits of 200
                                                  // and 50 leave room for small shifts in colour while
                                                  // still telling red from the clip's picture.
                                                  return f.width > 0 && f.at(f.width / 2, f.height / 2)[0] > 200;
                                              });
    ASSERT_GT(shown.width, 0);
    EXPECT_GT(shown.at(shown.width / 2, shown.height / 2)[0], 200);
    EXPECT_LT(shown.at(shown.width / 2, shown.height / 2)[1], 50);

    // Done: the output is imported and played.
    std::thread finisher([&] { tracker.setState(qn::ConversionTracker::Done); });
    finisher.join();
    ASSERT_TRUE(pumpUntil([&] { return controller->getJobResultItem() != nullptr; }));
    const auto result = controller->getJobResultItem();
    ASSERT_TRUE(result);
    EXPECT_TRUE(controller->isCurrentItem(result.get()));
    EXPECT_EQ(result->getFile().getFullPathName().toStdString(), output);

    // A done job previewed again is imported again.
    controller->preview(source, job);
    // Read without pumping: for a job that is already done, the import happens inside the preview
    // call. It makes a new item, not the one from before.
    const auto again = controller->getJobResultItem();
    ASSERT_TRUE(again);
    EXPECT_NE(again, result);
    EXPECT_TRUE(controller->isCurrentItem(again.get()));

    // Reports still on their way when something else is played change nothing: they are
    // delivered while the preview is replaced, and find it gone.
    std::thread late([&] {
        tracker.setState(qn::ConversionTracker::Converting);
        tracker.preview(texture);
        tracker.setState(qn::ConversionTracker::Done);
    });
    // The join puts the three reports in the queue while nothing has delivered them yet, so the
    // play that follows replaces the preview with them still pending.
    late.join();
    controller->play(elsewhere);
    pump();
    EXPECT_TRUE(controller->isCurrentItem(elsewhere.get()));
    EXPECT_TRUE(controller->getJobResultItem() == again) << "a replaced preview stored its result";
    // Nor do those after it.
    tracker.setState(qn::ConversionTracker::Done);
    pump();
    EXPECT_TRUE(controller->isCurrentItem(elsewhere.get()));

    // An output that does not import empties the result and plays nothing new.
    const auto broken = std::make_shared<qn::ConversionTracker>(zk::make_owned<qn::ConversionSettings>(), "/nowhere/at/all.mov");
    // Set before the preview, so that the preview call itself tries to import the path, which does
    // not exist. Either no item or a failed one is accepted.
    broken->setState(qn::ConversionTracker::Done);
    controller->preview(source, broken);
    const auto failed = controller->getJobResultItem();
    EXPECT_TRUE(!failed || failed->getType() == Item::Failed);
}

// A job removed while its reports are still queued for the message thread: they find it gone and
// touch nothing (AddressSanitizer would see the freed tracker).
TEST_F(PlayerControllerTest, AJobRemovedWithItsReportsOnTheirWayIsLeftAlone)
{
    const std::string clip = silentClip(), output = stillPng();
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(output.empty());
    const auto source = import(clip);
    ASSERT_TRUE(source);
    auto job = std::make_shared<qn::ConversionTracker>(zk::make_owned<qn::ConversionSettings>(), output);
    controller->preview(source, job);
    // The thread captures the shared pointer by reference and so adds no owner. After the join,
    // the reset below gives up the test's only reference while the reports are still queued.
    std::thread converter([&] {
        job->setState(qn::ConversionTracker::Converting);
        job->setState(qn::ConversionTracker::Done);
    });
    converter.join();
    job.reset();
    pump();
    EXPECT_TRUE(controller->isCurrentItem(source.get()));
    EXPECT_EQ(controller->getJobResultItem(), nullptr);
}

TEST_F(PlayerControllerTest, NudgingPausesAndStepsByTheFrameCount)
{
    using Keys = juce::ModifierKeys;
    const struct
    {
        const char* name;
        Keys held;
        zk::optional<double> fps;
        int frames;
    } counts[] = {
        { "plain", Keys(), 25.0, 1 },
        { "Alt", Keys(Keys::altModifier), 25.0, 1 },
        { "Shift at 25", Keys(Keys::shiftModifier), 25.0, 25 },
        { "Shift at 29.97", Keys(Keys::shiftModifier), 29.97, 30 },
        { "Shift without a rate", Keys(Keys::shiftModifier), {}, 0 },
        { "plain without a rate", Keys(), {}, 1 },
    };
    for (const auto& c : counts)
    {
        SCOPED_TRACE(c.name);
        // Shift steps one second's worth of frames, rounded to a whole number: 25 at 25 fps, 30 at
        // 29.97. Without a rate that count is unknown and becomes 0, whereas a step without Shift
        // is one frame and needs no rate.
        EXPECT_EQ(PlayerController::nudgeFrameCount(c.held, c.fps), c.frames);
    }

    const auto item = import(silentClip());
    ASSERT_TRUE(item);
    controller->play(item);
    // Fetches the timeline anew on each call, because playing another item may replace it. The
    // value is 2 while playing and 1 when paused.
    const auto direction = [&] { return player().getTimeline()->getPlayDirectionParam()->getValue(); };
    ASSERT_TRUE(player().getTimeline());
    ASSERT_EQ(direction(), 2);
    controller->nudge(-1, Keys(Keys::shiftModifier));
    EXPECT_EQ(direction(), 1) << "paused";

    // A sound is not nudged at all.
    const auto tone = import(toneWav());
    ASSERT_TRUE(tone);
    controller->play(tone);
    ASSERT_TRUE(player().getTimeline());
    ASSERT_EQ(direction(), 2);
    controller->nudge(1, Keys());
    // Still 2: for a sound the nudge does not even pause.
    EXPECT_EQ(direction(), 2);
}

TEST_F(PlayerControllerTest, RangeKeysNeedTheTrimControls)
{
    const auto tone = import(toneWav());
    ASSERT_TRUE(tone);
    controller->play(tone);
    const auto range = player().getRangeParam();
    ASSERT_TRUE(range);
    const auto whole = range->getMinMaxRange();
    // 40% of the way along is well clear of both ends, so a moved start and a moved stop can each
    // be told from an untouched one. On a range from 0 to 2 it would be 0.8.
    const double position = whole.min + 0.4 * (whole.max - whole.min);
    for (const bool trim : { false, true })
    {
        SCOPED_TRACE(trim ? "trim controls" : "position slider");
        view->setTrimControlsEnabled(trim);
        // Restores the full range for each round, so the second does not depend on what the first
        // left behind.
        range->setStartStopRange(whole);
        range->setValue(position, zk::ValueChangeInfo());
        controller->setRangeStartCmd.getAction()();
        // Both keys act at the same position. With the trim controls on, the range shrinks to that
        // one point; without them it stays whole.
        controller->setRangeStopCmd.getAction()();
        const auto now = range->getStartStopRange();
        // Scaled by the length of the range, so the check does not depend on the range's unit.
        const double tolerance = 1e-6 * (whole.max - whole.min);
        EXPECT_NEAR(now.min, trim ? position : whole.min, tolerance);
        EXPECT_NEAR(now.max, trim ? position : whole.max, tolerance);
    }
}

TEST_F(PlayerControllerTest, ZoomIsTheSmallerRatioOfViewportToVideo)
{
    EXPECT_FALSE(controller->getZoom()) << "no item";
    EXPECT_FALSE(controller->getVideoBounds());
    EXPECT_FALSE(controller->getCurrentFileName());
    const std::string clip = fullHdClip();
    ASSERT_FALSE(clip.empty());
    const auto item = import(clip);
    ASSERT_TRUE(item);
    controller->play(item);
    ASSERT_TRUE(controller->getVideoBounds());
    EXPECT_EQ(*controller->getVideoBounds(), zk::RectT<int>(0, 0, 1920, 1080));
    EXPECT_EQ(controller->getCurrentFileName(), zk::optional<juce::String>("playerctl_1080"));
    const struct
    {
        // For 1000x500 the ratios are 1000/1920 = 0.521 and 500/1080 = 0.463, and the smaller one
        // is the zoom. Corners given in reverse order count by their absolute size. An empty
        // viewport gives a zoom of 0, which is still a value, unlike the missing zoom when there
        // is no item.
        zk::RectT<int> viewport;
        float zoom;
    } cases[] = {
        { { 0, 0, 960, 540 }, 0.5f },
        { { 0, 0, 1000, 500 }, 500.0f / 1080.0f },
        { { 960, 540, 0, 0 }, 0.5f },
        { { 0, 0, 0, 0 }, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.zoom);
        controller->setViewport(c.viewport);
        ASSERT_TRUE(controller->getZoom());
        EXPECT_FLOAT_EQ(*controller->getZoom(), c.zoom);
    }
    // A sound has no video bounds and so no zoom.
    const auto tone = import(toneWav());
    ASSERT_TRUE(tone);
    controller->play(tone);
    EXPECT_FALSE(controller->getZoom());
}

TEST_F(PlayerControllerTest, LogsEachWayOfFillingThePlayer)
{
    const std::string clip = silentClip();
    ASSERT_FALSE(clip.empty());
    const auto item = import(clip);
    ASSERT_TRUE(item);
    qn::ConversionSettings settings;
    settings.name = "Normal Quality";
    settings.outputFileName = "/out/clip.mov";
    auto jobSettings = zk::make_owned<qn::ConversionSettings>();
    jobSettings->outputFileName = "/out/job.mov";
    const auto job = std::make_shared<qn::ConversionTracker>(std::move(jobSettings), "/out/job.mov");
    qn::ConversionTracker& tracker = *job;
    tracker.setState(qn::ConversionTracker::Aborted);

    // Starts after the import and the job's state change, so the capture covers just the four
    // calls below.
    zktest::LogCapture log;
    controller->play(item);
    controller->preview(item, settings);
    controller->preview(item, job);
    controller->stop(false);
    const std::vector<std::string> expected = {
        "PLAYERCONTROLLER - Play: playerctl_silent.mov",
        "PLAYERCONTROLLER - Preview Conversion Destination: /out/clip.mov, Normal Quality",
        "PLAYERCONTROLLER - Preview Conversion Job: /out/job.mov",
        "PLAYERCONTROLLER - Stop",
    };
    const std::vector<std::string> lines = log.lines();
    std::vector<std::string> ours;
    for (const std::string& line : lines)
    {
        // Cuts off whatever the logger puts before the tag and drops lines from elsewhere. What
        // remains must match in number and order, so a preview that also logged a play would fail.
        const size_t at = line.find("PLAYERCONTROLLER - ");
        if (at != std::string::npos)
            ours.push_back(line.substr(at));
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(PlayerControllerTest, RenderTakesNoLock)
{
    const std::string clip = silentClip();
    ASSERT_FALSE(clip.empty());
    controller->play(import(clip));
    std::mutex gate;
    std::condition_variable changed;
    bool held = false, rendered = false;
    std::thread holder([&] {
        // Holds the controller's lock for the thread's whole life. The wait below releases only
        // the gate, so the main thread can go on while the controller stays locked.
        std::lock_guard<std::mutex> hold(tarnel::PlayerControllerTestAccess::lock(*controller));
        std::unique_lock<std::mutex> wait(gate);
        held = true;
        changed.notify_all();
        // Rendering while this thread holds the lock: a render that took it would still be
        // blocked when this wait ran out.
        EXPECT_TRUE(changed.wait_for(wait, std::chrono::seconds(60), [&] { return rendered; }))
            << "the frames waited for the controller's lock";
    });
    {
        std::unique_lock<std::mutex> wait(gate);
        // Without this wait the frames could be drawn before the other thread had the lock, and
        // the test would prove nothing.
        ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(60), [&] { return held; }));
    }
    frame();
    frame();
    {
        std::lock_guard<std::mutex> wait(gate);
        // Set under the gate, so the change cannot fall between the holder's check of the flag and
        // its going to sleep, where the wake-up would be lost.
        rendered = true;
    }
    changed.notify_all();
    holder.join();
}

// A converter thread runs its job from pending to done over and over while the message thread
// switches between the job's preview, another item and nothing: a report of a preview that has
// been replaced must never play, so after the last stop nothing does.
TEST_F(PlayerControllerTest, JobReportsRacingPlayAndStopNeverPlayAfterTheLastStop)
{
    const std::string clip = silentClip(), output = stillPng(), other = toneWav();
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(output.empty());
    ASSERT_FALSE(other.empty());
    const auto source = import(clip);
    const auto elsewhere = import(other);
    ASSERT_TRUE(source);
    ASSERT_TRUE(elsewhere);
    const auto job = std::make_shared<qn::ConversionTracker>(zk::make_owned<qn::ConversionSettings>(), output);
    qn::ConversionTracker& tracker = *job;
    std::vector<uint8_t> grey(4 * 4 * 4, 128);
    const zk::TextureRef texture = renderer->getTextureManager().textureFromData(grey.data(), 4, 4, 4);

    // Counts finished rounds. The message thread keeps switching until it reads 1000, so the two
    // threads overlap for as long as the converter runs.
    std::atomic<int> rounds{ 0 };
    std::thread converter([&] {
        for (int i = 0; i < 1000; ++i)
        {
            tracker.setState(qn::ConversionTracker::Pending);
            tracker.setState(qn::ConversionTracker::Converting);
            tracker.preview(texture);
            tracker.setState(qn::ConversionTracker::Done);
            rounds.store(i + 1);
        }
    });
    // Stops that were followed by media are counted here and judged once after the loop, so one
    // fault does not flood the output.
    int step = 0, playingAfterStop = 0;
    while (rounds.load() < 1000)
    {
        // A cycle of four: preview, another item, preview, nothing. Each preview is thus replaced
        // in the next step, once by an item and once by a stop, with its reports possibly still
        // queued.
        switch (step++ % 4)
        {
            case 0: controller->preview(source, job); break;
            case 1: controller->play(elsewhere); break;
            case 2: controller->preview(source, job); break;
            default:
                controller->stop(false);
                // The converter goes on meanwhile, and the reports queued before the stop are
                // delivered now: none of them may play anything.
                runMessageTasks();
                if (controller->hasMedia())
                    ++playingAfterStop;
                break;
        }
        runMessageTasks();
    }
    EXPECT_EQ(playingAfterStop, 0);
    converter.join();
    // The loop can end after any of the four steps, so a final stop is needed before the player
    // can be expected to be empty.
    controller->stop(false);
    pump();
    EXPECT_FALSE(controller->hasMedia());
    // The job goes on reporting; nobody listens any more.
    tracker.setState(qn::ConversionTracker::Pending);
    tracker.setState(qn::ConversionTracker::Done);
    pump();
    EXPECT_FALSE(controller->hasMedia());
    // Shows that the switching loop ran at all and that the converter had not finished before it
    // began.
    EXPECT_GT(step, 0);
}

} // namespace
