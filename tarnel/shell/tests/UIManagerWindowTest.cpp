// The UI manager over a real main window on the test display: full screen, the playlist beside
// the player, window sizes for a video, the video area, the controls' timer, its commands, and
// the menus as they are drawn.
#include "tarnel/player/TNPlayerView.h"
#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNHotkeyHandler.h"
#include "tarnel/shell/TNMainControllerMenus.h"
#include "tarnel/shell/TNUIManager.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "qn/widgets/QNLayout.h"
#include "qn/widgets/QNUIAnimation.h"
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::runLoopUntil;
using Bounds = juce::Rectangle<int>;

// 0.996 is the row that tells rounding from truncation: 99.6 must become 100, while 0.333 goes
// down to 33. Without a zoom the whole " - Zoom" part is left out, not shown as zero.
TEST(UIManagerTest, TitleCarriesTheZoomRoundedToAPercent)
{
    const struct
    {
        zk::optional<double> zoom;
        const char* title;
    } cases[] = {
        { 1.0, "clip - Zoom 100%" }, { 0.333, "clip - Zoom 33%" }, { 0.996, "clip - Zoom 100%" },
        { 0.5, "clip - Zoom 50%" },  { 2.0, "clip - Zoom 200%" }, { std::nullopt, "clip" },
    };
    for (const auto& t : cases)
        EXPECT_EQ(tarnel::UIManager::makeWindowTitle("clip", t.zoom), juce::String(t.title)) << t.title;
}

// Every bounds change of the window, in order.
struct BoundsRecorder : juce::ComponentListener
{
    // Both flags are ignored, so a move and a resize land in the same list. The bounds are copied
    // at the moment of the call, which keeps steps that a later change overwrites.
    void componentMovedOrResized(juce::Component& c, bool, bool) override { seen.push_back(c.getBounds()); }
    std::vector<Bounds> seen;
};

// Builds the manager on a real engine, preferences and window, but replaces the pointer state with
// fields of the fixture, so a test decides what the controls' timer sees. Tests act through
// preferences, commands or direct calls. What goes through a preference arrives over the message
// loop, hence the waits before the window is checked.
class UIManagerWindowTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, yet TearDown still runs.
    // It must therefore cope with members that were never filled.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: the main window needs an X server (the test script starts Xvfb)";
        qntest::ignoreXErrors();
        // Parameter changes reach the manager asynchronously, over the JUCE loop as in the program.
        engine = std::make_unique<qntest::EngineRoot>(0x04, true);
        // The manager colours the default look's menus for the whole process; the test puts
        // them back.
        auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
        // Read before the manager is built, or its own colours would be saved as the ones to
        // restore. The vector holds two entries from here on, which is what TearDown looks at.
        savedColours = { look.findColour(juce::PopupMenu::backgroundColourId),
                         look.findColour(juce::PopupMenu::highlightedBackgroundColourId) };
        ASSERT_TRUE(engine->isSetUp());
        preferences = std::make_unique<tarnel::preferences::View>("Test");
        // Set before the window is given this property, so each test starts without the playlist
        // whatever value the preference had.
        preferences->showPlaylist->setValue(false, zk::ValueChangeInfo());
        window = std::make_unique<tarnel::MainWindow>("", preferences->showPlaylist);
        window->setBounds(start);
        window->setVisible(true);
        tarnel::UIManager::PointerState pointer;
        // The lambdas read the fixture's fields at each call, so a test can change the fields long
        // after the manager was built.
        pointer.isAnyButtonDown = [this] { return buttonDown; };
        pointer.isPopupMenuShowing = [this] { return popupShowing; };
        pointer.getScreenPosition = [this] { return pointerAt; };
        ui = std::make_unique<tarnel::UIManager>(*preferences, *window, pointer);
        ui->attachMenu();
        // Showing a window on an X server takes several messages, so the loop runs until the
        // window reports itself as showing. The focus is asked for after that.
        ASSERT_TRUE(runLoopUntil([&] { return window->isShowing(); })) << "the main window never showed";
        // JUCE closes its menus while none of the program's windows has the focus.
        window->toFront(true);
        ASSERT_TRUE(runLoopUntil([] { return juce::Process::isForegroundProcess(); })) << "the window took no focus";
        // Taken once the window is on screen. Until then the rectangle is empty and
        // onFullHdScreen() is false.
        display = qn::getDisplayAreaFor(*window);
    }

    // Takes things down in the reverse order of SetUp: the manager was given references to the
    // preferences and the window, and the window was given a property of the preferences. Menus
    // are dismissed and pending messages delivered first, while these objects still exist.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        qntest::flushMessages();
        ui.reset();
        window.reset();
        preferences.reset();
        engine.reset();
        // The size is not 2 when SetUp was skipped for want of a display. There is then nothing to
        // put back.
        if (savedColours.size() == 2)
        {
            auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
            look.setColour(juce::PopupMenu::backgroundColourId, savedColours[0]);
            look.setColour(juce::PopupMenu::highlightedBackgroundColourId, savedColours[1]);
        }
    }

    // The cases pin numbers of the test script's one 1920 x 1080 screen.
    bool onFullHdScreen() const { return display == Bounds(0, 0, 1920, 1080); }

    // Goes through the preference, as the program's command does, and waits for the manager to
    // carry it over to the window. If the window is already in the wanted mode the wait ends at
    // once, so a table may ask for the same mode in several rows. A failed wait ends this helper,
    // not the test that called it.
    void setFullscreen(bool on)
    {
        preferences->fullscreen->setValue(on, zk::ValueChangeInfo());
        ASSERT_TRUE(runLoopUntil([&] { return window->isFullscreen() == on; })) << "full screen stayed " << !on;
    }

    // Raises the player's signal directly with a made-up event, so the real pointer need not move.
    // The position (10, 10) belongs to the event alone; the manager asks the fixture's pointerAt
    // for the place on the screen.
    void pointerActivity()
    {
        auto& player = window->getMainView().playerView;
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &player, &player,
                                 juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1,
                                 false);
        player.mouseActivitySignal(e);
    }

    // Centred on a 1920 x 1080 screen: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180. Its
    // centre, (960, 540), is the base of the expected sizes below.
    const Bounds start{ 320, 180, 1280, 720 };
    std::unique_ptr<qntest::EngineRoot> engine;
    std::vector<juce::Colour> savedColours;
    std::unique_ptr<tarnel::preferences::View> preferences;
    std::unique_ptr<tarnel::MainWindow> window;
    std::unique_ptr<tarnel::UIManager> ui;
    Bounds display;
    bool buttonDown = false, popupShowing = false;
    // Outside the starting window, whose right and bottom edges are at 1600 and 900.
    juce::Point<int> pointerAt{ 1900, 1000 };
};

TEST_F(UIManagerWindowTest, CommandsKeysAndPopupColours)
{
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId), juce::Colour(31, 99, 115));
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId), juce::Colour(68, 125, 138));

    // Compares shortcuts as text, which makes a failure readable. A command without a shortcut
    // gives an empty list, as the conversion controls' one does.
    const auto keys = [](const qn::Cmd& c) {
        std::vector<std::string> out;
        for (const auto& k : c.getKeyPresses())
            out.push_back(k.getTextDescription().toStdString());
        return out;
    };
    using Keys = std::vector<std::string>;
    EXPECT_EQ(keys(ui->exitFullscreenCommand), Keys{ "escape" });
    EXPECT_EQ(keys(ui->toggleFullscreenCommand), Keys{ "ctrl + F" });
    EXPECT_EQ(keys(ui->togglePlaylistCommand), Keys{ "ctrl + P" });
    EXPECT_EQ(keys(ui->toggleConversionControlsCommand), Keys{});
    EXPECT_EQ(ui->togglePlaylistCommand.getShortcutText(), "ctrl + P");

    // The handler is called directly with key presses, so the commands are tested without
    // depending on which component has the keyboard focus.
    HotkeyHandler handler;
    handler.addCommands(ui->exitFullscreenCommand, ui->togglePlaylistCommand, ui->toggleFullscreenCommand);
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    // On Linux commandModifier is the Ctrl key, which is why the descriptions above read "ctrl +
    // F".
    const juce::KeyPress ctrlF('F', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress ctrlP('P', juce::ModifierKeys::commandModifier, 0);

    // Escape outside full screen changes nothing, the window included.
    ASSERT_TRUE(handler.keyPressed(escape, nullptr));
    // Preference changes reach the manager asynchronously. Without delivering them first, the
    // checks below would pass even if escape had wrongly started a change.
    qntest::flushMessages();
    EXPECT_FALSE(preferences->fullscreen->getValue());
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_EQ(window->getBounds(), start);

    ASSERT_TRUE(handler.keyPressed(ctrlF, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return window->isFullscreen(); })) << "ctrl+F left the window as it was";
    ASSERT_TRUE(handler.keyPressed(escape, nullptr));
    // Waits for the window, not the preference, because the bounds compared below are restored on
    // the window's side.
    ASSERT_TRUE(runLoopUntil([&] { return !window->isFullscreen(); })) << "escape left full screen on";
    EXPECT_FALSE(preferences->fullscreen->getValue());
    EXPECT_EQ(window->getBounds(), start);

    // The command changes the preference within keyPressed, so it is checked without running the
    // loop. Pressing the key twice shows that it toggles and leaves the preference as it began.
    ASSERT_TRUE(handler.keyPressed(ctrlP, nullptr));
    EXPECT_TRUE(preferences->showPlaylist->getValue());
    ASSERT_TRUE(handler.keyPressed(ctrlP, nullptr));
    EXPECT_FALSE(preferences->showPlaylist->getValue());

    ui->setWindowTitle("clip", 0.5);
    EXPECT_EQ(window->getName(), "clip - Zoom 50%");
}

// Covers two ways of sizing. setWindowSizeForVideo adds the chrome to the video and may cap the
// result, while fitWindowToDisplay scales the video to the display and then cuts it to the room
// left beside the chrome.
TEST_F(UIManagerWindowTest, WindowSizesForAVideo)
{
    if (!onFullHdScreen())
        GTEST_SKIP() << "the cases are for one 1920x1080 display; this one is " << display.toString();
    const int bar = ui->getMenu().getMenuBarHeight();
    ASSERT_EQ(bar, tarnel::UIManager::menuBarHeight);
    // Chrome: 2 + 2 + 6 across (and the playlist's 350), 2 + 2 + the bar + the control bar's 32 down.
    const int down = 4 + bar + 32;
    // Without a cap the chrome is added: 1280 + 10 + 350 = 1640 with the playlist, and 960 - 820 =
    // 140 on the left. For the fits it comes off the display instead: 640x480 keeps its 1440
    // across, since that is below 1920 - 10, while 4096x2160 drops from 1920 to 1910, or to 1560
    // with the playlist.
    const struct
    {
        const char* name;
        bool playlist;
        bool fit;
        Bounds video;
        // The largest share of the display the window may take: 0.9 gives 1728 x 972, so the 1930
        // wide window for a 1920 video is cut to that. With no value the window may grow past the
        // display's edges.
        zk::optional<double> limit;
        Bounds expected;
    } cases[] = {
        { "1280x720 with the playlist, limit 0.9", true, false, { 0, 0, 1280, 720 }, 0.9,
          { 960 - 820, 540 - (720 + down) / 2, 1640, 720 + down } },
        { "1280x720 without a limit", false, false, { 0, 0, 1280, 720 }, std::nullopt,
          { 960 - 645, 540 - (720 + down) / 2, 1290, 720 + down } },
        { "1920x1080 limited to 0.9 of the display", false, false, { 0, 0, 1920, 1080 }, 0.9,
          { 96, 54, 1728, 972 } },
        { "1920x1080 without a limit is larger than the display", false, false, { 0, 0, 1920, 1080 }, std::nullopt,
          { 960 - 965, 540 - (1080 + down) / 2, 1930, 1080 + down } },
        // Fitting 640x480: scale 2.25 gives 1440x1080, the height kept within the chrome.
        { "fit 640x480", false, true, { 0, 0, 640, 480 }, std::nullopt,
          { 960 - 720, 540 - (1080 - down) / 2, 1440, 1080 - down } },
        // 4096x2160: scale 0.46875 gives 1920x1013 (rounded up), the width kept within the chrome.
        { "fit 4096x2160", false, true, { 0, 0, 4096, 2160 }, std::nullopt,
          { 960 - 955, 540 - 1013 / 2, 1910, 1013 } },
        { "fit 4096x2160 with the playlist", true, true, { 0, 0, 4096, 2160 }, std::nullopt,
          { 960 - 780, 540 - 1013 / 2, 1560, 1013 } },
        { "fit with no width leaves the window", false, true, { 0, 0, 0, 480 }, std::nullopt, start },
        { "fit with no height leaves the window", false, true, { 0, 0, 640, 0 }, std::nullopt, start },
        { "fit with a negative side leaves the window", false, true, { 0, 0, -640, 480 }, std::nullopt, start },
    };
    for (const auto& t : cases)
    {
        // Showing or hiding the playlist changes the window's width even when the second argument
        // is false. The starting bounds are therefore set after it, or the rows would start from
        // different windows.
        ui->setPlaylistVisible(t.playlist, false);
        window->setBounds(start);
        if (t.fit)
            ui->fitWindowToDisplay(t.video);
        else
            ui->setWindowSizeForVideo(t.video, t.limit);
        EXPECT_EQ(window->getBounds(), t.expected) << t.name;
        // Halves are rounded down as in the expected positions, so an odd height still works out:
        // for 1013, 34 + 506 = 540.
        EXPECT_EQ(ui->getWindowCentre(),
                  juce::Point<int>(t.expected.getX() + t.expected.getWidth() / 2,
                                   t.expected.getY() + t.expected.getHeight() / 2))
            << t.name;
    }
}

// The playlist's 350 pixels are shared between both sides: 320 - 175 = 145 and 1280 + 350 = 1630.
// Hiding it reverses this. If the widened window is too large, as 1700 + 350 = 2050 is, resizing
// cuts it to 1728, nine tenths of the display, and centres it there, which moves the top from 100
// to 190.
TEST_F(UIManagerWindowTest, PlaylistWidensTheWindowAroundItsCentre)
{
    if (!onFullHdScreen())
        GTEST_SKIP() << "the cases are for one 1920x1080 display; this one is " << display.toString();
    const struct
    {
        const char* name;
        Bounds before;
        bool show;
        bool resize;
        Bounds expected;
    } cases[] = {
        { "shown on a window that fits", { 320, 180, 1280, 720 }, true, true, { 145, 180, 1630, 720 } },
        { "shown on a window then wider than the display", { 110, 100, 1700, 700 }, true, true,
          { (1920 - 1728) / 2, (1080 - 700) / 2, 1728, 700 } },
        { "shown without resizing keeps the widened window", { 110, 100, 1700, 700 }, true, false,
          { -65, 100, 2050, 700 } },
        { "hidden", { 145, 180, 1630, 720 }, false, true, { 320, 180, 1280, 720 } },
    };
    for (const auto& t : cases)
    {
        // Starts each row from the opposite state, because asking for the present state does
        // nothing. The bounds follow, since this call itself widens or narrows the window.
        ui->setPlaylistVisible(!t.show, false);
        window->setBounds(t.before);
        ui->setPlaylistVisible(t.show, t.resize);
        EXPECT_EQ(ui->isPlaylistVisible(), t.show) << t.name;
        EXPECT_EQ(window->getBounds(), t.expected) << t.name;
        // Asking again for what is there already changes nothing.
        ui->setPlaylistVisible(t.show, t.resize);
        // A second widening would show up as another 350 pixels, for example 1980 where 1630 is
        // expected.
        EXPECT_EQ(window->getBounds(), t.expected) << t.name << ", asked twice";
    }
}

TEST_F(UIManagerWindowTest, FullscreenHidesThePlaylistFirstAndLeavingRestoresBoth)
{
    // Both are needed: the preference decides whether the playlist returns after full screen, and
    // the direct call shows it now, without waiting for the loop.
    preferences->showPlaylist->setValue(true, zk::ValueChangeInfo());
    ui->setPlaylistVisible(true, true);
    const Bounds withPlaylist = window->getBounds();
    ASSERT_EQ(withPlaylist.getWidth(), start.getWidth() + 350);

    // Records the steps on the way into full screen, since the final bounds cannot tell in which
    // order they came. It is removed before leaving, both to keep the way back out of the list and
    // because the window holds a plain pointer to this local.
    BoundsRecorder recorder;
    window->addComponentListener(&recorder);
    setFullscreen(true);
    window->removeComponentListener(&recorder);

    // The window without the playlist: 175 pixels off each side, half of 350, as the window had
    // grown around its centre.
    const Bounds narrowed = withPlaylist.withTrimmedLeft(175).withTrimmedRight(175);
    ASSERT_FALSE(recorder.seen.empty());
    // The order matters for the way back. The bounds restored later are those without the
    // playlist, so showing it again adds its 350 pixels once, not twice.
    EXPECT_EQ(recorder.seen.front(), narrowed) << "the playlist did not go first";
    // Looks up the display under the window's centre, so the test does not depend on a screen of a
    // fixed size.
    const auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(narrowed.getCentre());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(window->getBounds(), screen->totalArea);
    EXPECT_FALSE(ui->isPlaylistVisible());
    EXPECT_EQ(window->getMainView().getLayout(), tarnel::MainView::Fullscreen);
    EXPECT_TRUE(ui->isControlsTimerRunning());
    // The video covers the display.
    const auto area = ui->computeVideoArea();
    // The rectangle is given by its edges, so width and height serve as right and bottom here
    // because it starts at 0, 0. No control bar is taken off in full screen.
    EXPECT_EQ(area, zk::RectT<int>(0, 0, screen->totalArea.getWidth(), screen->totalArea.getHeight()));

    setFullscreen(false);
    EXPECT_EQ(window->getMainView().getLayout(), tarnel::MainView::Player);
    EXPECT_TRUE(ui->isPlaylistVisible());
    EXPECT_EQ(window->getBounds(), withPlaylist) << "leaving restores the saved bounds, then the playlist";
    EXPECT_FALSE(ui->isControlsTimerRunning());

    // With "Show Playlist" off, leaving brings the window back without it.
    setFullscreen(true);
    // Changed while still in full screen: leaving has to go by the preference as it is then, not
    // as it was on entering.
    preferences->showPlaylist->setValue(false, zk::ValueChangeInfo());
    setFullscreen(false);
    EXPECT_FALSE(ui->isPlaylistVisible());
    EXPECT_EQ(window->getBounds(), narrowed);
}

// The area lies 2 to the right of the player and 2 above it, keeps its width and loses the control
// bar's 32 from its height. For the player at (2, 0) of 800 x 400 that gives left 4, top -2, right
// 804 and bottom -2 + 400 - 32 = 366. A player just 32 high leaves an area of no height, with top
// and bottom both at -2.
TEST_F(UIManagerWindowTest, VideoAreaSitsAboveThePlayersControlBar)
{
    std::vector<zk::RectT<int>> areas;
    std::vector<std::pair<int, int>> sizes;
    // Declared after the two vectors its callbacks write to, so it is destroyed before them.
    zk::Observer<UIManagerWindowTest> connections{ this };
    connections.when(ui->videoAreaSignal).call([&](zk::RectT<int> r) { areas.push_back(r); });
    connections.when(ui->viewSizeSignal).call([&](int w, int h) { sizes.emplace_back(w, h); });

    auto& player = window->getMainView().playerView;
    const struct
    {
        Bounds player;
        zk::RectT<int> area;
    } cases[] = {
        { { 2, 0, 800, 400 }, { 4, -2, 804, 366 } },
        { { 356, 10, 900, 600 }, { 358, 8, 1258, 576 } },
        { { 0, 0, 64, 32 }, { 2, -2, 66, -2 } },
    };
    for (const auto& t : cases)
    {
        // Emptied for each row, so that the last entry checked below must come from this row's
        // resize and not from an earlier one.
        areas.clear();
        sizes.clear();
        // Resizes the player alone, without the window. One resize may send the area more than
        // once, so the last one counts.
        player.setBounds(t.player);
        ASSERT_FALSE(areas.empty()) << t.player.toString() << ": no video area on the resize";
        EXPECT_EQ(areas.back(), t.area) << t.player.toString();
        ASSERT_FALSE(sizes.empty());
        // The size reported is that of the whole main view, not of the player that was resized.
        EXPECT_EQ(sizes.back(), std::make_pair(window->getMainView().getWidth(), window->getMainView().getHeight()));
    }
}

// Each row goes through the same steps: set the mode and the pointer, report activity, then let
// the timer expire once. A held button, an open popup or the pointer over the menu bar each keep
// the controls on screen, and the timer keeps running to ask again.
TEST_F(UIManagerWindowTest, ControlsHideAfterAPauseOnlyInFullscreen)
{
    auto& player = window->getMainView().playerView;
    auto* bar = window->getMenuBarComponent();
    const struct
    {
        const char* name;
        bool fullscreen;
        bool button;
        bool popup;
        bool overBar;
        bool hidden;
        bool timerRuns;
    } cases[] = {
        { "full screen, no activity", true, false, false, false, true, false },
        { "full screen, a button held", true, true, false, false, false, true },
        { "full screen, a popup open", true, false, true, false, false, true },
        { "full screen, the pointer on the menu bar", true, false, false, true, false, true },
        { "normal mode, no activity", false, false, false, false, false, false },
    };
    for (const auto& t : cases)
    {
        setFullscreen(t.fullscreen);
        // Without a bar on screen there is no position to put the pointer on, and a null bar would
        // crash below. The row is reported as failed and the others still run.
        if (t.overBar && (bar == nullptr || !bar->isShowing()))
        {
            ADD_FAILURE() << t.name << ": the menu bar is not showing";
            continue;
        }
        buttonDown = t.button;
        popupShowing = t.popup;
        // (5000, 5000) is far away from the menu bar, so in these rows the pointer's position
        // gives no reason to keep the controls.
        pointerAt = t.overBar ? bar->getScreenBounds().getCentre() : juce::Point<int>(5000, 5000);
        // Comes after the pointer state is set and before the tick. It also undoes the previous
        // row: the first one ends with the controls hidden and the timer stopped, and activity
        // brings both back.
        pointerActivity();
        EXPECT_TRUE(player.areControlsShown()) << t.name << ": activity shows the controls";
        EXPECT_TRUE(ui->isControlsTimerRunning()) << t.name;
        EXPECT_EQ(ui->getControlsTimerInterval(), 2500) << t.name;
        // The timer's tick, as 2500 ms without activity brings it.
        ui->checkControlsTimeout();
        EXPECT_EQ(!player.areControlsShown(), t.hidden) << t.name;
        // The last row shows the difference between stopping and hiding: in normal mode activity
        // starts the timer too, but the tick stops it and leaves the controls in place.
        EXPECT_EQ(ui->isControlsTimerRunning(), t.timerRuns) << t.name;
        if (t.hidden)
        {
            // Over 500 ms: 20 ticks of 25 ms from where the fade stands.
            int fading = 0;
            // A control without a fade gives null and is passed over. The counter makes sure that
            // the checks inside were reached for at least one of them.
            for (const juce::Component* c : std::initializer_list<const juce::Component*>{
                     &player.getPauseButton(), &player.getForwardButton(), &player.getBackwardsButton(),
                     &player.getPositionSlider(), &player.getTimeLabel(), &player.getVolumeToggle(),
                     &player.getPlaylistToggle(), &player.getFullscreenToggle() })
                if (const auto* fade = player.getFade(*c))
                {
                    ++fading;
                    EXPECT_EQ(fade->getTarget(), 0.0) << t.name;
                    // A fade already at 0 has no way left to go. From 1.0 the step is -0.05, and
                    // from 0.4, if the controls were still appearing, it is -0.02.
                    if (fade->getValue() > 0.0)
                    {
                        EXPECT_NEAR(fade->getStep(), -fade->getValue() / 20.0, 1e-9) << t.name;
                    }
                }
            EXPECT_GT(fading, 0) << t.name << ": no control fades";
        }
    }
}

// The share of an area's pixels within 3 of the colour.
double share(const juce::Image& shot, Bounds area, juce::Colour want)
{
    // Keeps the pixel reads inside the picture. An area that misses it altogether counts as 0,
    // which also avoids dividing by zero below.
    area = area.getIntersection(shot.getBounds());
    if (area.isEmpty())
        return 0.0;
    int matching = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = shot.getPixelAt(x, y);
            // The channels are bytes, but the subtraction is done in int, so a negative difference
            // is handled properly by abs. For a red of 31, values from 28 to 34 match.
            if (std::abs(p.getRed() - want.getRed()) <= 3 && std::abs(p.getGreen() - want.getGreen()) <= 3
                && std::abs(p.getBlue() - want.getBlue()) <= 3)
                ++matching;
        }
    return double(matching) / double(area.getWidth() * area.getHeight());
}

// The desktop windows that are not the main window: the menus it opened.
std::vector<juce::Component*> menuWindows(const juce::Component& main)
{
    std::vector<juce::Component*> out;
    auto& desktop = juce::Desktop::getInstance();
    // A menu opens as a desktop window of its own, so it turns up in this list beside the main
    // window. Hidden windows are left out, so a closed menu stops counting once it is no longer
    // showing.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != &main && c->isShowing())
            out.push_back(c);
    return out;
}

TEST_F(UIManagerWindowTest, ViewMenuOfTheBarDrawnWithTheModelsLook)
{
    // The bar's View menu after the extra options' key, as the controller builds it.
    bool extra = false;
    // Running this command sets the flag that extraOptionsEnabled reads further down. That links
    // the key press to what the menu contains.
    qn::Cmd extraOptions({ juce::KeyPress('U', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier,
                                          0) },
                         [&] { extra = true; });
    tarnel::MainMenuSources sources;
    sources.extraOptions = &extraOptions;
    sources.togglePlaylist = &ui->togglePlaylistCommand;
    sources.toggleFullscreen = &ui->toggleFullscreenCommand;
    sources.toggleConversionControls = &ui->toggleConversionControlsCommand;
    sources.extraOptionsEnabled = [&] { return extra; };
    sources.showPlaylist = [this] { return preferences->showPlaylist->getValue(); };
    // The callback is registered under 4, while the bar and getMenuForIndex reach the same menu at
    // index 3. It builds the menu when asked, so the key pressed after this line still has its
    // effect.
    ui->setMenuCallback(4, [&] { return tarnel::buildViewMenu(sources); });
    HotkeyHandler handler;
    tarnel::registerMenuCommands(handler, sources);
    // Takes the key from the command itself and must come before the menu is read or opened, or
    // the entries would be those without the extra options.
    ASSERT_TRUE(handler.keyPressed(extraOptions.getKeyPresses().front(), nullptr));

    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window->getMenuBarComponent());
    ASSERT_NE(bar, nullptr) << "no menu bar in the window";
    EXPECT_EQ(ui->getMenu().getMenuBarNames(), juce::StringArray({ "Tarnel", "File", "Controls", "View" }));
    int items = 0;
    // Kept in a variable because the iterator walks over this menu's items and needs them to
    // outlive it. Separators are not counted, nor are the entries inside submenus.
    const auto viewMenu = ui->getMenu().getMenuForIndex(3, "View");
    for (juce::PopupMenu::MenuItemIterator it(viewMenu); it.next();)
        items += it.getItem().isSeparator ? 0 : 1;
    EXPECT_EQ(items, 7);

    // 0x34 is 52 in each channel, far from the manager's (31, 99, 115) given the tolerance of 3.
    // One picture can therefore show which look drew the menu.
    const juce::Colour modelBackground(0xff343434u);
    ASSERT_TRUE(runLoopUntil([] { return juce::Process::isForegroundProcess(); })) << "the window lost the focus";
    bar->showMenu(3);
    ASSERT_TRUE(runLoopUntil([&] { return menuWindows(*window).size() == 1; })) << "the View menu did not open";
    // Screen coordinates, as they are looked up in a picture of the screen. Four pixels come off
    // each side to keep the menu's edge out of the count.
    const auto viewArea = menuWindows(*window).front()->getScreenBounds().reduced(4);
    // The menu window can be showing before its contents are drawn, so the condition looks for the
    // background in the picture. More than half is enough, as text and highlight cover the rest.
    const auto viewShot = qntest::takeScreenshotWhen("shell", "view-menu-extra-options", [&](const juce::Image& s) {
        return share(s, viewArea, modelBackground) > 0.5;
    });
    ASSERT_TRUE(viewShot.isValid()) << "import gave no screenshot";
    EXPECT_GT(share(viewShot, viewArea, modelBackground), 0.5) << "the View menu is not drawn by the model's look";
    // At least 14 pixels for each of the seven entries: the area, already 8 lower than the menu,
    // must be more than 98 high.
    EXPECT_GT(viewArea.getHeight(), 7 * 14) << "seven entries do not fit " << viewArea.toString();
}

TEST_F(UIManagerWindowTest, ItemContextMenuDrawnWithTheManagersColours)
{
    // A View item's context menu draws with the default look the manager coloured.
    const juce::Colour modelBackground(0xff343434u);
    tarnel::MainMenuSources itemSources;
    // Answers that the item has no file, so the menu can be built without one on disk.
    itemSources.getItemFile = [](tarnel::CollectionID, long long) { return zk::optional<juce::File>(); };
    auto itemMenu = tarnel::buildItemMenu(itemSources, 0, { 1 }, 1);
    ASSERT_TRUE(itemMenu);
    ASSERT_TRUE(runLoopUntil([] { return juce::Process::isForegroundProcess(); })) << "the window lost the focus";
    // Opens beside a fixed one pixel area, so its place does not depend on where the real pointer
    // is.
    itemMenu->showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({ 700, 400, 1, 1 }));
    ASSERT_TRUE(runLoopUntil([&] { return menuWindows(*window).size() == 1; })) << "the item menu did not open";
    const auto itemArea = menuWindows(*window).front()->getScreenBounds().reduced(4);
    const juce::Colour managerBackground(31, 99, 115);
    const auto itemShot = qntest::takeScreenshotWhen("shell", "item-context-menu", [&](const juce::Image& s) {
        return share(s, itemArea, managerBackground) > 0.5;
    });
    ASSERT_TRUE(itemShot.isValid()) << "import gave no screenshot";
    EXPECT_GT(share(itemShot, itemArea, managerBackground), 0.5) << "the item menu lost the manager's colour";
    // Checks the other look as well. A small share is allowed, since single pixels, such as those
    // at the edges of letters, may come near the dark grey.
    EXPECT_LT(share(itemShot, itemArea, modelBackground), 0.05) << "the item menu took the model's look";
}

TEST_F(UIManagerWindowTest, EveryKeyClosesOpenMenus)
{
    HotkeyHandler handler;
    handler.addCommand(ui->togglePlaylistCommand);
    // The real pointer state from the desktop, not the fixture's fields, so that its answer is
    // tested against menus that are really open. The check before the loop makes sure it says no
    // while there is just the main window.
    const auto system = tarnel::UIManager::PointerState::fromDesktop();
    EXPECT_FALSE(system.isPopupMenuShowing()) << "the main window counts as a menu";
    // The handler reports whether a command used the key, and just the playlist's command is
    // registered here, so Ctrl+Q comes back unused. The menu has to close in both rows.
    const struct
    {
        const char* name;
        juce::KeyPress key;
        bool consumed;
    } cases[] = {
        { "a command's key", juce::KeyPress('P', juce::ModifierKeys::commandModifier, 0), true },
        { "a key no command uses", juce::KeyPress('Q', juce::ModifierKeys::commandModifier, 0), false },
    };
    for (const auto& t : cases)
    {
        juce::PopupMenu menu;
        menu.addItem(1, "Open menu");
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({ 600, 300, 1, 1 }));
        ASSERT_TRUE(runLoopUntil([&] { return menuWindows(*window).size() == 1; })) << t.name << ": no menu";
        // What the controls' timer asks in the program sees the open menu.
        EXPECT_TRUE(system.isPopupMenuShowing()) << t.name;
        EXPECT_EQ(handler.keyPressed(t.key, window.get()), t.consumed) << t.name;
        // The menu closes over the message loop, not within keyPressed, so both its window and the
        // desktop's answer are waited for. The next row then starts without a menu left over.
        EXPECT_TRUE(runLoopUntil([&] { return menuWindows(*window).empty(); })) << t.name << ": the menu stayed";
        EXPECT_TRUE(runLoopUntil([&] { return !system.isPopupMenuShowing(); })) << t.name;
    }
}

} // namespace
