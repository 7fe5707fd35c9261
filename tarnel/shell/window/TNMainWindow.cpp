/*
 * Wraps the main view in a window that moves between a native frame and an undecorated full-screen
 * state, and passes file drags and drops on. Switching the native title bar makes JUCE create a
 * new peer, so native handles are looked up at each use and the styling is applied again after the
 * switch back. The fullscreen flag also sets the border thickness and blocks window dragging.
 * Steps that must wait for the current callback to end are posted to the message thread with a
 * SafePointer.
 */
#include "tarnel/shell/window/TNMainWindow.h"

#include "tarnel/player/TNPlayerView.h"

#include "core/tasks/ZKTask.h"
#include "qn/app/QNNativeWindow.h"
#include "qn/shell/QNWindowStyling.h"

namespace tarnel {

namespace {

// The pointer this close below the window's top edge keeps the frame's buttons showing.
constexpr int kButtonsZoneHeight = 41;
constexpr float kButtonsFadeSeconds = 1.0f;

juce::String shownTitle(const juce::String& title)
{
    return title.isEmpty() ? juce::String("Tarnel") : title;
}

void* nativeView(juce::Component& component)
{
    juce::ComponentPeer* peer = component.getPeer();
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}

} // namespace

MainWindow::MainWindow(const juce::String& title, std::shared_ptr<zk::Param<bool>> showPlaylist)
    // A transparent background: JUCE makes the window opaque otherwise, and with only the title
    // bar painted (below) the rest of the window shows the render manager's picture.
    : juce::DocumentWindow(shownTitle(title), juce::Colours::transparentBlack, juce::DocumentWindow::allButtons, true),
      mainView(std::make_unique<MainView>(std::move(showPlaylist))),
      fileDragTest([](const juce::String&) { return false; })
{
    setWantsKeyboardFocus(true);
    setResizeLimits(850, 477, 100000, 100000);
    setResizable(true, false);
    setUsingNativeTitleBar(true);
    // Comes after setUsingNativeTitleBar(), which replaces the peer and with it the native view to
    // be styled.
    applyNativeStyling();
    // Non-owned: mainView stays with its unique_ptr, so the destructor has to clear the content
    // before it resets that.
    setContentNonOwned(mainView.get(), false);
    mainView->addWindowMouseListener(this);
    setVisible(true);
    collectionFilesDroppedSignal = &mainView->mediaBrowserView.collectionFilesDroppedSignal;
}

MainWindow::~MainWindow()
{
    setMenuBar(nullptr, 0);
    fileDragTest = nullptr;
    clearContentComponent();
    mainView.reset();
}

void MainWindow::setName(const juce::String& newName)
{
    juce::DocumentWindow::setName(shownTitle(newName));
}

void MainWindow::applyNativeStyling()
{
    void* view = nativeView(*this);
    qn::applyDarkTitleBar(view);
    qn::setFullScreenAuxiliary(view);
}

void MainWindow::paint(juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(getTitleBarArea());
    juce::DocumentWindow::paint(g);
}

// Also reached by presses on the main view's parts, through addWindowMouseListener(). JUCE notes
// the start of the drag here, and mouseDrag() moves the window from it.
void MainWindow::mouseDown(const juce::MouseEvent& e)
{
    juce::ResizableWindow::mouseDown(e);
}

void MainWindow::mouseDrag(const juce::MouseEvent& e)
{
    // Covering the display, the window stays where it is.
    if (!fullscreen)
        juce::ResizableWindow::mouseDrag(e);
}

void MainWindow::mouseUp(const juce::MouseEvent& e)
{
    juce::ResizableWindow::mouseUp(e);
}

void MainWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    if (isVisible())
        grabKeyboardFocus();
}

// Claims the keys that the focused child and the window's key listeners left unhandled, so they
// are not reported to the system as unused.
bool MainWindow::keyPressed(const juce::KeyPress&)
{
    return true;
}

juce::BorderSize<int> MainWindow::getBorderThickness()
{
    return juce::BorderSize<int>(fullscreen ? 0 : 2);
}

juce::BorderSize<int> MainWindow::getContentComponentBorder()
{
    return getBorderThickness();
}

void MainWindow::closeButtonPressed()
{
    if (juce::JUCEApplicationBase* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

void MainWindow::enableFullscreen(bool on)
{
    if (on == fullscreen)
        return;
    // Set before the calls below, which lay the window out again and read the border through
    // getBorderThickness(): 0 when on, 2 when off.
    fullscreen = on;
    if (on)
    {
        mainView->captionLabel.setVisible(false);
        // Taken before the frame goes and the size changes, since enableFullscreen(false) puts
        // these bounds back.
        savedBounds = getBounds();
        setUsingNativeTitleBar(false);
        setResizable(false, false);
        setAlwaysOnTop(true);
        setTitleBarHeight(0);
        // The display the window is on; the caller sets the final bounds.
        juce::Rectangle<int> area = getBounds();
        if (const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(area))
            area = display->totalArea;
        qn::setFullScreenLevel(*this, true, area);
        // The main menu's level plus one.
        qn::setWindowLevel(nativeView(*this), 1, 1);
        showWindowButtons(false);
    }
    else
    {
        mainView->captionLabel.setVisible(true);
        setResizable(true, false);
        setAlwaysOnTop(false);
        qn::setFullScreenLevel(*this, false, {});
        setTitleBarHeight(0);
        setUsingNativeTitleBar(true);
        // The peer was made again.
        applyNativeStyling();
        showWindowButtons(true);
        // Last, once the native frame and the border are back, so the steps above cannot alter the
        // restored bounds.
        setBounds(savedBounds);
    }
    resetPlayerControls();
}

void MainWindow::resetPlayerControls()
{
    PlayerView& player = mainView->playerView;
    player.finishFades();
    player.showControls(0);
    player.fadeOutPrevNextButtons(true);
    juce::Component::SafePointer<PlayerView> safe(&player);
    zk::MessageThread::executeAsync(
        [safe] {
            if (PlayerView* view = safe.getComponent())
            {
                view->grabKeyboardFocus();
                view->repaint();
            }
        },
        false);
}

void MainWindow::showWindowButtons(bool show)
{
    if (!show)
    {
        // Hiding is skipped while the pointer is in the window's top 41 rows: with the window's
        // top at y 100, a pointer at 140 keeps the buttons and one at 141 lets them fade.
        const juce::Rectangle<int> screen = getScreenBounds();
        const juce::Point<int> pointer = juce::Desktop::getMousePosition();
        if (screen.contains(pointer) && pointer.y - screen.getY() < kButtonsZoneHeight)
            return;
    }
    qn::setWindowButtonsAlpha(nativeView(*this), show, true, kButtonsFadeSeconds);
}

void MainWindow::setFileDragTest(FileDragTest test)
{
    // Calling an empty std::function throws, so an empty test is replaced by one that refuses
    // every path.
    fileDragTest = test ? test : FileDragTest([](const juce::String&) { return false; });
    mainView->mediaBrowserView.setFileDragTest(fileDragTest);
}

bool MainWindow::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const juce::String& path : files)
        if (fileDragTest(path))
            return true;
    return false;
}

void MainWindow::fileDragEnter(const juce::StringArray&, int, int)
{
    mainView->playerView.hideVolumeSlider();
    // The badge for the window outside the browser's trees; over those, the browser's signals set
    // Add and None in MainView.
    mainView->setFileAction(MainView::Replace);
    bringToFrontLater();
}

void MainWindow::fileDragExit(const juce::StringArray&)
{
    mainView->setFileAction(MainView::None);
}

void MainWindow::filesDropped(const juce::StringArray& files, int, int)
{
    mainView->playerView.hideVolumeSlider();
    // JUCE sends no fileDragExit() after a drop, so the badge is cleared here, before the signal's
    // receivers run.
    mainView->setFileAction(MainView::None);
    // Every path: the receiver decides what it opens.
    filesDroppedSignal(juce::StringArray(files));
    bringToFrontLater();
}

void MainWindow::bringToFrontLater()
{
    juce::Component::SafePointer<MainWindow> safe(this);
    zk::MessageThread::executeAsync(
        [safe] {
            if (MainWindow* window = safe.getComponent())
                window->toFront(true);
        },
        false);
}

} // namespace tarnel
