/*
 * Ties the View, Convert and Queue tabs to the media collections, the conversion planner, the
 * settings panel and the player. Each tab has a tree handler for its items, while the destination
 * and job rows inside them have Selection objects of their own. Selecting items in a tree selects
 * their rows too; clicking a row clears the tree's selection, and convertMode and queueMode tell
 * which kind leads. Planner signals register, forget and remove rows and refresh the captions.
 * Callbacks that may run after the browser's end test its alive token, and the destructor takes
 * the wiring down in a fixed order.
 */
#include "tarnel/browser/controller/TNMediaBrowser.h"

#include "tarnel/browser/controller/TNBrowserRows.h"

#include "tarnel/browser/TNMediaTreeHandler.h"
#include "tarnel/browser/view/TNMediaBrowserView.h"
#include "tarnel/conversion/TNConversionPlanner.h"
#include "tarnel/conversion/TNConversionSettingsHandler.h"
#include "tarnel/player/TNPlayerView.h"
#include "tarnel/shell/window/TNMainView.h"
#include "qn/conversion/QNConversionDestinationView.h"
#include "qn/widgets/QNPopupMenuBuilding.h"
#include "tarnel/shell/TNIconFont.h"

#include <algorithm>
#include <functional>

#include "core/ZKLogger.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

// Guards applicationsFolder(). A function-local static is built on first use, so it is ready even
// for a call made during static initialisation.
std::mutex& applicationsLock()
{
    static std::mutex lock;
    return lock;
}

// Hold applicationsLock() for as long as the returned reference is in use. The value is no file
// until a folder has been set.
juce::File& applicationsFolder()
{
    static juce::File folder;
    return folder;
}

// stat follows symbolic links, so a link to a program passes. The regular file test is needed
// because folders usually carry the execute bit as well and would pass access alone.
bool isExecutableFile(const juce::File& file)
{
    struct stat info;
    const std::string path = file.getFullPathName().toStdString();
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Searches the folder itself, not its subfolders, and returns no file when the folder is missing
// or no match can be run. With App.a not executable and App.b executable, App.b is returned.
juce::File firstExecutable(const juce::File& folder, const juce::String& wildcard)
{
    if (!folder.isDirectory())
        return {};
    auto entries = folder.findChildFiles(juce::File::findFilesAndDirectories, false, wildcard,
                                         juce::File::FollowSymlinks::yes);
    // The listing order is the file system's: take them by name.
    std::sort(entries.begin(), entries.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    for (const auto& entry : entries)
        if (isExecutableFile(entry))
            return entry;
    return {};
}

} // namespace

namespace {

// The values also index treeHandlers and the constructor's collections array, so they have to stay
// 0, 1 and 2 in this order.
constexpr CollectionID tabs[] = { CollectionID::View, CollectionID::Convert, CollectionID::Queue };

using rows::addRow;
using rows::bindSelectedStyle;
using rows::BrowserRow;
using rows::rowIcon;

// A path as a file; an empty or relative one (no file was written) as no file.
juce::File fileOf(const std::string& path)
{
    // Tested before the File is built, because juce::File expects an absolute path and asserts on
    // other text in debug builds.
    const juce::String text = juce::String::fromUTF8(path.c_str());
    return juce::File::isAbsolutePath(text) ? juce::File(text) : juce::File();
}

// A job's state on its row: the bar while it waits or converts, then the preset and the outcome.
void showState(qn::ConversionDestinationView& row, const qn::ConversionTracker& tracker,
               qn::ConversionTracker::State state);

bool contains(const std::vector<long long>& ids, long long id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

namespace drag {

// What a drag carries: the tab it began on and the ids taken at that moment, so a selection
// changed during the drag does not alter them.
BrowserItems::BrowserItems(CollectionID from, std::vector<long long> itemIds) : source(from), ids(std::move(itemIds)) {}

// Returns null for a description that holds no object or one of another type, which is how drags
// from elsewhere are told apart. The var keeps ownership, so the pointer must not outlive it.
const BrowserItems* BrowserItems::from(const juce::var& description)
{
    return dynamic_cast<const BrowserItems*>(description.getDynamicObject());
}

} // namespace drag

// The tree handlers have to exist before the connections are made, since getTreeHandler
// dereferences its entry without a test.
MediaBrowser::MediaBrowser(MediaBrowserView& view, MainView& main, PlayerView& player, ConversionPlanner& plan,
                           ConversionSettingsHandler& handler, MediaBin& bin, media::Collection& viewItems,
                           media::Collection& convertItems, media::Collection& queueItems)
    : planner(plan), settingsHandler(handler), mediaBin(bin), viewCollection(viewItems),
      convertCollection(convertItems), queueCollection(queueItems), browserView(view), mainView(main),
      playerView(player)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    // Wraps an action so that the tab is looked up when the key is pressed, not when the command
    // is made. One command thus serves whichever tab is shown.
    const auto onShown = [this](auto action) {
        return [this, action] { action(getTreeHandler(browserView.getCurrentCollection())); };
    };
    cmdPrevious = qn::Cmd({ KeyPress(KeyPress::upKey), KeyPress(KeyPress::pageUpKey) },
                          onShown([](MediaTreeHandler& h) { h.selectPrevious(false); }));
    cmdNext = qn::Cmd({ KeyPress(KeyPress::downKey), KeyPress(KeyPress::pageDownKey) },
                      onShown([](MediaTreeHandler& h) { h.selectNext(false); }));
    cmdAddPrevious = qn::Cmd({ KeyPress(KeyPress::upKey, ModifierKeys::shiftModifier, 0) },
                             onShown([](MediaTreeHandler& h) { h.selectPrevious(true); }));
    cmdAddNext = qn::Cmd({ KeyPress(KeyPress::downKey, ModifierKeys::shiftModifier, 0) },
                         onShown([](MediaTreeHandler& h) { h.selectNext(true); }));
    cmdSelectAll = qn::Cmd({ KeyPress('a', ModifierKeys::commandModifier, 'a') },
                           onShown([](MediaTreeHandler& h) { h.selectAll(); }));
    // Goes through removeSelection and not onShown, because on the Convert tab the selection may
    // consist of destination rows, which the tree handler does not remove.
    cmdRemove = qn::Cmd({ KeyPress(KeyPress::deleteKey), KeyPress(KeyPress::backspaceKey),
                          KeyPress('w', ModifierKeys::commandModifier, 'w') },
                        [this] { removeSelection(); });

    media::Collection* collections[] = { &viewCollection, &convertCollection, &queueCollection };
    for (CollectionID tab : tabs)
        treeHandlers[static_cast<size_t>(tab)] =
            std::make_unique<MediaTreeHandler>(browserView.getTree(tab), *collections[static_cast<size_t>(tab)]);
    getTreeHandler(CollectionID::Queue).setDownloadCollection(mediaBin.getDownloadCollection());

    connectPlayerView();

    connections.when(browserView.collectionChangedSignal).call([this](CollectionID) { onTabChanged(); });

    for (CollectionID tab : tabs)
    {
        MediaTreeHandler& handler = getTreeHandler(tab);
        connections.when(handler.itemActivated).call([this, tab, &handler](long long id) {
            itemMenuRequested(tab, std::vector<long long>(handler.getSelectedIds()), id);
        });
    }

    connections.when(browserView.convertRequestedSignal).call([this] { addToConvert(); });
    connections.when(browserView.queueRequestedSignal).call([this] { queueRequested(); });
    connections.when(browserView.clearQueueRequestedSignal).call([this] { clearRequested(); });

    for (CollectionID tab : tabs)
        getTreeHandler(tab).dragStarter = [this, tab](std::vector<long long> ids, MediaItemView& dragged) {
            startDrag(tab, std::move(ids), dragged);
        };

    // View and Convert take drags, Queue refuses them. What is being dragged is not looked at
    // here; the drop strategy sorts out foreign descriptions.
    dropTestToken = browserView.dragInterestStrategy.set(
        [](CollectionID tab, const MediaBrowserView::Details&) { return tab != CollectionID::Queue; });
    dropActionToken = browserView.dropStrategy.set([this](CollectionID tab, const MediaBrowserView::Details& details) {
        const int value = static_cast<int>(tab);
        if (value < 0 || value > 2)
            return;
        if (const drag::BrowserItems* items = drag::BrowserItems::from(details.description))
            dropItems(tab, *items);
    });

    // The factories give Convert and Queue items views that list their destinations or jobs. The
    // View tab has none set here.
    getTreeHandler(CollectionID::Convert).itemFactory = [this](long long id, std::weak_ptr<media::Item> item) {
        return createConversionTreeItem(id, std::move(item));
    };
    getTreeHandler(CollectionID::Queue).itemFactory = [this](long long id, std::weak_ptr<media::Item> item) {
        return createQueueTreeItem(id, std::move(item));
    };
    getTreeHandler(CollectionID::Queue).footageItemFactory = [this](long long id, std::weak_ptr<FootageData> record) {
        return createFootageTreeItem(id, std::move(record));
    };

    for (CollectionID tab : tabs)
        connections.when(getTreeHandler(tab).itemSelected).call([this, tab](long long id) { onItemSelected(tab, id); });

    // Selection ignores keys it does not know, so an id has to be registered before a click or a
    // list can select it.
    connections.when(planner.destinationAdded).call([this](long long, long long id) {
        destinationSelection.registerId(id);
    });
    // Forgetting is the browser's own change: the Convert and Queue trees keep their selections.
    connections.when(planner.destinationsRemoved).call([this](std::vector<long long> ids) {
        const juce::ScopedValueSetter<bool> guard(selectingItem, true);
        destinationSelection.forget(ids);
    });
    connections.when(planner.jobAdded).call([this](long long, long long id) { jobSelection.registerId(id); });
    connections.when(planner.jobsRemoved).call([this](std::vector<long long> ids) {
        // forget emits changed at once, so the flag is still up when onJobSelectionChanged runs,
        // and the Queue tree keeps its selection.
        const juce::ScopedValueSetter<bool> guard(selectingQueueItem, true);
        jobSelection.forget(ids);
    });
    connections.when(planner.getProgressSignal().valueChanged).call([this](zk::optional<double> progress) {
        browserView.setQueueProgress(progress);
    });

    connections.when(*getTreeHandler(CollectionID::View).selectionChanged).call([this] { updateConvertButton(); });
    connections.when(*getTreeHandler(CollectionID::Convert).selectionChanged).call([this] {
        onConvertTreeSelectionChanged();
    });
    connections.when(getTreeHandler(CollectionID::Convert).itemDoubleClicked).call([this](long long id) {
        onItemDoubleClicked(CollectionID::Convert, id);
    });
    connections.when(*getTreeHandler(CollectionID::Queue).selectionChanged).call([this] {
        onQueueTreeSelectionChanged();
    });
    connections.when(getTreeHandler(CollectionID::Queue).itemDoubleClicked).call([this](long long id) {
        onItemDoubleClicked(CollectionID::Queue, id);
    });

    connections.when(destinationSelection.changed).call([this] { onDestinationSelectionChanged(); });
    // An empty value means that no destination is current; it is not passed on, so listeners of
    // destinationSelected get real ids only.
    connections.when(currentDestination.valueChanged).call([this](zk::optional<long long> id) {
        if (id)
            destinationSelected(*id);
    });
    connections.when(jobSelection.changed).call([this] { onJobSelectionChanged(); });
    connections.when(currentJob.valueChanged).call([this](zk::optional<long long> id) {
        if (id)
            jobSelected(*id);
    });

    // Captions. The collections may change on workers: their counts are taken on the message
    // thread. The planner removes some ids after reporting them: those still known do not count.
    connections.when(viewCollection.itemAdded).call([this](long long, std::weak_ptr<media::Item>) {
        updateViewCaption();
    }).onThread(zk::TTM_MESSAGE);
    connections.when(viewCollection.itemsRemoved).call([this](std::vector<long long>) {
        updateViewCaption();
    }).onThread(zk::TTM_MESSAGE);
    connections.when(convertCollection.itemAdded).call([this](long long, std::weak_ptr<media::Item>) {
        updateConvertCaption({});
    }).onThread(zk::TTM_MESSAGE);
    connections.when(convertCollection.itemsRemoved).call([this](std::vector<long long>) {
        updateConvertCaption({});
    }).onThread(zk::TTM_MESSAGE);
    connections.when(planner.destinationAdded).call([this](long long, long long) { updateConvertCaption({}); });
    connections.when(planner.destinationsRemoved).call([this](std::vector<long long> ids) {
        updateConvertCaption(ids);
    });
    connections.when(queueCollection.itemAdded).call([this](long long, std::weak_ptr<media::Item>) {
        updateQueueCaption({});
    }).onThread(zk::TTM_MESSAGE);
    connections.when(queueCollection.itemsRemoved).call([this](std::vector<long long>) {
        updateQueueCaption({});
    }).onThread(zk::TTM_MESSAGE);
    connections.when(planner.jobAdded).call([this](long long, long long) { updateQueueCaption({}); });
    connections.when(planner.jobEnded).call([this](long long) { updateQueueCaption({}); });
    connections.when(planner.jobsRemoved).call([this](std::vector<long long> ids) { updateQueueCaption(ids); });

    // Marks the tree of the initial focusCollection; from then on onItemSelected moves the mark.
    markActiveTree();
}

MediaBrowser::~MediaBrowser()
{
    *alive = false;
    // Incoming signals end first, so that nothing calls into the browser while its parts go.
    // Callbacks held elsewhere find alive already false.
    connections.clear();
    // Each task stops itself, waiting for its workers, while all it reports to is still whole.
    downloads.clear();
    // The view is held by reference and may live on, while the drop strategy captures this. Each
    // strategy is withdrawn by the token it was set with.
    browserView.dragInterestStrategy.resetIf(dropTestToken);
    browserView.dropStrategy.resetIf(dropActionToken);
    // The trees keep their rows after their handlers go: what those rows would call here goes now.
    for (auto& [item, token] : treeItems)
        item->viewFactory.resetIf(token);
    // The destroyed connections that erase single entries ended with connections.clear(), so the
    // map is emptied here, after its row pointers have served for the loop.
    treeItems.clear();
    for (CollectionID tab : { CollectionID::Queue, CollectionID::Convert, CollectionID::View })
        treeHandlers[static_cast<size_t>(tab)].reset();
}

// Values other than 1 and 2 fall back to the View handler, so the index stays in range: 7 gives
// entry 0. Usable from the constructor's handler loop until the destructor resets the entries.
MediaTreeHandler& MediaBrowser::getTreeHandler(CollectionID id)
{
    const int index = static_cast<int>(id);
    return *treeHandlers[index == 1 || index == 2 ? static_cast<size_t>(index) : 0];
}

CollectionID MediaBrowser::getCurrentCollection() const
{
    return browserView.getCurrentCollection();
}

void MediaBrowser::showCollection(CollectionID id)
{
    browserView.selectTab(id);
}

juce::PopupMenu MediaBrowser::createSortMenu(CollectionID id)
{
    return getTreeHandler(id).createSortMenu();
}

// Works on the tab shown, so the ids have to come from that tab. An empty list leaves the present
// selection as it is.
void MediaBrowser::selectItems(const std::vector<long long>& ids, long long anchor)
{
    if (ids.empty())
        return;
    getTreeHandler(browserView.getCurrentCollection()).selectIds(ids, anchor);
}

void MediaBrowser::markActiveTree()
{
    for (CollectionID tab : tabs)
        getTreeHandler(tab).setActive(tab == focusCollection);
}

// The tab of the last selected item becomes the active tree. While destination rows lead on the
// Convert tab the focus still moves there, but itemSelected is not emitted.
void MediaBrowser::onItemSelected(CollectionID tab, long long itemId)
{
    focusCollection = tab;
    zk::logPrint(zk::INFO, "MEDIABROWSER - Item selected: %lld", itemId);
    markActiveTree();
    if (tab == CollectionID::Convert && convertMode == 1)
        return;
    itemSelected(tab, itemId);
}

// Always works on the View tab's selection, whichever tab is shown. Ids whose item has left the
// collection, or which the planner cannot convert, are skipped; when none remain, nothing changes.
void MediaBrowser::addToConvert()
{
    std::vector<long long> ids;
    for (long long id : getTreeHandler(CollectionID::View).getSelectedIds())
        if (const auto item = viewCollection.get(id))
            if (planner.isConvertible(*item))
                ids.push_back(id);
    if (ids.empty())
        return;
    const std::vector<long long> made = planner.addDestinations(ids, 0);
    if (made.empty())
        return;
    // Clearing the tree first also leaves destination mode if its handler reports the change, and
    // that empties currentDestination. selectList then makes the new destinations the selection,
    // with the first as anchor.
    getTreeHandler(CollectionID::Convert).clearSelection();
    destinationSelection.selectList(made, made.front());
    // Comes last because onDestinationSelectionChanged leaves the panel alone while another tab is
    // shown. The tab change makes onTabChanged emit changed once more, and the panel is filled
    // then.
    browserView.selectTab(CollectionID::Convert);
}

// Needs a DragAndDropContainer among the parents of browserView; without one no drag begins.
void MediaBrowser::startDrag(CollectionID source, std::vector<long long> ids, MediaItemView& dragged)
{
    juce::DragAndDropContainer* container = juce::DragAndDropContainer::findParentDragContainerFor(&browserView);
    if (!container)
        return;
    // The var holds a counted reference to the new BrowserItems, which is freed with the last copy
    // of the description. The empty image makes JUCE draw a snapshot of the dragged view, and
    // false keeps the drag within this window.
    container->startDragging(juce::var(new drag::BrowserItems(source, std::move(ids))), &dragged, juce::ScaledImage(),
                             false);
}

void MediaBrowser::dropItems(CollectionID target, const drag::BrowserItems& items)
{
    if (target == CollectionID::Convert)
    {
        addToConvert();
        return;
    }
    // The interest strategy already refuses the Queue tab; the same rule is kept here for a direct
    // call.
    if (target != CollectionID::View)
        return;
    media::Collection& from = mediaBin.getCollection(items.getSource());
    viewCollection.add(from.extract(items.getIds()));
}

// On the Convert tab in destination mode the selected destinations go and their items are not
// asked to; every other case is left to the shown tab's tree handler.
void MediaBrowser::removeSelection()
{
    const CollectionID shown = browserView.getCurrentCollection();
    if (shown == CollectionID::Convert && convertMode == 1)
    {
        // Has to be a copy. The planner reports the removal, the handler of that signal forgets
        // the ids, and this shrinks the very vector that getSelected returns by reference.
        const std::vector<long long> ids = destinationSelection.getSelected();
        planner.removeDestinations(ids);
        return;
    }
    getTreeHandler(shown).removeSelected();
}

// Refreshes the settings panel on arrival at Convert, and saves or restores the View items' ranges
// around a stay on Queue. View to Convert touches no range, Convert to Queue saves them, Queue to
// View restores them.
void MediaBrowser::onTabChanged()
{
    const CollectionID shown = browserView.getCurrentCollection();
    const CollectionID before = browserView.getPreviousCollection();
    if (shown == before)
        return;
    // The settings panel for the destinations selected, the Convert tree left as it is.
    if (shown == CollectionID::Convert)
    {
        const juce::ScopedValueSetter<bool> guard(selectingItem, true);
        // Emitted although the selection is the same: changes made while another tab was shown did
        // not reach the panel, so the handler has to run again.
        destinationSelection.changed();
    }
    setTrimControlsEnabled(shown != CollectionID::Queue);
    const bool entering = shown == CollectionID::Queue;
    const bool leaving = before == CollectionID::Queue;
    if (!entering && !leaving)
        return;
    // The View tree's rows hold every item of the View collection once its deliveries have run.
    MediaTreeView& tree = browserView.getTree(CollectionID::View);
    for (int i = 0; i < tree.getNumItems(); ++i)
        if (MediaTreeItem* row = tree.getItem(i))
            if (const auto item = row->getMediaItem())
            {
                if (entering)
                    item->saveRange();
                else
                    item->restoreRange();
            }
}

// Selecting items selects all their destinations. An item with destinations 11 and 12 gets both
// selected, with 11 as anchor. The flag breaks the circle, as the changed signal from selectList
// would otherwise clear the tree selection that caused it.
void MediaBrowser::onConvertTreeSelectionChanged()
{
    if (selectingItem)
        return;
    const juce::ScopedValueSetter<bool> guard(selectingItem, true);
    if (convertMode == 1)
    {
        zk::logPrint(zk::INFO, "MEDIABROWSER - Destination selection cleared");
        // Emptied so that choosing the same destination again later differs from the stored value
        // and is reported.
        currentDestination = zk::optional<long long>();
        convertMode = 0;
    }
    std::vector<long long> ids;
    for (long long itemId : getTreeHandler(CollectionID::Convert).getSelectedIds())
        if (const ConversionPlanner::Destinations* found = planner.findDestinations(itemId))
            for (const auto& entry : *found)
                ids.push_back(entry.first);
    // An empty list must leave the rows alone: a click on a row clears the tree, which can lead
    // back here, and the row just chosen has to stay selected.
    if (!ids.empty())
        destinationSelection.selectList(ids, ids.front());
}

// The clear button's count is set before the guard is tested, so it also follows changes the
// browser makes itself.
void MediaBrowser::onQueueTreeSelectionChanged()
{
    MediaTreeHandler& queue = getTreeHandler(CollectionID::Queue);
    browserView.setClearButtonCount(static_cast<unsigned>(queue.getSelectedIds().size()));
    if (selectingQueueItem)
        return;
    const juce::ScopedValueSetter<bool> guard(selectingQueueItem, true);
    // With the mode at 0 and the flag up, onJobSelectionChanged returns early: the item's jobs
    // look selected, but that handler does not emit jobSelected for them.
    queueMode = 0;
    std::vector<long long> ids;
    for (long long itemId : queue.getSelectedIds())
        if (const ConversionPlanner::Jobs* found = planner.findJobs(itemId))
            for (const auto& entry : *found)
                ids.push_back(entry.first);
    if (!ids.empty())
        jobSelection.selectList(ids, ids.front());
}

// Turns the selection from rows to the item itself and shows its source summary. The order counts:
// clearing the rows empties the panel on the Convert tab, so the summary has to follow it.
void MediaBrowser::onItemDoubleClicked(CollectionID tab, long long itemId)
{
    const bool convert = tab == CollectionID::Convert;
    // The conditional yields the member itself and not a copy, so only the flag of the tab clicked
    // is raised, and it is put back on return. While it is up, selectIds does not select the
    // item's rows again.
    const juce::ScopedValueSetter<bool> guard(convert ? selectingItem : selectingQueueItem, true);
    zk::selection::Selection<long long>& rows = convert ? destinationSelection : jobSelection;
    rows.clear();
    rows.changed();
    getTreeHandler(tab).selectIds({ itemId }, itemId);
    if (const auto item = mediaBin.findItem(itemId).lock())
        showSourceSummary(item);
    onItemSelected(tab, itemId);
}

// Chooses the panel from the selection: one destination gets its own, several share one, and no
// anchor clears it. If rows 11, 12 and 13 are selected and the anchor 11 is toggled off, two stay
// selected without an anchor, and the panel is cleared.
void MediaBrowser::onDestinationSelectionChanged()
{
    destroyTrimController();
    if (!selectingItem)
    {
        getTreeHandler(CollectionID::Convert).clearSelection();
        // Set after clearSelection, because the tree's handler may run during that call and puts
        // convertMode back to 0.
        convertMode = 1;
    }
    // A live reference into the selection. It is last used before currentDestination is set, whose
    // listeners may change the selection.
    const std::vector<long long>& selected = destinationSelection.getSelected();
    browserView.setQueueButtonCount(static_cast<unsigned>(selected.size()));
    const zk::optional<long long> anchor = destinationSelection.current.getValue();
    if (browserView.getCurrentCollection() == CollectionID::Convert)
    {
        if (anchor && selected.size() == 1)
        {
            const Settings& settings = planner.getDestinationSettings(selected.front());
            const zk::optional<long long> owner = planner.findItemIdOf(selected.front());
            const auto item = owner ? mediaBin.findItem(*owner).lock() : nullptr;
            if (settings && item)
                showSettingsPanel(settings, item);
        }
        else if (anchor && selected.size() > 1)
        {
            std::vector<Settings> all;
            bool anyAudio = false;
            for (long long id : selected)
            {
                // A destination without settings, or whose item is gone, is left out of the shared
                // panel. The audio flag becomes true as soon as one of the remaining items has
                // audio.
                const Settings& settings = planner.getDestinationSettings(id);
                const zk::optional<long long> owner = planner.findItemIdOf(id);
                const auto item = owner ? mediaBin.findItem(*owner).lock() : nullptr;
                if (!settings || !item)
                    continue;
                all.push_back(settings);
                anyAudio = anyAudio || item->hasAudio();
            }
            showMultiSettingsPanel(all, anyAudio);
        }
        else if (!anchor)
            clearConversionPanel();
    }
    // Compared first, so that a repeated run for the same anchor, as after a tab change, does not
    // report the destination again.
    if (anchor != currentDestination.getValue())
    {
        if (anchor)
            zk::logPrint(zk::INFO, "MEDIABROWSER - Destination selected: %lld", *anchor);
        currentDestination = anchor;
    }
}

// Without the flag the change came from a row click, so the tree is cleared and job mode begins.
// With it the browser made the change, and the job is reported only if job mode already holds.
// Selected jobs without an anchor are reported as id 0.
void MediaBrowser::onJobSelectionChanged()
{
    if (!selectingQueueItem)
    {
        getTreeHandler(CollectionID::Queue).clearSelection();
        // Set after clearSelection for the same reason as convertMode: the Queue tree's handler
        // puts the mode back to 0.
        queueMode = 1;
    }
    else if (queueMode != 1)
        return;
    if (!jobSelection.getSelected().empty())
        jobSelected(jobSelection.current.getValue().value_or(0));
}

void MediaBrowser::updateViewCaption()
{
    browserView.setViewCount(static_cast<unsigned>(viewCollection.size()));
}

// Takes off only those leaving ids the planner still knows. With 5 counted and 7 and 8 leaving, of
// which 8 is already unknown, the caption shows 4.
void MediaBrowser::updateConvertCaption(const std::vector<long long>& leaving)
{
    size_t count = planner.getNumDestinations();
    for (long long id : leaving)
        if (count > 0 && planner.findItemIdOf(id)) // still counted (its settings may have moved to a job)
            --count;
    browserView.setConvertCount(static_cast<unsigned>(count));
}

// Adds jobs and downloads into one pair of counts. Three jobs, two of them active, with one active
// job leaving, and two downloads, one still running, give 2 active of 4.
void MediaBrowser::updateQueueCaption(const std::vector<long long>& leaving)
{
    size_t active = planner.getNumActiveJobs();
    size_t total = planner.getNumJobs();
    for (long long id : leaving)
        if (const auto tracker = planner.findJob(id))
        {
            // The counts are unsigned, so they are tested first: going below zero would wrap to a
            // huge number.
            if (total > 0)
                --total;
            if (active > 0 && tracker->getState() != qn::ConversionTracker::Done)
                --active;
        }
    // Downloads count beside the jobs: every entry, and those not ended yet (a lost connection
    // is retried) as unfinished.
    total += downloads.size();
    // An entry without a task is part of the total but never counts as unfinished.
    for (const auto& [id, task] : downloads)
        if (task)
            switch (task->getState())
            {
            case DownloadTask::Pending:
            case DownloadTask::Downloading:
            case DownloadTask::Unzipping:
            case DownloadTask::ConnectionLost: ++active; break;
            default: break;
            }
    browserView.setQueueCounts(static_cast<unsigned>(active), static_cast<unsigned>(total));
}

// Applies the same two tests as addToConvert, so the number on the button is the number of items
// that a click would pass to the planner.
void MediaBrowser::updateConvertButton()
{
    unsigned count = 0;
    for (long long id : getTreeHandler(CollectionID::View).getSelectedIds())
        if (const auto item = viewCollection.get(id))
            count += planner.isConvertible(*item) ? 1u : 0u;
    browserView.setConvertButtonCount(count);
}

// Keeps track of the rows whose view factory calls into this browser, so that the destructor can
// withdraw it. A row's destroyed signal erases its entry, which keeps dead pointers out of the map
// while the connections stand.
void MediaBrowser::rememberTreeItem(MediaTreeItem& item, std::weak_ptr<void> token)
{
    treeItems[&item] = std::move(token);
    MediaTreeItem* made = &item;
    connections.when(item.destroyed).call([this, made] { treeItems.erase(made); });
}

// Returns no row when the item has gone before its row could be built.
std::unique_ptr<MediaTreeItem> MediaBrowser::createConversionTreeItem(long long itemId, std::weak_ptr<media::Item> item)
{
    const std::shared_ptr<media::Item> held = item.lock();
    if (!held)
        return {};
    auto made = std::make_unique<MediaTreeItem>(held);
    const juce::File file = held->getFile();
    // The factory may run many times, as the tree deletes the view when the row scrolls away and
    // asks for a new one later. It therefore captures the id and rebuilds from the planner's
    // present state.
    auto token = made->viewFactory.set([this, itemId, file] { return createConversionItemView(itemId, file); });
    rememberTreeItem(*made, std::move(token));
    return made;
}

// Makes a row even if the item is gone, then without a media item; the jobs inside are found by
// the item's id.
std::unique_ptr<MediaTreeItem> MediaBrowser::createQueueTreeItem(long long itemId, std::weak_ptr<media::Item> item)
{
    auto made = std::make_unique<MediaTreeItem>(item.lock());
    auto token = made->viewFactory.set([this, itemId, item] { return createQueueItemView(itemId, item); });
    rememberTreeItem(*made, std::move(token));
    return made;
}

// Lists the destinations known now, then follows destinationAdded for later ones. That
// subscription belongs to the view's own observer and ends with it, so the plain pointer shown is
// valid whenever the callback runs.
std::unique_ptr<MediaItemView> MediaBrowser::createConversionItemView(long long itemId, const juce::File&)
{
    auto view = std::make_unique<MediaItemView>();
    MediaItemView* shown = view.get();
    if (const ConversionPlanner::Destinations* found = planner.findDestinations(itemId))
        for (const auto& [id, settings] : *found)
            if (settings)
                addConversionDestinationView(id, settings->outputFileName, settings, *shown);
    // The view may stay in its tree after the browser goes.
    const std::weak_ptr<bool> token = alive;
    view->observer.when(planner.destinationAdded).call([this, token, itemId, shown](long long owner, long long id) {
        // The signal reaches the views of all items, so other owners are passed over. The flag
        // turns false as the browser's destructor begins, and the token expires once the flag
        // itself is gone; both cases have to be tested.
        if (owner != itemId || token.expired() || !*token.lock())
            return;
        if (const Settings& settings = planner.getDestinationSettings(id))
            addConversionDestinationView(id, settings->outputFileName, settings, *shown);
    });
    return view;
}

// Subscriptions that call the browser go into connections, while those that only update or remove
// the row go into its rowConnections and end with the row.
void MediaBrowser::addConversionDestinationView(long long destinationId, const std::string& text,
                                                const Settings& settings, MediaItemView& itemView)
{
    auto row = std::make_shared<BrowserRow>(text);
    // The callbacks get plain pointers. A shared pointer to the row inside its own connections
    // would form a cycle and keep the row alive for good.
    BrowserRow* shown = row.get();
    MediaItemView* owner = &itemView;
    row->showDescription(settings ? settings->name : std::string());
    row->setIcon(rowIcon());
    connections.when(row->mouseActions).call([this, destinationId](const qn::MouseAction& action) {
        onDestinationRowMouse(destinationId, action);
    });
    // registerId returns the existing state for a known id, so a row rebuilt after scrolling back
    // into view shows its selection again.
    bindSelectedStyle(*row, destinationSelection.registerId(destinationId));
    if (settings)
    {
        qn::ConversionSettings* watched = settings.get();
        // The plain pointer holds as long as this can fire, because the signal is a member of the
        // settings it watches.
        row->rowConnections.when(watched->update).call([shown, watched](qn::ConversionSettings::Update) {
            shown->setDescriptionText(watched->outputFileName);
            shown->showDescription(watched->name);
        });
    }
    // Later on the message loop: the removal deletes the row, which is still emitting the click.
    connections.when(row->removeClicked).call([this, destinationId] {
        planner.removeDestination(destinationId);
    }).onThread(zk::TTM_MESSAGE);
    row->rowConnections.when(planner.destinationsRemoved).call([owner, shown, destinationId](std::vector<long long> ids) {
        // One signal carries all the ids removed together, so each row looks for its own.
        if (contains(ids, destinationId))
            owner->removeSubView(shown);
    });
    addRow(itemView, std::move(row));
}

// The selection is updated before the menu opens, because the menu's Queue and Remove act on the
// whole selection. A popup click on an unselected row selects just that row; on a selected one it
// keeps the others.
void MediaBrowser::onDestinationRowMouse(long long destinationId, const qn::MouseAction& action)
{
    destinationSelection.handleClick(destinationId, action);
    if (action.type == qn::MouseAction::Down && action.isPopupMenu())
    {
        if (auto menu = createDestinationPopup(destinationId))
            menu->showMenuAsync(juce::PopupMenu::Options());
    }
    else if (action.type == qn::MouseAction::DoubleClick)
        selectSimilarDestinations(destinationId);
}

// The clicked destination is added by hand and becomes the anchor. If the planner's list already
// holds it, Selection skips the duplicate.
void MediaBrowser::selectSimilarDestinations(long long destinationId)
{
    std::vector<long long> ids = planner.getDestinationsWithSameSettings(destinationId);
    ids.push_back(destinationId);
    destinationSelection.selectList(ids, destinationId);
}

// A choice arrives after this method has returned, when the browser may be gone, so whileAlive
// lets an action run only if the token still holds true. Queue and Remove read the selection when
// chosen, not when the menu was made.
zk::optional<juce::PopupMenu> MediaBrowser::createDestinationPopup(long long destinationId)
{
    const std::weak_ptr<bool> token = alive;
    const auto whileAlive = [token](std::function<void()> action) {
        return [token, action] {
            if (const auto held = token.lock(); held && *held)
                action();
        };
    };
    return qn::popup::createPopupMenu(
        qn::popup::Button("Queue", whileAlive([this] {
            // Copied because the planner's reports can change the selection while the call is
            // still running.
            const std::vector<long long> ids = destinationSelection.getSelected();
            planner.execute(ids);
        })),
        qn::popup::Button("Select Similar",
                          whileAlive([this, destinationId] { selectSimilarDestinations(destinationId); })),
        qn::popup::Separator(),
        qn::popup::Button("Remove", whileAlive([this] {
            const std::vector<long long> ids = destinationSelection.getSelected();
            planner.removeDestinations(ids);
        })));
}

// Follows the pattern of createConversionItemView with jobs in place of destinations. The item
// itself is not used, so the view can be built after it has gone.
std::unique_ptr<MediaItemView> MediaBrowser::createQueueItemView(long long itemId, std::weak_ptr<media::Item>)
{
    auto view = std::make_unique<MediaItemView>();
    MediaItemView* shown = view.get();
    if (const ConversionPlanner::Jobs* found = planner.findJobs(itemId))
        for (const auto& [id, tracker] : *found)
            if (tracker)
                addConversionJobView(id, *shown, tracker);
    const std::weak_ptr<bool> token = alive;
    view->observer.when(planner.jobAdded).call([this, token, itemId, shown](long long owner, long long id) {
        if (owner != itemId || token.expired() || !*token.lock())
            return;
        if (const auto tracker = planner.findJob(id))
            addConversionJobView(id, *shown, tracker);
    });
    return view;
}

// Builds the row as the tracker stands now, since a view may be made anew while its job is running
// or finished, and then follows the tracker.
void MediaBrowser::addConversionJobView(long long jobId, MediaItemView& itemView,
                                        const std::shared_ptr<qn::ConversionTracker>& tracker)
{
    if (!tracker)
        return;
    const Settings& settings = tracker->getSettings();
    auto row = std::make_shared<BrowserRow>(settings ? settings->outputFileName : std::string());
    BrowserRow* shown = row.get();
    MediaItemView* owner = &itemView;
    row->setIcon(rowIcon());
    showJobState(*row, *tracker, tracker->getState());
    // Delivered on the message thread, where components have to be changed, whatever thread the
    // tracker reports from.
    row->rowConnections.when(tracker->progress.valueChanged).call([shown](double progress) {
        shown->setProgress(progress);
    }).onThread(zk::TTM_MESSAGE);
    // Sent through the message loop as for destination rows: the removal deletes the row that is
    // still emitting the click.
    connections.when(row->removeClicked).call([this, jobId] { planner.removeJob(jobId); }).onThread(zk::TTM_MESSAGE);
    // The row holds its tracker: a queued state report may outlive the planner's entry.
    row->rowConnections.when(tracker->state.valueChanged).call([shown, tracker](qn::ConversionTracker::State state) {
        showState(*shown, *tracker, state);
    }).onThread(zk::TTM_MESSAGE);
    // Held weakly, so that a connection kept by the browser does not keep the tracker alive.
    // onJobRowMouse accepts null once the tracker is gone.
    const std::weak_ptr<qn::ConversionTracker> weakTracker = tracker;
    connections.when(row->mouseActions).call([this, jobId, weakTracker](const qn::MouseAction& action) {
        onJobRowMouse(jobId, weakTracker.lock(), action);
    });
    // Read once, when the row is made. An empty path becomes no file, and both actions then return
    // without launching anything.
    const std::string output = tracker->getOutputPath();
    connections.when(row->revealClicked).call([output] { revealInFinder(fileOf(output)); });
    connections.when(row->openClicked).call([output] { openInPerformanceApp(fileOf(output)); });
    row->rowConnections.when(planner.jobsRemoved).call([owner, shown, jobId](std::vector<long long> ids) {
        if (contains(ids, jobId))
            owner->removeSubView(shown);
    });
    bindSelectedStyle(*row, jobSelection.registerId(jobId));
    addRow(itemView, std::move(row));
}

// The row's own subscription calls the free showState directly, so later updates do not need the
// browser.
void MediaBrowser::showJobState(qn::ConversionDestinationView& row, const qn::ConversionTracker& tracker,
                                qn::ConversionTracker::State state)
{
    showState(row, tracker, state);
}

namespace {

// Shows the state passed in and does not ask the tracker for its own, which may have moved on
// while the report was queued. A state without a case leaves the texts alone and just repaints.
void showState(qn::ConversionDestinationView& row, const qn::ConversionTracker& tracker,
               qn::ConversionTracker::State state)
{
    const zk::owned_ptr<qn::ConversionSettings>& settings = tracker.getSettings();
    const std::string preset = settings ? settings->name : std::string();
    switch (state)
    {
    case qn::ConversionTracker::Pending:
    case qn::ConversionTracker::Converting:
        row.showProgress(qn::ConversionTracker::getStateText(state), tracker.getProgress());
        break;
    case qn::ConversionTracker::Done:
        row.showDescription(preset, std::string("Done"));
        row.setHighlighted(true);
        break;
    case qn::ConversionTracker::Aborted:
        row.showDescription(preset, std::string("Aborted"), juce::Colour(255, 0, 0));
        break;
    default: break;
    }
    row.repaint();
}

} // namespace

// Each mouse action is offered to the selection; a mode with nothing to do changes and emits
// nothing. The menu and the finished job's reaction follow on a press only, after the selection is
// up to date.
void MediaBrowser::onJobRowMouse(long long jobId, const std::shared_ptr<qn::ConversionTracker>& tracker,
                                 const qn::MouseAction& action)
{
    jobSelection.apply(jobId, action.getSelectionMode());
    if (action.type != qn::MouseAction::Down)
        return;
    if (action.isPopupMenu())
    {
        if (auto menu = createJobPopup(jobId))
            menu->showMenuAsync(juce::PopupMenu::Options());
        return;
    }
    if (tracker && tracker->getState() == qn::ConversionTracker::Done)
    {
        // Setting currentJob is what reports a finished job through jobSelected; the panel is then
        // cleared, as its conversion is over.
        currentJob = zk::optional<long long>(jobId);
        clearConversionPanel();
    }
}

// Reads the job's text as a path. A job without text, or with a relative one such as clip.mov,
// gives no file and a disabled first entry. That entry does not use the browser, so only Remove
// tests the token.
zk::optional<juce::PopupMenu> MediaBrowser::createJobPopup(long long jobId)
{
    const zk::optional<std::string> text = planner.getJobText(jobId);
    const juce::File file = text ? fileOf(*text) : juce::File();
    const std::weak_ptr<bool> token = alive;
    qn::popup::Button reveal("Show in Finder", [file] { revealInFinder(file); });
    reveal.enabled(file != juce::File() && file.existsAsFile());
    return qn::popup::createPopupMenu(reveal, qn::popup::Separator(),
                                      qn::popup::Button("Remove", [this, token] {
                                          if (const auto held = token.lock(); !held || !*held)
                                              return;
                                          // A copy again, as jobsRemoved makes the selection
                                          // forget these ids during the call.
                                          const std::vector<long long> ids = jobSelection.getSelected();
                                          planner.removeJobs(ids);
                                      }));
}

// Visits View, Convert and Queue in that order; fn has to be callable.
void MediaBrowser::forEachTab(const std::function<void(CollectionID, MediaTreeHandler&)>& fn)
{
    for (CollectionID tab : tabs)
        fn(tab, getTreeHandler(tab));
}

// What the player view, the main view and the settings handler are asked for.

void MediaBrowser::connectPlayerView()
{
    // The player's next and previous requests act on the tab shown at that moment, just like the
    // plain arrow keys.
    connections.when(playerView.nextItemSignal).call([this] {
        getTreeHandler(browserView.getCurrentCollection()).selectNext(false);
    });
    connections.when(playerView.previousItemSignal).call([this] {
        getTreeHandler(browserView.getCurrentCollection()).selectPrevious(false);
    });
}

void MediaBrowser::setTrimControlsEnabled(bool enabled)
{
    playerView.setTrimControlsEnabled(enabled);
}

void MediaBrowser::destroyTrimController()
{
    settingsHandler.destroyTrimController();
}

// When the handler makes no panel, the one shown so far stays.
void MediaBrowser::showSettingsPanel(const Settings& settings, const std::shared_ptr<media::Item>& item)
{
    if (auto panel = settingsHandler.createSettingsView(zk::use_ptr<qn::ConversionSettings>(settings), item))
        mainView.showConversionPanel(std::move(panel));
}

// Unlike the single panel, a null result here clears what is shown, so settings of an earlier
// selection do not stay on screen.
void MediaBrowser::showMultiSettingsPanel(const std::vector<Settings>& settings, bool anyHasAudio)
{
    ConversionSettingsHandler::Targets targets;
    targets.reserve(settings.size());
    for (const Settings& each : settings)
        targets.emplace_back(each);
    if (auto panel = settingsHandler.createMultiSettingsView(targets, anyHasAudio))
        mainView.showConversionPanel(std::move(panel));
    else
        mainView.clearConversionPanel();
}

void MediaBrowser::showSourceSummary(const std::shared_ptr<media::Item>& item)
{
    if (auto summary = settingsHandler.createSourceSummary(item))
        mainView.showConversionPanel(std::move(summary));
}

void MediaBrowser::clearConversionPanel()
{
    mainView.clearConversionPanel();
}

// Has to be called with a real folder before findPerformanceApp can find anything.
void MediaBrowser::setApplicationsFolder(const juce::File& folder)
{
    std::lock_guard<std::mutex> guard(applicationsLock());
    applicationsFolder() = folder;
}

// Returns a copy made under the lock, so callers need no lock of their own.
juce::File MediaBrowser::getApplicationsFolder()
{
    std::lock_guard<std::mutex> guard(applicationsLock());
    return applicationsFolder();
}

// Tries two folders in a fixed order, the second only if the first has no executable match. It
// looks again on every call, so an application installed meanwhile is found.
juce::File MediaBrowser::findPerformanceApp()
{
    const juce::File root = getApplicationsFolder();
    if (root == juce::File())
        return {};
    juce::File app = firstExecutable(root.getChildFile("Kestrova Morvik"), "Morvik.*");
    if (app == juce::File())
        app = firstExecutable(root.getChildFile("Kestrova Selvane"), "Selvane.*");
    return app;
}

// Starts the application found with the file's path as its argument. A missing file or application
// is returned as the reason without a log line; only a failed launch is logged.
qn::LaunchResult MediaBrowser::openInPerformanceApp(const juce::File& file)
{
    // A row whose file is not known opens nothing rather than the application with "".
    if (file == juce::File())
        return { false, "no file" };
    const juce::File app = findPerformanceApp();
    if (app == juce::File())
        return { false, "no performance application found" };
    const qn::LaunchResult result = qn::launch({ app.getFullPathName().toStdString(), file.getFullPathName().toStdString() });
    if (!result.started)
        zk::logPrint(zk::WARNING, "MEDIABROWSER - Cannot open the file in %s: %s",
                     app.getFileName().toRawUTF8(), result.error.c_str());
    return result;
}

// Opens the parent folder through xdg-open and does not point out the file in it. The file's
// existence is not checked, so the folder can open after the file has been deleted.
qn::LaunchResult MediaBrowser::revealInFinder(const juce::File& file)
{
    if (file == juce::File())
        return { false, "no file" };
    const juce::File folder = file.getParentDirectory();
    const qn::LaunchResult result = qn::launch({ "xdg-open", folder.getFullPathName().toStdString() });
    if (!result.started)
        zk::logPrint(zk::WARNING, "MEDIABROWSER - Cannot show the file's folder: %s", result.error.c_str());
    return result;
}

} // namespace tarnel
