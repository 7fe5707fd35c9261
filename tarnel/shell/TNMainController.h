#pragma once

#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/shell/TNMainControllerMenus.h"
#include "tarnel/shell/TNUIManager.h"

#include "qn/widgets/QNCmd.h"
#include "qn/widgets/QNTimedCallback.h"

#include "core/ZKOptional.h"
#include "core/signals/ZKObserver.h"
#include "params/parameters/ZKParamBase.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class HotkeyHandler;

namespace qn {
class ConversionModel;
class PresetManager;
} // namespace qn

namespace media {
class Item;
}

namespace zk {
class Renderer;
}

namespace tarnel {

class Application;
class ConversionPlanner;
class ConversionSettingsHandler;
class DownloadPopupController;
class MainView;
class MainWindow;
class MediaBrowser;
class PlayerController;
// Its header brings JUCE's GL names, which clash with the core library's in other sources.
class RenderManager;

// The application's wiring: creates the objects that make it work (media bin, player, render
// manager, UI manager, conversion model, planner and settings handler, preset manager, browser
// controller, download popup controller, hotkey handler), connects their signals to each other
// and to its handlers, and takes the command line, the quit question and the shutdown from the
// application object. Message thread, but for the handlers of file drops and item selections,
// which run on the core library's workers, and the render hook.
class MainController : private zk::ParamListener, private juce::ComponentListener
{
public:
    MainController(Application& application, MainWindow& mainWindow, MainView& mainView);
    ~MainController() override;

    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    // A footage link, a test conversion or a list of files to open.
    void handleCommandLine(const juce::String& commandLine);
    // Whether quitting may go on: asks when conversions run that the user would lose.
    bool confirmQuit();
    // Stops drawing and reacting to the player before the window and the core library go.
    void prepareForShutdown();
    // Imports the files into a collection: View (replacing its items when asked, the new ones
    // selected), Convert (each new item given a destination of the current settings) or Queue,
    // whose files go to View. Any thread: the collection, planner and browser steps run on the
    // message thread.
    void openFiles(CollectionID target, const juce::Array<juce::File>& files, bool replace);

    // The size the first video asks the window for: 1280 wide for a landscape video wider than
    // that, else 720, keeping its shape; none for a video without a size.
    static zk::optional<juce::Rectangle<int>> sizeForFirstVideo(juce::Rectangle<int> videoBounds);

    RenderManager& getRenderManager() { return *renderManager; }
    UIManager& getUIManager() { return uiManager; }
    MediaBin& getMediaBin() { return *mediaBin; }
    PlayerController& getPlayerController() { return *playerController; }
    ConversionPlanner& getConversionPlanner() { return *conversionPlanner; }
    Application& getApplication() { return application; }
    qn::ConversionModel& getConversionModel() { return *conversionModel; }
    MediaBrowser& getMediaBrowser() { return *mediaBrowser; }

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
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    // The render manager's calls, in a source of their own: its header brings JUCE's GL names,
    // which clash with the core library's that the player's headers bring.
    struct RenderManagerDeleter
    {
        void operator()(RenderManager* manager) const;
    };
    static std::unique_ptr<RenderManager, RenderManagerDeleter> makeRenderManager();
    // Draws the player, sized to the main view and placed over it.
    void attachRenderManager();
    void detachRenderListeners();
    void drawWindowAgain();
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    // The render manager draws over the main view's bounds in the window.
    void placeVideoArea();
    void renderPlayer(zk::Renderer& renderer);
    // The hook goes before the player does.
    void stopRendering();
    void detachRenderManager();
    void setRenderRunning(bool running);
    void setRenderSize(int width, int height);

    void runConvertTest(const juce::String& commandLine);
    // What the menus and keys read and run.
    void fillMenuSources();
    // Imports on the caller's thread, then adds on the message thread (at once when called
    // there): into the target, or without one into the collection whose tab the browser shows.
    void importAndOpen(zk::optional<CollectionID> target, const juce::Array<juce::File>& files, bool replace);
    // Message thread.
    void addImported(CollectionID target, const std::vector<std::shared_ptr<media::Item>>& items, bool replace);
    // The convertible ones of the items, added to the Convert collection; their new ids.
    std::vector<long long> addConvertible(const std::vector<std::shared_ptr<media::Item>>& items);

    void showOpenDialog();
    void enableExtraOptions();
    void showActualSize();
    void fitToScreen();
    void onConvertRequested();
    void onClearRequested();
    void onFilesDropped(zk::optional<CollectionID> collection, const juce::StringArray& paths);
    void onItemSelected(CollectionID collection, long long itemId);
    void onDestinationSelected(long long destinationId);
    void onJobSelected(long long jobId);
    void onPlayRequested(std::shared_ptr<media::Item> item);
    void onPlayerItemChanged(std::shared_ptr<const media::Item> item);
    void fitWindowToFirstVideo(juce::Rectangle<int> bounds);
    void onPlayerSourcesChanged();
    void onViewSizeChanged(int width, int height);
    void onItemsRemoved(CollectionID collection, const std::vector<long long>& ids);
    void onDownloadConfirmed();
    void updatePlaylistVisibility(bool resizeWindow);
    void updateWindowTitle();

    qn::Cmd extraOptionsCommand;
    qn::Cmd actualSizeCommand;
    qn::Cmd fitToScreenCommand;
    qn::Cmd openCommand;
    bool resizeOnFirstVideo = true;
    bool extraOptionsEnabled = false;
    Application& application;
    MainView& mainView;
    MainWindow& mainWindow;
    std::unique_ptr<MediaBin> mediaBin;
    std::unique_ptr<PlayerController> playerController;
    std::unique_ptr<RenderManager, RenderManagerDeleter> renderManager;
    UIManager uiManager;
    std::unique_ptr<MediaBrowser> mediaBrowser;
    std::unique_ptr<HotkeyHandler> hotkeyHandler;
    std::unique_ptr<qn::ConversionModel> conversionModel;
    std::unique_ptr<ConversionSettingsHandler> conversionSettingsHandler;
    std::unique_ptr<ConversionPlanner> conversionPlanner;
    std::unique_ptr<qn::PresetManager> presetManager;
    std::unique_ptr<DownloadPopupController> downloadPopupController;
    qn::TimedCallback cleanupTimer;
    zk::Observer<MainController> observer{ this };
    std::atomic<bool> shuttingDown{ false };
    // Cleared by the destructor first: a drop's worker waiting for the message thread then stops.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<juce::FileChooser> openChooser;
};

} // namespace tarnel
