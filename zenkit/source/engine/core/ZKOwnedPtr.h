#pragma once

// Shared ownership that tells when the object goes: a shared pointer whose deleter is a
// signal_deleter, whose signal fires when the last owner lets go, just before the object is
// deleted (see ZKUsePtr.h). owned_ptr names that use in signatures; make_owned makes one. A
// shared pointer made with another deleter still converts, but announces nothing
// (getDeletionSignal gives null).

#include "core/signals/ZKUsePtr.h"

#include <memory>
#include <utility>

namespace zk {

template <typename T>
using owned_ptr = std::shared_ptr<T>;

template <typename T, typename... Args>
owned_ptr<T> make_owned(Args&&... args)
{
    return owned_ptr<T>(new T(std::forward<Args>(args)...), signal_deleter());
}

} // namespace zk
