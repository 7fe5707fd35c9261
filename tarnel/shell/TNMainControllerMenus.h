#pragma once

#include "tarnel/browser/TNMediaBin.h"

#include "qn/widgets/QNCmd.h"

#include "core/ZKOptional.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class HotkeyHandler;

namespace tarnel {

// Opens the file's folder in the desktop's file manager, through the argument-list launcher.
void revealItemFile(const juce::File& file);

// What the main controller's menus, its browser-item menu and its keys read and run. The
// controller fills it at construction from its own commands and those of the UI manager, the
// player controller and the media browser; every command and function it points to outlives the
// menus built from it. Message thread only.
struct MainMenuSources
{
    // The main controller's commands.
    const qn::Cmd* open = nullptr;
    const qn::Cmd* extraOptions = nullptr;
    const qn::Cmd* actualSize = nullptr;
    const qn::Cmd* fitToScreen = nullptr;
    // The UI manager's.
    const qn::Cmd* exitFullscreen = nullptr;
    const qn::Cmd* togglePlaylist = nullptr;
    const qn::Cmd* toggleFullscreen = nullptr;
    const qn::Cmd* toggleConversionControls = nullptr;
    // The player controller's.
    const qn::Cmd* showTransparency = nullptr;
    const qn::Cmd* showUVTestCard = nullptr;
    const qn::Cmd* playPause = nullptr;
    const qn::Cmd* setRangeStart = nullptr;
    const qn::Cmd* setRangeStop = nullptr;
    const qn::Cmd* reverse = nullptr;
    const qn::Cmd* forward = nullptr;
    const qn::Cmd* nudgeLeft = nullptr;
    const qn::Cmd* nudgeRight = nullptr;
    // The media browser's.
    const qn::Cmd* previous = nullptr;
    const qn::Cmd* next = nullptr;
    const qn::Cmd* addPrevious = nullptr;
    const qn::Cmd* addNext = nullptr;
    const qn::Cmd* selectAll = nullptr;
    const qn::Cmd* remove = nullptr;

    // Read each time a menu is built.
    std::function<bool()> hasMedia = [] { return false; };
    std::function<bool()> extraOptionsEnabled = [] { return false; };
    std::function<bool()> showPlaylist = [] { return false; };
    std::function<bool()> showConversionControls = [] { return false; };
    std::function<bool()> fullscreen = [] { return false; };
    std::function<bool()> showTransparencyTicked = [] { return false; };
    std::function<bool()> showUVTestcardTicked = [] { return false; };

    std::function<void()> checkForUpdates;
    std::function<void()> showAbout;

    // The browser-item menu's parts. The file of an item, none when it is gone or has none.
    std::function<zk::optional<juce::File>(CollectionID, long long)> getItemFile;
    // The conversion targets for these items, none when there is nothing to offer.
    std::function<zk::optional<juce::PopupMenu>(std::vector<long long>)> createConversionTargetMenu;
    std::function<juce::PopupMenu(CollectionID)> createSortMenu;
    std::function<void(const juce::File&)> reveal = revealItemFile;
    std::function<void()> removeSelection;
    std::function<bool(long long)> hasDownload;
    std::function<void(long long)> cancelDownload;
    // Converts the browser's current selection.
    std::function<void()> queueSelection;
};

// The menus of the bar's slots 0 ("Tarnel"), 1 (File), 2 (Controls) and 4 (View), built anew on
// each call so their states are those of the moment.
juce::PopupMenu buildTarnelMenu(const MainMenuSources& sources);
juce::PopupMenu buildFileMenu(const MainMenuSources& sources);
juce::PopupMenu buildControlsMenu(const MainMenuSources& sources);
juce::PopupMenu buildViewMenu(const MainMenuSources& sources);

// The context menu of a browser item in its collection; none for a collection the browser does
// not have. clickedId is the item under the mouse, selectedIds the selection.
zk::optional<juce::PopupMenu> buildItemMenu(const MainMenuSources& sources, int collection,
                                            const std::vector<long long>& selectedIds, long long clickedId);

// Every command with keys, in the order that decides between two commands of one key: the main
// controller's, the UI manager's switches, the view commands, the player's, the browser's.
void registerMenuCommands(HotkeyHandler& handler, const MainMenuSources& sources);

} // namespace tarnel
