#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnel {

// The main window's content: the video area. Empty for now; it paints nothing, so the render
// manager's picture shows through.
class MainView : public juce::Component
{
public:
    MainView();
};

// The main window: a document window holding the main view. It paints no background, so that
// JUCE's component overlay leaves the OpenGL picture visible; the close button asks the
// application to quit.
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow(const juce::String& title, bool showPlaylist);
    ~MainWindow() override;

    void closeButtonPressed() override;
    // Only the title bar: JUCE makes a window background opaque where the desktop cannot show
    // translucent windows (X without a compositor), and it would cover the video.
    void paint(juce::Graphics& g) override;
    MainView& getMainView() { return *mainView; }

private:
    MainView* mainView;
};

} // namespace tarnel
