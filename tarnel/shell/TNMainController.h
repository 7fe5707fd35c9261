#pragma once

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnel {

class Application;
class MainView;
class MainWindow;
class RenderManager;

// Runs the application behind the main window. For now it owns the render manager, attached to
// the main window with an empty render hook and sized to the main view.
class MainController : private juce::ComponentListener
{
public:
    MainController(Application& settings, MainWindow& mainWindow, MainView& mainView);
    ~MainController() override;

    void handleCommandLine(const juce::String& commandLine);
    // Whether quitting may go on: no conversion runs that the user would lose.
    bool confirmQuit();
    // Stops drawing before the window and the core library go.
    void prepareForShutdown();

    RenderManager& getRenderManager() { return *renderManager; }

private:
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    // The render manager draws over the main view's bounds in the window.
    void placeVideoArea();

    MainWindow& mainWindow;
    MainView& mainView;
    std::unique_ptr<RenderManager> renderManager;
    bool shuttingDown = false;
};

} // namespace tarnel
