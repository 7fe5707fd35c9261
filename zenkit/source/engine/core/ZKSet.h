#pragma once

#include <set>

namespace zk {

// An ordered set with conversion from the standard set.
template <typename T>
class Set : public std::set<T>
{
public:
    using std::set<T>::set;
    Set() = default;
    Set(const std::set<T>& other) : std::set<T>(other) {}
    Set(const Set& other) = default;
    Set& operator=(const Set& other) = default;
};

} // namespace zk
