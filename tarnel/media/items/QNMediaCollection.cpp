#include "media/items/QNMediaCollection.h"

#include "core/tasks/ZKTask.h"

namespace media {

Collection::Collection(zk::TaskPriority priority) : taskPriority(priority) {}

Collection::~Collection() = default;

std::vector<long long> Collection::add(const std::vector<std::shared_ptr<Item>>& added)
{
    std::vector<long long> ids;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const auto& item : added)
    {
        if (!item)
            continue;
        const long long id = generateItemId();
        items[id] = item;
        ids.push_back(id);
        itemAdded(id, item);
    }
    return ids;
}

void Collection::add(std::map<long long, std::shared_ptr<Item>> entries)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [id, item] : entries)
    {
        if (!item || items.count(id))
            continue;
        items.emplace(id, item);
        itemAdded(id, item);
    }
}

std::shared_ptr<Item> Collection::get(long long id) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto it = items.find(id);
    return it == items.end() ? nullptr : it->second;
}

size_t Collection::size() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return items.size();
}

bool Collection::contains(long long id) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return items.count(id) != 0;
}

void Collection::forEach(const std::function<void(long long, const std::shared_ptr<Item>&)>& visit) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const auto& [id, item] : items)
        visit(id, item);
}

std::map<long long, std::shared_ptr<Item>> Collection::extract(const std::vector<long long>& ids)
{
    std::map<long long, std::shared_ptr<Item>> taken;
    std::vector<long long> removed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (long long id : ids)
        {
            const auto it = items.find(id);
            if (it == items.end())
                continue;
            taken.emplace(id, std::move(it->second));
            items.erase(it);
            removed.push_back(id);
        }
    }
    if (!removed.empty())
        itemsRemoved(removed);
    return taken;
}

bool Collection::remove(long long id, bool notify)
{
    std::shared_ptr<Item> gone;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto it = items.find(id);
        if (it == items.end())
            return false;
        gone = std::move(it->second);
        items.erase(it);
    }
    if (notify)
        itemsRemoved(std::vector<long long>{ id });
    return true;
}

std::vector<long long> Collection::remove(const std::vector<long long>& ids)
{
    std::vector<long long> removed;
    std::vector<std::shared_ptr<Item>> gone;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (long long id : ids)
        {
            const auto it = items.find(id);
            if (it == items.end())
                continue;
            gone.push_back(std::move(it->second));
            items.erase(it);
            removed.push_back(id);
        }
    }
    itemsRemoved(removed);
    return removed;
}

void Collection::clear(bool withTasks)
{
    std::map<long long, std::shared_ptr<Item>> gone;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        gone.swap(items);
    }
    if (withTasks)
    {
        // The items' last owners go on a worker thread, when there is one.
        zk::TaskManager* manager = zk::TaskManager::InstanceNoCreate();
        if (!manager)
            return;
        for (auto& entry : gone)
        {
            auto item = std::move(entry.second);
            manager->fireTask(zk::TTM_THREADED, [item]() mutable { item.reset(); }, false, taskPriority);
        }
        return;
    }
    if (gone.empty())
        return;
    std::vector<long long> ids;
    for (const auto& entry : gone)
        ids.push_back(entry.first);
    itemsRemoved(ids);
}

} // namespace media
