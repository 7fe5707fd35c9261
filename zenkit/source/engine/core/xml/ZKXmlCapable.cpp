/*
 * Saves named objects as XML elements and reads them back. Writing passes the storage mode, then
 * the check for state worth saving, and then goes to the derived class; createElement supplies the
 * element with the common attributes. Reading checks the node, then runs the pre, common, derived
 * and post steps in that order. Objects are matched to child nodes by element name and "name"
 * attribute.
 */
#include "core/xml/ZKXmlCapable.h"

#include "core/ZKLogger.h"
#include "params/xml/ZKXmlTools.h"

#include <cstring>

namespace zk {

namespace {

// Compares by size because RapidXML hands out text as pointer and length, not necessarily
// zero-terminated.
bool nameIs(const char* text, size_t size, const std::string& expected)
{
    return size == expected.size() && std::memcmp(text, expected.data(), size) == 0;
}

} // namespace

XmlCapable::XmlCapable(const std::string& node, const std::string& n) : NamedObject(n), nodeName(node)
{
    // An unnamed object takes its node name and a path made from it; one with a name starts with
    // an empty path.
    if (name.empty())
        NamedObject::setName(nodeName, true);
}

XmlCapable::XmlCapable(const XmlCapable& other) : NamedObject(other), nodeName(other.nodeName) {}

XmlCapable& XmlCapable::operator=(const XmlCapable& other)
{
    if (this != &other)
    {
        // Assigned directly, so no change callback runs, and the path, alternative name and
        // storage mode stay as they were.
        name = other.name;
        nodeName = other.nodeName;
    }
    return *this;
}

XmlNode* XmlCapable::createElement(XmlPool& pool)
{
    XmlNode* element = createNode(pool, nodeName.c_str());
    // The value "0" is what readStateCommon turns back into STORAGE_ALWAYS, so the two must change
    // together.
    if (storage == STORAGE_ALWAYS)
        element->append_attribute(createAttribute(pool, "storage", "0"));
    element->append_attribute(createAttribute(pool, "name", name));
    if (!altName.empty())
        element->append_attribute(createAttribute(pool, "altName", altName));
    return element;
}

bool XmlCapable::needsToWriteState()
{
    switch (storage)
    {
    case STORAGE_NEVER: return false;
    case STORAGE_DEFAULT: return (altNameIsState && !altName.empty()) || needsToWriteStateDerived();
    default: return true;
    }
}

XmlNode* XmlCapable::writeState(XmlPool& pool, bool force)
{
    // Comes before the force test: force skips the check for changed state but cannot override
    // STORAGE_NEVER.
    if (storage == STORAGE_NEVER)
        return nullptr;
    if (!force && !needsToWriteState())
        return nullptr;
    return writeStateDerived(pool, force);
}

void XmlCapable::appendAndWrite(XmlNode* parent, XmlPool& pool, bool force)
{
    if (!parent)
        return;
    if (XmlNode* element = writeState(pool, force))
        parent->append_node(element);
}

bool XmlCapable::canReadState(const XmlNode* node, bool ignoreNodeName) const
{
    if (!node || storage == STORAGE_NEVER)
        return false;
    return ignoreNodeName || nameIs(node->name(), node->name_size(), nodeName);
}

void XmlCapable::readStateCommon(const XmlNode* node)
{
    // The attribute is written only for a non-empty name, so where the name counts as state, its
    // absence means empty. Otherwise the old name survives.
    if (altNameIsState)
        altName.clear();
    if (const XmlAttribute* alt = node->first_attribute("altName"))
        altName.assign(alt->value(), alt->value_size());
    int value = 0;
    // Reading can only switch the mode to STORAGE_ALWAYS; a missing or different value leaves it
    // alone.
    if (readAttribute(node->first_attribute("storage"), &value) && value == 0)
        storage = STORAGE_ALWAYS;
}

void XmlCapable::readState(const XmlNode* node, bool ignoreNodeName)
{
    if (!canReadState(node, ignoreNodeName))
        return;
    readStatePre();
    readStateCommon(node);
    readStateDerived(node);
    readStatePost();
}

void XmlCapable::readState(XmlPool& pool, XmlCapable& other, bool ignoreNodeName)
{
    if (other.storage == STORAGE_NEVER)
        return;
    // Calls the derived writer directly, so state that would not need saving is copied too. The
    // element is not attached to a parent, and its node name is still checked unless ignored.
    if (XmlNode* element = other.writeStateDerived(pool, true))
        readState(element, ignoreNodeName);
}

XmlNode* XmlCapable::findNode(const XmlNode* parent, const XmlCapable& object)
{
    if (!parent)
        return nullptr;
    for (XmlNode* child = parent->first_node(); child; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element || !nameIs(child->name(), child->name_size(), object.nodeName))
            continue;
        const XmlAttribute* n = child->first_attribute("name");
        // A child without the attribute counts as having an empty name. With duplicates, the first
        // match wins.
        const std::string childName = n ? std::string(n->value(), n->value_size()) : std::string();
        if (childName == object.name)
            return child;
    }
    return nullptr;
}

bool XmlCapable::findAndRead(const XmlNode* parent, XmlCapable& object)
{
    const XmlNode* node = findNode(parent, object);
    if (!node)
        return false;
    object.readState(node, false);
    // True means that a node was found; an object set to STORAGE_NEVER still ignores its content.
    return true;
}

XmlCapable::Storage XmlCapable::getXmlNodeStorage(const XmlNode* node)
{
    int value = 0;
    if (!node || !readAttribute(node->first_attribute("storage"), &value))
        return STORAGE_DEFAULT;
    // Limits the number before the cast: 3 passes, while 4 or -1 gives STORAGE_DEFAULT.
    if (value < 0 || value > 3)
    {
        debugPrint("Unknown storage value encountered: %i", value);
        return STORAGE_DEFAULT;
    }
    return static_cast<Storage>(value);
}

std::string RttiObject::getClassType() const
{
    static const std::string none = "NONE";
    return none;
}

std::string RttiObject::getClassDisplayStr() const
{
    static const std::string none = "NONE";
    return none;
}

} // namespace zk
