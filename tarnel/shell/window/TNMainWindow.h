#pragma once

#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/shell/window/TNMainView.h"

#include "core/signals/ZKSignal.h"
#include "params/parameters/ZKParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarnel {

// The application's one top-level window: hosts the main view, switches between a resizable
// window and an undecorated, always-on-top one covering a display, takes files dragged in from a
// file manager and hands them on, and turns the close button into a quit request. Message thread.
class MainWindow : public juce::DocumentWindow, public juce::DragAndDropContainer, public juce::FileDragAndDropTarget
{
public:
    using FileDragTest = std::function<bool(const juce::String&)>;

    // An empty title shows as "Tarnel", so that window lists can name the window.
    MainWindow(const juce::String& title, std::shared_ptr<zk::Param<bool>> showPlaylist);
    ~MainWindow() override;

    // Does nothing when the window is in that mode already. The caller sets the full-screen
    // bounds after switching on; switching off restores the bounds from before.
    void enableFullscreen(bool on);
    bool isFullscreen() const { return fullscreen; }
    juce::Rectangle<int> getSavedBounds() const { return savedBounds; }

    // The window and the browser's trees accept a drag when this test accepts one of its paths.
    void setFileDragTest(FileDragTest test);

    MainView& getMainView() { return *mainView; }
    static int getTitleHeight() { return 0; }

    void setName(const juce::String& newName) override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    juce::BorderSize<int> getBorderThickness() override;
    juce::BorderSize<int> getContentComponentBorder() override;
    void closeButtonPressed() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    zk::Signal<juce::StringArray> filesDroppedSignal{ zk::TTM_IMMEDIATE };
    // The browser view's signal for files dropped on one of its trees.
    zk::Signal<CollectionID, juce::StringArray>* collectionFilesDroppedSignal = nullptr;

private:
    // Only the title bar: JUCE makes a window background opaque where the desktop cannot show
    // translucent windows (X without a compositor), and it would cover the video.
    void paint(juce::Graphics& g) override;
    void showWindowButtons(bool show);
    void applyNativeStyling();
    // After a mode switch: controls shown at once, the previous and next buttons gone; the
    // player takes the focus once the current callback has returned.
    void resetPlayerControls();
    void bringToFrontLater();

    juce::Rectangle<int> savedBounds;
    bool fullscreen = false;
    std::unique_ptr<MainView> mainView;
    FileDragTest fileDragTest;
};

} // namespace tarnel
