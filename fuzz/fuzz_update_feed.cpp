// Reads arbitrary bytes as an update feed: the newest version it names, when any, must be a
// version that reads back to the same numbers.
#include "qn/update/QNUpdateFeed.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    const auto version = qn::readNewestFeedVersion(feed);
    if (!version)
        return 0;
    const auto again = qn::FeedVersion::parse(version->text);
    if (!again || again->parts != version->parts || again->text != version->text)
        std::abort();
    return 0;
}
