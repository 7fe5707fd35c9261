// The main controller's menus, the context menu of the browser's items and the registration of
// every command with a key.
#include "tarnel/shell/TNMainControllerMenus.h"

#include "tarnel/browser/controller/TNMediaBrowser.h"
#include "tarnel/shell/TNHotkeyHandler.h"
#include "tarnel/shell/TNMainController.h"

#include "qn/widgets/QNPopupItems.h"
#include "qn/widgets/QNPopupMenuFactory.h"

namespace tarnel {

namespace {

// A null command becomes one shared default-constructed Cmd. It is static, so the returned
// reference stays valid after the call.
const qn::Cmd& orNone(const qn::Cmd* command)
{
    static const qn::Cmd none;
    return command != nullptr ? *command : none;
}

// Calling an empty std::function throws std::bad_function_call, so an unset predicate counts as
// false. The answer is taken while the menu is built and does not follow later changes.
bool ask(const std::function<bool()>& predicate)
{
    return predicate && predicate();
}

// A null command still gives an entry with its text, built over the empty command from orNone.
void addButton(juce::PopupMenu& menu, const qn::Cmd* command, const std::string& text, bool enabled = true,
               bool ticked = false)
{
    qn::PopupMenuFactory::addItem(menu, qn::popup::Button(orNone(command), text).enabled(enabled).ticked(ticked));
}

void addSeparator(juce::PopupMenu& menu)
{
    qn::PopupMenuFactory::addItem(menu, qn::popup::Separator());
}

void addAction(juce::PopupMenu& menu, const std::string& text, std::function<void()> action, bool enabled = true)
{
    qn::PopupMenuFactory::addItem(menu, qn::popup::Button(text, std::move(action)).enabled(enabled));
}

const std::string& showInFinderText()
{
    static const std::string text = "Show in Finder";
    return text;
}

} // namespace

void revealItemFile(const juce::File& file)
{
    // Through the argument-list launcher, never JUCE's own reveal (a shell command line on
    // Linux): folder names come from servers.
    MediaBrowser::revealInFinder(file);
}

juce::PopupMenu buildTarnelMenu(const MainMenuSources& sources)
{
    juce::PopupMenu menu;
    // The function is captured by copy, so the entry does not depend on sources after this
    // returns. It is tested at the click: an unset one leaves an entry that does nothing.
    addAction(menu, "Check for updates...", [run = sources.checkForUpdates] {
        if (run)
            run();
    });
    addAction(menu, "About", [run = sources.showAbout] {
        if (run)
            run();
    });
    return menu;
}

juce::PopupMenu buildFileMenu(const MainMenuSources& sources)
{
    juce::PopupMenu menu;
    addButton(menu, sources.open, "Open...");
    return menu;
}

juce::PopupMenu buildControlsMenu(const MainMenuSources& sources)
{
    // Without media the entries are shown disabled; their keys still run.
    const bool media = ask(sources.hasMedia);
    juce::PopupMenu menu;
    // One answer to hasMedia serves all five entries, so they cannot disagree within one menu.
    addButton(menu, sources.playPause, "Play/Pause", media);
    addButton(menu, sources.forward, "Forward", media);
    addButton(menu, sources.reverse, "Reverse", media);
    addSeparator(menu);
    addButton(menu, sources.nudgeLeft, "Nudge Left", media);
    addButton(menu, sources.nudgeRight, "Nudge Right", media);
    return menu;
}

juce::PopupMenu buildViewMenu(const MainMenuSources& sources)
{
    const bool media = ask(sources.hasMedia);
    juce::PopupMenu menu;
    addButton(menu, sources.togglePlaylist, "Show Playlist", true, ask(sources.showPlaylist));
    addButton(menu, sources.toggleConversionControls, "Show Conversion Controls", true,
              ask(sources.showConversionControls));
    addSeparator(menu);
    addButton(menu, sources.actualSize, "Actual Size", media);
    addButton(menu, sources.fitToScreen, "Fit to Screen", media);
    // Greying and ticking are independent: in fullscreen without media this entry is both disabled
    // and ticked.
    addButton(menu, sources.toggleFullscreen, "Fullscreen", media, ask(sources.fullscreen));
    addSeparator(menu);
    addButton(menu, sources.showTransparency, "Show Transparency", true, ask(sources.showTransparencyTicked));
    // The entry is left out, not greyed, while the extra options are off. registerMenuCommands
    // does not ask this, so the command goes to the key handler either way.
    if (ask(sources.extraOptionsEnabled))
        addButton(menu, sources.showUVTestCard, "Show UV TestCard", true, ask(sources.showUVTestcardTicked));
    return menu;
}

zk::optional<juce::PopupMenu> buildItemMenu(const MainMenuSources& sources, int collection,
                                            const std::vector<long long>& selectedIds, long long clickedId)
{
    // The index arrives as a plain int, so it is checked before the cast. The test relies on View
    // and Queue being the lowest and highest values; a collection numbered outside them would get
    // no menu.
    if (collection < int(CollectionID::View) || collection > int(CollectionID::Queue))
        return std::nullopt;
    const auto id = CollectionID(collection);

    // The file is that of the clicked item, not of the selection. It is looked up now, and the
    // entry below keeps this result while the menu is open.
    zk::optional<juce::File> file;
    if (sources.getItemFile)
        file = sources.getItemFile(id, clickedId);
    // An item without a path (a download not yet written) has no folder to show.
    if (file && *file == juce::File())
        file.reset();

    juce::PopupMenu menu;
    if (id == CollectionID::View)
    {
        // Convert appears only when its maker is set and returns targets. Sort is added
        // regardless, with an empty submenu if its maker is unset.
        if (sources.createConversionTargetMenu)
            if (auto targets = sources.createConversionTargetMenu(selectedIds))
                qn::PopupMenuFactory::addSubMenu(menu, "Convert", *targets, true, false);
        qn::PopupMenuFactory::addSubMenu(
            menu, "Sort", sources.createSortMenu ? sources.createSortMenu(CollectionID::View) : juce::PopupMenu(),
            true, false);
    }
    else if (id == CollectionID::Convert)
        addAction(menu, "Queue", [queue = sources.queueSelection] {
            if (queue)
                queue();
        });

    // Without a file the entry stays visible but disabled; the test inside the action keeps an
    // empty optional from being dereferenced.
    addAction(
        menu, showInFinderText(),
        [reveal = sources.reveal, file] {
            if (reveal && file)
                reveal(*file);
        },
        file.has_value());
    addSeparator(menu);

    std::function<void()> remove = [removeSelection = sources.removeSelection] {
        if (removeSelection)
            removeSelection();
    };
    if (id == CollectionID::Queue)
        // A running download goes before its row does.
        remove = [sources, clickedId] {
            // hasDownload is asked at the click, not when the menu is built, so the answer is
            // current. The cancel needs both functions set; the removal below does not depend on
            // it.
            if (sources.hasDownload && sources.cancelDownload && sources.hasDownload(clickedId))
                sources.cancelDownload(clickedId);
            if (sources.removeSelection)
                sources.removeSelection();
        };
    addAction(menu, "Remove", std::move(remove));
    return menu;
}

void registerMenuCommands(HotkeyHandler& handler, const MainMenuSources& sources)
{
    // Null commands are skipped here, whereas the menus show an entry for them. Commands such as
    // setRangeStart, addNext and selectAll are in none of the menus above and reach the user
    // through this registration.
    for (const auto* command :
         { sources.open, sources.extraOptions, sources.exitFullscreen, sources.togglePlaylist, sources.showTransparency,
           sources.showUVTestCard, sources.actualSize, sources.fitToScreen, sources.toggleFullscreen, sources.playPause,
           sources.setRangeStart, sources.setRangeStop, sources.reverse, sources.forward, sources.nudgeLeft,
           sources.nudgeRight, sources.previous, sources.next, sources.addPrevious, sources.addNext,
           sources.selectAll, sources.remove })
        if (command != nullptr)
            handler.addCommand(*command);
}

// The controller's own entry points, over the sources it filled.

juce::PopupMenu MainController::createTarnelMenu()
{
    return buildTarnelMenu(menuSources);
}

juce::PopupMenu MainController::createFileMenu()
{
    return buildFileMenu(menuSources);
}

juce::PopupMenu MainController::createControlsMenu()
{
    return buildControlsMenu(menuSources);
}

juce::PopupMenu MainController::createViewMenu()
{
    return buildViewMenu(menuSources);
}

void MainController::onBrowserItemMenuRequested(int collection, std::vector<long long> selectedIds, long long clickedId)
{
    // showMenu runs a modal loop and returns once the menu is dismissed, so the local menu lives
    // as long as it is shown. An unknown collection opens nothing.
    if (auto menu = buildItemMenu(menuSources, collection, selectedIds, clickedId))
        menu->showMenu(juce::PopupMenu::Options());
}

// Call this after menuSources is filled: a command still null at this point is passed over and
// gets no key.
void MainController::registerCommands(HotkeyHandler& handler)
{
    registerMenuCommands(handler, menuSources);
}

} // namespace tarnel
