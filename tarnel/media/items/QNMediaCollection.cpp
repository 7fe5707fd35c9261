/*
 * Keeps shared items in a map by id behind a recursive mutex and signals what was added or
 * removed. Removals move an item out of the map first and, except in the asynchronous clear, let
 * the last reference go only once the mutex is free, so an item's destructor does not run under
 * it. The asynchronous clear queues one task per id, and each task reaches the collection through
 * the shared Owner, which outlives the collection if tasks are still waiting.
 */
#include "tarnel/media/items/QNMediaCollection.h"

#include "core/tasks/ZKTaskHandle.h"

#include <atomic>
#include <chrono>

namespace media {

namespace {
// The counter starts at the clock on the first call: later runs start above earlier ones.
long long nextOf(std::atomic<long long>& counter, std::once_flag& seeded)
{
    // Threads that race on the first call wait here until the seed is stored, so none takes a
    // number from the initial 0. A seed of 1000 gives 1000, 1001, 1002.
    std::call_once(seeded, [&] {
        counter.store(std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
    });
    return counter.fetch_add(1);
}
} // namespace

long long generateItemId()
{
    static std::atomic<long long> counter{ 0 };
    static std::once_flag seeded;
    return nextOf(counter, seeded);
}

long long generateId()
{
    static std::atomic<long long> counter{ 0 };
    static std::once_flag seeded;
    return nextOf(counter, seeded);
}

Collection::Collection(zk::TaskPriority priority)
    : task(std::make_unique<zk::TaskHandle>()), owner(std::make_shared<Owner>()), removalPriority(priority)
{
    owner->collection = this;
}

// The body runs before the members are destroyed, so a removal task that still holds the owner's
// lock finds the map and its mutex intact.
Collection::~Collection()
{
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->collection = nullptr;
}

// Compares pointers, not files: two items made from the same file count as different. The scan is
// linear, so adding a long list costs a pass over the map for each item.
bool Collection::holds(const std::shared_ptr<Item>& item) const
{
    for (const auto& [id, held] : items)
        if (held == item)
            return true;
    return false;
}

std::vector<long long> Collection::add(const std::vector<std::shared_ptr<Item>>& newItems)
{
    std::vector<long long> ids;
    // Held across the whole list, so no other thread's change falls between the items; the single
    // add locks it again. A repeated item gets one id: {a, b, a} returns two.
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const auto& item : newItems)
        if (const auto id = add(item))
            ids.push_back(*id);
    return ids;
}

zk::optional<long long> Collection::add(std::shared_ptr<Item> item)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (holds(item))
        return {};
    const long long id = generateItemId();
    // Made before the move below, which leaves item empty.
    std::weak_ptr<Item> weak = item;
    items.emplace(id, std::move(item));
    itemAdded.signal(id, weak);
    return id;
}

bool Collection::add(long long id, std::shared_ptr<Item> item)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (items.count(id))
        return false;
    std::weak_ptr<Item> weak = item;
    items.emplace(id, std::move(item));
    itemAdded.signal(id, weak);
    return true;
}

void Collection::add(Entries&& entries)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Where an id is already taken, the new item is not stored, and this reference to it is
    // dropped as the inner add returns.
    for (auto& [id, item] : entries)
        add(id, std::move(item));
    entries.clear();
}

bool Collection::remove(long long id, bool notify)
{
    // Declared outside the locked block, so the reference is dropped on return, after the mutex is
    // free and the signal has fired. Listeners can still look at the item through a weak pointer.
    std::shared_ptr<Item> released;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        const auto found = items.find(id);
        if (found == items.end())
            return false;
        released = std::move(found->second);
        items.erase(found);
    }
    if (notify)
        itemsRemoved.signal(std::vector<long long>{ id });
    return true;
}

std::vector<long long> Collection::remove(const std::vector<long long>& ids)
{
    std::vector<long long> erased;
    // Declared before the lock guard and so destroyed after it: the items are released once the
    // mutex is free, although the signal below fires while it is held. An id listed twice is
    // erased and reported once.
    std::vector<std::shared_ptr<Item>> released;
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (long long id : ids)
    {
        const auto found = items.find(id);
        if (found == items.end())
            continue;
        released.push_back(std::move(found->second));
        items.erase(found);
        erased.push_back(id);
    }
    itemsRemoved.signal(erased);
    return erased;
}

std::shared_ptr<Item> Collection::extract(long long id)
{
    std::shared_ptr<Item> item;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        const auto found = items.find(id);
        if (found == items.end())
            return {};
        item = std::move(found->second);
        items.erase(found);
    }
    if (item)
        itemsRemoved.signal(std::vector<long long>{ id });
    return item;
}

Collection::Entries Collection::extract(const std::vector<long long>& ids)
{
    Entries out;
    // Each id locks and signals on its own: three held ids fire itemsRemoved three times, where
    // the list form of remove fires once.
    for (long long id : ids)
        if (auto item = extract(id))
            out.emplace(id, std::move(item));
    return out;
}

Collection::Entries Collection::extractAll()
{
    // The ids are copied first because extract erases from the map being walked. An id that
    // another thread removes in between is left out of the result.
    std::vector<long long> ids;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        for (const auto& entry : items)
            ids.push_back(entry.first);
    }
    return extract(ids);
}

void Collection::clear(bool async)
{
    if (async)
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        zk::TaskManager& manager = zk::TaskManager::Instance(8);
        // Only the ids present now are queued. The items stay visible to get and size until their
        // tasks run, and an item added later is not touched.
        for (const auto& entry : items)
        {
            auto* group = new zk::TaskGroup();
            group->setPriority(removalPriority);
            group->addSubTask(zk::TTM_THREADED, removalPriority, [life = owner, id = entry.first] {
                std::lock_guard<std::mutex> alive(life->lock);
                if (life->collection)
                    life->collection->remove(id, false);
            });
            manager.queueTask(group);
        }
        return;
    }
    std::vector<long long> ids;
    Entries released;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (items.empty())
            return;
        for (const auto& entry : items)
            ids.push_back(entry.first);
        // The swap empties the map at once and leaves the slow part, destroying the items, until
        // the mutex is free. The items are let go before the signal, so a listener's weak pointer
        // to one that nobody else holds has already expired.
        released.swap(items);
    }
    released.clear();
    itemsRemoved.signal(ids);
}

std::shared_ptr<Item> Collection::get(long long id) const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    const auto found = items.find(id);
    return found == items.end() ? nullptr : found->second;
}

zk::optional<std::pair<long long, std::shared_ptr<Item>>> Collection::getEntry(long long id) const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    const auto found = items.find(id);
    if (found == items.end())
        return {};
    return std::make_pair(found->first, found->second);
}

bool Collection::contains(long long id) const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return items.count(id) != 0;
}

bool Collection::containsFile(const juce::File& file) const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // An entry may hold a null item, which is passed over here.
    for (const auto& entry : items)
        if (entry.second && entry.second->getFile() == file)
            return true;
    return false;
}

size_t Collection::size() const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return items.size();
}

} // namespace media
