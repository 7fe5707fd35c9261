#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qn {

// A dotted version of one to four numbers ("2.1.8.8700"), missing parts 0.
struct FeedVersion
{
    std::array<long, 4> parts{};
    std::string text;

    // Digits and dots only, at most four parts of at most nine digits each.
    static std::optional<FeedVersion> parse(std::string_view text);
    bool operator<(const FeedVersion& other) const { return parts < other.parts; }
};

// The newest version an update feed (an RSS appcast) offers: of every "item" under
// "rss"/"channel", the "sparkle:version" attribute of its "enclosure" or its "sparkle:version"
// element, the highest that parses. Nothing for a feed that is no such document or names no
// version. Feeds come from the network: the text is read by the core's bounded parser.
std::optional<FeedVersion> readNewestFeedVersion(std::string_view feed);

} // namespace qn
