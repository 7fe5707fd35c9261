#include "qn/app/QNPathParser.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace qn {

namespace {

std::atomic<PathParser*> defaultParser{ nullptr };

std::string withoutDigits(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }),
               text.end());
    return text;
}

// A non-empty entry, or nothing. Lookups add no entry: the tables would grow with every path
// that passes through them.
const std::string* findAlias(const std::map<std::string, std::string>& table, const std::string& key)
{
    const auto it = table.find(key);
    return it == table.end() || it->second.empty() ? nullptr : &it->second;
}

// Text before the first "/" is dropped; each "/" starts a segment up to the next "/" searched
// from the second character after it, so a doubled "//" puts its second slash in the next
// segment. The result is "/" and the converted segment, for each segment.
template <typename Convert>
std::string convertSegments(const std::string& path, Convert convert)
{
    std::string result;
    size_t slash = path.find('/');
    while (slash != std::string::npos)
    {
        const size_t next = slash + 2 <= path.size() ? path.find('/', slash + 2) : std::string::npos;
        const size_t end = next == std::string::npos ? path.size() : next;
        result += '/';
        result += convert(path.substr(slash + 1, end - slash - 1));
        slash = next;
    }
    return result;
}

} // namespace

PathParser::~PathParser()
{
    PathParser* self = this;
    defaultParser.compare_exchange_strong(self, nullptr);
}

void PathParser::setDefault(PathParser* parser)
{
    PathParser* previous = defaultParser.exchange(parser);
    if (previous != parser)
        delete previous;
}

PathParser* PathParser::getDefault()
{
    return defaultParser.load();
}

std::vector<std::string> PathParser::splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string PathParser::joinWords(const std::vector<std::string>& words)
{
    std::string joined;
    for (const std::string& word : words)
        joined += word;
    return joined;
}

bool PathParser::handlesType(uint32_t type) const
{
    return type == kTypedPath;
}

std::string PathParser::toTypedPath(const std::string& path, uint32_t type)
{
    if (!handlesType(type))
        return {};
    std::shared_lock<std::shared_mutex> guard(aliasLock);
    return convertSegments(path, [&](const std::string& segment) {
        std::string word = withoutDigits(segment);
        if (const std::string* name = findAlias(wordToName, word))
            return *name;
        return word;
    });
}

std::string PathParser::toInternalPath(const std::string& path, uint32_t type)
{
    if (!handlesType(type))
        return path;
    std::shared_lock<std::shared_mutex> guard(aliasLock);
    return convertSegments(path, [&](const std::string& segment) {
        if (const std::string* word = findAlias(nameToWord, segment))
            return *word;
        return segment;
    });
}

void PathParser::addAlias(const std::string& name, std::string& word)
{
    std::unique_lock<std::shared_mutex> guard(aliasLock);
    nameToWord[name] = word;
    word = withoutDigits(word);
    wordToName[word] = name;
}

} // namespace qn
