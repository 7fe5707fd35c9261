#pragma once

#include "tarnel/shell/TNTarnelMenu.h"

#include "qn/widgets/QNCmd.h"

#include "core/ZKOptional.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "gfx/ZKDisplayInfoSource.h"
#include "math/ZKRect.h"
#include "params/parameters/ZKParamBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zk {
class DeviceChangeDetector;
class DisplayCollection;
} // namespace zk

namespace tarnel {

class MainView;
class MainWindow;
class PlayerView;

namespace preferences {
class View;
}

// Keeps the main window in step with the view preferences: full screen, the playlist beside the
// player, the conversion controls. It sizes and centres the window for a video, titles it with
// the zoom, hides the player's controls after a pause of the mouse in full screen, and tells
// where the video is drawn. It owns the menu bar and the commands of these switches. Message
// thread only; parameter changes from other threads arrive through asynchronous delivery.
class UIManager : public zk::ParamListener, private juce::Timer
{
public:
    // What the control-hiding timer asks of the pointer; JUCE's own by default.
    struct PointerState
    {
        std::function<bool()> isAnyButtonDown;
        std::function<bool()> isPopupMenuShowing;
        std::function<juce::Point<int>()> getScreenPosition;

        static PointerState fromDesktop();
    };

    static constexpr int playlistWidth = 350;
    static constexpr int defaultControlsHideDelay = 2500;
    static constexpr int controlsFadeMs = 500;
    // The in-window menu bar's height, counted into the window's height for a video.
    static constexpr int menuBarHeight = 24;

    UIManager(preferences::View& preferences, MainWindow& window, PointerState pointer = PointerState::fromDesktop(),
              std::shared_ptr<zk::DisplayInfoSource> displaySource = zk::DisplayInfoSource::standard());
    ~UIManager() override;

    UIManager(const UIManager&) = delete;
    UIManager& operator=(const UIManager&) = delete;

    // "Fullscreen" switches full screen; "Show Conversion Controls" shows or hides them.
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;

    void setFullscreen(bool on);
    // Nothing when the playlist is already so; else lays it out, the window keeping its centre.
    void setPlaylistVisible(bool visible, bool resizeWindow);
    bool isPlaylistVisible() const { return playlistVisible; }

    // Centres a window that fits the video (x and y 0) on its display; with a limit, within that
    // fraction of the display.
    void setWindowSizeForVideo(juce::Rectangle<int> videoRect, zk::optional<double> zoomLimit);
    // The largest window for a video of this size on the window's display; a size with an empty
    // side leaves the window as it is.
    void fitWindowToDisplay(juce::Rectangle<int> videoSize);
    // "name - Zoom 100%", or the bare name without a zoom.
    void setWindowTitle(const juce::String& name, zk::optional<double> zoom);
    static juce::String makeWindowTitle(const juce::String& name, zk::optional<double> zoom);
    juce::Point<int> getWindowCentre() const;

    // Puts the menu bar into the main window.
    void attachMenu();
    void setMenuCallback(int index, TarnelMenu::Factory factory);
    TarnelMenu& getMenu() { return menu; }

    int getControlsHideDelay() const { return controlsHideDelay; }
    // The player's controls hide when this runs with no pointer activity in full screen; the
    // timer runs it, tests may call it.
    void checkControlsTimeout() { timerCallback(); }
    bool isControlsTimerRunning() const { return isTimerRunning(); }
    int getControlsTimerInterval() const { return getTimerInterval(); }

    zk::DisplayCollection& getDisplayCollection() { return *displayCollection; }
    // Where the video goes in the main view: the whole display in full screen, else the player's
    // picture above its control bar.
    zk::RectT<int> computeVideoArea() const;

    zk::Signal<zk::RectT<int>> videoAreaSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<int, int> viewSizeSignal{ zk::TTM_IMMEDIATE };

    qn::Cmd exitFullscreenCommand;
    qn::Cmd toggleFullscreenCommand;
    qn::Cmd togglePlaylistCommand;
    qn::Cmd toggleConversionControlsCommand;

private:
    void timerCallback() override;
    void applyPlaylistVisible(bool resizeWindow);
    void updateVideoArea();
    void onPointerActivity();
    // Left, right, top and bottom chrome around the video in the normal mode.
    juce::BorderSize<int> getVideoChrome() const;
    void centreWindowOnDisplay(juce::Rectangle<int> area, double width, double height);
    juce::Rectangle<int> getDisplayTotalArea() const;

    TarnelMenu menu;
    preferences::View& preferences;
    std::unique_ptr<zk::DeviceChangeDetector> deviceDetector;
    std::unique_ptr<zk::DisplayCollection> displayCollection;
    bool playlistVisible = false;
    int controlsHideDelay = defaultControlsHideDelay;
    MainWindow& mainWindow;
    MainView& mainView;
    PlayerView& playerView;
    PointerState pointer;
    zk::Observer<UIManager> connections{ this };
};

} // namespace tarnel
