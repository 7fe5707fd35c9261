#pragma once

#include "tarnel/browser/TNDownloadTask.h"
#include "tarnel/browser/TNMediaBin.h"
#include "tarnel/browser/TNMediaItemView.h"
#include "tarnel/browser/TNMediaTreeItem.h"
#include "tarnel/browser/ZKSelection.h"

#include "qn/app/QNProcessLauncher.h"
#include "qn/conversion/QNConversionSettings.h"
#include "qn/conversion/QNConversionTracker.h"
#include "qn/widgets/QNCmd.h"

#include "core/ZKOptional.h"
#include "core/ZKOwnedPtr.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qn {
class ConversionDestinationView;
}

namespace tarnel {

class ConversionPlanner;
class ConversionSettingsHandler;
class MainView;
class MediaBrowserView;
class MediaTreeHandler;
class PlayerView;

namespace drag {

// What a drag out of a browser tree carries: the tab the items come from and their ids.
class BrowserItems : public juce::DynamicObject
{
public:
    BrowserItems(CollectionID source, std::vector<long long> ids);

    CollectionID getSource() const { return source; }
    const std::vector<long long>& getIds() const { return ids; }

    // The description inside a drag's var, or null when it holds something else.
    static const BrowserItems* from(const juce::var& description);

private:
    CollectionID source;
    std::vector<long long> ids;
};

} // namespace drag

// The controller behind the browser column: one tree handler per tab, the selections of
// destination and job rows, the Convert and Queue rows, drags and drops between the tabs, the
// keyboard commands, and what the main view shows for the selection. Reports choices to the main
// controller through its signals. Holds every argument by reference, owning none. Message thread.
class MediaBrowser
{
public:
    using Settings = zk::owned_ptr<qn::ConversionSettings>;

    MediaBrowser(MediaBrowserView& browserView, MainView& mainView, PlayerView& playerView,
                 ConversionPlanner& planner, ConversionSettingsHandler& settingsHandler, MediaBin& mediaBin,
                 media::Collection& viewCollection, media::Collection& convertCollection,
                 media::Collection& queueCollection);
    ~MediaBrowser();

    MediaBrowser(const MediaBrowser&) = delete;
    MediaBrowser& operator=(const MediaBrowser&) = delete;

    // Removes what is selected in the tab shown: items, or on Convert the selected destinations
    // while destination rows hold the selection.
    void removeSelection();
    zk::selection::Selection<long long>& getSelection() { return destinationSelection; }
    CollectionID getCurrentCollection() const;
    // Clicks the tab: the switch completes later on the message loop.
    void showCollection(CollectionID id);
    juce::PopupMenu createSortMenu(CollectionID id);
    // Nothing for an empty list.
    void selectItems(const std::vector<long long>& ids, long long anchor);
    MediaTreeHandler& getTreeHandler(CollectionID id);

    // Rows of the Convert and Queue tabs.
    std::unique_ptr<MediaTreeItem> createConversionTreeItem(long long itemId, std::weak_ptr<media::Item> item);
    std::unique_ptr<MediaItemView> createConversionItemView(long long itemId, const juce::File& file);
    void addConversionDestinationView(long long destinationId, const std::string& text, const Settings& settings,
                                      MediaItemView& itemView);
    std::unique_ptr<MediaTreeItem> createQueueTreeItem(long long itemId, std::weak_ptr<media::Item> item);
    std::unique_ptr<MediaItemView> createQueueItemView(long long itemId, std::weak_ptr<media::Item> item);
    void addConversionJobView(long long jobId, MediaItemView& itemView,
                              const std::shared_ptr<qn::ConversionTracker>& tracker);
    zk::optional<juce::PopupMenu> createDestinationPopup(long long destinationId);
    zk::optional<juce::PopupMenu> createJobPopup(long long jobId);
    void selectSimilarDestinations(long long destinationId);
    void showJobState(qn::ConversionDestinationView& row, const qn::ConversionTracker& tracker,
                      qn::ConversionTracker::State state);

    // Footage downloads in the Queue tab: a download task per record from its first view on, one
    // transferring at a time, in ascending footage id; a row per file, its finished file a media
    // item. The factories and the cancel reach tasks by footage id only (a task may be gone).
    std::unique_ptr<MediaTreeItem> createFootageTreeItem(long long footageId, std::weak_ptr<FootageData> record);
    std::unique_ptr<MediaItemView> createFootageItemView(long long footageId, std::weak_ptr<FootageData> record);
    void createFootageSubItemView(int index, long long footageId, MediaItemView& itemView);
    // "Show in Finder" only, disabled for a file that was not found.
    zk::optional<juce::PopupMenu> createFootagePopup(const juce::File& file);
    void startNextDownload();
    // Stops and forgets the download, and drops its record; nothing for an unknown id.
    void cancelDownload(long long footageId);
    bool hasDownload(long long footageId) const;
    void showDownloadState(MediaItemView& itemView, DownloadTask& task, DownloadTask::State state);
    void showFileStatus(qn::ConversionDestinationView& row, int index, long long footageId,
                        const juce::String& fileName, DownloadTask::FileStatus status);
    // The regular file directly in the record's folder whose name without extension is the
    // record's file name (compared exactly: the name comes from the shop); else an empty file.
    static juce::File findDownloadedFile(const FootageData& record, int index);

    // The folder searched for "Kestrova Morvik" and "Kestrova Selvane"; a setting, empty by
    // default, and with it empty nothing is opened.
    static void setApplicationsFolder(const juce::File& folder);
    static juce::File getApplicationsFolder();

    // The first executable file matching "Morvik.*" in "Kestrova Morvik", else "Selvane.*" in
    // "Kestrova Selvane"; a null file when there is none.
    static juce::File findPerformanceApp();

    // Starts the found application with the file's full path as its one argument (an argument
    // vector, never a shell: paths hold names a server chose). Nothing found: nothing happens and
    // the result says so.
    static qn::LaunchResult openInPerformanceApp(const juce::File& file);

    // Hands the file's folder to xdg-open.
    static qn::LaunchResult revealInFinder(const juce::File& file);

    zk::Signal<CollectionID, long long> itemSelected{ zk::TTM_IMMEDIATE };
    zk::Signal<long long> destinationSelected{ zk::TTM_IMMEDIATE };
    zk::Signal<long long> jobSelected{ zk::TTM_IMMEDIATE };
    zk::Signal<std::shared_ptr<media::Item>> footageItemSelected{ zk::TTM_IMMEDIATE };
    zk::Signal<CollectionID, std::vector<long long>, long long> itemMenuRequested{ zk::TTM_IMMEDIATE };
    zk::Signal<> queueRequested{ zk::TTM_IMMEDIATE };
    zk::Signal<> clearRequested{ zk::TTM_IMMEDIATE };

    qn::Cmd cmdPrevious, cmdNext, cmdAddPrevious, cmdAddNext, cmdSelectAll, cmdRemove;

private:
    void markActiveTree();
    void onItemSelected(CollectionID tab, long long itemId);
    void addToConvert();
    void startDrag(CollectionID source, std::vector<long long> ids, MediaItemView& dragged);
    void dropItems(CollectionID target, const drag::BrowserItems& items);
    void onTabChanged();
    void onConvertTreeSelectionChanged();
    void onQueueTreeSelectionChanged();
    void onItemDoubleClicked(CollectionID tab, long long itemId);
    void onDestinationSelectionChanged();
    void onJobSelectionChanged();
    void updateViewCaption();
    // Ids the planner reports as leaving and may still hold are not counted.
    void updateConvertCaption(const std::vector<long long>& leaving);
    void updateQueueCaption(const std::vector<long long>& leaving);
    void updateConvertButton();
    void rememberTreeItem(MediaTreeItem& item, std::weak_ptr<void> token);
    void onDestinationRowMouse(long long destinationId, const qn::MouseAction& action);
    void onJobRowMouse(long long jobId, const std::shared_ptr<qn::ConversionTracker>& tracker,
                       const qn::MouseAction& action);
    void forEachTab(const std::function<void(CollectionID, MediaTreeHandler&)>& fn);
    // The task under the id, or null.
    DownloadTask* findDownload(long long footageId) const;
    bool isTransferring() const;
    void watchDownload(long long footageId, DownloadTask& task);
    void onFileRowMouse(const juce::String& path, const std::weak_ptr<media::Item>& item, const juce::File& file,
                        const qn::MouseAction& action);

    // What the player view, the main view and the settings handler are asked for.
    void connectPlayerView();
    void setTrimControlsEnabled(bool enabled);
    void destroyTrimController();
    void showSettingsPanel(const Settings& settings, const std::shared_ptr<media::Item>& item);
    void showMultiSettingsPanel(const std::vector<Settings>& settings, bool anyHasAudio);
    void showSourceSummary(const std::shared_ptr<media::Item>& item);
    void clearConversionPanel();

    ConversionPlanner& planner;
    ConversionSettingsHandler& settingsHandler;

public:
    zk::selection::Selection<long long> destinationSelection;
    zk::selection::Selection<long long> jobSelection;
    zk::selection::Selection<juce::String> footageFileSelection;
    std::map<long long, std::unique_ptr<DownloadTask>> downloads;
    zk::Subject<zk::optional<long long>> currentDestination{ zk::optional<long long>() };
    zk::Subject<zk::optional<long long>> currentJob{ zk::optional<long long>() };

private:
    MediaBin& mediaBin;
    media::Collection& viewCollection;
    media::Collection& convertCollection;
    media::Collection& queueCollection;
    MediaBrowserView& browserView;
    MainView& mainView;
    PlayerView& playerView;
    std::array<std::unique_ptr<MediaTreeHandler>, 3> treeHandlers;

    CollectionID focusCollection = CollectionID::View;
    bool selectingItem = false;
    int convertMode = 1;
    bool selectingQueueItem = false;
    int queueMode = 1;

    // Hooks installed on others, cut when the browser goes.
    std::weak_ptr<void> dropTestToken, dropActionToken;
    std::map<MediaTreeItem*, std::weak_ptr<void>> treeItems;
    // The download started last: until it transfers, its state still reads Pending.
    zk::optional<long long> startedDownload;
    // A task's texts and progress as last delivered here: views made later start from them (the
    // task's own subjects are written on its workers).
    struct DownloadShown
    {
        float progress = 0.0f;
        juce::String transferText;
        juce::String statusText;
    };
    std::map<long long, DownloadShown> downloadShown;
    // Menus shown asynchronously may outlive the browser.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    zk::Observer<MediaBrowser> connections{ this };
};

} // namespace tarnel
