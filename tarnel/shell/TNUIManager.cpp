/*
 * Turns changes of the view parameters into window bounds, layout and visible controls. The
 * commands only write parameters; a change of full screen or of the conversion controls comes back
 * through valueChanged, which applies it. playlistVisible records whether the window's width
 * already includes the playlist, so the sizing code and the playlist switch both rely on it.
 * Pointer activity restarts one timer, whose callback hides the controls in full screen unless a
 * button, a menu or the menu bar is in use. Layout changes of the player view go out as the video
 * area and the view size.
 */
#include "tarnel/shell/TNUIManager.h"

#include "tarnel/shell/TNApplication.h"
#include "tarnel/player/TNPlayerView.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "qn/control/QNMidiMonitor.h"
#include "qn/widgets/QNLayout.h"

#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "gfx/ZKDisplayCollection.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// JUCE keeps its menu windows private; on the desktop they are the temporary windows that take
// clicks but no keys (tooltips take neither).
bool isPopupMenuOnDesktop()
{
    constexpr int menuFlags = juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->isVisible())
            if (auto* peer = c->getPeer())
            {
                const int flags = peer->getStyleFlags();
                if ((flags & menuFlags) == menuFlags && (flags & juce::ComponentPeer::windowIgnoresMouseClicks) == 0)
                    return true;
            }
    return false;
}

} // namespace

UIManager::PointerState UIManager::PointerState::fromDesktop()
{
    PointerState state;
    // The realtime query asks for the buttons as they are now; the plain one gives the state at
    // the last event, which may be old when a timer asks.
    state.isAnyButtonDown = [] { return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown(); };
    state.isPopupMenuShowing = [] { return isPopupMenuOnDesktop(); };
    state.getScreenPosition = [] { return juce::Desktop::getMousePosition(); };
    return state;
}

// Members are built in the header's order: the detector has to exist before the collection, which
// is constructed from a reference to it, and is destroyed after it.
UIManager::UIManager(preferences::View& viewPreferences, MainWindow& window, PointerState pointerState,
                     std::shared_ptr<zk::DisplayInfoSource> displaySource)
    : preferences(viewPreferences), deviceDetector(std::make_unique<zk::DeviceChangeDetector>()),
      displayCollection(std::make_unique<zk::DisplayCollection>(*deviceDetector, std::move(displaySource))),
      mainWindow(window), mainView(window.getMainView()), playerView(window.getMainView().playerView),
      pointer(std::move(pointerState))
{
    // The menus that draw with the default look (the browser items' context menu).
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    const juce::Colour background(31, 99, 115);
    look.setColour(juce::PopupMenu::backgroundColourId, background);
    look.setColour(juce::PopupMenu::highlightedBackgroundColourId, background.brighter(0.2f));

    juce::Logger::writeToLog("UI manager listening to controls component");

    connections.when(playerView.mouseActivitySignal).call([this](const juce::MouseEvent&) { onPointerActivity(); });
    connections.when(playerView.layoutChangedSignal).call([this] { updateVideoArea(); });

    // Asynchronous: a change made on another thread is applied here, on the message thread.
    preferences.fullscreen->addListener(*this, true);
    preferences.showConversionControls->addListener(*this, true);

    playerView.setShowPlaylistParam(preferences.showPlaylist);
    playerView.setFullscreenParam(preferences.fullscreen);

    // The command holds the parameter weakly, so it does not keep it alive; Escape does nothing
    // when the parameter is gone or full screen is already off.
    exitFullscreenCommand.setAction([weak = std::weak_ptr<zk::Param<bool>>(preferences.fullscreen)] {
        if (const auto fullscreen = weak.lock(); fullscreen && fullscreen->getValue())
            fullscreen->setValue(false, zk::ValueChangeInfo());
    });
    exitFullscreenCommand.addKeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys(), 0);
    toggleFullscreenCommand = qn::makeParamToggleCommand(preferences.fullscreen);
    // JUCE's commandModifier is the Command key on macOS and Ctrl elsewhere.
    toggleFullscreenCommand.addKeyPress('F', juce::ModifierKeys(juce::ModifierKeys::commandModifier), 0);
    togglePlaylistCommand = qn::makeParamToggleCommand(preferences.showPlaylist);
    togglePlaylistCommand.addKeyPress('P', juce::ModifierKeys(juce::ModifierKeys::commandModifier), 0);
    toggleConversionControlsCommand = qn::makeParamToggleCommand(preferences.showConversionControls);
}

UIManager::~UIManager()
{
    // The preferences must still be alive here. Each listener added in the constructor is removed,
    // and the connections are cleared because their callbacks capture this object.
    stopTimer();
    preferences.fullscreen->removeListener(*this);
    preferences.showConversionControls->removeListener(*this);
    connections.clear();
}

void UIManager::valueChanged(zk::ParamBase& param, zk::ChangeInfo)
{
    // Parameters are told apart by address. The value is read at delivery, so a late notice
    // applies the current setting and not the one that caused it.
    if (&param == preferences.fullscreen.get())
        setFullscreen(preferences.fullscreen->getValue());
    else if (&param == preferences.showConversionControls.get())
        mainView.setConversionControlsVisible(preferences.showConversionControls->getValue());
}

juce::Rectangle<int> UIManager::getDisplayTotalArea() const
{
    // The display under the window's centre counts, with its total area, so full screen also
    // covers task bars. Without a display the window's own bounds are returned.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(getWindowCentre()))
        return display->totalArea;
    return mainWindow.getBounds();
}

void UIManager::setFullscreen(bool on)
{
    if (on)
    {
        mainView.setLayout(MainView::Fullscreen);
        if (playlistVisible)
        {
            // The playlist leaves the window but the preference is not touched, so leaving full
            // screen can bring it back. This goes before the full-screen bounds are set, as it
            // changes the window's width itself.
            playlistVisible = false;
            applyPlaylistVisible(true);
        }
        mainWindow.enableFullscreen(true);
        mainWindow.setBounds(getDisplayTotalArea());
        startTimer(controlsHideDelay);
    }
    else
    {
        mainView.setLayout(MainView::Player);
        mainWindow.enableFullscreen(false);
        // The preference decides, so a change made during full screen counts. This follows
        // enableFullscreen(false) because applyPlaylistVisible works from the bounds the window
        // has at that moment.
        const bool wanted = preferences.showPlaylist->getValue();
        if (wanted != playlistVisible)
        {
            playlistVisible = wanted;
            applyPlaylistVisible(true);
        }
        stopTimer();
    }
}

void UIManager::setPlaylistVisible(bool visible, bool resizeWindow)
{
    // Without this check a repeated call would add or take the playlist's width a second time.
    if (visible == playlistVisible)
        return;
    playlistVisible = visible;
    applyPlaylistVisible(resizeWindow);
}

// Callers flip playlistVisible first and call this once per flip, as the change is relative to the
// current bounds. Showing the playlist in a window at x 100 and 1000 wide gives x -75 and width
// 1350; the centre stays at 600.
void UIManager::applyPlaylistVisible(bool resizeWindow)
{
    // The window keeps its centre.
    const auto b = mainWindow.getBounds();
    const int half = playlistWidth / 2;
    if (playlistVisible)
        mainWindow.setBounds(b.getX() - half, b.getY(), b.getWidth() + playlistWidth, b.getHeight());
    else
        mainWindow.setBounds(b.getX() + half, b.getY(), b.getWidth() - playlistWidth, b.getHeight());

    if (resizeWindow)
    {
        const auto area = qn::getDisplayAreaFor(mainWindow);
        // A window grown wider than the display's area shrinks to nine tenths of it: on an area
        // 1920 wide, a width of 2100 becomes 1728.
        if (mainWindow.getWidth() > area.getWidth())
            qn::centreOnDisplay(mainWindow, juce::roundToInt(area.getWidth() * 0.9), mainWindow.getHeight());
    }
    mainView.setPlaylistVisible(playlistVisible, resizeWindow);
}

juce::BorderSize<int> UIManager::getVideoChrome() const
{
    // The window's frame around its content; the in-window menu bar stands where a title bar
    // would, so a window sized for a video still shows all of it.
    const auto b = mainWindow.getBorderThickness();
    const int left = b.getLeft() + 6 + (playlistVisible ? playlistWidth : 0);
    // The callers use only the sums of opposite sides, so the control bar can count into the top
    // although it lies below the picture.
    const int top = b.getTop() + menu.getMenuBarHeight() + playerView.getControlBarHeight();
    return { top, left, b.getBottom(), b.getRight() };
}

void UIManager::centreWindowOnDisplay(juce::Rectangle<int> area, double width, double height)
{
    const int w = juce::roundToInt(width), h = juce::roundToInt(height);
    // The area's origin is added because a second display need not start at 0: with x 1920 and
    // width 1920, a window 1000 wide goes to x 2380.
    mainWindow.setBounds(area.getX() + area.getWidth() / 2 - w / 2, area.getY() + area.getHeight() / 2 - h / 2, w, h);
}

void UIManager::setWindowSizeForVideo(juce::Rectangle<int> videoRect, zk::optional<double> zoomLimit)
{
    const auto chrome = getVideoChrome();
    double width = videoRect.getWidth() + chrome.getLeftAndRight();
    double height = videoRect.getHeight() + chrome.getTopAndBottom();
    const auto area = qn::getDisplayAreaFor(mainWindow);
    if (zoomLimit)
    {
        // Each side is limited on its own, so the window need not keep the video's proportions. A
        // limit of 0.5 on a 1920x1080 area caps the width at 960 and the height at 540.
        width = std::min(area.getWidth() * *zoomLimit, width);
        height = std::min(area.getHeight() * *zoomLimit, height);
    }
    centreWindowOnDisplay(area, width, height);
}

void UIManager::fitWindowToDisplay(juce::Rectangle<int> videoSize)
{
    // The scale divides by the video's sides: without a picture there is nothing to fit.
    if (videoSize.getWidth() <= 0 || videoSize.getHeight() <= 0)
        return;
    // refresh is not const while getDisplays gives a const reference, hence the cast. It comes
    // before the area is read, so that the fit uses the current displays.
    const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).refresh();
    const auto area = qn::getDisplayAreaFor(mainWindow);
    // The smaller ratio decides, so the picture fits both ways: an 800x500 video on a 1600x1500
    // area has ratios 2 and 3 and scales to 1600x1000. The casts keep the fraction that integer
    // division would drop.
    const double scale = std::min(double(area.getWidth()) / videoSize.getWidth(),
                                  double(area.getHeight()) / videoSize.getHeight());
    const double scaledWidth = std::ceil(videoSize.getWidth() * scale);
    const double scaledHeight = std::ceil(videoSize.getHeight() * scale);
    const auto chrome = getVideoChrome();
    const double width = std::min(scaledWidth, double(area.getWidth() - chrome.getLeftAndRight()));
    const double height = std::min(scaledHeight, double(area.getHeight() - chrome.getTopAndBottom()));
    centreWindowOnDisplay(area, width, height);
}

void UIManager::setWindowTitle(const juce::String& name, zk::optional<double> zoom)
{
    mainWindow.setName(makeWindowTitle(name, zoom));
}

juce::String UIManager::makeWindowTitle(const juce::String& name, zk::optional<double> zoom)
{
    if (!zoom)
        return name;
    // The conversion to int cuts the fraction off, so adding a half rounds to the nearest percent:
    // 0.666 gives 67.1 and shows as 67%.
    return name + " - Zoom " + juce::String(int(*zoom * 100.0 + 0.5)) + "%";
}

juce::Point<int> UIManager::getWindowCentre() const
{
    const auto b = mainWindow.getBounds();
    return { b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2 };
}

void UIManager::attachMenu()
{
    menu.attach(&mainWindow, menuBarHeight);
}

void UIManager::setMenuCallback(int index, TarnelMenu::Factory factory)
{
    menu.setMenuFactory(index, std::move(factory));
}

zk::RectT<int> UIManager::computeVideoArea() const
{
    // The window's own state is asked, as the preference may have changed while its asynchronous
    // notice is still on the way. If no display is found, the normal area below is used.
    if (mainWindow.isFullscreen())
    {
        const auto screen = mainWindow.getScreenBounds();
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(screen.getCentre()))
            return { 0, 0, display->totalArea.getWidth(), display->totalArea.getHeight() };
    }
    const auto p = playerView.getBounds();
    const int c = playerView.getControlBarHeight();
    // The values are edges, not a size: a player at (350, 24) of 1000x600 with a control bar of 60
    // gives left 352, top 22, right 1352 and bottom 562.
    return { p.getX() + 2, p.getY() - 2, p.getX() + 2 + p.getWidth(), p.getY() - 2 + p.getHeight() - c };
}

void UIManager::updateVideoArea()
{
    videoAreaSignal(computeVideoArea());
    viewSizeSignal(mainView.getWidth(), mainView.getHeight());
}

void UIManager::onPointerActivity()
{
    // Starting a running timer begins its interval again, so the delay counts from the last
    // activity. It also runs outside full screen, where the callback just stops it.
    startTimer(controlsHideDelay);
    playerView.showControls(controlsFadeMs);
}

void UIManager::timerCallback()
{
    // An unset function in the pointer state counts as not busy.
    bool busy = (pointer.isAnyButtonDown && pointer.isAnyButtonDown())
                || (pointer.isPopupMenuShowing && pointer.isPopupMenuShowing());
    if (!busy && pointer.getScreenPosition)
        if (auto* bar = mainWindow.getMenuBarComponent(); bar != nullptr && bar->isShowing())
            busy = bar->getScreenBounds().contains(pointer.getScreenPosition());
    if (busy)
    {
        // While the pointer is in use, the controls get another whole delay.
        startTimer(controlsHideDelay);
        return;
    }
    // JUCE timers repeat until stopped; this one rests until the next pointer activity or entry
    // into full screen.
    stopTimer();
    if (preferences.fullscreen->getValue())
        playerView.hideControls(controlsFadeMs);
}

} // namespace tarnel
