#pragma once

#include "tarnel/shell/TNMainControllerMenus.h"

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

    // ---- Menus, the browser item's context menu and the keys (TNMainControllerMenus.cpp) ----
    // The menus of the bar's slots 0, 1, 2 and 4, for the UI manager's setMenuCallback.
    juce::PopupMenu createTarnelMenu();
    juce::PopupMenu createFileMenu();
    juce::PopupMenu createControlsMenu();
    juce::PopupMenu createViewMenu();
    // Shows the item's menu at the mouse and runs the chosen entry (a collection number of the
    // browser's; another shows nothing).
    void onBrowserItemMenuRequested(int collection, std::vector<long long> selectedIds, long long clickedId);
    // Adds every command with keys to the handler.
    void registerCommands(HotkeyHandler& handler);
    // What those read and run; the controller fills it at construction.
    MainMenuSources menuSources;
    // ---- end of the menus ----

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
