// The media player drawn as the application draws it, under Xvfb: the shell's render manager
// hands an engine GLX primary context to the window's juce::OpenGLContext (setNativeSharedContext
// before attachTo) and runs the player's render on JUCE's GL thread. A 4:3 clip in a 16:9 window
// must show the bars and picture columns of the EGL read-back; the screen is kept as
// ZK_TEST_OUTPUT_DIR/media/player-window.png.

#include "tarnel/media/tests/AudioContextTestSupport.h"
#include "tarnel/media/tests/FakeAudioDevice.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "core/threads/ZKThread.h"
#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "qn/media/QNVideoPlayerPreferences.h"
#include "tarnel/media/items/QNMediaItem.h"
#include "tarnel/media/player/QNMediaPlayer.h"
#include "tarnel/shell/render/TNRenderManager.h"
#include "tarnel/shell/tests/Screenshots.h"
#include "video/sources/ZKVideoSource.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "ZKVideoSourceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

namespace tntest {
void ignoreXErrors();
}

namespace {

constexpr int windowX = 100;
constexpr int windowY = 100;
constexpr int width = 640;
constexpr int height = 360;

class MediaPlayerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env)
            GTEST_SKIP() << "no DISPLAY: JUCE's GL context needs an X server (the test script starts Xvfb)";
        display = env;
        tntest::ignoreXErrors();
        zk::AudioObjectManager::deleteInstance();
        zk::TaskManager::Instance(4);
        zk::Thread::setMessageThreadID(zk::currentThreadID());
        zk::Context::setPlatform(zk::Context::Platform::GLX);
        root = zk::Zenkit::create(0x80 | 0x100 | 0x200);
        ASSERT_TRUE(root->setup());
        root->init(nullptr);
        ASSERT_NE(root->getContextManager()->getPrimaryContext(), nullptr) << "no GLX primary context";
        ASSERT_NE(root->getVideoSourceManager(), nullptr);
        root->getVideoSourceManager()->init(false);
        qn::setCurrentAudioContext(&audioContext);
        preferences = std::make_unique<qn::VideoPlayerPreferences>("/test");
        player = std::make_unique<media::Player>(*preferences, [](qn::AudioPlayer& audio) {
            audio.getDeviceManager().addAudioDeviceType(std::make_unique<mediatest::FakeAudioDeviceType>());
        });
        player->setViewport({ 0, 0, width, height });
        manager = std::make_unique<tarnel::RenderManager>();
        manager->setRenderFunction([this](zk::Renderer& renderer) { player->render(renderer); });
        manager->frameDrawn = [this] { frames.fetch_add(1); };
        manager->setSize(width, height);
        // The render manager draws only what changed; a playing clip asks for every display period,
        // as the program's controller asks while its player runs.
        manager->setRunning(true);
        window.setOpaque(true);
        window.setBounds(windowX, windowY, width, height);
    }

    void TearDown() override
    {
        if (manager)
            manager->detach();
        if (player)
            player->stop(false);
        item.reset();
        zk::AudioObjectManager::getInstance().deleteObjects();
        if (root && player)
        {
            // The player's passes give their GL objects back on the primary context.
            zk::ScopedContextSelector selector(*root->getContextManager()->getPrimaryContext());
            player.reset();
        }
        player.reset();
        manager.reset();
        window.removeFromDesktop();
        preferences.reset();
        qn::takeCurrentAudioContext();
        if (zk::Zenkit* made = zk::Zenkit::getInstanceWithoutCreating())
        {
            made->release();
            made->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::Context::setPlatform(zk::Context::Platform::EGL);
        zk::AudioObjectManager::deleteInstance();
        zk::TaskManager::DeleteInstance();
        zk::Thread::setMessageThreadID(0);
    }

    // Runs the message loop until `more` further frames were drawn; false after a minute.
    bool waitForFrames(int more)
    {
        const int target = frames.load() + more;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (frames.load() < target && std::chrono::steady_clock::now() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return frames.load() >= target;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::string display;
    zk::Zenkit* root = nullptr;
    mediatest::TestAudioContext audioContext;
    std::unique_ptr<qn::VideoPlayerPreferences> preferences;
    std::unique_ptr<media::Player> player;
    std::unique_ptr<tarnel::RenderManager> manager;
    std::shared_ptr<media::Item> item;
    juce::Component window;
    std::atomic<int> frames{ 0 };
};

TEST_F(MediaPlayerWindow, AFourByThreeItemShowsBetweenTheBarsOfTheReadBack)
{
    const std::string clip = mediatest::generated("window_testsrc2.mov", "-f lavfi -i testsrc2=size=640x480:rate=25 "
                                                                         "-t 2 -c:v png");
    ASSERT_FALSE(clip.empty());
    item = std::make_shared<media::Item>(
        juce::File(clip),
        [clip] { return media::shareReaderSource(zk::createVideoSourceForFile(zk::File(clip), false, nullptr)); },
        [] { return std::shared_ptr<qn::AudioFileSource>(); }, -30, -30);
    player->setItem(item);
    ASSERT_EQ(player->getCurrentItemType(), zk::optional<int>(media::Item::Video));

    manager->attachTo(window);
    window.addToDesktop(0);
    window.setVisible(true);
    ASSERT_TRUE(waitForFrames(3)) << "the window drew no frames";

    // The screen may show a frame or two late: shots until the picture is there, for a minute.
    const juce::File folder = juce::File(ZK_TEST_OUTPUT_DIR).getChildFile("media");
    tntest::Screenshot shot;
    int first = -1, last = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do
    {
        ASSERT_TRUE(waitForFrames(1));
        shot = tntest::screenshot(folder, "player-window", display);
        ASSERT_FALSE(shot.pixels.empty()) << "import -window root failed";
        ASSERT_GE(shot.width, uint32_t(windowX + width));
        ASSERT_GE(shot.height, uint32_t(windowY + height));
        first = last = -1;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; y += 3)
            {
                const auto p = shot.at(uint32_t(windowX + x), uint32_t(windowY + y));
                if (p[0] > 8 || p[1] > 8 || p[2] > 8)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
            }
    } while ((first < 0 || first > 81) && std::chrono::steady_clock::now() < end);

    // The read-back's figures: 480 x 360 at x 80 to 559, black on both sides.
    EXPECT_NEAR(first, 80, 1);
    EXPECT_NEAR(last, 559, 1);
    for (int y = 0; y < height; ++y)
        for (int x : { 0, 40, 78, 561, 600, 639 })
        {
            const auto p = shot.at(uint32_t(windowX + x), uint32_t(windowY + y));
            ASSERT_TRUE(p[0] <= 8 && p[1] <= 8 && p[2] <= 8) << "column " << x << " row " << y;
        }
}

} // namespace
