#pragma once

#include "core/ZKLogger.h"
#include "core/xml/ZKXmlUtils.h"

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

namespace qn {

enum class AttributeRead
{
    Missing,
    Read,
    Unreadable,
};

// Shortcut files come from outside: an attribute is a whole decimal number that fits the field
// (white space around it allowed), or it is unreadable and leaves the field, with a warning that
// names it. A missing attribute is no fault and is not logged.
template <typename T>
AttributeRead readWholeNumber(const zk::XmlNode* node, const char* name, T& value)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    const zk::XmlAttribute* attribute = node ? node->first_attribute(name) : nullptr;
    if (!attribute)
        return AttributeRead::Missing;
    std::string_view text(attribute->value(), attribute->value_size());
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    T parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
    {
        const std::string shown(text.substr(0, 40));
        zk::logPrint(zk::WARNING, "Unreadable attribute \"%s\" of \"%.*s\": \"%s\"", name,
                     static_cast<int>(node->name_size()), node->name(), shown.c_str());
        return AttributeRead::Unreadable;
    }
    value = parsed;
    return AttributeRead::Read;
}

} // namespace qn
