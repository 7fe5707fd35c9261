#include "core/text/ZKUnicode.h"

#include "core/text/ZKStringUtils.h"

#include <bit>
#include <cctype>
#include <cstring>

namespace zk {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kMaxCodepoint = 0x10FFFF;

inline bool isSurrogate(uint32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One sequence at the start of `s` (n > 0 bytes). A well-formed one gives its code point and
// length; a malformed one gives ok = false and the length of its longest start that could still
// have become well-formed (at least one byte), which is what one U+FFFD replaces.
struct Utf8Step
{
    uint32_t cp;
    size_t length;
    bool ok;
};

Utf8Step decodeUtf8Step(const uint8_t* s, size_t n)
{
    const uint8_t lead = s[0];
    if (lead < 0x80)
        return { lead, 1, true };
    size_t extra;
    uint32_t cp;
    // The second byte's range is what rules out overlong forms, surrogates and values above
    // U+10FFFF, so they are found at the same place as a bad continuation byte.
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        extra = 1, cp = lead & 0x1Fu;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        extra = 2, cp = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        extra = 3, cp = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
    {
        return { 0, 1, false };
    }
    for (size_t k = 1; k <= extra; ++k)
    {
        if (k >= n || s[k] < low || s[k] > high)
            return { 0, k, false };
        cp = (cp << 6) | (s[k] & 0x3Fu);
        low = 0x80, high = 0xBF;
    }
    return { cp, extra + 1, true };
}

} // namespace

bool isWellFormedUtf8(const char* data, size_t size)
{
    const auto* s = reinterpret_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size;)
    {
        const Utf8Step step = decodeUtf8Step(s + i, size - i);
        if (!step.ok)
            return false;
        i += step.length;
    }
    return true;
}

std::string toWellFormedUtf8(const char* data, size_t size)
{
    const auto* s = reinterpret_cast<const uint8_t*>(data);
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size;)
    {
        const Utf8Step step = decodeUtf8Step(s + i, size - i);
        if (step.ok)
            out.append(data + i, step.length);
        else
            appendUtf8(out, kReplacement);
        i += step.length;
    }
    return out;
}

std::wstring utf8ToUtf16(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;)
    {
        const Utf8Step step = decodeUtf8Step(s + i, n - i);
        if (!step.ok)
            return std::wstring();
        uint32_t cp = step.cp;
        if (cp < 0x10000)
        {
            out += static_cast<wchar_t>(cp);
        }
        else
        {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        }
        i += step.length;
    }
    return out;
}

std::string utf16ToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i)
    {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF)
        {
            const uint32_t low = i + 1 < n ? static_cast<uint32_t>(text[i + 1]) : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                return std::string();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        else if (isSurrogate(cp) || cp > kMaxCodepoint)
        {
            return std::string();
        }
        appendUtf8(out, cp);
    }
    return out;
}

void forEachCodepoint(const std::string& text, const std::function<void(uint32_t)>& fn)
{
    const char* bytes = text.data();
    // An embedded NUL ends the walk.
    const void* nul = std::memchr(bytes, 0, text.size());
    const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : text.size();
    size_t i = 0;
    while (i < end)
    {
        const uint8_t lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80)
        {
            fn(lead);
            ++i;
            continue;
        }
        const int length = std::countl_one(lead);
        if (length == 1 || length > 4)
        {
            fn(kReplacement);
            ++i;
            continue;
        }
        if (end - i < static_cast<size_t>(length))
        {
            fn(kReplacement);
            return;
        }
        uint32_t cp = lead & (0x7Fu >> length);
        for (int j = 1; j < length; ++j)
            cp = (cp << 6) | (static_cast<uint8_t>(bytes[i + j]) & 0x3Fu);
        fn(cp > kMaxCodepoint ? kReplacement : cp);
        i += static_cast<size_t>(length);
    }
}

uint64_t getNumCodepoints(const std::string& text)
{
    uint64_t count = 0;
    forEachCodepoint(text, [&count](uint32_t) { ++count; });
    return count;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty() || from == to)
        return;
    const size_t first = text.find(from);
    if (first == std::string::npos)
        return;
    if (to.find(from) != std::string::npos)
    {
        // Searching the replacement again would never end: continue after it instead.
        stringReplace(text, from, to);
        return;
    }

    // One pass over the input with the output as a stack. Every match has the same length, so
    // the first match to be completed is the leftmost one at or after `barrier`, the start of
    // the last replacement: the result equals searching the whole string again from there.
    // A match cannot lie inside the replacement itself, so only bytes of the input complete one.
    const size_t m = from.size();
    std::string out(text, 0, first);
    out.reserve(text.size());
    size_t barrier = first;
    for (size_t i = first; i < text.size(); ++i)
    {
        const char c = text[i];
        out += c;
        if (out.size() - barrier >= m && out.compare(out.size() - m, m, from) == 0)
        {
            barrier = out.size() - m;
            out.resize(barrier);
            out += to;
        }
    }
    text.swap(out);
}

std::vector<std::string> asNodes(const std::string& path, char separator)
{
    std::vector<std::string> nodes;
    size_t p = path.find(separator);
    while (p != std::string::npos)
    {
        const size_t q = path.find(separator, p + 2);
        if (q == std::string::npos)
        {
            nodes.push_back(path.substr(p));
            break;
        }
        nodes.push_back(path.substr(p, q - p));
        p = q;
    }
    return nodes;
}

std::vector<std::string> Tokenize(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> tokens;
    size_t start = text.find_first_not_of(delimiters);
    size_t end = text.find_first_of(delimiters, start);
    while (start != std::string::npos || end != std::string::npos)
    {
        tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = text.find_first_not_of(delimiters, end);
        end = text.find_first_of(delimiters, start);
    }
    return tokens;
}

std::string Trimmed(const std::string& text)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace zk
