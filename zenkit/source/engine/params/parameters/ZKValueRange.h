#pragma once

#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKDefaults.h"

#include <string>

namespace zk {

// A minimum and a maximum, passed and stored by value. Nothing checks their order. The double
// instance carries every normalised start/stop sub-range and converter range and saves itself as
// a "ValueRange" element.
template <typename T>
class ValueRange
{
public:
    ValueRange() = default;
    ValueRange(T minimum, T maximum) : min(minimum), max(maximum) {}
    virtual ~ValueRange() = default;

    ValueRange(const ValueRange&) = default;
    ValueRange& operator=(const ValueRange&) = default;

    // Both ends exactly equal.
    bool operator==(const ValueRange& other) const { return min == other.min && max == other.max; }
    bool operator!=(const ValueRange& other) const { return !(*this == other); }

    // Appends a "ValueRange" element as the parent's last child: "name" (only when not empty),
    // "min", "max". The flag is accepted for symmetry with the other writers and not used.
    void appendAndWrite(XmlNode* parent, XmlPool& pool, bool force, const std::string& name) const;
    // Reads the first "ValueRange" child, or with a name the first one whose "name" is exactly
    // that; false (and nothing changed) when there is none. An absent or unreadable bound keeps
    // its value.
    bool findAndRead(const XmlNode* node, const std::string& name);

    T min{};
    T max{};
};

// The named default ranges (range parameters look their own name up when they are built) are
// read under the registry's lock; nobody follows them.
template <>
struct DefaultsHaveListeners<ValueRange<double>> : std::false_type
{
};

extern template class ValueRange<double>;
extern template class ValueRange<float>;

} // namespace zk
