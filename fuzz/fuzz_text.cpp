// Text functions on arbitrary bytes: UTF conversion and walking, list parsing, natural-order
// comparison, replacing, tokens and nodes. Conversions that succeed must round-trip.
#include "core/text/ZKNaturalCompare.h"
#include "core/text/ZKStringUtils.h"
#include "core/text/ZKUnicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Reads the same bytes first as UTF-8, then as UTF-16 units, and last as a delimiter byte followed
// by text for the parsers. An empty conversion result counts as a refusal, so round trips are
// checked on non-empty results. The list, replace, token and line calls have no result check and
// only need to finish.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::wstring wide = zk::utf8ToUtf16(text);
    if (!wide.empty() && zk::utf16ToUtf8(wide) != text)
        std::abort();
    uint64_t count = 0;
    zk::forEachCodepoint(text, [&count](uint32_t cp) {
        if (cp > 0x10FFFF)
            std::abort();
        ++count;
    });
    // A code point uses up at least one byte, so there can't be more of them than bytes.
    if (count > size)
        std::abort();

    // The same bytes read as UTF-16 code units.
    std::wstring units;
    // Low byte first: 0x41 0x00 gives 0x0041. An odd last byte is left out.
    for (size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    const std::string narrow = zk::utf16ToUtf8(units);
    if (!narrow.empty() && zk::utf8ToUtf16(narrow) != units)
        std::abort();

    if (size == 0)
        return 0;
    const char delimiter = static_cast<char>(data[0]);
    const std::string rest = text.substr(1);
    std::vector<int> ints;
    std::vector<float> floats;
    zk::parseIntArray(ints, rest.c_str(), delimiter);
    zk::parseFloatArray(floats, rest.c_str(), delimiter);

    const size_t half = rest.size() / 2;
    const std::string a = rest.substr(0, half), b = rest.substr(half);
    if (strnatcmp(a.c_str(), b.c_str()) != -strnatcmp(b.c_str(), a.c_str()))
        std::abort();
    if (strnatcasecmp(a.c_str(), a.c_str()) != 0)
        std::abort();

    std::string replaced = b;
    // With a = "abcde" this replaces "abc" by "de"; three characters or fewer give an empty
    // replacement.
    zk::replaceAll(replaced, a.substr(0, 3), a.size() > 3 ? a.substr(3, 2) : std::string());
    zk::Tokenize(rest, std::string(1, delimiter));
    zk::asNodes(rest, delimiter);
    zk::Trimmed(rest);

    std::string line;
    int offset = 0;
    while ((offset = zk::readLine(line, rest, offset)) != -1)
    {
    }
    return 0;
}
