// Shortcut elements from saved settings: every "Shortcut" element of the document (the root and
// its children) is read into each kind of shortcut. Whatever the bytes, what a shortcut writes
// must read back into the same state: a second write gives the same text.
#include "qn/control/QNShortcut.h"
#include "core/ZKLogger.h"
#include "core/xml/ZKXmlUtils.h"

#include <rapidxml_print.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string print(const zk::XmlNode* node)
{
    std::string text;
    if (node)
        rapidxml::print(std::back_inserter(text), *node, rapidxml::print_no_indenting);
    return text;
}

template <typename Make>
void roundTrip(const zk::XmlNode* node, Make make)
{
    std::unique_ptr<qn::Shortcut> first(make(node));
    zk::XmlPool pool;
    const std::string written = print(first->writeState(pool, false));
    const auto again = zk::XmlUtils::loadXmlFromString(written, false);
    if (!again)
        std::abort();
    std::unique_ptr<qn::Shortcut> second(make(again->first_node()));
    zk::XmlPool pool2;
    if (print(second->writeState(pool2, false)) != written)
        std::abort();
    // Paths from files are asked for their indexes by the managers.
    qn::Path::indexAfterNode(first->getOutputPath().getPath(), "/layer");
    first->getEffectiveOutputPath();
    first->getInputDescription(nullptr);
    first->clone();
}

void readAll(const zk::XmlNode* node)
{
    roundTrip(node, [](const zk::XmlNode* n) { return new qn::KeyboardShortcut(n); });
    roundTrip(node, [](const zk::XmlNode* n) { return new qn::MidiShortcut(nullptr, n); });
    roundTrip(node, [](const zk::XmlNode* n) { return new qn::OSCShortcut(n); });
    roundTrip(node, [](const zk::XmlNode* n) { return new qn::DMXShortcut(n); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        zk::Logger::SetPrintHook(nullptr);
        return true;
    }();
    (void)quiet;
    const auto document =
        zk::XmlUtils::loadXmlFromString(std::string(reinterpret_cast<const char*>(data), size), false);
    if (!document)
        return 0;
    const zk::XmlNode* root = document->first_node();
    readAll(root);
    for (const zk::XmlNode* child = root->first_node("Shortcut"); child; child = child->next_sibling("Shortcut"))
        readAll(child);
    return 0;
}
