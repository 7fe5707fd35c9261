#pragma once

#include "gfx/ZKDisplayCollection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace qn {

class OpenGLComponent;

// The whole content of an output window: one OpenGL component over all of it.
class OpenGLWindowContentComponent : public juce::Component
{
public:
    OpenGLWindowContentComponent();
    ~OpenGLWindowContentComponent() override;

    OpenGLComponent& getOpenGLComponent() { return *glComponent; }

    float getDesktopScaleFactor() const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    OpenGLComponent* glComponent;
};

// The borderless window of one display output: full screen on its display, or a movable window
// of a given pixel size centred there (the arrow keys move it). Keys it does not use go to the
// process's input receiver. An invisible 10 x 10 companion window follows it. Message thread only.
class OpenGLWindow : public juce::ResizableWindow
{
public:
    OpenGLWindow(int width, int height, const zk::DisplayCollectionItem& display, bool fullScreen);
    ~OpenGLWindow() override;

    // Onto the display at the centre point, or the display's centre when either is 0: full
    // screen takes the display's pixel size and its whole area; windowed, the window is the
    // pixel size over the display's backing scale, centred.
    void placeOnDisplay(int width, int height, const zk::DisplayCollectionItem& display, int centreX, int centreY);

    OpenGLComponent& getOpenGLComponent();
    void setContextId(uint64_t id) { contextId = id; }
    uint64_t getContextId() const { return contextId; }
    int getWindowWidth() const { return windowWidth; }
    int getWindowHeight() const { return windowHeight; }
    double getDisplayScale() const { return display.horizontalScale; }
    bool isFullScreenOutput() const { return fullScreen; }
    juce::DialogWindow* getCompanionWindow() const { return childWindow.get(); }

    void raiseToFullScreenLevel();
    void lowerToNormalLevel();

    float getDesktopScaleFactor() const override { return 1.0f; }
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusGained(FocusChangeType cause) override;
    void moved() override;
    juce::BorderSize<int> getBorderThickness() override { return {}; }

private:
    // Escape: lowers the window and brings the main window forward when the two overlap.
    bool handleEscape();
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    zk::DisplayCollectionItem display;
    bool fullScreen;
    uint64_t contextId = ~uint64_t(0);
    int windowWidth = 0;
    int windowHeight = 0;
    OpenGLWindowContentComponent* content = nullptr;
    std::unique_ptr<juce::DialogWindow> childWindow;
    juce::ComponentDragger dragger;
};

// The window, owned by the caller; context id -1 takes the display's hashed id. The window's
// OpenGL component gets its context at once.
std::unique_ptr<OpenGLWindow> createOpenGLWindow(const zk::DisplayCollectionItem& display, int width, int height,
                                                 bool fullScreen, uint64_t contextId);

} // namespace qn
