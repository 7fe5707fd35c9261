#pragma once

// The library's tagged union and its visiting helpers. The union is the standard one: it keeps
// the active alternative inline with its index (counted from 0), copies, moves and destroys it
// properly, and can be visited with std::visit or the index dispatch below.

#include <cstddef>
#include <utility>
#include <variant>

namespace zk {

template <typename... Ts>
using variant = std::variant<Ts...>;

// Joins callables into one visitor; the call picks the callable that accepts the visited type.
template <typename... Fs>
struct overloaded : Fs...
{
    using Fs::operator()...;
};
template <typename... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

namespace detail {

// Calls the visitor with alternative `index` of the variant, trying N-1 down to 0. An index
// that does not match the variant's own throws std::bad_variant_access instead of reading the
// wrong alternative.
template <std::size_t N>
struct visit_impl
{
    template <typename V, typename F>
    static decltype(auto) call(V&& v, std::size_t index, F&& visitor)
    {
        if (index == N - 1)
            return std::forward<F>(visitor)(std::get<N - 1>(std::forward<V>(v)));
        return visit_impl<N - 1>::call(std::forward<V>(v), index, std::forward<F>(visitor));
    }

    // Two-variant form: hands the visitor the values of alternative `index` from both variants.
    template <typename V1, typename V2, typename F>
    static decltype(auto) call(V1&& a, V2&& b, std::size_t index, F&& visitor)
    {
        if (index == N - 1)
            return std::forward<F>(visitor)(std::get<N - 1>(std::forward<V1>(a)), std::get<N - 1>(std::forward<V2>(b)));
        return visit_impl<N - 1>::call(std::forward<V1>(a), std::forward<V2>(b), index, std::forward<F>(visitor));
    }
};

template <>
struct visit_impl<1>
{
    template <typename V, typename F>
    static decltype(auto) call(V&& v, std::size_t, F&& visitor)
    {
        return std::forward<F>(visitor)(std::get<0>(std::forward<V>(v)));
    }

    template <typename V1, typename V2, typename F>
    static decltype(auto) call(V1&& a, V2&& b, std::size_t, F&& visitor)
    {
        return std::forward<F>(visitor)(std::get<0>(std::forward<V1>(a)), std::get<0>(std::forward<V2>(b)));
    }
};

// Compares the two values of one alternative with ==; the caller checks the indexes first.
struct equality_comparator
{
    template <typename T>
    bool operator()(const T& a, const T& b) const
    {
        return a == b;
    }
};

} // namespace detail

} // namespace zk
