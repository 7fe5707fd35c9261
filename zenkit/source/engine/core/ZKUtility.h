#pragma once

// Owning construction and tuple application shared by the library.

#include <memory>
#include <tuple>
#include <utility>

namespace zk {

// The standard one, made a zk name: a second template of the same name would make unqualified
// calls with standard-library arguments ambiguous.
using std::make_unique;

namespace detail {

// Calls the function with the tuple's elements as arguments, in order.
template <typename F, typename Tuple>
decltype(auto) apply_tuple_impl(F&& function, Tuple&& tuple)
{
    return std::apply(std::forward<F>(function), std::forward<Tuple>(tuple));
}

} // namespace detail

} // namespace zk
