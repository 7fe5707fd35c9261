/*
 * Builds the application's working objects in dependency order, joins their signals to handlers,
 * and takes them down again in a fixed order. Files from the command line, the open dialog or a
 * drop all reach importAndOpen(), which imports on the calling thread and hands the items to
 * addImported() on the message thread. Selections in the browser become play or preview calls on
 * the player, whose own signals then set the layout, title, window size and drawing. The flags
 * alive and shuttingDown tell late callbacks and player handlers that the controller is going.
 */
#include "tarnel/shell/TNMainController.h"

#include "tarnel/browser/TNDownloadPopupController.h"
#include "tarnel/browser/controller/TNMediaBrowser.h"
#include "tarnel/conversion/QNConversionModel.h"
#include "tarnel/conversion/TNConversionPlanner.h"
#include "tarnel/conversion/TNConversionSettingsHandler.h"
#include "tarnel/player/TNPlayerController.h"
#include "tarnel/player/TNPlayerView.h"
#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNCommandLine.h"
#include "tarnel/shell/TNFolders.h"
#include "tarnel/shell/TNHotkeyHandler.h"
#include "tarnel/shell/TNIconFont.h"
#include "tarnel/shell/window/TNAboutComponent.h"
#include "tarnel/shell/window/TNMainView.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "qn/app/QNFileUtils.h"
#include "qn/app/QNWellFormedText.h"
#include "qn/conversion/QNPresetManager.h"

#include "ZKVideoSourceManager.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTask.h"

#include <numeric>

namespace tarnel {

namespace {

// Whether the importer takes the path: a folder holding media files, or a media file.
bool isImportablePath(const juce::String& path)
{
    // juce::File expects an absolute path, so malformed text and relative paths are refused before
    // a File is made from them.
    if (!qn::isWellFormedText(path) || !juce::File::isAbsolutePath(path))
        return false;
    return media::Importer::isImportable(juce::File(path));
}

} // namespace

// The order of the body matters, because objects take references to earlier ones: the player needs
// the bin's importer, the planner needs model and bin, the settings handler needs planner, model
// and preset manager, and the browser needs nearly all of them. The initialiser list runs in the
// header's declaration order, not in the order written here.
MainController::MainController(Application& settings, MainWindow& window, MainView& view)
    : openCommand(this, &MainController::showOpenDialog),
      application(settings),
      mainView(view),
      mainWindow(window),
      renderManager(makeRenderManager()),
      uiManager(settings.viewPreferences, window),
      conversionModel(std::make_unique<qn::ConversionModel>(juce::File(getPresetsFolder()).getFullPathName().toStdString())),
      cleanupTimer([this] {
          // The destructor resets the model while this timer object still exists, hence the test
          // as well as the stopTimer() call there.
          if (conversionModel)
              conversionModel->clearFinishedConversions();
      })
{
    mediaBin = std::make_unique<MediaBin>(*zk::Zenkit::getInstance()->getVideoSourceManager());
    playerController = std::make_unique<PlayerController>(application.videoPlayerPreferences, mainView.playerView,
                                                          mediaBin->getImporter());
    downloadPopupController = std::make_unique<DownloadPopupController>(mainView.downloadPopup);

    extraOptionsCommand = qn::Cmd(this, &MainController::enableExtraOptions);
    actualSizeCommand = qn::Cmd(this, &MainController::showActualSize);
    fitToScreenCommand = qn::Cmd(this, &MainController::fitToScreen);
    // JUCE's commandModifier is the Cmd key on macOS and Ctrl on Windows and Linux.
    const juce::ModifierKeys command(juce::ModifierKeys::commandModifier);
    extraOptionsCommand.addKeyPress('U', juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::commandModifier), 0);
    actualSizeCommand.addKeyPress('1', command, 0);
    fitToScreenCommand.addKeyPress('2', command, 0);
    openCommand.addKeyPress('O', command, 0);

    juce::Logger::writeToLog("Init render manager");
    attachRenderManager();

    cleanupTimer.startTimer(1000);
    conversionModel->loadPresets();

    juce::Logger::writeToLog("Setting menu delegates");
    // The number is the slot in the menu bar; slot 3 gets no callback here.
    uiManager.setMenuCallback(0, [this] { return createTarnelMenu(); });
    uiManager.setMenuCallback(1, [this] { return createFileMenu(); });
    uiManager.setMenuCallback(2, [this] { return createControlsMenu(); });
    uiManager.setMenuCallback(4, [this] { return createViewMenu(); });
    uiManager.attachMenu();

    juce::Logger::writeToLog("Creating conversion planner");
    conversionPlanner = std::make_unique<ConversionPlanner>(*conversionModel, *mediaBin);

    juce::Logger::writeToLog("Creating preset inspector");
    presetManager = std::make_unique<qn::PresetManager>([this] { return uiManager.getWindowCentre(); });

    juce::Logger::writeToLog("Creating conversion inspector");
    conversionSettingsHandler =
        std::make_unique<ConversionSettingsHandler>(getIconFont(), *conversionPlanner, *conversionModel, *presetManager);

    juce::Logger::writeToLog("Creating media browser controller");
    mediaBrowser = std::make_unique<MediaBrowser>(mainView.mediaBrowserView, mainView, mainView.playerView,
                                                  *conversionPlanner, *conversionSettingsHandler, *mediaBin,
                                                  mediaBin->getViewCollection(), mediaBin->getConvertCollection(),
                                                  mediaBin->getQueueCollection());

    // Has to follow the browser's creation: it dereferences the player and the browser to take the
    // addresses of their commands.
    fillMenuSources();

    juce::Logger::writeToLog("Creating hotkey handler");
    hotkeyHandler = std::make_unique<HotkeyHandler>();
    mainWindow.addKeyListener(hotkeyHandler.get());

    juce::Logger::writeToLog("Setting window file drag test");
    mainWindow.setFileDragTest(isImportablePath);

    juce::Logger::writeToLog("Attaching main controller delegates");
    observer.when(mainView.emptyStateView.openRequestedSignal).callMember(&MainController::showOpenDialog).onThread(zk::TTM_MESSAGE);
    // The menu code takes the collection as a plain int, so the enum is cast here.
    observer.when(mediaBrowser->itemMenuRequested)
        .call([this](CollectionID collection, std::vector<long long> selected, long long clicked) {
            onBrowserItemMenuRequested(int(collection), std::move(selected), clicked);
        })
        .onThread(zk::TTM_MESSAGE);
    observer.when(mainView.mediaBrowserView.queueRequestedSignal)
        .callMember(&MainController::onConvertRequested)
        .onThread(zk::TTM_MESSAGE);
    observer.when(mediaBrowser->clearRequested).callMember(&MainController::onClearRequested).onThread(zk::TTM_MESSAGE);
    // Drops are imported on the workers; what they change is changed on the message thread.
    observer.when(mainWindow.filesDroppedSignal)
        .call([this](juce::StringArray paths) { onFilesDropped({}, paths); })
        .onThread(zk::TTM_THREADED);
    // One signal is chosen, once, at construction: the window's if it has one, otherwise the
    // browser view's. Subscribing to both could import a drop twice, and a pointer set on the
    // window later is not picked up.
    observer
        .when(mainWindow.collectionFilesDroppedSignal ? *mainWindow.collectionFilesDroppedSignal
                                                      : mainView.mediaBrowserView.collectionFilesDroppedSignal)
        .call([this](CollectionID collection, juce::StringArray paths) { onFilesDropped(collection, paths); })
        .onThread(zk::TTM_THREADED);
    // The player controller takes its calls on the message thread only.
    observer.when(mediaBrowser->itemSelected).callMember(&MainController::onItemSelected).onThread(zk::TTM_MESSAGE);
    observer.when(mediaBrowser->destinationSelected).callMember(&MainController::onDestinationSelected);
    observer.when(mediaBrowser->jobSelected).callMember(&MainController::onJobSelected);
    observer.when(mediaBrowser->footageItemSelected).callMember(&MainController::onPlayRequested);
    observer.when(playerController->getPlayer().itemChanged)
        .callMember(&MainController::onPlayerItemChanged)
        .onThread(zk::TTM_MESSAGE);
    observer.when(playerController->getPlayer().bindingChanged)
        .callMember(&MainController::onPlayerSourcesChanged)
        .onThread(zk::TTM_MESSAGE);
    observer.when(uiManager.viewSizeSignal).callMember(&MainController::onViewSizeChanged);
    // This subscription lives in the player controller instead of in observer, so observer.clear()
    // does not end it. It goes with the object that the captured pointer names.
    PlayerController* player = playerController.get();
    playerController->permanentSubscriptions.when(uiManager.videoAreaSignal).call([player](zk::RectT<int> area) {
        player->setViewport(area);
    });
    // The signal carries item ids without their collection, so each lambda keeps its own copy of
    // the collection's id.
    for (CollectionID id : { CollectionID::View, CollectionID::Convert, CollectionID::Queue })
        observer.when(mediaBin->getCollection(id).itemsRemoved).call([this, id](std::vector<long long> ids) {
            onItemsRemoved(id, ids);
        });
    observer.when(mainView.downloadPopup.onDownload).callMember(&MainController::onDownloadConfirmed);

    juce::Logger::writeToLog("Attaching main controller param listener");
    application.viewPreferences.showPlaylist->addListener(*this, true);

    juce::Logger::writeToLog("Registering commands");
    // Runs last, when the handler and the objects owning the commands exist.
    registerCommands(*hotkeyHandler);
}

// Takes things down in roughly the reverse of construction: first whatever can still call in, then
// users before what they use. Moving a reset() up can leave a later object holding a reference to
// a deleted one.
MainController::~MainController()
{
    // From here a queued import step or an open dialog's callback returns without touching the
    // controller.
    alive->store(false);
    cleanupTimer.stopTimer();
    detachRenderListeners();
    // Ending the subscriptions delivers what is still queued for this thread: first, while every
    // member those deliveries use is alive.
    observer.clear();

    juce::Logger::writeToLog("Deleting hotkey handler");
    // The window holds a plain pointer to the handler, so it has to be removed before the reset.
    // Doing this before the browser and player go also keeps key presses away from their commands.
    mainWindow.removeKeyListener(hotkeyHandler.get());
    hotkeyHandler.reset();
    juce::Logger::writeToLog("Deleting browser");
    // The browser refers to the settings handler, the planner and the bin; the settings handler
    // refers to the planner, model and preset manager; the planner refers to the model and bin.
    // The resets follow that chain.
    mediaBrowser.reset();
    juce::Logger::writeToLog("Deleting conversion handler");
    conversionSettingsHandler.reset();
    juce::Logger::writeToLog("Deleting conversion planner");
    conversionPlanner.reset();
    conversionModel.reset();
    presetManager.reset();
    juce::Logger::writeToLog("Clearing media collection");
    // The observer is already cleared, so removals caused here no longer reach onItemsRemoved().
    mediaBin->clear();
    juce::Logger::writeToLog("Stopping player");
    // renderPlayer() dereferences playerController without a test, so drawing has to end before
    // the player is reset.
    stopRendering();
    playerController->stop(true);
    // The player reads through the bin's importer: the bin goes after it.
    playerController.reset();
    mediaBin.reset();
    application.viewPreferences.showPlaylist->removeListener(*this);
}

// Fills menuSources with addresses of commands and with lambdas that read state when called, so
// ticks and enabled entries follow the present values. The addresses point into this controller,
// the UI manager, the player and the browser, and are good for as long as those objects live.
void MainController::fillMenuSources()
{
    MainMenuSources& m = menuSources;
    m.open = &openCommand;
    m.extraOptions = &extraOptionsCommand;
    m.actualSize = &actualSizeCommand;
    m.fitToScreen = &fitToScreenCommand;
    m.exitFullscreen = &uiManager.exitFullscreenCommand;
    m.togglePlaylist = &uiManager.togglePlaylistCommand;
    m.toggleFullscreen = &uiManager.toggleFullscreenCommand;
    m.toggleConversionControls = &uiManager.toggleConversionControlsCommand;
    PlayerController& player = *playerController;
    m.showTransparency = &player.showTransparencyCmd;
    m.showUVTestCard = &player.showTestcardCmd;
    m.playPause = &player.playPauseCmd;
    m.setRangeStart = &player.setRangeStartCmd;
    m.setRangeStop = &player.setRangeStopCmd;
    m.reverse = &player.reverseCmd;
    m.forward = &player.forwardCmd;
    m.nudgeLeft = &player.nudgeLeftCmd;
    m.nudgeRight = &player.nudgeRightCmd;
    MediaBrowser& browser = *mediaBrowser;
    m.previous = &browser.cmdPrevious;
    m.next = &browser.cmdNext;
    m.addPrevious = &browser.cmdAddPrevious;
    m.addNext = &browser.cmdAddNext;
    m.selectAll = &browser.cmdSelectAll;
    m.remove = &browser.cmdRemove;

    // Capturing this reference by reference binds the lambdas to the preferences object itself, so
    // they stay usable after the function returns.
    preferences::View& view = application.viewPreferences;
    m.hasMedia = [this] { return playerController->hasMedia(); };
    m.extraOptionsEnabled = [this] { return extraOptionsEnabled; };
    m.showPlaylist = [&view] { return view.showPlaylist->getValue(); };
    m.showConversionControls = [&view] { return view.showConversionControls->getValue(); };
    m.fullscreen = [&view] { return view.fullscreen->getValue(); };
    qn::VideoPlayerPreferences& playerPreferences = application.videoPlayerPreferences;
    m.showTransparencyTicked = [&playerPreferences] { return playerPreferences.showTransparency->getValue(); };
    m.showUVTestcardTicked = [&playerPreferences] { return playerPreferences.showUVTestcard->getValue(); };
    m.checkForUpdates = [this] { application.checkForUpdates(); };
    m.showAbout = [] { AboutComponent::show(); };
    // An id whose item has gone gives an empty result, because the weak pointer no longer locks.
    m.getItemFile = [this](CollectionID collection, long long id) -> zk::optional<juce::File> {
        if (const std::shared_ptr<media::Item> item = mediaBin->getItem(collection, id).lock())
            return item->getFile();
        return {};
    };
    m.createConversionTargetMenu = [this](std::vector<long long> ids) {
        return conversionSettingsHandler->createConversionTargetMenu(std::move(ids));
    };
    m.createSortMenu = [this](CollectionID collection) { return mediaBrowser->createSortMenu(collection); };
    m.removeSelection = [this] { mediaBrowser->removeSelection(); };
    m.hasDownload = [this](long long id) { return mediaBrowser->hasDownload(id); };
    m.cancelDownload = [this](long long id) { mediaBrowser->cancelDownload(id); };
    m.queueSelection = [this] { onConvertRequested(); };
}

void MainController::renderPlayer(zk::Renderer& renderer)
{
    playerController->render(renderer);
}

// Tries the three forms in turn and stops at the first match: a download link, a conversion test,
// then plain files. Files opened this way are added to View without replacing what is there,
// unlike those from the open dialog.
void MainController::handleCommandLine(const juce::String& commandLine)
{
    if (commandLine.contains("kestrova:download"))
    {
        // The handler's result decides whether the popup is shown, so a refused link also hides
        // one that is open.
        mainView.setDownloadPopupVisible(downloadPopupController->handleDownloadLink(commandLine));
        return;
    }
    if (commandLine.contains("--convertTest"))
    {
        runConvertTest(commandLine);
        return;
    }
    const juce::Array<juce::File> files = qn::getFilesFromCommandLine(commandLine);
    if (!files.isEmpty())
        openFiles(CollectionID::View, files, false);
}

// Queues nothing unless each step succeeds: positive size, preset name, absolute path of an
// existing file, known preset, and exactly one convertible item from the import. Any failure
// returns silently. Import and adding both run on the calling thread, without the hand-over that
// importAndOpen() makes.
void MainController::runConvertTest(const juce::String& commandLine)
{
    const ConvertTestOptions options = readConvertTestOptions(commandLine);
    if (options.width <= 0 || options.height <= 0 || !options.presetName)
        return;
    // A relative path names nothing here: a forwarded text comes from another working folder.
    if (!juce::File::isAbsolutePath(options.path))
        return;
    const juce::File path(options.path);
    if (!path.existsAsFile())
        return;
    // The locked pointer keeps the preset alive until addDestination() has returned.
    const std::shared_ptr<zk::XmlState> preset =
        conversionModel->getPresets().getStateByName(options.presetName->toStdString()).lock();
    if (!preset)
        return;
    juce::Array<juce::File> files{ path };
    media::Importer::sortFiles(files);
    const std::vector<long long> ids = addConvertible(mediaBin->getImporter().import(files, 1));
    if (ids.size() != 1)
        return;
    // Packs the size into one number, width in the low 32 bits and height in the high 32. 1920 by
    // 1080 becomes 0x0000043800000780. The step through uint32_t keeps each half to its own 32
    // bits.
    const uint64_t size = uint64_t(uint32_t(options.width)) | (uint64_t(uint32_t(options.height)) << 32);
    conversionPlanner->addDestination(ids[0], *preset, 2, size);
}

// Null and unconvertible items are dropped, so the result may be shorter than the input and its
// positions need not match. With nothing left the collection is not touched.
std::vector<long long> MainController::addConvertible(const std::vector<std::shared_ptr<media::Item>>& items)
{
    std::vector<std::shared_ptr<media::Item>> kept;
    for (const std::shared_ptr<media::Item>& item : items)
        if (item && conversionPlanner->isConvertible(*item))
            kept.push_back(item);
    if (kept.empty())
        return {};
    return mediaBin->getConvertCollection().add(kept);
}

void MainController::openFiles(CollectionID target, const juce::Array<juce::File>& files, bool replace)
{
    importAndOpen(target, files, replace);
}

void MainController::importAndOpen(zk::optional<CollectionID> target, const juce::Array<juce::File>& files,
                                   bool replace)
{
    // Any other collection value is refused before the slow import starts.
    if (target && *target != CollectionID::View && *target != CollectionID::Convert && *target != CollectionID::Queue)
        return;
    // The import runs on the caller's thread (a drop's worker): the slow part, touching no
    // collection.
    juce::Array<juce::File> sorted(files);
    media::Importer::sortFiles(sorted);
    std::vector<std::shared_ptr<media::Item>> items;
    if (!sorted.isEmpty())
        items = mediaBin->getImporter().import(sorted, 1);
    // The shown tab is read inside the step because the browser belongs to the message thread. The
    // user may change tabs during a long import, and the items then go to the tab shown when the
    // step runs.
    auto step = [this, target, items = std::move(items), replace] {
        const CollectionID into = target ? *target : mediaBrowser->getCurrentCollection();
        addImported(into, items, replace);
    };
    // On the message thread the step runs at once, so a caller there finds the items added on
    // return.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        step();
        return;
    }
    // A weak pointer lets the queued step outlive the controller. It runs only if the flag still
    // exists and is still true; since the destructor belongs to the same thread, it cannot start
    // between the test and the step.
    std::weak_ptr<std::atomic<bool>> token = alive;
    zk::MessageThread::executeAsync(
        [token, step = std::move(step)] {
            if (const auto running = token.lock(); running && running->load())
                step();
        },
        false);
}

// Convert has a path of its own; View and Queue both add to the View collection. For a Queue
// target, replace therefore empties View and leaves the queue alone.
void MainController::addImported(CollectionID target, const std::vector<std::shared_ptr<media::Item>>& items,
                                 bool replace)
{
    if (target == CollectionID::Convert)
    {
        // Emptied with notification, so that the planner lets go of the old items' destinations
        // and reservations with them.
        if (replace)
            mediaBin->getConvertCollection().clear(false);
        const std::vector<long long> ids = addConvertible(items);
        if (!ids.empty())
            conversionPlanner->addDestinations(ids, 2);
        return;
    }
    media::Collection& view = mediaBin->getViewCollection();
    if (replace)
        view.clear(false);
    const std::vector<long long> ids = items.empty() ? std::vector<long long>() : view.add(items);
    // The browser's trees learn of the items through queued deliveries: they come first.
    view.itemAdded.finishPendingTasks();
    // A Queue target brings the View tab forward without selecting the new items. For View they
    // are all selected, with the first id passed as the second argument.
    if (target == CollectionID::Queue)
        mediaBrowser->showCollection(CollectionID::View);
    else if (!ids.empty())
        mediaBrowser->selectItems(ids, ids.front());
}

// Returns true without a dialog when no job is active. Otherwise it blocks until the user answers,
// because a null callback makes JUCE run the box modally.
bool MainController::confirmQuit()
{
    const size_t n = conversionPlanner->getNumActiveJobs();
    if (n == 0)
        return true;
    // The count is a size_t, so it is cast to match %d, which reads an int.
    const juce::String message =
        juce::String::formatted("Currently converting %d files, are you sure you want to quit?", int(n));
    const bool quit = juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon,
                                                         juce::String("Quit") + "!", message, "Quit", "Cancel", nullptr,
                                                         nullptr);
    // The dialog going leaves its picture on the window, which nothing else may draw again soon
    // (a job that ended under it): a frame draws the window whole.
    if (!quit)
        drawWindowAgain();
    return quit;
}

// The flag goes up first: removals from the clearing below then reach the player as stop(false),
// and onPlayerSourcesChanged() returns at once. The render manager is detached before the bin and
// player are emptied.
void MainController::prepareForShutdown()
{
    shuttingDown.exchange(true);
    detachRenderManager();
    mediaBin->clear();
    playerController->stopSilently();
}

void MainController::valueChanged(zk::ParamBase& param, zk::ChangeInfo)
{
    // The listener call names its parameter by reference, so the address tells which one changed.
    if (&param == application.viewPreferences.showPlaylist.get())
        updatePlaylistVisibility(true);
}

void MainController::showOpenDialog()
{
    // JUCE needs the chooser to stay alive while its dialog is open, so a member owns it. Its
    // filter gets semicolons for commas: a,b becomes a;b.
    openChooser = std::make_unique<juce::FileChooser>("Choose File", juce::File(getUserDocumentsFolder()),
                                                      media::Importer::getFilePatterns().replace(",", ";"));
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::canSelectDirectories |
                      juce::FileBrowserComponent::canSelectMultipleItems;
    std::weak_ptr<std::atomic<bool>> token = alive;
    openChooser->launchAsync(flags, [this, token](const juce::FileChooser& chooser) {
        const auto running = token.lock();
        if (!running || !running->load())
            return;
        const juce::Array<juce::File> chosen = chooser.getResults();
        // A cancelled dialog gives no results, and the View collection keeps its items. A choice
        // replaces them.
        if (!chosen.isEmpty())
            openFiles(CollectionID::View, chosen, true);
    });
}

// One way: nothing here turns the flag off again, so the options stay for the life of the
// controller.
void MainController::enableExtraOptions()
{
    extraOptionsEnabled = true;
    conversionSettingsHandler->setExtraOptionsVisible(true);
}

// Hands the UI manager the video's own width and height, moved to the origin. Without video bounds
// nothing happens.
void MainController::showActualSize()
{
    if (const zk::optional<zk::RectT<int>> bounds = playerController->getVideoBounds())
        uiManager.setWindowSizeForVideo(juce::Rectangle<int>(0, 0, bounds->getWidth(), bounds->getHeight()), {});
}

void MainController::fitToScreen()
{
    if (const zk::optional<zk::RectT<int>> bounds = playerController->getVideoBounds())
        uiManager.fitWindowToDisplay(juce::Rectangle<int>(0, 0, bounds->getWidth(), bounds->getHeight()));
}

// Serves both the browser view's queue signal and the menu's queueSelection, so the two act on the
// same selection.
void MainController::onConvertRequested()
{
    const std::vector<long long> selected = mediaBrowser->getSelection().getSelected();
    conversionPlanner->execute(selected);
}

void MainController::onClearRequested()
{
    conversionPlanner->clearFinishedJobs();
}

void MainController::onFilesDropped(zk::optional<CollectionID> collection, const juce::StringArray& paths)
{
    juce::Array<juce::File> files;
    // Malformed and relative paths are skipped, and the rest of the drop still goes on.
    for (const juce::String& path : qn::wellFormedOnly(paths))
        if (juce::File::isAbsolutePath(path))
            files.add(juce::File(path));
    // A drop on a tree adds to its collection; one elsewhere replaces the shown tab's.
    importAndOpen(collection, files, !collection);
}

// The signal carries an id, not the item, so the item may have gone by the time this runs; that
// case is logged and the player is left as it is.
void MainController::onItemSelected(CollectionID collection, long long itemId)
{
    if (const std::shared_ptr<media::Item> item = mediaBin->getItem(collection, itemId).lock())
        playerController->play(item);
    else
        zk::Logger::Instance().Print(zk::ERROR, "Could not find item: ", itemId,
                                     " in collection: ", int(collection));
}

// Goes from destination to item id, then to the settings and the item in the Convert collection.
// If any of them is missing, the player keeps what it shows. It previews with the destination's
// settings, where onItemSelected() plays the item plainly.
void MainController::onDestinationSelected(long long destinationId)
{
    const zk::optional<long long> itemId = conversionPlanner->findItemIdOf(destinationId);
    if (!itemId)
        return;
    const auto& settings = conversionPlanner->getDestinationSettings(destinationId);
    const std::shared_ptr<media::Item> item = mediaBin->getConvertCollection().get(*itemId);
    if (item && settings)
        playerController->preview(item, *settings);
}

// The counterpart for jobs: the item comes from the Queue collection, and the preview is given the
// job's tracker in place of settings.
void MainController::onJobSelected(long long jobId)
{
    const zk::optional<long long> itemId = conversionPlanner->findItemIdOf(jobId);
    if (!itemId)
        return;
    const std::shared_ptr<media::Item> item = mediaBin->getQueueCollection().get(*itemId);
    if (!item)
        return;
    if (const std::shared_ptr<qn::ConversionTracker> job = conversionPlanner->findJob(jobId))
        playerController->preview(item, job);
}

void MainController::onPlayRequested(std::shared_ptr<media::Item> item)
{
    if (item)
        playerController->play(item);
}

// Fits the window once per controller. An item without video bounds leaves resizeOnFirstVideo set,
// so a later item that has them still gets the fit.
void MainController::onPlayerItemChanged(std::shared_ptr<const media::Item> item)
{
    if (!item)
        return;
    const zk::optional<juce::Rectangle<int>> bounds = item->getVideoBounds();
    if (!bounds || !resizeOnFirstVideo)
        return;
    fitWindowToFirstVideo(*bounds);
    resizeOnFirstVideo = false;
}

zk::optional<juce::Rectangle<int>> MainController::sizeForFirstVideo(juce::Rectangle<int> bounds)
{
    const int w = bounds.getWidth(), h = bounds.getHeight();
    // A video without a size has no shape to fit (and would divide by zero).
    if (w <= 0 || h <= 0)
        return {};
    // The target is always a width, even for a portrait video. 1280 by 720 is not wider than 1280,
    // so it takes 720 and becomes 720 by 405; 1080 by 1920 becomes 720 by 1280.
    const int target = w > 1280 && w > h ? 1280 : 720;
    const int g = std::gcd(w, h);
    // The divisor g cancels out, which leaves target / w. 640 by 360 has g = 40, so 720 * 40 / 640
    // / 40 = 1.125 and the result is 720 by 405: small videos are enlarged. The int casts below
    // cut off fractions.
    const float scale = float(target) * float(g) / float(w) / float(g);
    return juce::Rectangle<int>(0, 0, int(float(w) * scale), int(float(h) * scale));
}

void MainController::fitWindowToFirstVideo(juce::Rectangle<int> bounds)
{
    if (const zk::optional<juce::Rectangle<int>> size = sizeForFirstVideo(bounds))
        uiManager.setWindowSizeForVideo(*size, 0.9);
}

// Brings playlist, drawing, title and layout in line with whether the player has media. During
// shutdown it does nothing, as the objects it would update are being taken down.
void MainController::onPlayerSourcesChanged()
{
    if (shuttingDown.load())
        return;
    updatePlaylistVisibility(true);
    const bool media = playerController->hasMedia();
    // Frames while something shows; a still window rests.
    setRenderRunning(media);
    if (media)
    {
        updateWindowTitle();
        mainView.setLayout(MainView::Player);
        return;
    }
    // The window shows its product's name while no clip is shown.
    mainWindow.setName(juce::String());
    // With items still in the bin, the present layout stays although nothing is shown.
    if (mediaBin->getNumItems() == 0)
        mainView.setLayout(MainView::Empty);
}

// The title carries the player's zoom, so it is written again after the render size has changed.
void MainController::onViewSizeChanged(int width, int height)
{
    setRenderSize(width, height);
    updateWindowTitle();
}

// The ids are not needed: what counts is whether the collection that sent the signal is now empty.
// The argument to stop() turns false once shutdown has begun.
void MainController::onItemsRemoved(CollectionID collection, const std::vector<long long>&)
{
    if (mediaBin->getCollection(collection).size() == 0)
        playerController->stop(!shuttingDown.load());
}

// Takes the footage data from the popup's controller into a new shared object for the download
// collection, then switches to the queue layout and closes the popup.
void MainController::onDownloadConfirmed()
{
    mediaBin->getDownloadCollection()->add(std::make_shared<FootageData>(downloadPopupController->getFootageData()));
    mainView.setLayout(MainView::Queue);
    mainView.setDownloadPopupVisible(false);
}

// Fullscreen hides the playlist without changing the user's preference, so the preference still
// holds on leaving it.
void MainController::updatePlaylistVisibility(bool resizeWindow)
{
    const bool visible =
        application.viewPreferences.showPlaylist->getValue() && !application.viewPreferences.fullscreen->getValue();
    uiManager.setPlaylistVisible(visible, resizeWindow);
}

// Without a file name the title is left alone. A missing zoom is passed on as an empty value, not
// as zero.
void MainController::updateWindowTitle()
{
    const zk::optional<juce::String> name = playerController->getCurrentFileName();
    if (!name)
        return;
    const zk::optional<float> zoom = playerController->getZoom();
    uiManager.setWindowTitle(*name, zoom ? zk::optional<double>(double(*zoom)) : zk::optional<double>());
}

} // namespace tarnel
