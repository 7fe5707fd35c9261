#include "core/text/ZKUnicode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::vector<uint32_t> codepoints(const std::string& text)
{
    std::vector<uint32_t> out;
    zk::forEachCodepoint(text, [&out](uint32_t cp) { out.push_back(cp); });
    return out;
}

std::wstring units(std::initializer_list<uint32_t> values)
{
    std::wstring out;
    for (uint32_t v : values)
        out += static_cast<wchar_t>(v);
    return out;
}

TEST(Utf, ConvertsBothWays)
{
    struct Case
    {
        std::string utf8;
        std::wstring utf16;
    };
    const Case cases[] = {
        { "", units({}) },
        { "abc", units({ 'a', 'b', 'c' }) },
        { "\xE2\x82\xAC", units({ 0x20AC }) },
        { "\xF0\x9F\x98\x80", units({ 0xD83D, 0xDE00 }) },
        { "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", units({ 'a', 0xE9, 0x20AC, 0xD83D, 0xDE00 }) },
        { "\xEF\xBB\xBFx", units({ 0xFEFF, 'x' }) }, // a byte order mark is just a character
        { std::string("a\0b", 3), units({ 'a', 0, 'b' }) },
        { "\xF4\x8F\xBF\xBF", units({ 0xDBFF, 0xDFFF }) }, // U+10FFFF
        { "\xEF\xBF\xBF", units({ 0xFFFF }) },
        { "\xC2\x80", units({ 0x80 }) },
        { "\xED\x9F\xBF", units({ 0xD7FF }) },
        { "\xEE\x80\x80", units({ 0xE000 }) },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(zk::utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(zk::utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Utf, MalformedUtf8FailsAsAWhole)
{
    const std::string bad[] = {
        "\xFF",                 // never a lead byte
        "a\x80",                // stray continuation
        "\xE2\x82",             // cut short
        "\xF0\x9F\x98",         // cut short
        "\xC3",                 // cut short
        "\xE2\x41\x41",         // missing continuation
        "\xC0\xAF",             // overlong '/'
        "\xC1\xBF",             // overlong
        "\xE0\x80\xAF",         // overlong
        "\xF0\x80\x80\xAF",     // overlong
        "\xED\xA0\x80",         // encoded high surrogate
        "\xED\xBF\xBF",         // encoded low surrogate
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xF5\x80\x80\x80",     // lead byte beyond the range
        "\xF8\x88\x80\x80\x80", // five-byte form
        "ok\xFEok",
    };
    for (const std::string& text : bad)
        EXPECT_EQ(zk::utf8ToUtf16(text), std::wstring()) << testing::PrintToString(text);
}

// Each malformed sequence, as far as it could still have become well-formed, is one U+FFFD; the
// check agrees with the strict conversion on every input.
TEST(Utf, MalformedSequencesBecomeOneReplacementEach)
{
    const std::string r = "\xEF\xBF\xBD";
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        { "", "" },
        { "plain", "plain" },
        { std::string("a\0b", 3), std::string("a\0b", 3) },
        { "\xC3\xA9\xF4\x8F\xBF\xBF", "\xC3\xA9\xF4\x8F\xBF\xBF" },
        { "A\xC0\xB5" "B", "A" + r + r + "B" },           // overlong 2-byte: C0 is never a lead
        { "A\xC0\x80" "B", "A" + r + r + "B" },           // overlong NUL
        { "A\xE0\x80\xB5" "B", "A" + r + r + r + "B" },  // overlong 3-byte
        { "A\xF0\x80\x80\xB5" "B", "A" + r + r + r + r + "B" }, // overlong 4-byte
        { "A\xED\xA0\x80" "B", "A" + r + r + r + "B" },  // surrogate
        { "A\xF4\x90\x80\x80" "B", "A" + r + r + r + r + "B" }, // above U+10FFFF
        { "A\xF5\x80" "B", "A" + r + r + "B" },
        { "AB\xE2\x82", "AB" + r },                     // cut short at the end
        { "AB\xF0\x9F\x98", "AB" + r },
        { "AB\xF0", "AB" + r },
        { "A\xE2\x82" "B", "A" + r + "B" },             // cut short before a letter
        { "A\x80" "B", "A" + r + "B" },                  // lone continuation bytes
        { "\xBF\xBF", r + r },
        { "A\xF8\x88\x80\x80\x80", "A" + r + r + r + r + r }, // five-byte form
        { "\xFE\xFF", r + r },
    };
    for (const Case& c : cases)
    {
        const bool wellFormed = c.in == c.out;
        EXPECT_EQ(zk::isWellFormedUtf8(c.in.data(), c.in.size()), wellFormed) << testing::PrintToString(c.in);
        EXPECT_EQ(zk::toWellFormedUtf8(c.in.data(), c.in.size()), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(zk::isWellFormedUtf8(c.in.data(), c.in.size()), c.in.empty() || !zk::utf8ToUtf16(c.in).empty())
            << testing::PrintToString(c.in);
    }
}

// On any bytes, the mended copy is well-formed and is the input itself exactly when that is.
TEST(Utf, MendedRandomBytesAreWellFormed)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 24);
    for (int round = 0; round < 20000; ++round)
    {
        std::string in(static_cast<size_t>(length(random)), '\0');
        for (char& c : in)
            c = static_cast<char>(round % 2 ? byte(random) : 0x80 | (byte(random) & 0x7F));
        const std::string out = zk::toWellFormedUtf8(in.data(), in.size());
        ASSERT_TRUE(zk::isWellFormedUtf8(out.data(), out.size())) << testing::PrintToString(in);
        ASSERT_EQ(zk::isWellFormedUtf8(in.data(), in.size()), out == in) << testing::PrintToString(in);
        ASSERT_EQ(zk::isWellFormedUtf8(in.data(), in.size()), in.empty() || !zk::utf8ToUtf16(in).empty())
            << testing::PrintToString(in);
    }
}

TEST(Utf, BadUtf16FailsAsAWhole)
{
    const std::wstring bad[] = {
        units({ 0xD800 }),
        units({ 'a', 0xD83D }),         // high surrogate at the end
        units({ 0xDE00 }),              // lone low surrogate
        units({ 0xDE00, 0xD83D }),      // reversed pair
        units({ 0xD83D, 'x' }),         // high surrogate without its low half
        units({ 0xD83D, 0xD83D, 0xDE00 }),
        units({ 0x110000 }),            // beyond Unicode
        units({ 0xFFFFFFFFu }),
    };
    for (const std::wstring& text : bad)
        EXPECT_EQ(zk::utf16ToUtf8(text), std::string()) << text.size();
}

TEST(Utf, WholeCodepointInOneElementIsAccepted)
{
    // Wide literals on this platform hold whole code points.
    EXPECT_EQ(zk::utf16ToUtf8(units({ 0x1F600 })), "\xF0\x9F\x98\x80");
}

TEST(Utf, RoundTripsEveryCodepoint)
{
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97))
    {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::wstring one = cp < 0x10000 ? units({ cp }) : units({ 0xD800 + ((cp - 0x10000) >> 10), 0xDC00 + ((cp - 0x10000) & 0x3FF) });
        const std::string utf8 = zk::utf16ToUtf8(one);
        ASSERT_FALSE(utf8.empty() && cp != 0) << cp;
        ASSERT_EQ(zk::utf8ToUtf16(utf8), one) << cp;
        ASSERT_THAT(codepoints(utf8), cp == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{ cp }) << cp;
    }
}

TEST(Codepoints, WalksAndCounts)
{
    struct Case
    {
        std::string text;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        { "", {} },
        { "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", { 0x61, 0xE9, 0x20AC, 0x1F600 } },
        // Stray continuation bytes and bytes that cannot lead become U+FFFD, one byte each.
        { "\x80\x41", { 0xFFFD, 0x41 } },
        { "\xBF", { 0xFFFD } },
        { "\xFFz", { 0xFFFD, 'z' } },
        { "\xF8\x88\x80\x80\x80", { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
        { "\xFE\xFE", { 0xFFFD, 0xFFFD } },
        // Cut short by the end of the text: one U+FFFD, nothing read past the end.
        { "a\xE2\x82", { 'a', 0xFFFD } },
        { "\xF0\x9F\x98", { 0xFFFD } },
        { "\xC3", { 0xFFFD } },
        // An embedded NUL ends the walk, also inside a sequence.
        { std::string("a\0b", 3), { 'a' } },
        { std::string("\xE2\x82\0\xAC", 4), { 0xFFFD } },
        // Lenient inside the text: overlong forms and surrogates pass through as decoded.
        { "\xC0\xAF", { 0x2F } },
        { "\xE0\x80\xAF", { 0x2F } },
        { "\xED\xA0\x80", { 0xD800 } },
        { "\xE2\x41\x41x", { 0x2041, 'x' } },
        // Decoded values beyond Unicode become U+FFFD.
        { "\xF4\x90\x80\x80", { 0xFFFD } },
        { "\xF7\xBF\xBF\xBFq", { 0xFFFD, 'q' } },
        { "\xF4\x8F\xBF\xBF", { 0x10FFFF } },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(codepoints(c.text), c.expected) << testing::PrintToString(c.text);
        EXPECT_EQ(zk::getNumCodepoints(c.text), c.expected.size()) << testing::PrintToString(c.text);
    }
}

TEST(Codepoints, EveryCutOfASequenceGivesOneReplacement)
{
    // Cutting "x" + U+1F600 after each byte: the cut sequence is one U+FFFD; neither the
    // terminator nor anything after it is taken as a continuation byte.
    const std::string full = "x\xF0\x9F\x98\x80";
    const std::vector<uint32_t> expected[] = {
        {}, { 'x' }, { 'x', 0xFFFD }, { 'x', 0xFFFD }, { 'x', 0xFFFD }, { 'x', 0x1F600 },
    };
    for (size_t cut = 0; cut <= full.size(); ++cut)
        EXPECT_EQ(codepoints(full.substr(0, cut)), expected[cut]) << cut;
}

TEST(Codepoints, RandomBytesStayInRange)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round)
    {
        std::string text(random() % 12, '\0');
        for (char& c : text)
            c = static_cast<char>(0x80 | (random() & 0x7F)); // high bytes only
        uint64_t calls = 0;
        zk::forEachCodepoint(text, [&calls](uint32_t cp) {
            ++calls;
            ASSERT_LE(cp, 0x10FFFFu);
        });
        EXPECT_LE(calls, text.size());
    }
}

// The rule of the replacement loop written out plainly: search again from the start of each
// replacement.
std::string replaceAllSlowly(std::string text, const std::string& from, const std::string& to)
{
    size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos)
        text.replace(position, from.size(), to);
    return text;
}

TEST(ReplaceAll, SearchesTheResultAgain)
{
    struct Case
    {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    const Case cases[] = {
        { "a////b", "//", "/", "a/b" },
        { "a\\b\\c", "\\", "/", "a/b/c" },
        { "same", "a", "a", "same" },
        { "abc", "", "", "abc" },
        { "abc", "", "x", "abc" }, // empty search text: returns at once
        { "", "a", "b", "" },
        { "aaa", "a", "", "" },
        // Text before the last replacement is not searched again.
        { "xaabby", "ab", "", "xaby" },
        { "aab", "ab", "b", "ab" },
        { "abab", "ab", "ba", "baba" },
        { "abbb", "ab", "a", "a" },
        { "hello", "xyz", "q", "hello" },
        // A replacement containing the search text is not searched again (it would never end).
        { "aa", "a", "ba", "baba" },
        { "a/b", "/", "//", "a//b" },
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        zk::replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.from << " / " << c.to;
    }
}

TEST(ReplaceAll, MatchesThePlainLoopOnRandomInput)
{
    std::mt19937 random(42);
    const char alphabet[] = "ab/";
    const auto randomText = [&](size_t maxLength) {
        std::string out(random() % (maxLength + 1), ' ');
        for (char& c : out)
            c = alphabet[random() % 3];
        return out;
    };
    for (int round = 0; round < 3000; ++round)
    {
        const std::string text = randomText(16);
        std::string from = randomText(3);
        if (from.empty())
            from.push_back('a');
        const std::string to = randomText(3);
        if (to.find(from) != std::string::npos)
            continue;
        std::string ours = text;
        zk::replaceAll(ours, from, to);
        ASSERT_EQ(ours, replaceAllSlowly(text, from, to)) << text << " / " << from << " / " << to;
    }
}

TEST(ReplaceAll, LongRunsStayLinear)
{
    std::string text = "a" + std::string(1 << 20, '/') + "b";
    zk::replaceAll(text, "//", "/");
    EXPECT_EQ(text, "a/b");
}

TEST(Nodes, SplitsAtSeparators)
{
    struct Case
    {
        const char* path;
        char separator;
        std::vector<std::string> nodes;
    };
    const Case cases[] = {
        { "/root/group/param", '/', { "/root", "/group", "/param" } },
        { "a/b", '/', { "/b" } },
        { "//x", '/', { "//x" } },
        { "/a/", '/', { "/a", "/" } },
        { "/", '/', { "/" } },
        { "", '/', {} },
        { "plain", '/', {} },
        { ".x.y", '.', { ".x", ".y" } },
        { "/a//b", '/', { "/a", "//b" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::asNodes(c.path, c.separator), c.nodes) << c.path;
}

TEST(Tokenize, SkipsRunsOfDelimiters)
{
    struct Case
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        { "one two  three", " ", { "one", "two", "three" } },
        { " a,,b ", " ,", { "a", "b" } },
        { "", " ", {} },
        { " ,, ", " ,", {} },
        { "single", " ", { "single" } },
        { "abc", "", { "abc" } },
        { "x\ty\nz", "\t\n", { "x", "y", "z" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::Tokenize(c.text, c.delimiters), c.tokens) << c.text;
}

TEST(Trimmed, RemovesWhiteSpaceAtBothEnds)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "\t x y \n", "x y" }, { "", "" }, { " \t\r\n\v\f", "" }, { "abc", "abc" }, { "  a", "a" }, { "a  ", "a" },
        { "\xA0x\xA0", "\xA0x\xA0" }, // only C-locale white space
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::Trimmed(c.text), c.expected) << c.text;
}

} // namespace
