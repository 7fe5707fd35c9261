#pragma once

// The library's optional value: empty or holding one T in place. Copy assignment from an empty
// optional empties the target; assignment from a T engages it.

#include <optional>

namespace zk {

template <typename T>
using optional = std::optional<T>;

} // namespace zk
