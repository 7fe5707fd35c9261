// Loads arbitrary bytes as a state document and, when that works, prints it and reads it again.
#include "core/ZKXmlUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return 0;
    const std::string printed = zk::documentToString(*document);
    zk::XmlDocument copy;
    zk::XmlUtils::copyNode(copy, document->first_node());
    zk::XmlUtils::findChildNodeStartingWith(document->first_node(), "v");
    int major = 0, minor = 0, micro = 0, revision = 0;
    zk::XmlUtils::extractVersion(*document, major, minor, micro, revision);
    zk::XmlUtils::loadXmlFromString(printed, false);
    return 0;
}
