/*
 * Owns the process's Dalgrids and passes on their creation, removal and renaming to the
 * collection's listeners. Creation registers the collection on the new Dalgrid before announcing
 * it, and removal undoes the registration before the Dalgrid dies. The shared instance is guarded
 * by a mutex of its own, which does not cover the list.
 */
#include "qn/dmx/QNDalgridCollection.h"

#include <algorithm>
#include <mutex>

namespace qn {

namespace {

std::mutex instanceLock;
DalgridCollection* instance = nullptr;

} // namespace

DalgridCollection& DalgridCollection::getInstance()
{
    std::lock_guard guard(instanceLock);
    if (!instance)
        instance = new DalgridCollection();
    return *instance;
}

DalgridCollection* DalgridCollection::getInstanceWithoutCreating()
{
    std::lock_guard guard(instanceLock);
    return instance;
}

void DalgridCollection::deleteInstance()
{
    DalgridCollection* doomed = nullptr;
    {
        std::lock_guard guard(instanceLock);
        // Detached under the lock and deleted outside it, so code run by the destructor can still
        // call the instance getters without deadlock.
        std::swap(doomed, instance);
    }
    delete doomed;
}

DalgridCollection::DalgridCollection() : DalgridListener(0) {}

DalgridCollection::~DalgridCollection()
{
    // Must come before the Dalgrids go: the base destructor would otherwise unregister through
    // pointers to destroyed ones.
    stopListeningToAll();
    while (!dalgrids.empty())
        dalgrids.pop_back();
}

Dalgrid* DalgridCollection::createDalgrid(uint32_t id)
{
    if (getDalgridById(id))
        return nullptr;
    dalgrids.push_back(std::make_unique<Dalgrid>(id));
    Dalgrid* made = dalgrids.back().get();
    // Registered before the announcement, so a rename made inside dalgridAdded is forwarded too.
    listenTo(made, false);
    callListeners(&DalgridCollectionListener::dalgridAdded, *made, zk::CallType::onlySync);
    return made;
}

Dalgrid* DalgridCollection::createDalgrid()
{
    // Ids 0, 1 and 3 in use give 2.
    uint32_t id = 0;
    while (getDalgridById(id))
        ++id;
    return createDalgrid(id);
}

bool DalgridCollection::removeDalgrid(uint32_t id)
{
    const auto it = std::find_if(dalgrids.begin(), dalgrids.end(), [&](const auto& d) { return d->getId() == id; });
    if (it == dalgrids.end())
        return false;
    // The local keeps the Dalgrid alive for dalgridRemoved, although lookups by id or name no
    // longer find it.
    std::unique_ptr<Dalgrid> removed = std::move(*it);
    dalgrids.erase(it);
    stopListening(removed.get());
    callListeners(&DalgridCollectionListener::dalgridRemoved, *removed, zk::CallType::onlySync);
    removed.reset();
    return true;
}

Dalgrid* DalgridCollection::getDalgridById(uint32_t id) const
{
    for (const auto& dalgrid : dalgrids)
        if (dalgrid->getId() == id)
            return dalgrid.get();
    return nullptr;
}

Dalgrid* DalgridCollection::getDalgridByName(const std::string& name) const
{
    for (const auto& dalgrid : dalgrids)
        if (dalgrid->getName() == name)
            return dalgrid.get();
    return nullptr;
}

void DalgridCollection::forEachDalgrid(const std::function<void(Dalgrid&)>& function) const
{
    // By index, so a callback that creates a Dalgrid does not invalidate the walk.
    for (size_t i = 0; i < dalgrids.size(); ++i)
        function(*dalgrids[i]);
}

void DalgridCollection::nameChanged(const Dalgrid& dalgrid, const std::string& oldName, const std::string& newName)
{
    broadcast(zk::CallType::onlySync, &DalgridCollectionListener::dalgridNameChanged, dalgrid, oldName, newName);
}

} // namespace qn
