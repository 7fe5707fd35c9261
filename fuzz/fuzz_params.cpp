// Reads "Param" elements from arbitrary bytes (through the bounded document loader) into typed
// parameters of every value type, with and without a phase source, and through the plain
// parameter factory. Whatever a parameter took from the bytes must survive its own write and
// read: the second write equals the first.
#include "params/parameters/ZKParameter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

template <typename T>
void readAndRewrite(const zk::XmlNode* node, const T& initial, bool animated)
{
    const zk::ParamBase::PhaseSourceFactory factory = animated ? makeStatic : nullptr;
    zk::Parameter<T> first("fuzz", initial, initial, factory);
    first.readState(node, false);
    (void)first.getValueAsString();
    (void)first.isAtDefault();
    zk::XmlDocument firstDocument;
    zk::XmlNode* written = first.writeState(firstDocument, true);
    const std::string firstText = zk::XmlUtils::nodeToString(written);

    zk::Parameter<T> second("fuzz", initial, initial, factory);
    second.readState(written, false);
    zk::XmlDocument secondDocument;
    if (zk::XmlUtils::nodeToString(second.writeState(secondDocument, true)) != firstText)
        std::abort();
}

void readAsEveryType(const zk::XmlNode* node, bool animated)
{
    readAndRewrite<unsigned long>(node, 0ul, animated);
    readAndRewrite<int>(node, 0, animated);
    readAndRewrite<zk::File>(node, zk::File(), animated);
    readAndRewrite<float>(node, 0.0f, animated);
    readAndRewrite<double>(node, 0.0, animated);
    readAndRewrite<zk::CodecFourCC>(node, zk::CodecFourCC(), animated);
    readAndRewrite<zk::FrameRate>(node, zk::FrameRate(25, 1), animated);
    readAndRewrite<bool>(node, false, animated);
    readAndRewrite<std::string>(node, std::string(), animated);
    readAndRewrite<zk::Color>(node, zk::Color(), animated);
    readAndRewrite<zk::YUVColorSpace>(node, zk::YUVColorSpace::BT709, animated);
    readAndRewrite<zk::YUVColorRange>(node, zk::YUVColorRange::FullRGB, animated);
    readAndRewrite<unsigned long long>(node, 0ull, animated);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return 0;
    // Every "Param" element in document order (pre-order, no recursion), a bounded number per
    // input.
    int budget = 16;
    const zk::XmlNode* root = document.get();
    for (const zk::XmlNode* node = root->first_node(); node && budget > 0;)
    {
        if (node->type() == rapidxml::node_element && std::string(node->name(), node->name_size()) == "Param")
        {
            readAsEveryType(node, (budget & 1) != 0);
            std::unique_ptr<zk::ParamBase> made(zk::Parameter<float>::createParamFromXmlNode(node));
            if (made)
                (void)made->getValueAsString();
            --budget;
        }
        if (node->first_node())
        {
            node = node->first_node();
            continue;
        }
        while (node && node != root && !node->next_sibling())
            node = node->parent();
        node = (node && node != root) ? node->next_sibling() : nullptr;
    }
    zk::XmlDocument copy;
    zk::cloneNodeWithoutSharingResources(copy, document->first_node());
    return 0;
}
