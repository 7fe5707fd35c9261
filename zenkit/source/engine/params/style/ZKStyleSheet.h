#pragma once

#include "core/signals/ZKObserver.h"
#include "core/ZKOptional.h"
#include "core/ZKVariant.h"
#include "params/style/ZKStyleConcepts.h"

#include <cstddef>
#include <map>
#include <string>
#include <type_traits>

namespace zk {

// The value of a style property; alternatives 0 to 7 in this order.
using StyleValue = zk::variant<NullProperty, bool, long long, double, std::string, Color, style::ViewSize, FrameRate>;

// A concept's value as it is stored: enumerations as their unsigned 32-bit value and ints widened
// to 64 bits; every other type as itself.
template <typename T>
StyleValue toStyleValue(const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return StyleValue(std::in_place_type<long long>, static_cast<long long>(static_cast<uint32_t>(value)));
    else if constexpr (std::is_same_v<T, int>)
        return StyleValue(std::in_place_type<long long>, static_cast<long long>(value));
    else
        return StyleValue(std::in_place_type<T>, value);
}

// The stored value read back as the concept's type; empty for another alternative.
template <typename T>
zk::optional<T> fromStyleValue(const StyleValue& value)
{
    if constexpr (std::is_enum_v<T> || std::is_same_v<T, int>)
    {
        const long long* held = std::get_if<long long>(&value);
        if (!held)
            return {};
        if constexpr (std::is_enum_v<T>)
            return static_cast<T>(static_cast<uint32_t>(*held));
        else
            return static_cast<int>(*held);
    }
    else
    {
        const T* held = std::get_if<T>(&value);
        if (!held)
            return {};
        return *held;
    }
}

// One observable style value. A copy (or an assignment, or inherit) takes the other property's
// value and keeps following it: the other's later values arrive as message-thread tasks, until a
// value is set on this property directly or it detaches. The followed property's destruction ends
// the following too.
//
// A property lives where it was made (its subject is bound to its address); style sheets keep
// theirs in map nodes, which never move.
class StyleProperty
{
public:
    StyleProperty() : subject(NullProperty{}) {}
    StyleProperty(const StyleProperty& other) : subject(other.subject) {}
    StyleProperty& operator=(const StyleProperty& other)
    {
        inherit(other);
        return *this;
    }
    ~StyleProperty() = default;

    // Follows the other property and takes its value, announcing it. Following oneself (or a
    // property that follows this one) is refused with a warning.
    void inherit(const StyleProperty& other)
    {
        if (&other != this)
            subject.inherit(other.subject);
    }

    // Stops following; the value stays.
    void detach() { subject.detach(); }

    // Setting a value stops following, stores it and announces it.
    StyleProperty& operator=(bool value) { return set(value); }
    StyleProperty& operator=(int value) { return set(static_cast<long long>(value)); }
    StyleProperty& operator=(long long value) { return set(value); }
    StyleProperty& operator=(double value) { return set(value); }
    StyleProperty& operator=(const std::string& value) { return set(value); }
    StyleProperty& operator=(const char* value) { return set(std::string(value ? value : "")); }
    StyleProperty& operator=(const Color& value) { return set(value); }
    StyleProperty& operator=(const style::ViewSize& value) { return set(value); }
    StyleProperty& operator=(const FrameRate& value) { return set(value); }
    StyleProperty& operator=(const StyleValue& value)
    {
        subject = value;
        return *this;
    }

    // True exactly when the value is the bool true.
    explicit operator bool() const { return subject == true; }
    bool isNull() const { return subject.getValue().index() == 0; }
    const StyleValue& getValue() const { return subject.getValue(); }
    size_t index() const { return subject.getValue().index(); }
    bool isFollowing() const { return subject.isFollowing(); }

    // The subject behind the property: its signal announces every new value on the setting thread.
    Subject<StyleValue>& getSubject() { return subject; }
    const Subject<StyleValue>& getSubject() const { return subject; }

private:
    template <typename T>
    StyleProperty& set(const T& value)
    {
        subject = StyleValue(std::in_place_type<T>, value);
        return *this;
    }

    Subject<StyleValue> subject;
};

// An ordered map from concept identifier to style property. Copies follow the properties they
// were copied from (see StyleProperty).
//
// Sheets and their properties take no locks: a sheet is edited on one thread at a time, and a
// sheet that the message thread updates through followers is edited on the message thread.
class StyleSheet
{
public:
    using Map = std::map<std::string, StyleProperty>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    StyleSheet() = default;
    StyleSheet(const StyleSheet& other) = default;
    StyleSheet(StyleSheet&& other) noexcept = default;
    // Property by property: each property of the source is inherited by the property of the same
    // identifier here (made when absent); properties the source lacks are removed.
    StyleSheet& operator=(const StyleSheet& other);
    StyleSheet& operator=(StyleSheet&& other) noexcept = default;
    virtual ~StyleSheet() = default;

    void clear() { properties.clear(); }
    // Every property stops following; values stay.
    void detachAll();

    iterator begin() { return properties.begin(); }
    iterator end() { return properties.end(); }
    const_iterator begin() const { return properties.begin(); }
    const_iterator end() const { return properties.end(); }
    size_t size() const { return properties.size(); }
    bool empty() const { return properties.empty(); }
    const_iterator find(const std::string& id) const { return properties.find(id); }
    bool has(const std::string& id) const { return properties.find(id) != properties.end(); }

    // A copy of the stored property (following it), or a null property; the sheet is unchanged.
    StyleProperty operator[](const std::string& id) const;
    // The stored property, made null first when absent.
    StyleProperty& operator[](const std::string& id) { return properties[id]; }

    // A copy of this sheet (following it) with C's property set to the value.
    template <typename C>
    StyleSheet with(const typename C::type& value) const
    {
        StyleSheet copy(*this);
        copy.properties[C::id] = toStyleValue(value);
        return copy;
    }

    // C's value when the sheet has the property and it holds C's alternative.
    template <typename C>
    zk::optional<typename C::type> get() const
    {
        const auto it = properties.find(C::id);
        if (it == properties.end())
            return {};
        return fromStyleValue<typename C::type>(it->second.getValue());
    }

private:
    Map properties;
};

} // namespace zk
