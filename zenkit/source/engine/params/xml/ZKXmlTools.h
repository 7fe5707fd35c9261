#pragma once

// The attribute codecs of every value type a parameter saves, and operations on RapidXML trees.
// createAttribute/readAttribute (core/xml/ZKXmlUtils.h) format a value with its stream operators; the
// value types below bring theirs, so including this header gives the codec of each.

#include "animation/time/ZKDuration.h"
#include "animation/time/ZKFrameRate.h"
#include "core/files/ZKFile.h"
#include "core/xml/ZKXmlUtils.h"
#include "gfx/texture/ZKYUVColor.h"
#include "math/ZKColor.h"
#include "video/formats/ZKCodecFourCC.h"

#include <functional>

namespace zk {

// A pool copy of the text, for a node or attribute value.
char* createValue(XmlPool& pool, const std::string& text);

// A new, unattached element named by a pool copy of the name.
XmlNode* createNode(XmlPool& pool, const char* name);

// A deep copy whose names and values point at the source's texts: valid only while the source's
// memory lives.
XmlNode* cloneNode(XmlPool& pool, const XmlNode* node);
// A deep copy with every text copied into the pool; it outlives the source.
XmlNode* cloneNodeWithoutSharingResources(XmlPool& pool, const XmlNode* node);

// The first descendant element in depth-first pre-order (a child, its subtree, the next child)
// with that name, that carries such an attribute, or whose first attribute of that name has
// exactly the value. Names compare exactly; null when none.
XmlNode* findChildNode(const XmlNode* node, const std::string& name);
XmlNode* findChildNodeWithAttribute(const XmlNode* node, const std::string& attributeName);
XmlNode* findChildNodeWithAttributeValue(const XmlNode* node, const std::string& attributeName,
                                         const std::string& value);

// Removes every descendant element with the name (its subtree goes with it); true when any went.
bool removeChildNodesWithName(XmlNode* node, const std::string& name);
// Removes the node's first attribute with the name, if there is one.
void removeAttribute(XmlNode* node, const std::string& name);

// Calls the function for each direct child element with the name, in document order.
void forEachChildOfType(const XmlNode* node, const char* name, const std::function<void(XmlNode*)>& function);

} // namespace zk
