// Loads arbitrary bytes as a state document and, when that works, prints it and reads it again.
#include "core/xml/ZKXmlUtils.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

int treeDepth(const zk::XmlNode* node)
{
    int deepest = 0;
    for (const zk::XmlNode* child = node->first_node(); child; child = child->next_sibling())
        if (child->type() == rapidxml::node_element)
            deepest = std::max(deepest, 1 + treeDepth(child));
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return 0;
    // The depth guard must never see less nesting than the parser built.
    if (treeDepth(document.get()) > zk::XmlUtils::measureNestingDepth(text.c_str(), text.size()))
        std::abort();
    const std::string printed = zk::documentToString(*document);
    zk::XmlDocument copy;
    zk::XmlUtils::copyNode(copy, document->first_node());
    zk::XmlUtils::findChildNodeStartingWith(document->first_node(), "v");
    int major = 0, minor = 0, micro = 0, revision = 0;
    zk::XmlUtils::extractVersion(*document, major, minor, micro, revision);
    zk::XmlUtils::loadXmlFromString(printed, false);
    return 0;
}
