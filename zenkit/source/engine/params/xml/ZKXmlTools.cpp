/*
 * Builds, searches and prunes RapidXML trees. The creating functions allocate from the pool the
 * caller passes, and removal only unlinks, so the memory of a node goes when its pool does. The
 * searches share one walk, findDescendant, which tests elements only and leaves the starting node
 * itself out; removal moves through the tree with the same step function.
 */
#include "params/xml/ZKXmlTools.h"

#include <cstring>
#include <vector>

namespace zk {

namespace {

// RapidXML texts carry a length and need not end in a zero, so lengths are compared before bytes.
// For size 0 the pointer is not touched.
bool textIs(const char* text, size_t size, const std::string& expected)
{
    return size == expected.size() && (size == 0 || std::memcmp(text, expected.data(), size) == 0);
}

bool nameIs(const XmlNode* node, const std::string& name)
{
    return textIs(node->name(), node->name_size(), name);
}

bool isElement(const XmlNode* node)
{
    return node->type() == rapidxml::node_element;
}

// The next node after `node` in pre-order within `root`'s subtree, or null. Iterative, so trees
// built in memory (not bounded like loaded documents) cannot exhaust the stack.
XmlNode* nextInPreOrder(const XmlNode* root, XmlNode* node, bool enterChildren)
{
    if (enterChildren && node->first_node())
        return node->first_node();
    // Climb until an ancestor has a next sibling. In root(a(b), c) the walk goes a, b, then up to
    // a and across to c; the next climb reaches root and ends, so siblings of root are never
    // visited.
    while (node && node != root)
    {
        if (XmlNode* sibling = node->next_sibling())
            return sibling;
        node = node->parent();
    }
    return nullptr;
}

template <typename Match>
XmlNode* findDescendant(const XmlNode* root, Match match)
{
    if (!root)
        return nullptr;
    for (XmlNode* n = root->first_node(); n; n = nextInPreOrder(root, n, true))
        if (isElement(n) && match(n))
            return n;
    return nullptr;
}

} // namespace

char* createValue(XmlPool& pool, const std::string& text)
{
    // The size counts the terminator, so it is never 0, which RapidXML would take as a request to
    // measure the text.
    return pool.allocate_string(text.c_str(), text.size() + 1);
}

XmlNode* createNode(XmlPool& pool, const char* name)
{
    return pool.allocate_node(rapidxml::node_element, pool.allocate_string(name ? name : ""));
}

XmlNode* cloneNode(XmlPool& pool, const XmlNode* node)
{
    return node ? pool.clone_node(node) : nullptr;
}

XmlNode* cloneNodeWithoutSharingResources(XmlPool& pool, const XmlNode* node)
{
    return XmlUtils::copyNode(pool, node);
}

XmlNode* findChildNode(const XmlNode* node, const std::string& name)
{
    return findDescendant(node, [&](const XmlNode* n) { return nameIs(n, name); });
}

XmlNode* findChildNodeWithAttribute(const XmlNode* node, const std::string& attributeName)
{
    return findDescendant(node, [&](const XmlNode* n) {
        return n->first_attribute(attributeName.c_str(), attributeName.size()) != nullptr;
    });
}

XmlNode* findChildNodeWithAttributeValue(const XmlNode* node, const std::string& attributeName,
                                         const std::string& value)
{
    return findDescendant(node, [&](const XmlNode* n) {
        const XmlAttribute* a = n->first_attribute(attributeName.c_str(), attributeName.size());
        return a && textIs(a->value(), a->value_size(), value);
    });
}

bool removeChildNodesWithName(XmlNode* node, const std::string& name)
{
    if (!node)
        return false;
    bool removed = false;
    XmlNode* n = node->first_node();
    while (n)
    {
        if (isElement(n) && nameIs(n, name))
        {
            // Step past the subtree first: it leaves with the element.
            XmlNode* next = nextInPreOrder(node, n, false);
            // The element may sit at any depth, so it is unlinked from its own parent, not from
            // `node`.
            n->parent()->remove_node(n);
            removed = true;
            n = next;
        }
        else
        {
            n = nextInPreOrder(node, n, true);
        }
    }
    return removed;
}

void removeAttribute(XmlNode* node, const std::string& name)
{
    if (!node)
        return;
    if (XmlAttribute* a = node->first_attribute(name.c_str(), name.size()))
        node->remove_attribute(a);
}

void forEachChildOfType(const XmlNode* node, const char* name, const std::function<void(XmlNode*)>& function)
{
    if (!node || !function)
        return;
    const std::string wanted(name ? name : "");
    // The next sibling is read after the function returns, so the function must leave the child
    // attached to its parent.
    for (XmlNode* child = node->first_node(); child; child = child->next_sibling())
        if (isElement(child) && nameIs(child, wanted))
            function(child);
}

} // namespace zk
