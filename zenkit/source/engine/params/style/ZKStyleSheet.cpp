/*
 * Keeps the follow links between sheets right when one is assigned, detached or read by
 * identifier.
 */
#include "params/style/ZKStyleSheet.h"

namespace zk {

StyleSheet& StyleSheet::operator=(const StyleSheet& other)
{
    if (this == &other)
        return *this;
    for (auto it = properties.begin(); it != properties.end();)
        it = other.properties.count(it->first) ? std::next(it) : properties.erase(it);
    // Properties already here are updated in place rather than replaced, so whoever follows or
    // listens to them stays connected.
    for (const auto& [id, property] : other.properties)
        properties[id].inherit(property);
    return *this;
}

void StyleSheet::detachAll()
{
    for (auto& entry : properties)
        entry.second.detach();
}

StyleProperty StyleSheet::operator[](const std::string& id) const
{
    const auto it = properties.find(id);
    if (it == properties.end())
        return StyleProperty();
    return StyleProperty(it->second);
}

} // namespace zk
