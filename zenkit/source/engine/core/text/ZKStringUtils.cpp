#include "core/text/ZKStringUtils.h"

#include "core/ZKLogger.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace zk {

namespace {

constexpr size_t kFormatBufferSize = 4096;

std::string vformat(const char* format, va_list args)
{
    char buffer[kFormatBufferSize];
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (written < 0)
        return std::string();
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(written), sizeof(buffer) - 1));
}

std::string fixed(double value, int decimals)
{
    char small[64];
    const int needed = std::snprintf(small, sizeof(small), "%.*f", decimals, value);
    if (needed < 0)
        return std::string();
    if (static_cast<size_t>(needed) < sizeof(small))
        return std::string(small, static_cast<size_t>(needed));
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%.*f", decimals, value);
    out.resize(static_cast<size_t>(needed));
    return out;
}

// double to float without the undefined behaviour of an out-of-range cast: values that
// round past the largest float become infinite, as the hardware conversion does.
float narrowToFloat(double value)
{
    if (std::isnan(value) || std::fabs(value) <= static_cast<double>(FLT_MAX))
        return static_cast<float>(value);
    // Halfway between FLT_MAX and 2^128; below it the value still rounds to FLT_MAX.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    const float magnitude = std::fabs(value) < limit ? FLT_MAX : INFINITY;
    return value < 0 ? -magnitude : magnitude;
}

int saturateToInt(long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline char upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

inline char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Tokens are separated by runs of the delimiter and spaces; each token is handed to `store`
// NUL-terminated, whatever its length.
template <typename Store>
void parseList(const char* text, char delimiter, Store&& store)
{
    if (text == nullptr)
        return;
    const auto isSeparator = [delimiter](char c) { return c == delimiter || c == ' '; };
    const char* p = text;
    std::string token;
    while (*p != '\0')
    {
        while (*p != '\0' && isSeparator(*p))
            ++p;
        const char* start = p;
        while (*p != '\0' && !isSeparator(*p))
            ++p;
        token.assign(start, p);
        store(token.c_str());
        while (*p != '\0' && isSeparator(*p))
            ++p;
    }
}

size_t trailingDigitsStart(const std::string& text)
{
    size_t start = text.size();
    while (start > 0 && isAsciiDigit(text[start - 1]))
        --start;
    return start;
}

// Adds one to a run of decimal digits of any length.
void incrementDecimal(std::string& digits)
{
    for (size_t i = digits.size(); i-- > 0;)
    {
        if (digits[i] != '9')
        {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

std::string formattedString(const char* format, ...)
{
    if (format == nullptr)
        return std::string();
    va_list args;
    va_start(args, format);
    std::string out = vformat(format, args);
    va_end(args);
    return out;
}

void stdPrintf(std::string& target, const char* format, ...)
{
    if (format == nullptr || std::strlen(format) > kFormatBufferSize)
        return;
    va_list args;
    va_start(args, format);
    target = vformat(format, args);
    va_end(args);
}

std::string intToString(int value)
{
    return std::to_string(value);
}

std::string longToString(int64_t value)
{
    return std::to_string(value);
}

std::string floatToString(float value, int decimals)
{
    return fixed(static_cast<double>(value), decimals);
}

std::string doubleToString(double value, int decimals)
{
    return fixed(value, decimals);
}

float stringToFloat(const char* text)
{
    if (text == nullptr)
        return 0.0f;
    return narrowToFloat(std::strtod(text, nullptr));
}

int stringToInt(const char* text)
{
    if (text == nullptr)
        return 0;
    return saturateToInt(std::strtol(text, nullptr, 10));
}

unsigned long stringToUnsignedInt(const char* text)
{
    if (text == nullptr)
        return 0;
    return std::strtoul(text, nullptr, 10);
}

uint64_t parseFloatArray(std::vector<float>& values, const char* text, char delimiter)
{
    parseList(text, delimiter, [&values](const char* token) { values.push_back(stringToFloat(token)); });
    return values.size();
}

// Every token is stored: the conversion does not report errors through errno, so a value
// left there by an earlier call must not suppress the list's values.
uint64_t parseIntArray(std::vector<int>& values, const char* text, char delimiter)
{
    parseList(text, delimiter, [&values](const char* token) { values.push_back(stringToInt(token)); });
    return values.size();
}

void toUpper(std::string& text)
{
    for (char& c : text)
        c = upper(c);
}

void toLower(std::string& text)
{
    for (char& c : text)
        c = lower(c);
}

std::string toUpper(const std::string& text)
{
    std::string out = text;
    toUpper(out);
    return out;
}

std::string toLower(const std::string& text)
{
    std::string out = text;
    toLower(out);
    return out;
}

bool stringBeginsWith(const std::string& text, const std::string& prefix, bool caseSensitive)
{
    if (text.empty())
        return prefix.empty();
    if (prefix.empty())
        return true;
    if (prefix.size() > text.size())
        return false;
    if (caseSensitive)
        return text.compare(0, prefix.size(), prefix) == 0;
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return upper(a) == upper(b); });
}

bool stringContains(const std::string& text, const std::string& searched, bool caseSensitive)
{
    if (searched.empty())
        return true;
    if (caseSensitive)
        return text.find(searched) != std::string::npos;
    return toUpper(text).find(toUpper(searched)) != std::string::npos;
}

void stringReplace(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return;
    size_t position = 0, found = text.find(search);
    if (found == std::string::npos)
        return;
    // Built anew rather than replaced in place, so that many matches cost linear time.
    std::string out;
    out.reserve(text.size());
    do
    {
        out.append(text, position, found - position);
        out += replacement;
        position = found + search.size();
    } while ((found = text.find(search, position)) != std::string::npos);
    out.append(text, position, std::string::npos);
    text.swap(out);
}

std::string stringReplaced(const std::string& text, const std::string& search, const std::string& replacement)
{
    std::string out = text;
    stringReplace(out, search, replacement);
    return out;
}

void stringStripCharacters(std::string& text, const std::string& characters)
{
    if (characters.empty())
        return;
    text.erase(std::remove_if(text.begin(), text.end(),
                              [&characters](char c) { return characters.find(c) != std::string::npos; }),
               text.end());
}

void stringStripInvalidFilePathCharacters(std::string& text)
{
    stringStripCharacters(text, "\\,/:?<>|.");
}

std::string makePathNice(const std::string& path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string getFilenameFromPath(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string getFilenameWithoutExt(const std::string& path)
{
    const size_t dot = path.find('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string getFileExt(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

int readLine(std::string& out, const std::string& text, int offset)
{
    // A negative offset wraps to a huge unsigned value and so reads as "past the end".
    const size_t start = static_cast<size_t>(offset);
    if (start >= text.size())
        return -1;
    const size_t feed = text.find('\n', start);
    const size_t end = feed == std::string::npos ? text.size() : feed;
    out.assign(text, start, end - start);
    const size_t next = feed == std::string::npos ? text.size() : feed + 1;
    // Offsets past INT_MAX cannot be handed back: the line just read is the last one reachable.
    return next > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(next);
}

int getTrailingIntValue(const std::string& text)
{
    int64_t value = 0;
    for (size_t i = trailingDigitsStart(text); i < text.size(); ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

std::string removeTrailingIntValue(const std::string& text)
{
    return text.substr(0, trailingDigitsStart(text));
}

std::string getNewNameIncremental(const std::vector<std::string>& names, const std::string& base)
{
    int64_t highest = 0;
    for (const std::string& name : names)
    {
        if (stringBeginsWith(name, base, false))
            highest = std::max<int64_t>(highest, getTrailingIntValue(name));
    }
    return base + " " + std::to_string(highest + 1);
}

std::string getCopyNameIncremental(const std::vector<std::string>& names, const std::string& name)
{
    if (name.empty())
    {
        ZK_LOG_ESCAPE("getCopyNameIncremental", "New Name cannot be empty.");
        return std::string();
    }
    const std::string numbered = isAsciiDigit(name.back()) ? name : name + " 2";
    const size_t digitsStart = trailingDigitsStart(numbered);
    const std::string stem = numbered.substr(0, digitsStart);

    // The number as decimal text: leading zeros dropped, and no overflow for long runs.
    std::string number = numbered.substr(digitsStart);
    const size_t firstNonZero = number.find_first_not_of('0');
    number.erase(0, firstNonZero == std::string::npos ? number.size() - 1 : firstNonZero);

    const std::unordered_set<std::string_view> taken(names.begin(), names.end());
    for (;;)
    {
        std::string candidate = stem + number;
        if (taken.find(candidate) == taken.end())
            return candidate;
        incrementDecimal(number);
    }
}

} // namespace zk
