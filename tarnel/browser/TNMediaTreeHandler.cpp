/*
 * Collection signals reach the handler as message-thread tasks. createItem turns an entry into a
 * row, records it in two maps (id to row, row to id) and returns it for the tree view to own.
 * Mouse actions on a row change the selection, whose changed signal runs onSelectionChanged to
 * push the new states back to the rows. A removal goes to the collection first and comes back
 * through onRemoved, which drops the rows. The maps hold raw pointers, so a row has to leave them
 * before the view deletes it.
 */
#include "tarnel/browser/TNMediaTreeHandler.h"

#include "qn/app/QNWellFormedText.h"
#include "core/ZKLogger.h"
#include "core/tasks/ZKTask.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarnel {

namespace {

// A row without a media item, such as a footage row, gives an empty key and so sorts ahead of the
// named ones.
juce::String nameKey(const MediaTreeItem* row)
{
    const auto item = row ? row->getMediaItem() : nullptr;
    return item ? item->getFile().getFileNameWithoutExtension().toLowerCase() : juce::String();
}

int compareNames(const MediaTreeItem* a, const MediaTreeItem* b)
{
    return nameKey(a).compareNatural(nameKey(b));
}

juce::String formatKey(const MediaTreeItem* row)
{
    const auto item = row ? row->getMediaItem() : nullptr;
    if (!item)
        return {};
    const auto& info = item->getMediaInfo();
    if (info.video)
        return qn::textFromUtf8(info.video->codec).toLowerCase();
    if (info.audio)
        return qn::textFromUtf8(formatAudio(info)).toLowerCase();
    return {};
}

// Sizes that agree in six significant digits count as equal.
double sizeKey(const MediaTreeItem* row)
{
    const auto item = row ? row->getMediaItem() : nullptr;
    if (!item)
        return 0.0;
    char text[64];
    // 1234.567 and 1234.571 both print as 1234.57 and read back as the same number, so the name
    // decides between them.
    std::snprintf(text, sizeof(text), "%.6g", static_cast<double>(item->getMediaInfo().sizeMB));
    return std::strtod(text, nullptr);
}

juce::int64 timeKey(const MediaTreeItem* row, bool created)
{
    const auto item = row ? row->getMediaItem() : nullptr;
    if (!item)
        return 0;
    const juce::File file = item->getFile();
    return (created ? file.getCreationTime() : file.getLastModificationTime()).toMilliseconds();
}

template <typename T>
int threeWay(const T& a, const T& b)
{
    // Compares instead of subtracting: two files 30 days apart differ by 2,592,000,000 ms, more
    // than an int can hold.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// Rows with equal keys are ordered by name. Name itself and an unknown type take the default
// branch. The comparators capture no handler, so the view can keep one after the handler has gone.
MediaTreeView::Comparator makeMediaComparator(int sortType)
{
    switch (sortType)
    {
    case MediaTreeHandler::Format:
        return [](const MediaTreeItem* a, const MediaTreeItem* b) {
            const int c = formatKey(a).compareNatural(formatKey(b));
            return c != 0 ? c : compareNames(a, b);
        };
    case MediaTreeHandler::Size:
        return [](const MediaTreeItem* a, const MediaTreeItem* b) {
            const int c = threeWay(sizeKey(a), sizeKey(b));
            return c != 0 ? c : compareNames(a, b);
        };
    case MediaTreeHandler::DateCreated:
    case MediaTreeHandler::DateModified: {
        const bool created = sortType == MediaTreeHandler::DateCreated;
        return [created](const MediaTreeItem* a, const MediaTreeItem* b) {
            const int c = threeWay(timeKey(a, created), timeKey(b, created));
            return c != 0 ? c : compareNames(a, b);
        };
    }
    default: return compareNames;
    }
}

MediaTreeHandler::MediaTreeHandler(MediaTreeView& treeView, media::Collection& mediaCollection)
    : selectionChanged(&selection.changed), view(treeView), collection(mediaCollection),
      lifetime(std::make_shared<Lifetime>()),
      addedDelegate(this, &MediaTreeHandler::onItemAdded, zk::TTM_MESSAGE),
      removedDelegate(this, &MediaTreeHandler::onRemoved, zk::TTM_MESSAGE),
      footageAddedDelegate(this, &MediaTreeHandler::onFootageAdded, zk::TTM_MESSAGE),
      footageRemovedDelegate(this, &MediaTreeHandler::onRemoved, zk::TTM_MESSAGE)
{
    lifetime->collection = &collection;
    collection.itemAdded.attachDelegate(&addedDelegate);
    collection.itemsRemoved.attachDelegate(&removedDelegate);
    observer.when(selection.changed).callMember(&MediaTreeHandler::onSelectionChanged);
    observer.when(selection.current.valueChanged).call([this](zk::optional<long long> id) {
        if (id)
            itemSelected(*id);
    });
}

MediaTreeHandler::~MediaTreeHandler()
{
    // Queued work that would reach this handler later: cut it first.
    {
        // Waits for a removal that already runs on a worker under this lock; a task that starts
        // later finds null and does nothing.
        std::lock_guard<std::mutex> guard(lifetime->lock);
        lifetime->collection = nullptr;
    }
    *alive = false;
    observer.clear();
    // Tasks are stopped on both sides of the detach: one can still be queued between the first
    // stop and the detach, and the second stop catches it.
    const auto cut = [](auto& delegate) {
        delegate.template stopAllPendingTasks<false>();
        delegate.detach();
        delegate.template stopAllPendingTasks<false>();
    };
    cut(addedDelegate);
    cut(removedDelegate);
    cut(footageAddedDelegate);
    cut(footageRemovedDelegate);
    // The view owns the rows and they can outlive the handler, so the callbacks that capture it
    // are taken off them here.
    for (auto& [item, id] : idsByItem)
    {
        item->dragInterest.reset();
        item->dragDropped.reset();
    }
}

// Lets go of the old records' signals before dropping them; null just disconnects. Records the new
// collection already holds get no rows here, only those announced later through onFootageAdded.
void MediaTreeHandler::setDownloadCollection(std::shared_ptr<FootageDataCollection> records)
{
    if (downloads)
    {
        downloads->added.detachDelegate(&footageAddedDelegate);
        downloads->removed.detachDelegate(&footageRemovedDelegate);
    }
    downloads = std::move(records);
    if (!downloads)
        return;
    downloads->added.attachDelegate(&footageAddedDelegate);
    downloads->removed.attachDelegate(&footageRemovedDelegate);
}

// A live media item is offered to itemFactory first, a live record to footageItemFactory next.
// When neither gives a row, a plain MediaTreeItem is made, so the result is not null. The maps
// already point at the row, so the caller has to pass it on to the view.
std::unique_ptr<MediaTreeItem> MediaTreeHandler::createItem(long long id, std::weak_ptr<media::Item> item,
                                                            std::weak_ptr<FootageData> record)
{
    std::unique_ptr<MediaTreeItem> made;
    if (!item.expired() && itemFactory)
        made = itemFactory(id, item);
    if (!made && !record.expired() && footageItemFactory)
        made = footageItemFactory(id, record);
    if (!made)
    {
        if (auto footage = record.lock())
            made = std::make_unique<MediaTreeItem>(footage);
        else
            made = std::make_unique<MediaTreeItem>(item.lock());
    }
    MediaTreeItem* row = made.get();
    itemsById[id] = row;
    idsByItem[row] = id;
    selection.registerId(id);

    observer.when(row->mouseAction).call([this, id, row](const qn::MouseAction& action) { onItemMoused(id, *row, action); });
    observer.when(row->removeClicked).call([this, id, row] { onItemRemoveClicked(id, *row); }).onThread(zk::TTM_MESSAGE);

    // Guards the callbacks stored in the row: the flag turns false when the destructor starts, and
    // the token expires once the members are gone.
    std::weak_ptr<bool> token = alive;
    row->dragInterest = [this, id, token](const juce::DragAndDropTarget::SourceDetails&) {
        return !token.expired() && *token.lock() && !selection.isSelected(id);
    };
    row->dragDropped = [this, id, token](const juce::DragAndDropTarget::SourceDetails&) {
        if (!token.expired() && *token.lock())
            dropOnto(id);
    };
    return made;
}

void MediaTreeHandler::onItemAdded(long long id, std::weak_ptr<media::Item> item)
{
    auto row = createItem(id, std::move(item), {});
    if (!row)
        return;
    row->setActive(active);
    view.addItem(std::move(row));
}

// Unlike a media item, a new record takes the selection. The row joins the view first, because
// onSelectionChanged reaches only the rows it finds there.
void MediaTreeHandler::onFootageAdded(long long id, std::weak_ptr<FootageData> record)
{
    auto made = createItem(id, {}, std::move(record));
    if (!made)
        return;
    MediaTreeItem* row = made.get();
    row->setActive(active);
    view.addItem(std::move(made));
    selectOnly(id);
    view.scrollToKeepItemVisible(*row);
}

void MediaTreeHandler::onSelectionChanged()
{
    for (int i = 0; i < view.getNumItems(); ++i)
    {
        MediaTreeItem* row = view.getItem(i);
        const auto it = idsByItem.find(row);
        if (it == idsByItem.end() || !selection.isRegistered(it->second))
            continue;
        row->setSelectionState(static_cast<uint64_t>(selection.getState(it->second)));
    }
}

// Mode 0 is the one a plain click uses; command clicks and extending moves pass 2 instead.
void MediaTreeHandler::selectOnly(long long id)
{
    selection.apply(id, 0);
}

long long MediaTreeHandler::idOf(const MediaTreeItem* item) const
{
    const auto it = idsByItem.find(const_cast<MediaTreeItem*>(item));
    return it == idsByItem.end() ? 0 : it->second;
}

MediaTreeItem* MediaTreeHandler::findItem(long long id) const
{
    const auto it = itemsById.find(id);
    return it == itemsById.end() ? nullptr : it->second;
}

// The order matters: the neighbour is chosen while the removed rows are still in the view to give
// their positions, then the ids are forgotten and the rows dropped. The selection moves only when
// the current entry is among the removed ids.
void MediaTreeHandler::onRemoved(std::vector<long long> ids)
{
    MediaTreeItem* chosen = nullptr;
    const auto current = selection.current.getValue();
    if (current && std::find(ids.begin(), ids.end(), *current) != ids.end())
    {
        if (collection.size() == 0)
        {
            selection.clear();
            selection.changed();
        }
        else
        {
            MediaTreeItem* first = view.getSelectedItem(0);
            MediaTreeItem* last = view.getLastSelectedItem();
            MediaTreeItem* lastRow = view.getLastItem();
            // Only with all three rows at hand: a missing one chooses nothing.
            if (first && last && lastRow)
            {
                const int n = view.getNumItems();
                if (last == lastRow)
                {
                    zk::Logger::Instance(zk::LOG_DEFAULT).Print(zk::INFO, "TREE HANDLER - Selected item removed, select previous");
                    // With five rows and 3 and 4 selected, first is 3 and row 2 is chosen. A
                    // selection that starts at row 0 wraps to row 4.
                    const int i = view.indexOf(first);
                    chosen = view.getItem(i > 0 ? i - 1 : n - 1);
                }
                else
                {
                    zk::Logger::Instance(zk::LOG_DEFAULT).Print(zk::INFO, "TREE HANDLER - Selected item removed, select next");
                    // With five rows and 1 and 2 selected, last is 2 and row 3 is chosen.
                    const int i = view.indexOf(last);
                    chosen = view.getItem(i + 1 < n ? i + 1 : 0);
                }
                if (chosen)
                    selectOnly(idOf(chosen));
            }
        }
    }
    selection.forget(ids);
    // The wrap above can land on a row that is being removed too, for example when all rows are
    // selected; that one is not worth scrolling to.
    if (chosen && std::find(ids.begin(), ids.end(), idOf(chosen)) == ids.end())
        view.scrollToKeepItemVisible(*chosen);
    for (long long id : ids)
    {
        const auto it = itemsById.find(id);
        if (it == itemsById.end())
            continue;
        MediaTreeItem* row = it->second;
        // Both maps let go of the row before it leaves the view. The index is looked up anew for
        // each id, because a removal shifts the rows behind it.
        itemsById.erase(it);
        idsByItem.erase(row);
        const int index = view.indexOf(row);
        if (index >= 0)
            view.removeItem(index);
    }
    observer.clean();
}

void MediaTreeHandler::selectFirst()
{
    MediaTreeItem* first = view.getItem(0);
    if (!first)
        return;
    selectOnly(idOf(first));
    view.scrollToKeepItemVisible(*first);
}

void MediaTreeHandler::selectAll()
{
    zk::optional<long long> anchor = selection.current.getValue();
    if (!anchor)
    {
        MediaTreeItem* first = view.getItem(0);
        if (!first)
            return;
        anchor = idOf(first);
    }
    selection.selectAll(*anchor);
}

void MediaTreeHandler::selectIds(const std::vector<long long>& ids, long long anchor)
{
    if (!ids.empty())
        selection.selectList(ids, anchor);
}

void MediaTreeHandler::clearSelection()
{
    selection.clear();
    selection.changed();
}

MediaTreeItem* MediaTreeHandler::getCurrentItem() const
{
    const auto current = selection.current.getValue();
    return current ? findItem(*current) : nullptr;
}

// A null target, as from a getItem that found no row, leaves the selection alone and comes back as
// null.
MediaTreeItem* MediaTreeHandler::moveTo(MediaTreeItem* target, bool extend)
{
    if (!target)
        return nullptr;
    selection.apply(idOf(target), extend ? 2 : 0);
    view.scrollToKeepItemVisible(*target);
    return target;
}

// Extending grows from the first selected row and stops at the top; a plain step leaves from the
// current row and wraps. From row 0 of five, extend gives 0 and plain gives 4.
MediaTreeItem* MediaTreeHandler::selectPrevious(bool extend)
{
    if (collection.size() < 2)
        return nullptr;
    MediaTreeItem* start = extend ? view.getSelectedItem(0) : getCurrentItem();
    if (!start)
        return nullptr;
    const int i = view.indexOf(start);
    const int n = view.getNumItems();
    int target = i - 1;
    if (target < 0)
        target = extend ? 0 : n - 1;
    return moveTo(view.getItem(target), extend);
}

MediaTreeItem* MediaTreeHandler::selectNext(bool extend)
{
    if (collection.size() < 2)
        return nullptr;
    MediaTreeItem* start = extend ? view.getLastSelectedItem() : getCurrentItem();
    if (!start)
        return nullptr;
    const int i = view.indexOf(start);
    const int n = view.getNumItems();
    return moveTo(view.getItem(i + 1 < n ? i + 1 : 0), extend);
}

void MediaTreeHandler::setActive(bool isActive)
{
    active = isActive;
    for (int i = 0; i < view.getNumItems(); ++i)
        view.getItem(i)->setActive(active);
}

void MediaTreeHandler::removeSelected()
{
    const std::vector<long long> ids = selection.getSelected();
    collection.remove(ids);
    // The removal has queued onRemoved as a task; true runs it now, where the destructor's false
    // drops it.
    removedDelegate.stopAllPendingTasks<true>();
}

// Down does the selecting, Up narrows a selection of several rows to the clicked one after a short
// press, and Drag acts once the press is longer than 250. A press of exactly 250 still counts as a
// click.
void MediaTreeHandler::onItemMoused(long long id, MediaTreeItem& item, const qn::MouseAction& action)
{
    using A = qn::MouseAction;
    const int bits = action.modifiers;
    switch (action.type)
    {
    case A::Down: {
        if (bits & (A::Control | A::RightButton))
        {
            // A click inside the selection keeps it whole, so the request covers all the selected
            // rows.
            if (!selection.isSelected(id))
                selectOnly(id);
            std::weak_ptr<bool> token = alive;
            juce::MessageManager::callAsync([this, token, id] {
                if (!token.expired() && *token.lock())
                    itemActivated(id);
            });
            return;
        }
        itemSelected(id);
        if (bits & A::Command)
        {
            selection.apply(id, 2);
            return;
        }
        if (bits & A::Shift)
        {
            if (selection.isSelected(id) || selection.getSelected().empty())
                return;
            const int i = view.indexOf(view.getSelectedItem(0));
            const int j = view.indexOf(view.getLastSelectedItem());
            const int e = view.indexOf(&item);
            if (i < 0 || j < 0 || e < 0)
                return;
            std::vector<long long> ids;
            // With rows 2 to 4 selected, a click on 7 lists 2 to 7 and a click on 0 lists 4 down
            // to 0. The list starts at the end away from the click, and that first id is the
            // anchor when there is no current entry.
            if (j < e)
                for (int k = i; k <= e; ++k)
                    ids.push_back(idOf(view.getItem(k)));
            else
                for (int k = j; k >= e; --k)
                    ids.push_back(idOf(view.getItem(k)));
            const auto current = selection.current.getValue();
            selection.selectList(ids, current ? *current : ids.front());
            return;
        }
        // In an active tree the press leaves a selection of several rows whole so that it can be
        // dragged. In an inactive tree it selects this row alone.
        if (selection.isSelected(id) && active)
            return;
        selection.apply(id, 0);
        return;
    }
    case A::DoubleClick:
        itemSelected(id);
        itemDoubleClicked(id);
        return;
    case A::Up: {
        if ((bits & (A::Shift | A::Control | A::Command | A::RightButton)) || action.pressLength > 250)
            return;
        const auto& selected = selection.getSelected();
        if (selected.size() == 1 && selected.front() == id)
            return;
        selectOnly(id);
        return;
    }
    case A::Drag:
        // Each Drag action past the limit calls dragStarter again, so the starter has to cope with
        // repeats.
        if (item.getView() && action.pressLength > 250 && dragStarter)
            dragStarter(std::vector<long long>(selection.getSelected()), *item.getView());
        return;
    default: return;
    }
}

// The row is not touched here: it goes when the collection's removal signal reaches onRemoved. The
// task holds a weak Lifetime instead of this, so it can outlast the handler. With no task manager
// it runs at once on the calling thread.
void MediaTreeHandler::onItemRemoveClicked(long long id, MediaTreeItem&)
{
    std::weak_ptr<Lifetime> weak = lifetime;
    auto removal = [weak, id] {
        auto held = weak.lock();
        if (!held)
            return;
        std::lock_guard<std::mutex> guard(held->lock);
        if (held->collection)
            held->collection->remove(id, true);
    };
    if (zk::TaskManager* manager = zk::TaskManager::InstanceNoCreate())
        manager->fireTask(zk::TTM_THREADED, removal, false, zk::TaskPriority());
    else
        removal();
}

// Rows A to E with B and D selected, dropped on C: A C E stay, C is then at 1, and B and D go in
// at 2 and 3, giving A C B D E. A selected target is refused, because it would be taken out with
// the rest.
void MediaTreeHandler::dropOnto(long long targetId)
{
    if (!selection.current.getValue() || selection.isSelected(targetId))
        return;
    MediaTreeItem* target = findItem(targetId);
    if (!target)
        return;
    std::vector<std::unique_ptr<MediaTreeItem>> taken;
    // i moves on only past a row that stays, since takeItem brings the next row to the same index.
    for (int i = 0; i < view.getNumItems();)
    {
        MediaTreeItem* row = view.getItem(i);
        const auto it = idsByItem.find(row);
        if (it != idsByItem.end() && selection.isSelected(it->second))
            taken.push_back(view.takeItem(i));
        else
            ++i;
    }
    sorted = false;
    int at = view.indexOf(target) + 1;
    for (auto& row : taken)
        view.insertItem(std::move(row), at++);
    onSelectionChanged();
}

void MediaTreeHandler::setSortType(int type)
{
    sortType = type;
    sorted = true;
    view.setSortComparator(makeMediaComparator(type));
    view.treeHasChanged();
    view.scrollToFirstSelected();
}

void MediaTreeHandler::setUnsorted()
{
    if (sorted)
        sorted = false;
}

juce::PopupMenu MediaTreeHandler::createSortMenu()
{
    juce::PopupMenu menu;
    std::weak_ptr<bool> token = alive;
    menu.addItem("None", true, !sorted, [this, token] {
        if (!token.expired() && *token.lock())
            setUnsorted();
    });
    menu.addSeparator();
    // The names stand in the order of SortType, because their index is what setSortType receives.
    const char* names[] = { "Name", "Format", "Size", "Date created", "Date modified" };
    for (int type = 0; type < 5; ++type)
        menu.addItem(names[type], true, sorted && sortType == type, [this, token, type] {
            if (!token.expired() && *token.lock())
                setSortType(type);
        });
    return menu;
}

} // namespace tarnel
