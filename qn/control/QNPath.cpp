#include "qn/control/QNPath.h"

#include "qn/app/QNPathParser.h"
#include "qn/control/QNControlXml.h"
#include "core/text/ZKUnicode.h"
#include "params/xml/ZKXmlTools.h"

#include <charconv>
#include <limits>
#include <utility>

namespace qn {

namespace {

const std::string wildcardNode = "/*";

std::vector<std::string> nodesOf(const std::string& text)
{
    return zk::asNodes(text, '/');
}

bool nodesAgree(const std::string& a, const std::string& b)
{
    return a == wildcardNode || b == wildcardNode || a == b;
}

std::string join(const std::vector<std::string>& nodes, size_t from = 0)
{
    std::string text;
    for (size_t i = from; i < nodes.size(); ++i)
        text += nodes[i];
    return text;
}

// The parser's rendering of canonical text; empty without a parser or for a type it lacks.
std::string renderIn(const std::string& canonical, int type)
{
    PathParser* parser = PathParser::getDefault();
    if (!parser || !parser->handlesType(static_cast<uint32_t>(type)))
        return {};
    return parser->toTypedPath(canonical, static_cast<uint32_t>(type));
}

std::string canonicalOf(const std::string& text, int type)
{
    PathParser* parser = PathParser::getDefault();
    if (!parser || !parser->handlesType(static_cast<uint32_t>(type)))
        return text;
    return parser->toInternalPath(text, static_cast<uint32_t>(type));
}

} // namespace

Path::Path(std::string text, int allowedTypes) : path(std::move(text)), allowedTranslationTypes(allowedTypes) {}

Path::Path(std::string text, int type, int allowedTypes)
    : path(std::move(text)), translationType(type), allowedTranslationTypes(allowedTypes)
{
}

Path Path::fromCanonical(const std::string& canonical, int type, int allowedTypes)
{
    if (type == kCanonical)
        return Path(canonical, type, allowedTypes);
    return Path(renderIn(canonical, type), type, allowedTypes);
}

Path Path::translatedFrom(const Path& other, int type, int allowedTypes)
{
    return fromCanonical(other.toCanonical().path, type, allowedTypes);
}

std::string Path::getDescription() const
{
    PathParser* parser = PathParser::getDefault();
    return parser ? parser->getDescription(path, static_cast<uint32_t>(translationType)) : path;
}

std::string Path::substitute(const std::set<std::string>& texts) const
{
    const std::string canonical = toCanonical().path;
    PathParser* parser = PathParser::getDefault();
    return parser ? parser->substitute(canonical, texts) : canonical;
}

Path Path::toCanonical() const
{
    if (translationType == kCanonical)
        return *this;
    return Path(canonicalOf(path, translationType), kCanonical, -1);
}

Path Path::toTranslationType(int type) const
{
    if (type == translationType)
        return *this;
    if (type == kCanonical)
        return toCanonical();
    return Path(renderIn(toCanonical().path, type), type, allowedTranslationTypes);
}

std::vector<Path> Path::getAllTranslations(int allowedMask) const
{
    std::vector<Path> result;
    PathParser* parser = PathParser::getDefault();
    for (int bit = 0; bit < 32; ++bit)
    {
        const uint32_t type = 1u << bit;
        if (!(static_cast<uint32_t>(allowedMask) & type))
            continue;
        if (type != kCanonical && (!parser || !parser->handlesType(type)))
            continue;
        Path translated = toTranslationType(static_cast<int>(type));
        if (!translated.path.empty())
            result.push_back(std::move(translated));
    }
    return result;
}

bool Path::matches(const Path& other) const
{
    if (translationType != other.translationType)
        return false;
    const auto a = nodesOf(path);
    const auto b = nodesOf(other.path);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!nodesAgree(a[i], b[i]))
            return false;
    return true;
}

bool Path::hasWildcard() const
{
    return path.find('*') != std::string::npos;
}

bool Path::equals(const Path& other) const
{
    return path == other.path && translationType == other.translationType;
}

Path Path::resolveWildcards(const Path& pattern, const Path& concrete)
{
    const auto p = nodesOf(pattern.path);
    const auto c = nodesOf(concrete.path);
    const size_t common = std::min(p.size(), c.size());
    for (size_t i = 0; i < common; ++i)
        if (!nodesAgree(p[i], c[i]))
            return Path();
    return Path(concrete.path + join(p, common), pattern.translationType, -1);
}

bool Path::matchesPrefix(const std::string& a, const std::string& b)
{
    const auto x = nodesOf(a);
    const auto y = nodesOf(b);
    const size_t common = std::min(x.size(), y.size());
    for (size_t i = 0; i < common; ++i)
        if (!nodesAgree(x[i], y[i]))
            return false;
    return true;
}

bool Path::replaceNodeAfter(std::string& text, const std::string& node, const std::string& replacement)
{
    auto nodes = nodesOf(text);
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
    {
        if (nodes[i] != node)
            continue;
        const bool differed = nodes[i + 1] != replacement;
        nodes[i + 1] = replacement;
        text = join(nodes);
        return differed;
    }
    return false;
}

int Path::indexAfterNode(const std::string& text, const std::string& node)
{
    const auto nodes = nodesOf(text);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if (nodes[i] != node)
            continue;
        if (i + 1 == nodes.size())
            return -1;
        const std::string& next = nodes[i + 1];
        if (next == wildcardNode)
            return -2;
        // Paths come from files: a node too long for an int is no index, never a cut-down one.
        const char* begin = next.data() + 1;
        const char* end = next.data() + next.size();
        int value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value, 10);
        if (error == std::errc::result_out_of_range)
        {
            zk::logPrint(zk::WARNING, "Path node after \"%s\" does not fit an index: \"%.40s\"", node.c_str(),
                         next.c_str());
            return -1;
        }
        if (error != std::errc() || stop != end)
            return -1;
        return value;
    }
    return -1;
}

ShortcutPath::ShortcutPath(const std::string& role) : zk::XmlCapable("ShortcutPath", role) {}

ShortcutPath::ShortcutPath(const Path& p, const std::string& role) : zk::XmlCapable("ShortcutPath", role), path(p) {}

ShortcutPath& ShortcutPath::operator=(const Path& other)
{
    path = other;
    return *this;
}

bool ShortcutPath::needsToWriteStateDerived()
{
    return !path.getPath().empty();
}

zk::XmlNode* ShortcutPath::writeStateDerived(zk::XmlPool& pool, bool)
{
    zk::XmlNode* element = createElement(pool);
    element->append_attribute(zk::createAttribute(pool, "path", path.getPath()));
    element->append_attribute(zk::createAttribute(pool, "translationType", path.getTranslationType()));
    element->append_attribute(zk::createAttribute(pool, "allowedTranslationTypes", path.getAllowedTranslationTypes()));
    return element;
}

void ShortcutPath::readStateDerived(const zk::XmlNode* node)
{
    const zk::XmlAttribute* text = node->first_attribute("path");
    int32_t type = 0;
    int32_t allowed = 0;
    // Read both numbers so that each unreadable one is reported.
    const AttributeRead typeRead = readWholeNumber(node, "translationType", type);
    const AttributeRead allowedRead = readWholeNumber(node, "allowedTranslationTypes", allowed);
    if (!text || typeRead != AttributeRead::Read || allowedRead != AttributeRead::Read)
        return;
    path = Path(std::string(text->value(), text->value_size()), type, allowed);
}

} // namespace qn
