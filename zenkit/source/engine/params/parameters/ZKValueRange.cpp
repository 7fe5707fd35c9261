/*
 * Saves a range as a child element of an XML node and reads it back, using the optional name to
 * tell several ranges under one parent apart. Writing always adds a new element and does not look
 * for an earlier one of the same name, while reading stops at the first match.
 */
#include "params/parameters/ZKValueRange.h"

#include "params/xml/ZKXmlTools.h"

namespace zk {

namespace {

const char* const elementName = "ValueRange";

// The attribute's number, or the bound as it was: a failed read must not leave the zero (or the
// type's limit) that the stream stores.
template <typename T>
void readBound(const XmlNode* element, const char* attributeName, T& bound)
{
    T read{};
    if (readAttribute(element->first_attribute(attributeName), &read))
        bound = read;
}

bool hasName(const XmlNode* element, const std::string& name)
{
    const XmlAttribute* attribute = element->first_attribute("name");
    // rapidxml values need not be zero-terminated, so the length is passed along.
    return attribute && std::string(attribute->value(), attribute->value_size()) == name;
}

} // namespace

template <typename T>
void ValueRange<T>::appendAndWrite(XmlNode* parent, XmlPool& pool, bool, const std::string& name) const
{
    if (!parent)
        return;
    XmlNode* element = createNode(pool, elementName);
    if (!name.empty())
        element->append_attribute(createAttribute(pool, "name", name));
    element->append_attribute(createAttribute(pool, "min", min));
    element->append_attribute(createAttribute(pool, "max", max));
    parent->append_node(element);
}

template <typename T>
bool ValueRange<T>::findAndRead(const XmlNode* node, const std::string& name)
{
    if (!node)
        return false;
    for (const XmlNode* child = node->first_node(elementName); child; child = child->next_sibling(elementName))
    {
        // An empty name accepts the first element, even one that carries a name.
        if (child->type() != rapidxml::node_element || (!name.empty() && !hasName(child, name)))
            continue;
        // The ends are read separately: a range of 0..1 meeting an element with only max="5"
        // becomes 0..5.
        readBound(child, "min", min);
        readBound(child, "max", max);
        return true;
    }
    return false;
}

// The member bodies live in this source file, so saving or reading a range of another type needs
// its own line here to link.
template class ValueRange<double>;
template class ValueRange<float>;

} // namespace zk
