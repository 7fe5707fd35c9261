#include "qn/update/QNUpdateFeed.h"

#include "core/xml/ZKXmlUtils.h"

#include <cstring>
#include <memory>
#include <vector>

namespace qn {

namespace {

bool named(const zk::XmlNode* node, const char* name)
{
    const size_t length = std::strlen(name);
    return node->name_size() == length && std::memcmp(node->name(), name, length) == 0;
}

std::optional<FeedVersion> itemVersion(const zk::XmlNode* item)
{
    for (const zk::XmlNode* child = item->first_node(); child; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        if (named(child, "enclosure"))
        {
            if (const zk::XmlAttribute* a = child->first_attribute("sparkle:version"))
                if (auto version = FeedVersion::parse(std::string_view(a->value(), a->value_size())))
                    return version;
        }
        else if (named(child, "sparkle:version"))
        {
            if (auto version = FeedVersion::parse(std::string_view(child->value(), child->value_size())))
                return version;
        }
    }
    return {};
}

} // namespace

std::optional<FeedVersion> FeedVersion::parse(std::string_view text)
{
    // Blanks around the text (feeds are indented by hand) do not count.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 64)
        return {};
    FeedVersion version;
    size_t part = 0;
    size_t digits = 0;
    for (char c : text)
    {
        if (c == '.')
        {
            if (digits == 0 || ++part >= version.parts.size())
                return {};
            digits = 0;
        }
        else if (c >= '0' && c <= '9')
        {
            if (++digits > 9)
                return {};
            version.parts[part] = version.parts[part] * 10 + (c - '0');
        }
        else
        {
            return {};
        }
    }
    if (digits == 0)
        return {};
    version.text = std::string(text);
    return version;
}

std::optional<FeedVersion> readNewestFeedVersion(std::string_view feed)
{
    // The caller logs the one line about a bad feed: the document is parsed here, quietly,
    // after the same depth bound the core's loaders apply (the parser recurses per level).
    if (feed.empty() || feed.size() > zk::XmlUtils::maxDocumentBytes || feed.find('\0') != std::string_view::npos)
        return {};
    if (zk::XmlUtils::measureNestingDepth(feed.data(), feed.size()) > zk::XmlUtils::maxNestingDepth)
        return {};
    auto document = std::make_unique<zk::XmlDocument>();
    std::vector<char> buffer(feed.begin(), feed.end());
    buffer.push_back('\0');
    try
    {
        document->parse<0>(buffer.data());
    }
    catch (const std::exception&)
    {
        return {};
    }
    const zk::XmlNode* rss = document->first_node("rss");
    const zk::XmlNode* channel = rss ? rss->first_node("channel") : nullptr;
    if (!channel)
        return {};
    std::optional<FeedVersion> newest;
    for (const zk::XmlNode* item = channel->first_node("item"); item; item = item->next_sibling("item"))
        if (auto version = itemVersion(item); version && (!newest || *newest < *version))
            newest = version;
    return newest;
}

} // namespace qn
