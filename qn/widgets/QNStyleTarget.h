#pragma once

#include "params/style/ZKStyleConcepts.h"
#include "params/style/ZKStyleSheet.h"
#include "qn/widgets/QNColourUtils.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <type_traits>

namespace qn {

class StyleBase;

// An object with a named style sheet whose properties it can listen to. Message thread only.
class StyleTarget
{
public:
    template <typename T>
    class Style;

    StyleTarget();
    virtual ~StyleTarget();

    StyleTarget(const StyleTarget&) = delete;
    StyleTarget& operator=(const StyleTarget&) = delete;

    // Each call adds one subscription (immediate): every change of the property, also to the
    // same value, calls styleChanged(name) once per call. An absent property is made null.
    void listen(const std::string& name);
    void listen(const StyleBase& binding);

    // Every property of the sheet, in its name order, is followed by the property of that name
    // here: its value is taken now and announced, later values arrive on the message thread.
    void inheritStyle(const zk::StyleSheet& sheet);
    // The same for the names that are absent here or null.
    void inheritUnsetStyle(const zk::StyleSheet& sheet);
    // inheritUnsetStyle with a class of the style manager; std::out_of_range for an unknown one.
    void inheritStyleClass(const std::string& className);

    virtual void styleChanged(const std::string& name);

    zk::StyleSheet style;
    zk::Observer<StyleTarget> observer{ this };
};

// A typed handle on one property of a target's sheet; it holds no value of its own.
class StyleBase
{
public:
    virtual ~StyleBase() = default;
    virtual const std::string& getName() const = 0;
};

namespace detail {

// How a binding's value type is stored: floats and ints as whole 64-bit integers (floats
// truncated toward zero), enumerations as their value, the rest as themselves.
template <typename T>
zk::StyleValue toStored(const T& value)
{
    if constexpr (std::is_same_v<T, float>)
        return zk::StyleValue(std::in_place_type<long long>, static_cast<long long>(value));
    else if constexpr (std::is_same_v<T, int>)
        return zk::StyleValue(std::in_place_type<long long>, static_cast<long long>(value));
    else if constexpr (std::is_enum_v<T>)
        return zk::StyleValue(std::in_place_type<long long>,
                              static_cast<long long>(static_cast<std::underlying_type_t<T>>(value)));
    else if constexpr (std::is_same_v<T, juce::Colour>)
        return zk::StyleValue(std::in_place_type<zk::Color>, toZkColor(value));
    else
        return zk::StyleValue(std::in_place_type<T>, value);
}

// The stored value as T, or empty when the property holds another alternative. Integers are
// read through their low 32 bits, as every reader of the library does.
template <typename T>
zk::optional<T> fromStored(const zk::StyleValue& value)
{
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_enum_v<T>)
    {
        const long long* held = std::get_if<long long>(&value);
        if (!held)
            return {};
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(*held)));
        return static_cast<T>(low);
    }
    else if constexpr (std::is_same_v<T, juce::Colour>)
    {
        const zk::Color* held = std::get_if<zk::Color>(&value);
        if (!held)
            return {};
        return toJuceColour(*held);
    }
    else
    {
        const T* held = std::get_if<T>(&value);
        if (!held)
            return {};
        return *held;
    }
}

} // namespace detail

// A property of the target's sheet read as T (integers through their low 32 bits, colours as
// JUCE colours); empty when it is absent or holds another alternative. No insertion.
template <typename T>
zk::optional<T> readStyle(const StyleTarget& target, const std::string& name)
{
    const auto it = target.style.find(name);
    if (it == target.style.end())
        return {};
    return detail::fromStored<T>(it->second.getValue());
}

namespace detail {

// Colours are handed to bindings as JUCE colours.
template <typename T>
using BindingValue = std::conditional_t<std::is_same_v<T, zk::Color>, juce::Colour, T>;

} // namespace detail

// A binding of a property by name. Instances in use: int, float, bool, double, zk::Color and
// qn::QNSlider::Type.
template <typename T>
class StyleTarget::Style : public StyleBase
{
public:
    using Value = detail::BindingValue<T>;

    Style(StyleTarget& styleTarget, std::string propertyName, const Value& initial)
        : name(std::move(propertyName)), target(&styleTarget)
    {
        *this = initial;
    }

    const std::string& getName() const override { return name; }

    // Assigns and announces, also when the value is unchanged.
    Style& operator=(const Value& value)
    {
        target->style[name] = detail::toStored(value);
        return *this;
    }

    // The property's value when it holds this binding's alternative, else the fallback.
    Value get(const Value& fallback) const
    {
        const auto it = target->style.find(name);
        if (it == target->style.end())
            return fallback;
        return detail::fromStored<Value>(it->second.getValue()).value_or(fallback);
    }

private:
    std::string name;
    StyleTarget* target;
};

// A binding of a style concept's property. Readers never assign: they take the property only
// when it exists and holds the concept's alternative.
template <typename C>
class CommonStyle : public StyleBase
{
public:
    using Stored = typename C::type;
    using Value = detail::BindingValue<Stored>;
    static constexpr bool isColour = std::is_same_v<Stored, zk::Color>;
    static constexpr bool isInteger = std::is_same_v<Stored, long long>;

    CommonStyle(StyleTarget& styleTarget, const Value& initial) : target(&styleTarget) { *this = initial; }

    const std::string& getName() const override { return C::id; }

    CommonStyle& operator=(const Value& value)
    {
        target->style[C::id] = detail::toStored(value);
        return *this;
    }

    // Integers: the low 32 bits, or the fallback.
    int get(int fallback) const
        requires isInteger
    {
        return read<int>().value_or(fallback);
    }

    // Other concepts: the value, or empty.
    zk::optional<Stored> get() const
        requires(!isInteger && !isColour)
    {
        return read<Stored>();
    }

    // For targets known to hold the colour; transparent black otherwise.
    juce::Colour getColour() const
        requires isColour
    {
        return read<juce::Colour>().value_or(juce::Colour());
    }

    juce::Colour getColourOr(const juce::Colour& fallback) const
        requires isColour
    {
        return read<juce::Colour>().value_or(fallback);
    }

    zk::optional<juce::Colour> getColourIfSet() const
        requires isColour
    {
        return read<juce::Colour>();
    }

private:
    template <typename R>
    zk::optional<R> read() const
    {
        const auto it = target->style.find(C::id);
        if (it == target->style.end())
            return {};
        return detail::fromStored<R>(it->second.getValue());
    }

    StyleTarget* target;
};

} // namespace qn
