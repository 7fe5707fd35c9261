#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/ZKLogger.h"
#include "core/signals/ZKSignal.h"

namespace zk {
namespace detail {

// Owns the delegates its subscriptions create, in order of creation.
class ObserverBase
{
public:
    ObserverBase() = default;
    ~ObserverBase() { clear(); }

    ObserverBase(const ObserverBase&) = delete;
    ObserverBase& operator=(const ObserverBase&) = delete;

    // Destroys the delegates attached to no signal any more, keeping the order of the rest.
    void clean()
    {
        delegates.erase(std::remove_if(delegates.begin(), delegates.end(),
                                       [](const std::unique_ptr<DelegateBase>& d) { return d->getNumConnections() == 0; }),
                        delegates.end());
    }

    // Destroys every delegate, the last first.
    void clear()
    {
        while (!delegates.empty())
            delegates.pop_back();
    }

    size_t getNumDelegates() const { return delegates.size(); }

protected:
    std::vector<std::unique_ptr<DelegateBase>> delegates;
};

} // namespace detail

// Subscribes member functions of its owner (or other callables) to signals in one statement:
//   observer.when(a, b).callMember(&Owner::changed).onThread(TTM_MESSAGE);
template <typename T>
class Observer : public detail::ObserverBase
{
public:
    explicit Observer(T* observerOwner) : owner(observerOwner) {}

    template <typename... Args>
    class SignalSubscriber
    {
    public:
        class DelegateBuilder
        {
        public:
            DelegateBuilder(SignalSubscriber* s, std::function<void(Args...)> fn) : subscriber(s), function(std::move(fn)) {}
            virtual ~DelegateBuilder()
            {
                if (subscriber)
                    subscriber->subscribe(function, mode);
            }
            DelegateBuilder(const DelegateBuilder&) = delete;
            DelegateBuilder& operator=(const DelegateBuilder&) = delete;

            DelegateBuilder& onThread(TaskThreadMode threadMode)
            {
                mode = threadMode;
                return *this;
            }

        private:
            SignalSubscriber* subscriber;
            std::function<void(Args...)> function;
            TaskThreadMode mode = TTM_IMMEDIATE;
        };

        SignalSubscriber(Observer* o, std::vector<Signal<Args...>*> s) : observer(o), signals(std::move(s)) {}

        DelegateBuilder callMember(void (T::*member)(Args...))
        {
            T* target = observer->owner;
            return DelegateBuilder(this, [target, member](Args... args) { (target->*member)(std::forward<Args>(args)...); });
        }

        DelegateBuilder callMember(void (T::*member)(Args...) const)
        {
            T* target = observer->owner;
            return DelegateBuilder(this, [target, member](Args... args) { (target->*member)(std::forward<Args>(args)...); });
        }

        DelegateBuilder call(std::function<void(Args...)> fn) { return DelegateBuilder(this, std::move(fn)); }

        // Unsubscribes every delegate of the observer from the named signals; the delegates stay
        // until the next clean().
        void doNothing()
        {
            for (auto& base : observer->delegates)
            {
                for (Signal<Args...>* signal : signals)
                {
                    if (signal->isConnectedTo(base.get()))
                        signal->detachDelegate(static_cast<Delegate<Args...>*>(base.get()));
                }
            }
        }

    private:
        void subscribe(const std::function<void(Args...)>& fn, TaskThreadMode mode)
        {
            observer->clean();
            auto delegate = std::make_unique<Delegate<Args...>>(fn, mode);
            for (Signal<Args...>* signal : signals)
                signal->attachDelegate(delegate.get());
            observer->delegates.push_back(std::move(delegate));
        }

        Observer* observer;
        std::vector<Signal<Args...>*> signals;
    };

    template <typename... Args, typename... More>
    SignalSubscriber<Args...> when(Signal<Args...>& first, More&... more)
    {
        return SignalSubscriber<Args...>(this, std::vector<Signal<Args...>*>{ &first, &more... });
    }

private:
    T* owner;
};

// Alternative 0 of the property value: no value.
struct NullProperty
{
    bool operator==(const NullProperty&) const { return true; }
};

// An observable value that can follow another subject of the same type: it announces every new
// value, and while following takes over the followed subject's later values on the message
// thread, until it is given a value of its own.
template <typename V>
class Subject
{
public:
    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Subject> &&
                                                      std::is_constructible_v<V, T>>>
    Subject(T initial) : Subject(V(std::move(initial)), Standalone{})
    {
    }

    Subject(const Subject& other) : Subject(other.value, Standalone{})
    {
        follow(other);
        valueChanged(value);
    }

    // Inherited updates still queued would write a value that is about to die: drop them, and
    // leave the followed subject before any member goes.
    ~Subject()
    {
        inheritDelegate.template stopAllPendingTasks<false>();
        inheritDelegate.detach();
        inheritDelegate.template stopAllPendingTasks<false>();
    }

    Subject& operator=(const Subject& other)
    {
        inherit(other);
        return *this;
    }

    // Follow other from now on. Refused, with a warning, when other is this subject or follows
    // it (directly or through others): the updates would go round without end.
    bool inherit(const Subject& other)
    {
        if (wouldCloseCycle(other))
        {
            logPrint(WARNING, "Subject: refusing to follow a subject that follows this one.");
            return false;
        }
        inheritDelegate.detach();
        follow(other);
        value = other.value;
        valueChanged(value);
        return true;
    }

    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Subject> &&
                                                      std::is_constructible_v<V, T>>>
    Subject& operator=(T newValue)
    {
        // Stop following after the queued inherited updates, so this value is the last applied.
        inheritDelegate.detach();
        following = nullptr;
        value = V(std::move(newValue));
        valueChanged(value);
        return *this;
    }

    template <typename T>
    bool operator==(const T& other) const
    {
        const T* held = std::get_if<T>(&value);
        return held && *held == other;
    }

    // Stops following; the value stays and nothing is announced.
    void detach()
    {
        inheritDelegate.detach();
        following = nullptr;
    }

    void onInheritedValueChange(V newValue)
    {
        value = std::move(newValue);
        valueChanged(value);
    }

    const V& getValue() const { return value; }
    bool isFollowing() const { return following && inheritDelegate.getNumConnections() > 0; }

    Signal<V> valueChanged{ TTM_IMMEDIATE };

private:
    struct Standalone
    {
    };

    Subject(V initial, Standalone)
        : inheritDelegate(this, &Subject::onInheritedValueChange, TTM_MESSAGE), value(std::move(initial))
    {
        inheritDelegate.detach();
    }

    void follow(const Subject& other)
    {
        following = &other;
        const_cast<Subject&>(other).valueChanged.attachDelegate(&inheritDelegate);
    }

    bool wouldCloseCycle(const Subject& other) const
    {
        for (const Subject* s = &other; s; s = s->isFollowing() ? s->following : nullptr)
            if (s == this)
                return true;
        return false;
    }

    Delegate<V> inheritDelegate;
    V value;
    // The subject followed now; valid only while inheritDelegate is attached (a destroyed parent
    // detaches it).
    const Subject* following = nullptr;
};

} // namespace zk
