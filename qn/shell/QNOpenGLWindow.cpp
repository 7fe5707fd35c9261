/*
 * Builds and runs the output window of one display. createOpenGLWindow constructs the window with
 * its content and OpenGL component already on the desktop, then gives that component its context.
 * placeOnDisplay chooses bounds and pixel size; later moves, by arrow key or drag, reach moved(),
 * which looks up the display again and takes the companion window along. Keys are tried here
 * before the input receiver gets them.
 */
#include "qn/shell/QNOpenGLWindow.h"

#include "qn/app/QNJuceZenkitApp.h"
#include "qn/control/QNInputReceiver.h"
#include "core/ZKZenkit.h"
#include "qn/shell/QNWindowStyling.h"
#include "qn/shell/QNOpenGLComponent.h"

#include <algorithm>
#include <cmath>

namespace qn {

OpenGLWindowContentComponent::OpenGLWindowContentComponent() : glComponent(new OpenGLComponent())
{
    addAndMakeVisible(glComponent);
}

OpenGLWindowContentComponent::~OpenGLWindowContentComponent()
{
    // The pointer is owned here although addAndMakeVisible only refers to it; a JUCE component
    // takes itself out of its parent when deleted.
    delete glComponent;
}

float OpenGLWindowContentComponent::getDesktopScaleFactor() const
{
    if (auto* parent = getParentComponent())
        return parent->getDesktopScaleFactor();
    return juce::Component::getDesktopScaleFactor();
}

void OpenGLWindowContentComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void OpenGLWindowContentComponent::resized()
{
    glComponent->setBounds(0, 0, getWidth(), getHeight());
}

OpenGLWindow::OpenGLWindow(int width, int height, const zk::DisplayCollectionItem& item, bool full)
    : juce::ResizableWindow("Display", false), display(item), fullScreen(full)
{
    setSize(0, 0);
    setOpaque(true);
    setDropShadowEnabled(false);
    setBroughtToFrontOnMouseClick(true);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(true);
    setAlwaysOnTop(true);
    setResizable(!fullScreen, !fullScreen);

    content = new OpenGLWindowContentComponent();
    // The window now deletes the content. The false keeps it from resizing to fit the content, as
    // placeOnDisplay sets the size.
    setContentOwned(content, false);
    addToDesktop(getDesktopWindowStyleFlags());
    // Comes after addToDesktop because the full-screen flag and level need a peer. It can already
    // call moved(), while childWindow is still null.
    placeOnDisplay(width, height, item, 0, 0);
    setVisible(true);
    setBackgroundColour(juce::Colours::black);
    if (!fullScreen)
        content->addMouseListener(this, true);
    setWindowAutodisplay(getPeer() != nullptr ? getPeer()->getNativeHandle() : nullptr, true);

    childWindow = std::make_unique<juce::DialogWindow>(getName() + "_child", juce::Colours::green, false, true);
    childWindow->addToDesktop();
    childWindow->setUsingNativeTitleBar(true);
    childWindow->setDropShadowEnabled(false);
    childWindow->setWantsKeyboardFocus(false);
    childWindow->setResizable(false, false);
    childWindow->setBounds(getX() + 10, getY() + 10, 10, 10);
    if (auto* peer = childWindow->getPeer())
        setWindowLevel(peer->getNativeHandle(), 2, 1);
    childWindow->setAlpha(0.0f);
    childWindow->setVisible(true);
}

OpenGLWindow::~OpenGLWindow()
{
    setFullScreenLevel(*this, false, getBounds());
    setSize(std::max(1, getWidth() - 1), std::max(1, getHeight() - 1));
    if (content != nullptr)
        content->removeMouseListener(this);
    // This deletes the content, so the listener is removed before it and the raw pointer is
    // cleared after it.
    clearContentComponent();
    content = nullptr;
    removeFromDesktop();
    childWindow.reset();
}

void OpenGLWindow::placeOnDisplay(int width, int height, const zk::DisplayCollectionItem& item, int centreX, int centreY)
{
    display = item;
    // A 0 in either coordinate means no point was given. A display from 1920 to 3840 across then
    // gives a centre x of 2880.
    const juce::Point<int> centre = centreX != 0 && centreY != 0
                                        ? juce::Point<int>(centreX, centreY)
                                        : juce::Point<int>((display.bounds.left + display.bounds.right) / 2,
                                                           (display.bounds.top + display.bounds.bottom) / 2);
    const auto* juceDisplay = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(centre);
    const juce::Rectangle<int> area = juceDisplay != nullptr ? juceDisplay->totalArea : juce::Rectangle<int>(0, 0, width, height);
    juce::Rectangle<int> bounds;
    if (fullScreen)
    {
        windowWidth = display.pixelWidth;
        windowHeight = display.pixelHeight;
        bounds = area;
    }
    else
    {
        // At scale 2, 1920 x 1080 pixels become a 960 x 540 window, placed at (800, 450) in a 2560
        // x 1440 area at the origin. windowWidth and windowHeight keep the unscaled 1920 x 1080. A
        // scale of zero or less counts as 1.
        const double scale = display.horizontalScale > 0.0 ? display.horizontalScale : 1.0;
        const int w = int(std::lround(width / scale));
        const int h = int(std::lround(height / scale));
        bounds = { area.getX() + (area.getWidth() - w) / 2, area.getY() + (area.getHeight() - h) / 2, w, h };
        windowWidth = width;
        windowHeight = height;
    }
    // A change of position calls moved() before this returns, which may replace display with the
    // one found under the window's centre.
    setBounds(bounds);
    setFullScreenLevel(*this, fullScreen, bounds);
}

OpenGLComponent& OpenGLWindow::getOpenGLComponent()
{
    return content->getOpenGLComponent();
}

void OpenGLWindow::raiseToFullScreenLevel()
{
    setAlwaysOnTop(true);
    setFullScreenLevel(*this, true, getBounds());
}

void OpenGLWindow::lowerToNormalLevel()
{
    setFullScreenLevel(*this, false, getBounds());
    setAlwaysOnTop(false);
}

void OpenGLWindow::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

bool OpenGLWindow::keyPressed(const juce::KeyPress& key)
{
    // Comparing a KeyPress with a key code matches only without modifiers. The arrows below
    // compare the bare code instead, so that Shift can widen the step from 1 to 10.
    if (key == juce::KeyPress::escapeKey)
        return handleEscape();
    if (!fullScreen)
    {
        const int step = key.getModifiers().isShiftDown() ? 10 : 1;
        const int code = key.getKeyCode();
        int dx = 0, dy = 0;
        if (code == juce::KeyPress::leftKey)
            dx = -step;
        else if (code == juce::KeyPress::rightKey)
            dx = step;
        else if (code == juce::KeyPress::upKey)
            dy = -step;
        else if (code == juce::KeyPress::downKey)
            dy = step;
        if (dx != 0 || dy != 0)
        {
            setBounds(getBounds().translated(dx, dy));
            return true;
        }
    }
    return InputReceiver::getInstance().keyPressed(key, this);
}

bool OpenGLWindow::handleEscape()
{
    juce::Component* mainWindow = JuceZenkitApp::instance != nullptr ? JuceZenkitApp::instance->getMainComponent() : nullptr;
    if (mainWindow == nullptr)
        return false;
    if (!mainWindow->getScreenBounds().intersects(getScreenBounds()))
        return false;
    // The window must leave the raised level and always-on-top state first, or the main window
    // could not come in front of it.
    lowerToNormalLevel();
    mainWindow->toFront(true);
    return true;
}

bool OpenGLWindow::keyStateChanged(bool isKeyDown)
{
    // While one of these keys is held, a change of any key counts as handled and the input
    // receiver is not told.
    for (int code : { juce::KeyPress::escapeKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey,
                      juce::KeyPress::upKey, juce::KeyPress::downKey })
        if (juce::KeyPress::isKeyCurrentlyDown(code))
            return true;
    return InputReceiver::getInstance().keyStateChanged(isKeyDown, this);
}

void OpenGLWindow::focusGained(FocusChangeType)
{
    grabKeyboardFocus();
}

void OpenGLWindow::moved()
{
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        if (zk::DisplayCollection* displays = root->getDisplayCollection())
        {
            // The display holding the window's centre wins, so a window across two displays
            // belongs to the one with its middle. When none is found the former display stays, and
            // with it getDisplayScale().
            const auto centre = getScreenBounds().getCentre().toFloat();
            if (const zk::DisplayCollectionItem* found = displays->getDisplayContaining({ centre.x, centre.y }))
                display = *found;
        }
    if (childWindow)
        childWindow->setBounds(getX(), getY(), 10, 10);
    juce::ResizableWindow::moved();
}

void OpenGLWindow::mouseDown(const juce::MouseEvent& e)
{
    // In windowed mode events also arrive from the content and its children, through the listener
    // added in the constructor, so their positions are converted to this window's coordinates.
    if (!fullScreen)
        dragger.startDraggingComponent(this, e.getEventRelativeTo(this));
}

void OpenGLWindow::mouseDrag(const juce::MouseEvent& e)
{
    if (!fullScreen)
        dragger.dragComponent(this, e.getEventRelativeTo(this), nullptr);
}

std::unique_ptr<OpenGLWindow> createOpenGLWindow(const zk::DisplayCollectionItem& display, int width, int height,
                                                 bool fullScreen, uint64_t contextId)
{
    auto window = std::make_unique<OpenGLWindow>(width, height, display, fullScreen);
    if (contextId == ~uint64_t(0))
        contextId = display.hashedIdentifier;
    window->setContextId(contextId);
    // Runs after the constructor has made the window visible, since a native context is only made
    // for a component that is showing.
    initOpenGLComponent(window->getOpenGLComponent(), contextId);
    return window;
}

} // namespace qn
