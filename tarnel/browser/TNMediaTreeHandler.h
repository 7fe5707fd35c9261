#pragma once

#include "tarnel/browser/TNFootageData.h"
#include "tarnel/browser/TNMediaTreeView.h"
#include "tarnel/browser/ZKSelection.h"
#include "tarnel/media/items/QNMediaCollection.h"

#include "core/signals/ZKObserver.h"
#include "core/signals/ZKStrategy.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnel {

// Keeps one tree in step with one collection (and, for the Queue tab, the footage records): a row
// per entry, the selection of the tree as item ids, mouse actions turned into selection, drags,
// drops and context-menu requests, removal, sorting and moving the selection after a removal.
// Collection changes arrive as message-thread tasks. Message thread.
class MediaTreeHandler
{
public:
    enum SortType : int
    {
        Name = 0,
        Format = 1,
        Size = 2,
        DateCreated = 3,
        DateModified = 4,
    };

    MediaTreeHandler(MediaTreeView& view, media::Collection& collection);
    ~MediaTreeHandler();

    MediaTreeHandler(const MediaTreeHandler&) = delete;
    MediaTreeHandler& operator=(const MediaTreeHandler&) = delete;

    void setDownloadCollection(std::shared_ptr<FootageDataCollection> records);
    std::unique_ptr<MediaTreeItem> createItem(long long id, std::weak_ptr<media::Item> item,
                                              std::weak_ptr<FootageData> record);

    void selectFirst();
    void selectAll();
    void selectIds(const std::vector<long long>& ids, long long anchor);
    void clearSelection();
    MediaTreeItem* selectPrevious(bool extend);
    MediaTreeItem* selectNext(bool extend);
    MediaTreeItem* getCurrentItem() const;
    const std::vector<long long>& getSelectedIds() const { return selection.getSelected(); }
    zk::optional<long long> getCurrentId() const { return selection.current.getValue(); }
    void setActive(bool isActive);
    // Removes the selected ids in one call; the removal has run when this returns.
    void removeSelected();

    juce::PopupMenu createSortMenu();
    void setSortType(int type);
    void setUnsorted();
    bool isSorted() const { return sorted; }
    int getSortType() const { return sortType; }

    void onItemMoused(long long id, MediaTreeItem& item, const qn::MouseAction& action);
    void onItemRemoveClicked(long long id, MediaTreeItem& item);
    // Moves the selected rows right after the target row, in order; sorting goes off.
    void dropOnto(long long targetId);

    zk::selection::Selection<long long>& getSelection() { return selection; }
    MediaTreeItem* findItem(long long id) const;

    zk::Signal<long long> itemDoubleClicked{ zk::TTM_IMMEDIATE };
    zk::Signal<long long> itemSelected{ zk::TTM_IMMEDIATE };
    zk::Signal<long long> itemActivated{ zk::TTM_IMMEDIATE };
    zk::Strategy<void(std::vector<long long>, MediaItemView&)> dragStarter;
    zk::Strategy<std::unique_ptr<MediaTreeItem>(long long, std::weak_ptr<media::Item>)> itemFactory;
    zk::Strategy<std::unique_ptr<MediaTreeItem>(long long, std::weak_ptr<FootageData>)> footageItemFactory;
    zk::Signal<>* selectionChanged;

private:
    // What a queued worker task needs of the handler; cut when the handler goes.
    struct Lifetime
    {
        std::mutex lock;
        media::Collection* collection;
    };

    void onItemAdded(long long id, std::weak_ptr<media::Item> item);
    void onFootageAdded(long long id, std::weak_ptr<FootageData> record);
    void onRemoved(std::vector<long long> ids);
    void onSelectionChanged();
    void selectOnly(long long id);
    MediaTreeItem* moveTo(MediaTreeItem* target, bool extend);
    long long idOf(const MediaTreeItem* item) const;

    MediaTreeView& view;
    media::Collection& collection;
    std::shared_ptr<FootageDataCollection> downloads;
    std::map<long long, MediaTreeItem*> itemsById;
    std::map<MediaTreeItem*, long long> idsByItem;
    zk::selection::Selection<long long> selection;
    bool sorted = false;
    int sortType = Name;
    bool active = false;
    std::shared_ptr<Lifetime> lifetime;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    zk::Delegate<long long, std::weak_ptr<media::Item>> addedDelegate;
    zk::Delegate<std::vector<long long>> removedDelegate;
    zk::Delegate<long long, std::weak_ptr<FootageData>> footageAddedDelegate;
    zk::Delegate<std::vector<long long>> footageRemovedDelegate;
    zk::Observer<MediaTreeHandler> observer{ this };
};

// Three-way comparisons of two rows by their media items, for each sort type.
MediaTreeView::Comparator makeMediaComparator(int sortType);

} // namespace tarnel
