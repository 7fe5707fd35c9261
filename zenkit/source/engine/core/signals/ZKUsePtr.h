#pragma once

// Objects handed out by shared pointer to many holders (conversion settings, views): the owner
// makes them with a signal_deleter, whose signal tells every holder just before the object goes,
// and holders that must not keep the object alive keep a use_ptr to it.
//
//   std::shared_ptr<Settings> settings(new Settings(), zk::signal_deleter());
//   zk::use_ptr<Settings> view(settings);           // view.get() is null once settings are gone
//   zk::getDeletionSignal(settings)->attachDelegate(&delegate);

#include "core/signals/ZKSignal.h"

#include <memory>
#include <utility>

namespace zk {

// The deleter of a shared pointer that carries a Signal<> (immediate mode): when the last owner
// lets go it emits the signal, then deletes the object through its (virtual) destructor, then
// destroys the signal. It runs on the thread that dropped the last owner. When the shared
// pointer's control block cannot be allocated the standard library calls it too, so the object
// is announced and deleted before the failure propagates.
class signal_deleter
{
public:
    signal_deleter() : signal(std::make_unique<Signal<>>(TTM_IMMEDIATE)) {}
    signal_deleter(signal_deleter&&) noexcept = default;
    signal_deleter& operator=(signal_deleter&&) noexcept = default;

    template <typename T>
    void operator()(T* object)
    {
        if (signal)
            (*signal)();
        delete object;
        signal.reset();
    }

    // Null once the object has been deleted.
    Signal<>* getSignal() const { return signal.get(); }

private:
    std::unique_ptr<Signal<>> signal;
};

// The deletion signal of an object owned with a signal_deleter; null for an empty pointer, one
// with another deleter, or one whose object is already gone.
template <typename T>
Signal<>* getDeletionSignal(const std::shared_ptr<T>& owner)
{
    signal_deleter* deleter = std::get_deleter<signal_deleter>(owner);
    return deleter ? deleter->getSignal() : nullptr;
}

// A non-owning handle to an object owned through shared pointers: get() gives the object while
// an owner holds it and null from the moment the last owner has let go (before the deleter's
// signal fires), on any thread; lock() gives an owner, or nothing. A raw pointer from get() is
// only good while the caller knows an owner lives (for example on the thread that owns it).
template <typename T>
class use_ptr
{
public:
    use_ptr() = default;
    use_ptr(const std::shared_ptr<T>& owner) : weak(owner), object(owner.get()) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    use_ptr(const std::shared_ptr<U>& owner) : weak(owner), object(owner.get())
    {
    }

    T* get() const { return weak.expired() ? nullptr : object; }
    std::shared_ptr<T> lock() const { return weak.lock(); }
    void reset()
    {
        weak.reset();
        object = nullptr;
    }

    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    bool operator==(const use_ptr& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }

private:
    std::weak_ptr<T> weak;
    T* object = nullptr;
};

// A callable without arguments made into one that takes a signal's arguments and ignores them,
// so one reaction can serve signals of any argument list.
template <typename F>
auto make_discard_call(F function)
{
    return [function = std::move(function)](auto&&...) mutable { function(); };
}

} // namespace zk
