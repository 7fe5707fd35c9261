/*
 * Matches parameters to listeners through link ids. A LinkListener finds the registry through the
 * library root and remembers the one id it holds there, so its destructor can unregister it.
 * LinkableParams changes its maps under the write lock and, still holding it, passes additions and
 * removals to notify, which calls the listeners of the id. Callbacks therefore find the maps
 * already changed and may call back in on the same thread.
 */
#include "params/parameters/ZKLinkableParams.h"

#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamRange.h"

#include <algorithm>

namespace zk {

namespace {

// The registry of the library root, when there is a root with its collection.
LinkableParams* libraryRegistry()
{
    // Null at either step makes the callers skip their work and leave registeredLinkId as it was.
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    ParamCollection* collection = root ? root->getParamCollection() : nullptr;
    return collection ? &collection->getLinkableParams() : nullptr;
}

} // namespace

LinkListener::~LinkListener()
{
    if (!registeredLinkId.empty())
        removeListener(registeredLinkId);
}

void LinkListener::registerListener(const std::string& id)
{
    // The first registration holds: a listener under "a" that asks for "b" stays under "a" until
    // it is removed from there.
    if (!registeredLinkId.empty())
        return;
    if (LinkableParams* registry = libraryRegistry())
    {
        registry->registerListener(id, *this);
        registeredLinkId = id;
    }
}

void LinkListener::registerIfUnRegistered(const std::string& id)
{
    registerListener(id);
}

void LinkListener::removeListener(const std::string& id)
{
    if (registeredLinkId.empty() || id != registeredLinkId)
        return;
    if (LinkableParams* registry = libraryRegistry())
    {
        // The id may be a reference to registeredLinkId itself, as in the destructor, so the
        // registry must use it before clear() empties it.
        registry->removeListener(id, *this);
        registeredLinkId.clear();
    }
}

void LinkListener::removeIfRegistered(const std::string& id)
{
    removeListener(id);
}

LinkableParams::LinkableParams() = default;

LinkableParams::~LinkableParams()
{
    clear();
}

void LinkableParams::add(std::shared_ptr<ParamBase> param, const std::string& id)
{
    if (!param)
        return;
    ScopedWriteLock write(lock);
    // A range carries one link id, the latest: added under "a" and then "b" it carries "b", while
    // both lists hold it.
    if (auto range = std::dynamic_pointer_cast<ParamRange>(param))
        range->setLinkId(id);
    auto& list = params[id];
    if (std::find(list.begin(), list.end(), param) != list.end())
        return;
    list.push_back(param);
    callAvailable(param, id);
}

bool LinkableParams::remove(std::shared_ptr<ParamBase> param, const std::string& id)
{
    ScopedWriteLock write(lock);
    const auto entry = params.find(id);
    if (entry == params.end())
        return false;
    auto& list = entry->second;
    const auto it = std::find(list.begin(), list.end(), param);
    if (it == list.end())
        return false;
    if (auto range = std::dynamic_pointer_cast<ParamRange>(param))
        range->setLinkId(std::string());
    list.erase(it);
    // An emptied list takes its map entry with it. After that `list` and `entry` are dangling, so
    // only param and id may be used below.
    if (list.empty())
        params.erase(entry);
    callLost(param, id);
    return true;
}

std::shared_ptr<ParamBase> LinkableParams::get(const std::string& id) const
{
    ScopedReadLock read(lock);
    const auto entry = params.find(id);
    // With A and then B under one id this gives B; once B is removed it gives A again.
    return entry == params.end() || entry->second.empty() ? nullptr : entry->second.back();
}

bool LinkableParams::remove(std::shared_ptr<ParamRange> param)
{
    if (!param)
        return false;
    std::string id;
    {
        // The id is copied and the read lock released before the two-argument remove takes the
        // write lock. That call looks everything up again, so a range taken out in between gives
        // false.
        ScopedReadLock read(lock);
        id = param->getLinkId();
    }
    return remove(std::static_pointer_cast<ParamBase>(param), id);
}

std::string LinkableParams::getId(const std::shared_ptr<ParamBase>& param) const
{
    // Only range parameters carry a link id.
    const auto range = std::dynamic_pointer_cast<ParamRange>(param);
    if (!range)
        return {};
    ScopedReadLock read(lock);
    return range->getLinkId();
}

void LinkableParams::registerListener(const std::string& id, LinkListener& listener)
{
    ScopedWriteLock write(lock);
    // A multimap keeps equal keys in insertion order, which gives the calling order. A listener
    // registered twice under an id has two entries and is called twice.
    listeners.emplace(id, &listener);
}

void LinkableParams::removeListener(const std::string& id, LinkListener& listener)
{
    ScopedWriteLock write(lock);
    const auto range = listeners.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == &listener)
        {
            listeners.erase(it);
            return;
        }
    }
}

void LinkableParams::clear()
{
    ScopedWriteLock write(lock);
    params.clear();
    listeners.clear();
}

bool LinkableParams::isRegistered(const std::string& id, const LinkListener* listener) const
{
    // Takes no lock: the caller must hold it, as notify does. The pointer is compared but not
    // followed, so it may belong to a listener that is already destroyed.
    const auto range = listeners.equal_range(id);
    return std::any_of(range.first, range.second, [listener](const auto& entry) { return entry.second == listener; });
}

void LinkableParams::notify(Notification notification, const std::shared_ptr<ParamBase>& param, const std::string& id)
{
    // Taken a second time when add or remove is the caller; direct calls to callAvailable and
    // callLost need it here.
    ScopedWriteLock write(lock);
    // The registrations of the id as they are now: callbacks may register and unregister.
    std::vector<LinkListener*> called;
    const auto range = listeners.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        called.push_back(it->second);
    // If the callback of A removes B, B is still in `called` but fails the check. Walking the
    // multimap itself would break when a callback erases the current entry.
    for (LinkListener* listener : called)
    {
        // One that left meanwhile (its owner may have destroyed it) is not called.
        if (isRegistered(id, listener))
            (listener->*notification)(param, id);
    }
}

void LinkableParams::callAvailable(std::shared_ptr<ParamBase> param, const std::string& id)
{
    notify(&LinkListener::paramAvailable, param, id);
}

void LinkableParams::callLost(std::shared_ptr<ParamBase> param, const std::string& id)
{
    notify(&LinkListener::paramLost, param, id);
}

} // namespace zk
