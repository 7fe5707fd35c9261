// Reads arbitrary bytes as a conversion-settings document, then writes the settings and reads
// them into fresh settings: the second writing must be the first, byte for byte.
#include "qn/conversion/QNConversionSettings.h"
#include "core/xml/ZKXmlUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qn::ConversionSettings settings;
    zk::XmlUtils::loadXmlFromString(std::string(reinterpret_cast<const char*>(data), size), settings);
    auto pool = std::make_unique<zk::XmlPool>();
    const zk::XmlNode* first = settings.writeState(*pool, true);
    if (!first)
        std::abort();
    qn::ConversionSettings copy;
    copy.readState(first, false);
    const zk::XmlNode* second = copy.writeState(*pool, true);
    if (!second || zk::XmlUtils::nodeToString(first) != zk::XmlUtils::nodeToString(second))
        std::abort();
    return 0;
}
