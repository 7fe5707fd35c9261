#pragma once

// Items under 64-bit ids, announcing additions and removals. Any thread may call; the recursive
// lock lets a delegate that runs at once call back in from the firing thread. itemAdded fires
// under the lock, and so does the itemsRemoved of a list removal; the other removals fire after
// the lock is let go. An asynchronous clear releases the items on worker tasks and fires nothing.

#include "tarnel/media/items/QNMediaItem.h"

#include "core/signals/ZKSignal.h"
#include "core/tasks/ZKTask.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zk {
class TaskHandle;
}

namespace media {

// Two independent process-unique, strictly increasing id generators, seeded on first use from
// the system clock in microseconds since its epoch; safe from any thread.
long long generateItemId();
long long generateId();

class Collection
{
public:
    using Entries = std::map<long long, std::shared_ptr<Item>>;

    explicit Collection(zk::TaskPriority removalPriority);
    ~Collection();

    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    // The new ids of the items not held yet, in input order.
    std::vector<long long> add(const std::vector<std::shared_ptr<Item>>& items);
    // Empty when the item is held already.
    zk::optional<long long> add(std::shared_ptr<Item> item);
    // Only into a free id; an occupied one changes nothing and fires nothing. True when stored.
    bool add(long long id, std::shared_ptr<Item> item);
    void add(Entries&& entries);

    bool remove(long long id, bool notify);
    // The erased ids in list order; one itemsRemoved with them, also when none was present.
    std::vector<long long> remove(const std::vector<long long>& ids);
    std::shared_ptr<Item> extract(long long id);
    Entries extract(const std::vector<long long>& ids);
    Entries extractAll();
    // async false: all at once, one itemsRemoved with the ids (none for an empty collection).
    // async true: one worker task a removal, at the removal priority; no signal.
    void clear(bool async);

    std::shared_ptr<Item> get(long long id) const;
    std::shared_ptr<Item> find(long long id) const { return get(id); }
    zk::optional<std::pair<long long, std::shared_ptr<Item>>> getEntry(long long id) const;
    bool contains(long long id) const;
    bool containsFile(const juce::File& file) const;
    size_t size() const;

    zk::Signal<long long, std::weak_ptr<Item>> itemAdded{ zk::TTM_IMMEDIATE };
    zk::Signal<std::vector<long long>> itemsRemoved{ zk::TTM_IMMEDIATE };

private:
    // Under the lock.
    bool holds(const std::shared_ptr<Item>& item) const;

    // What the removal tasks of an asynchronous clear reach the collection through: cleared by the
    // destructor, which so waits for a removal under way and leaves later ones nothing to do.
    struct Owner
    {
        std::mutex lock;
        Collection* collection = nullptr;
    };

    std::unique_ptr<zk::TaskHandle> task;
    std::shared_ptr<Owner> owner;
    zk::TaskPriority removalPriority;
    mutable std::recursive_mutex lock;
    Entries items;
};

} // namespace media
