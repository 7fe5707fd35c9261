#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/ZKOptional.h"
#include "core/threads/ZKScopedLock.h"

#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zk {

// The value a name's entry starts with; types whose value-initialised form is not the start value
// specialise it (a frame rate starts at 25/1).
template <typename T>
struct DefaultsInitialValue
{
    static T get() { return T(); }
};

// Whether parameters follow names of the type's registry. Registries that are only read (the
// named default ranges) specialise it to false and have no listener operations.
template <typename T>
struct DefaultsHaveListeners : std::true_type
{
};

// A process-wide registry of named default values, one per value type. Parameters follow a name:
// they are told its value when they join and whenever it changes, so parameters sharing a name
// share one default without knowing of each other. Entries are never removed.
//
// One re-entrant lock per type, "Param Defaults", guards the entries; listeners are told while it
// is held, on the calling thread, so a listener may join or leave names of the same type from its
// reaction but must not wait for another thread that needs this lock.
template <typename T>
class Defaults
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void defaultChanged(const T& value) = 0;
    };

    using Entry = std::pair<T, std::set<Listener*>>;
    using ValueMap = std::map<std::string, Entry>;

    // Joins the name (creating its entry) and tells the listener the name's value at once.
    static void addListener(Listener* listener, const std::string& name)
        requires DefaultsHaveListeners<T>::value
    {
        ScopedLockT<CriticalSection> hold(lock());
        auto it = values().find(name);
        if (it == values().end())
            it = values().emplace(name, Entry(DefaultsInitialValue<T>::get(), { listener })).first;
        else
            it->second.second.insert(listener);
        const T value = it->second.first;
        listener->defaultChanged(value);
    }

    // True when the listener followed the name. Tells it nothing.
    static bool removeListener(Listener* listener, const std::string& name)
        requires DefaultsHaveListeners<T>::value
    {
        ScopedLockT<CriticalSection> hold(lock());
        auto it = values().find(name);
        return it != values().end() && it->second.second.erase(listener) > 0;
    }

    // Stores a new value under the name (creating the entry) and tells every follower, on the
    // calling thread. A follower that leaves during the announcement is not told afterwards.
    // Followers leave only when their destruction is already under way, so no follower of the
    // name may be destroyed on another thread meanwhile: call it where the followers live.
    static void setValue(const std::string& name, const T& value)
    {
        ScopedLockT<CriticalSection> hold(lock());
        auto it = values().find(name);
        if (it == values().end())
            it = values().emplace(name, Entry(value, {})).first;
        else
            it->second.first = value;
        const std::vector<Listener*> followers(it->second.second.begin(), it->second.second.end());
        for (Listener* listener : followers)
        {
            auto current = values().find(name);
            if (current->second.second.count(listener))
                listener->defaultChanged(value);
        }
    }

    // A copy of the value stored under the name, taken under the lock; empty when there is none.
    static optional<T> find(const std::string& name)
    {
        ScopedLockT<CriticalSection> hold(lock());
        auto it = values().find(name);
        if (it == values().end())
            return {};
        return it->second.first;
    }

    // The entries and their lock. Readers take the lock while they look up and copy. Both are
    // made on first use and live to the end of the process, so parameters with static storage
    // may join and leave in any order.
    static CriticalSection& lock()
    {
        static CriticalSection* instance = new CriticalSection(false, "Param Defaults");
        return *instance;
    }

    static ValueMap& values()
    {
        static ValueMap* instance = new ValueMap();
        return *instance;
    }
};

} // namespace zk
