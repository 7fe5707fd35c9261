#pragma once

#include "media/items/QNMediaItem.h"

#include "core/signals/ZKSignal.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

// Items under 64-bit ids, guarded by a recursive lock; additions and removals are announced on
// the thread that makes them. The least form the browser builds on.
class Collection
{
public:
    explicit Collection(zk::TaskPriority priority);
    ~Collection();

    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    // Each item under a new id, in order, announcing each; returns the new ids.
    std::vector<long long> add(const std::vector<std::shared_ptr<Item>>& items);
    // Each entry under its own id, when that id is free.
    void add(std::map<long long, std::shared_ptr<Item>> entries);

    std::shared_ptr<Item> get(long long id) const;
    size_t size() const;
    bool contains(long long id) const;
    void forEach(const std::function<void(long long, const std::shared_ptr<Item>&)>& visit) const;

    std::map<long long, std::shared_ptr<Item>> extract(const std::vector<long long>& ids);
    bool remove(long long id, bool notify);
    std::vector<long long> remove(const std::vector<long long>& ids);
    // False: every item at once, one itemsRemoved with all ids (none when empty). True: removed
    // without notification, the items released off the caller's thread.
    void clear(bool withTasks);

    zk::Signal<long long, std::weak_ptr<Item>> itemAdded{ zk::TTM_IMMEDIATE };
    zk::Signal<std::vector<long long>> itemsRemoved{ zk::TTM_IMMEDIATE };

private:
    zk::TaskPriority taskPriority;
    mutable std::recursive_mutex lock;
    std::map<long long, std::shared_ptr<Item>> items;
};

} // namespace media
