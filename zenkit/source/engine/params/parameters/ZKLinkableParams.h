#pragma once

#include "core/threads/ZKReadWriteCriticalSection.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class ParamBase;
class ParamRange;

// Hears when a parameter is registered under, or leaves, the one link id it is registered for
// with the library-wide registry (the root's parameter collection). Link phase sources are link
// listeners: a link waits under its id until a parameter appears there.
class LinkListener
{
public:
    LinkListener() = default;
    // Unregisters from the library-wide registry.
    virtual ~LinkListener();

    LinkListener(const LinkListener&) = delete;
    LinkListener& operator=(const LinkListener&) = delete;

    virtual void paramAvailable(std::shared_ptr<ParamBase> param, const std::string& id) = 0;
    virtual void paramLost(std::shared_ptr<ParamBase> param, const std::string& id) = 0;

    // Registers with the library-wide registry under the id and remembers it, unless registered
    // already (under any id). Nothing without a library root and its collection.
    void registerListener(const std::string& id);
    void registerIfUnRegistered(const std::string& id);
    // Unregisters when registered under exactly this id; otherwise (or without a library root and
    // its collection) nothing changes.
    void removeListener(const std::string& id);
    void removeIfRegistered(const std::string& id);

    const std::string& getRegisteredLinkId() const { return registeredLinkId; }

private:
    std::string registeredLinkId;
};

// The library-wide registry of parameters by link id, and of the listeners waiting for them. It
// carries no values: it tells who is registered under which id. The parameter registered last
// under an id is the one `get` finds; each id keeps its parameters in registration order.
//
// Any thread may use it. Lookups read under the lock; registering, removing and telling the
// listeners write. Listeners are called with the lock held for writing on the changing thread:
// they may use the registry again (the lock is re-entrant) but must not wait for another thread
// that is about to use it.
class LinkableParams
{
public:
    LinkableParams();
    ~LinkableParams();

    LinkableParams(const LinkableParams&) = delete;
    LinkableParams& operator=(const LinkableParams&) = delete;

    // Registers the parameter under the id (once per id) and tells the id's listeners.
    void add(std::shared_ptr<ParamBase> param, const std::string& id);
    // False, telling nobody, when the parameter is not registered under the id.
    bool remove(std::shared_ptr<ParamBase> param, const std::string& id);
    // Under the range parameter's own link id.
    bool remove(std::shared_ptr<ParamRange> param);
    // The parameter registered last under the id, or empty.
    std::shared_ptr<ParamBase> get(const std::string& id) const;
    // The link id a range parameter carries; empty for any other parameter.
    std::string getId(const std::shared_ptr<ParamBase>& param) const;

    // A listener registered later is not told of parameters already there: it asks `get`.
    void registerListener(const std::string& id, LinkListener& listener);
    // Removes the first registration of the listener under the id.
    void removeListener(const std::string& id, LinkListener& listener);
    // Empties both maps, telling nobody.
    void clear();

    // Calls every listener of the id in registration order. The walk goes over the registrations
    // as they were when it began: a listener registered meanwhile is first told next time, and
    // one removed meanwhile is not called any more.
    void callAvailable(std::shared_ptr<ParamBase> param, const std::string& id);
    void callLost(std::shared_ptr<ParamBase> param, const std::string& id);

private:
    using Notification = void (LinkListener::*)(std::shared_ptr<ParamBase>, const std::string&);
    void notify(Notification notification, const std::shared_ptr<ParamBase>& param, const std::string& id);
    bool isRegistered(const std::string& id, const LinkListener* listener) const;

    std::map<std::string, std::vector<std::shared_ptr<ParamBase>>> params;
    std::multimap<std::string, LinkListener*> listeners;
    mutable ReadWriteCriticalSection lock{ false, "LinkableParams lock" };
};

} // namespace zk
