/*
 * Checks the text helpers: printf-style formatting, conversion between numbers and text, list
 * parsing, search and replace, paths, lines and numbered names. Most tests walk a table of cases
 * and usually print the row's input on failure, which identifies the row. The expected values
 * settle the edge cases, such as where text is cut, which way ties round, what saturates and what
 * empty or null input gives. The tests of copy names that use the CapturedLog fixture also check
 * whether anything was logged.
 */
#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"
#include "core/tests/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Captures the log for the whole test body, so a test can prove that its calls logged nothing as
// well as that they logged one particular line.
class CapturedLog : public ::testing::Test
{
protected:
    zktest::LogCapture log;
};

TEST(StringFormat, FormatsLikePrintf)
{
    EXPECT_EQ(zk::formattedString("%s-%03d-%.2f", "a", 7, 1.5), "a-007-1.50");
    EXPECT_EQ(zk::formattedString("%s", ""), "");
    std::string target = "old";
    // The result replaces the old content of target; it is not appended.
    zk::stdPrintf(target, "%d items", 3);
    EXPECT_EQ(target, "3 items");
}

TEST(StringFormat, LongResultIsCutAt4095Characters)
{
    const std::string big(10000, 'x');
    const std::string out = zk::formattedString("%s", big.c_str());
    EXPECT_EQ(out, std::string(4095, 'x'));
    std::string target;
    // The limit counts the whole result, not each argument: "ab" takes two of the 4095 characters
    // and leaves 4093 for the x's.
    zk::stdPrintf(target, "ab%s", big.c_str());
    ASSERT_EQ(target.size(), 4095u);
    EXPECT_EQ(target.substr(0, 3), "abx");
}

// The formats are built at run time on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
TEST(StringFormat, OverlongFormatLeavesTargetUnchanged)
{
    std::string target = "kept";
    // One character over the format limit. Unlike a result that is too long, which is cut, a
    // format that is too long changes nothing at all.
    const std::string longFormat(4097, 'f');
    zk::stdPrintf(target, longFormat.c_str());
    EXPECT_EQ(target, "kept");
    // A format of exactly 4096 characters is still formatted (and cut).
    const std::string limitFormat(4096, 'f');
    zk::stdPrintf(target, limitFormat.c_str());
    EXPECT_EQ(target, std::string(4095, 'f'));
}
#pragma GCC diagnostic pop

TEST(NumberToText, IntegersInDecimal)
{
    EXPECT_EQ(zk::intToString(0), "0");
    EXPECT_EQ(zk::intToString(-42), "-42");
    // INT_MIN has no positive counterpart in an int, so a conversion that negates first would
    // overflow here.
    EXPECT_EQ(zk::intToString(INT_MIN), "-2147483648");
    EXPECT_EQ(zk::longToString(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(zk::longToString(INT64_MIN), "-9223372036854775808");
}

TEST(NumberToText, FixedDecimalsRoundLikePrintf)
{
    struct Case
    {
        double value;
        int decimals;
        const char* expected;
    };
    // Ties go to the even digit: 0.5 gives "0" but 1.5 gives "2", and -0.25 gives "-0.2". All
    // these values are exact in a float, so the cast in the loop loses nothing.
    const Case floats[] = {
        { 2.5, 3, "2.500" }, { 1.0, 0, "1" },  { 0.5, 0, "0" },     { 1.5, 0, "2" },
        { -0.25, 1, "-0.2" }, { 1e10, 1, "10000000000.0" }, { 0.0, 2, "0.00" },
    };
    for (const Case& c : floats)
        EXPECT_EQ(zk::floatToString(static_cast<float>(c.value), c.decimals), c.expected) << c.value;

    // 2.675 has no exact double; the nearest one lies slightly below it, so two decimals give
    // "2.67" rather than "2.68".
    const Case doubles[] = {
        { 7.75, 0, "8" }, { 3.14159, 2, "3.14" }, { -3.14159, 4, "-3.1416" }, { 2.675, 2, "2.67" },
    };
    for (const Case& c : doubles)
        EXPECT_EQ(zk::doubleToString(c.value, c.decimals), c.expected) << c.value;
    EXPECT_EQ(zk::to_string_precision(7.75, 1), "7.8");

    // Huge values and many decimals are not cut by a fixed buffer.
    const std::string huge = zk::doubleToString(1e300, 0);
    // 1e300 written out is a 1 and 300 more digits, hence 301 characters.
    EXPECT_EQ(huge.size(), 301u);
    EXPECT_EQ(huge.substr(0, 3), "100");
    EXPECT_EQ(zk::doubleToString(0.5, 100), "0.5" + std::string(99, '0'));
    EXPECT_EQ(zk::doubleToString(INFINITY, 2), "inf");
    EXPECT_EQ(zk::doubleToString(-INFINITY, 2), "-inf");
    EXPECT_EQ(zk::doubleToString(NAN, 2), "nan");
}

TEST(NumberToText, StreamFormWithDefaultPrecision)
{
    EXPECT_EQ(zk::toString(0.1f), "0.1");
    // Streams show six significant digits by default: 1234567 has seven, so it is rounded and gets
    // an exponent. 100000 just fits, while 1000000 does not.
    EXPECT_EQ(zk::toString(1234567.0f), "1.23457e+06");
    EXPECT_EQ(zk::toString(100000.0f), "100000");
    EXPECT_EQ(zk::toString(1000000.0f), "1e+06");
    EXPECT_EQ(zk::toString(-17), "-17");
}

TEST(TextToNumber, ConvertsOrGivesZero)
{
    struct Case
    {
        const char* text;
        int asInt;
        float asFloat;
    };
    // Leading blanks are skipped and conversion stops at the first character that does not fit, so
    // "  -7x" gives -7. That is why "1e3" is 1 as an int, which stops at the e, but 1000 as a
    // float.
    const Case cases[] = {
        { "42", 42, 42.0f },       { "  -7x", -7, -7.0f },      { "3.75", 3, 3.75f },
        { "", 0, 0.0f },           { "abc", 0, 0.0f },          { "+12", 12, 12.0f },
        { "1e3", 1, 1000.0f },     { "\t 9", 9, 9.0f },         { "-0", 0, -0.0f },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(zk::stringToInt(c.text), c.asInt) << c.text;
        EXPECT_FLOAT_EQ(zk::stringToFloat(c.text), c.asFloat) << c.text;
    }
    // Null is accepted and gives zero, just like text without a number.
    EXPECT_EQ(zk::stringToInt(nullptr), 0);
    EXPECT_EQ(zk::stringToFloat(nullptr), 0.0f);
    // Above INT_MAX, so a detour through int would lose this value.
    EXPECT_EQ(zk::stringToUnsignedInt("4000000000"), 4000000000ul);
    EXPECT_EQ(zk::stringToUnsignedInt("x"), 0ul);
}

TEST(TextToNumber, HugeValuesSaturate)
{
    EXPECT_EQ(zk::stringToInt("99999999999999999999999"), INT_MAX);
    EXPECT_EQ(zk::stringToInt("-99999999999999999999999"), INT_MIN);
    // One above INT_MAX is clamped to the same result that the next line gets by plain conversion;
    // together they test both sides of the limit.
    EXPECT_EQ(zk::stringToInt("2147483648"), INT_MAX);
    EXPECT_EQ(zk::stringToInt("2147483647"), INT_MAX);
    EXPECT_EQ(zk::stringToInt("-2147483648"), INT_MIN);
    EXPECT_EQ(zk::stringToFloat("1e300"), INFINITY);
    EXPECT_EQ(zk::stringToFloat("-1e300"), -INFINITY);
    EXPECT_EQ(zk::stringToFloat("3.4028235e38"), FLT_MAX);
    // Above FLT_MAX but closer to it than to 2^128: rounds to FLT_MAX as a float conversion does.
    EXPECT_EQ(zk::stringToFloat("3.40282356e38"), FLT_MAX);
    // Past the midpoint between FLT_MAX and 2^128, about 3.40282357e38, so this one rounds up to
    // infinity.
    EXPECT_EQ(zk::stringToFloat("3.4028236e38"), INFINITY);
    // NaN is unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(zk::stringToFloat("nan")));
    EXPECT_EQ(zk::stringToUnsignedInt("99999999999999999999999"), ULONG_MAX);
}

TEST(ListParsing, TablesOfLists)
{
    struct Case
    {
        const char* text;
        char delimiter;
        std::vector<int> ints;
        std::vector<float> floats;
    };
    // Runs of delimiters collapse, so "1,,2" has two values and a trailing delimiter adds none.
    // Blanks separate numbers too, whatever the delimiter: "  7  8" gives 7 and 8. A token without
    // a number still counts as 0, as "x" shows, and so does the lone blank in ",, ,". Integers
    // drop the fraction, so -2.25 becomes -2.
    const Case cases[] = {
        { "1, 2,3", ',', { 1, 2, 3 }, { 1, 2, 3 } },
        { "  7  8", ',', { 7, 8 }, { 7, 8 } },
        { "", ',', {}, {} },
        { ",, ,", ',', { 0 }, { 0 } },
        { "x", ',', { 0 }, { 0 } },
        { "1.5;-2.25;", ';', { 1, -2 }, { 1.5f, -2.25f } },
        { "4 5 6", ' ', { 4, 5, 6 }, { 4, 5, 6 } },
        { "1,,2", ',', { 1, 2 }, { 1, 2 } },
        // A NUL delimiter must not walk past the end of the text.
        { "3 4", '\0', { 3, 4 }, { 3, 4 } },
    };
    for (const Case& c : cases)
    {
        std::vector<int> ints;
        std::vector<float> floats;
        EXPECT_EQ(zk::parseIntArray(ints, c.text, c.delimiter), c.ints.size()) << c.text;
        EXPECT_EQ(zk::parseFloatArray(floats, c.text, c.delimiter), c.floats.size()) << c.text;
        EXPECT_EQ(ints, c.ints) << c.text;
        EXPECT_EQ(floats, c.floats) << c.text;
    }
}

TEST(ListParsing, AppendsWithoutClearingAndReturnsTotalSize)
{
    std::vector<int> ints{ 9 };
    // The return value is the size of the whole list, not the number of values added: one old
    // value and two new ones make 3.
    EXPECT_EQ(zk::parseIntArray(ints, "1,2", ','), 3u);
    EXPECT_THAT(ints, ElementsAre(9, 1, 2));
    // Null text adds nothing, and the current size still comes back.
    EXPECT_EQ(zk::parseIntArray(ints, nullptr, ','), 3u);
}

TEST(ListParsing, TokensLongerThan511CharactersAreNotCut)
{
    // 600 digits of zeros then 5: a fixed token buffer would split it into two values.
    const std::string longToken = std::string(600, '0') + "5";
    std::vector<int> ints;
    std::vector<float> floats;
    EXPECT_EQ(zk::parseIntArray(ints, (longToken + ",6").c_str(), ','), 2u);
    EXPECT_THAT(ints, ElementsAre(5, 6));
    // The 5 stands after more than 600 zero decimals, far below the smallest float, so the value
    // becomes 0. The 6 after it proves that parsing goes on right behind the long token.
    EXPECT_EQ(zk::parseFloatArray(floats, ("0." + longToken + ",6").c_str(), ','), 2u);
    EXPECT_THAT(floats, ElementsAre(0.0f, 6.0f));
    // A very long list parses every value.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += std::to_string(i) + ",";
    ints.clear();
    // The text ends with a comma, which must not add a 5001st value.
    ASSERT_EQ(zk::parseIntArray(ints, many.c_str(), ','), 5000u);
    EXPECT_EQ(ints.back(), 4999);
}

TEST(ListParsing, StaleErrnoDoesNotSuppressIntegers)
{
    // Successful library calls do not clear errno. A parser that tests it without setting it to
    // zero first would take this old EINVAL for its own failure and drop good values.
    errno = EINVAL;
    std::vector<int> ints;
    EXPECT_EQ(zk::parseIntArray(ints, "1,2", ','), 2u);
    EXPECT_THAT(ints, ElementsAre(1, 2));
}

TEST(ListParsing, HugeIntegersSaturate)
{
    std::vector<int> ints;
    zk::parseIntArray(ints, "99999999999999,-99999999999999", ',');
    EXPECT_THAT(ints, ElementsAre(INT_MAX, INT_MIN));
}

TEST(Case, ChangesAsciiOnly)
{
    // The bytes from 0x80 up are a single-byte é and the UTF-8 pair for é. Changing any of them
    // would break the text in one encoding or the other, so they must pass through both
    // conversions untouched.
    std::string text = "abcXYZ 09\xE9\xC3\xA9";
    zk::toUpper(text);
    EXPECT_EQ(text, "ABCXYZ 09\xE9\xC3\xA9");
    zk::toLower(text);
    EXPECT_EQ(text, "abcxyz 09\xE9\xC3\xA9");
    const std::string constant = "MiXeD";
    // A const string gets a converted copy back, while the calls above changed text in place.
    EXPECT_EQ(zk::toUpper(constant), "MIXED");
    EXPECT_EQ(zk::toLower(constant), "mixed");
    EXPECT_EQ(constant, "MiXeD");
}

TEST(Tests, BeginsWithAndContains)
{
    struct Case
    {
        const char* text;
        const char* other;
        bool caseSensitive;
        bool beginsWith;
        bool contains;
    };
    // Empty search text is found in any text, even an empty one, but nothing else is found in
    // empty text. The "xABCx" rows have the match in the middle, so they tell the two functions
    // apart.
    const Case cases[] = {
        { "Layers", "layer", false, true, true },
        { "Layers", "layer", true, false, false },
        { "Layers", "Layer", true, true, true },
        { "", "", true, true, true },
        { "", "", false, true, true },
        { "", "a", false, false, false },
        { "abc", "", true, true, true },
        { "ab", "abc", false, false, false },
        { "xABCx", "abc", false, false, true },
        { "xABCx", "abc", true, false, false },
        { "xABCx", "ABC", true, false, true },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(zk::stringBeginsWith(c.text, c.other, c.caseSensitive), c.beginsWith)
            << c.text << " / " << c.other << " / " << c.caseSensitive;
        EXPECT_EQ(zk::stringContains(c.text, c.other, c.caseSensitive), c.contains)
            << c.text << " / " << c.other << " / " << c.caseSensitive;
    }
}

TEST(Replace, ContinuesAfterEachReplacement)
{
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    };
    // Text just inserted is not searched again: in the first row each "a" becomes "aa" once,
    // giving "aaaa" instead of growing for ever. Likewise "////" holds two pairs and becomes "//",
    // which is not reduced further. An empty search text matches nothing here, so the text stays
    // as it is.
    const Case cases[] = {
        { "aa", "a", "aa", "aaaa" },
        { "a////b", "//", "/", "a//b" },
        { "abc", "", "x", "abc" },
        { "abcabc", "bc", "", "aa" },
        { "", "a", "b", "" },
        { "hello", "xyz", "q", "hello" },
        { "a.b.c", ".", "::", "a::b::c" },
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        zk::stringReplace(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text;
        // The copying form must agree with the one that works in place.
        EXPECT_EQ(zk::stringReplaced(c.text, c.search, c.replacement), c.expected) << c.text;
    }
}

TEST(Strip, RemovesListedCharacters)
{
    std::string text = "a/b:c.mov";
    // The dot is stripped along with the separators, so an extension runs into the name; pass a
    // name without one if the extension has to survive.
    zk::stringStripInvalidFilePathCharacters(text);
    EXPECT_EQ(text, "abcmov");
    text = "\\,/:?<>|.keep";
    zk::stringStripInvalidFilePathCharacters(text);
    EXPECT_EQ(text, "keep");
    text = "banana";
    // The second argument is a set of characters, not a substring: every a and every n goes, which
    // leaves only "b".
    zk::stringStripCharacters(text, "an");
    EXPECT_EQ(text, "b");
    text = "same";
    zk::stringStripCharacters(text, "");
    EXPECT_EQ(text, "same");
}

TEST(Paths, SplitsNamesAndExtensions)
{
    struct Case
    {
        const char* path;
        const char* filename;
        const char* withoutExt;
        const char* ext;
    };
    // The extension starts after the last dot, but the name without extension ends at the first
    // dot of the whole path: "movie.final.mov" gives "movie", and "clips.old/a.mov" gives just
    // "clips". That name also keeps its directories, unlike the filename. With no dot at all, both
    // functions return the whole path, as for "README" and "dir/". Slash and backslash both end a
    // directory.
    const Case cases[] = {
        { "movie.final.mov", "movie.final.mov", "movie", "mov" },
        { "README", "README", "README", "README" },
        { "clips.old/a.mov", "a.mov", "clips", "mov" },
        { "C:\\clips/b\\a.mov", "a.mov", "C:\\clips/b\\a", "mov" },
        { "dir/", "", "dir/", "dir/" },
        { "", "", "", "" },
        { "name.", "name.", "name", "" },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(zk::getFilenameFromPath(c.path), c.filename) << c.path;
        EXPECT_EQ(zk::getFilenameWithoutExt(c.path), c.withoutExt) << c.path;
        EXPECT_EQ(zk::getFileExt(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(zk::makePathNice("C:\\a\\b/c"), "C:/a/b/c");
}

TEST(Lines, ReadsEveryLineThenMinusOne)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> lines;
    };
    // A newline ends a line rather than separating two, so "\n" is one empty line and a final
    // newline adds no other. The carriage return stays in the line. The last row is built with its
    // length because a C string would end at the NUL, which readLine has to treat as an ordinary
    // character.
    const Case cases[] = {
        { "a\nb", { "a", "b" } },
        { "\n", { "" } },
        { "", {} },
        { "x\r\ny\n", { "x\r", "y" } },
        { "\n\nz", { "", "", "z" } },
        { std::string("a\0b\nc", 5), { std::string("a\0b", 3), "c" } },
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> lines;
        std::string line;
        int offset = 0;
        // Each call returns the offset at which the next one starts; at -1 line holds nothing new,
        // so it is not stored.
        while ((offset = zk::readLine(line, c.text, offset)) != -1)
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
    }

    std::string out = "unchanged";
    EXPECT_EQ(zk::readLine(out, "a\nb", 0), 2);
    EXPECT_EQ(out, "a");
    // The last line has no newline, yet it still returns an offset, 3, the length of the text.
    // Only the next call, from 3, gives -1, so no line is lost.
    EXPECT_EQ(zk::readLine(out, "a\nb", 2), 3);
    EXPECT_EQ(out, "b");
    out = "unchanged";
    EXPECT_EQ(zk::readLine(out, "a\nb", 3), -1);
    // Negative offsets end the reading like one past the end, and out keeps its old content.
    EXPECT_EQ(zk::readLine(out, "a\nb", -1), -1);
    EXPECT_EQ(zk::readLine(out, "a\nb", INT_MIN), -1);
    EXPECT_EQ(out, "unchanged");
}

TEST(Names, TrailingNumbers)
{
    struct Case
    {
        const char* text;
        int value;
        const char* without;
    };
    // Only digits belong to the number: in "v-3" the minus stays with the name and the value is 3.
    // The blank in "Clip " stays as well. A run too long for an int gives INT_MAX, but it is still
    // removed whole.
    const Case cases[] = {
        { "Clip 12", 12, "Clip " }, { "Clip", 0, "Clip" }, { "12", 12, "" },
        { "", 0, "" },              { "a007", 7, "a" },    { "x99999999999999999999", INT_MAX, "x" },
        { "v-3", 3, "v-" },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(zk::getTrailingIntValue(c.text), c.value) << c.text;
        EXPECT_EQ(zk::removeTrailingIntValue(c.text), c.without) << c.text;
    }
}

TEST(Names, NewNameIncremental)
{
    struct Case
    {
        std::vector<std::string> names;
        const char* base;
        const char* expected;
    };
    // The new number is one above the highest trailing number among the matching names. Matching
    // ignores case and takes longer words too: "layer 3" leads to 4 and "Layers 7" to 8, while
    // "Other 20" is passed over. A bare "Layer" counts as 0. The last row shows that counting goes
    // on past INT_MAX without wrapping.
    const Case cases[] = {
        { { "Layer 1", "layer 3" }, "Layer", "Layer 4" },
        { {}, "Layer", "Layer 1" },
        { { "Layer" }, "Layer", "Layer 1" },
        { { "Layers 7", "Other 20" }, "Layer", "Layer 8" },
        { { "Layer 2147483647" }, "Layer", "Layer 2147483648" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::getNewNameIncremental(c.names, c.base), c.expected) << c.base;
}

TEST_F(CapturedLog, CopyNameIncremental)
{
    struct Case
    {
        std::vector<std::string> names;
        const char* name;
        const char* expected;
    };
    // A name without a number starts at 2, even when the list is empty. A name with one keeps its
    // number if that is free and otherwise counts up: with "Take 9" and "Take 10" taken, "Take 9"
    // becomes "Take 11". Leading zeros are dropped before the comparison, so "Take 007" collides
    // with "Take 7" and becomes "Take 8".
    const Case cases[] = {
        { { "Clip 2", "Clip 3" }, "Clip", "Clip 4" },
        { {}, "Clip", "Clip 2" },
        { { "Clip 2" }, "Clip", "Clip 3" },
        { {}, "Clip 5", "Clip 5" },
        { { "Clip 5" }, "Clip 5", "Clip 6" },
        { {}, "42", "42" },
        { { "42" }, "42", "43" },
        { {}, "Take 007", "Take 7" },
        { { "Take 7" }, "Take 007", "Take 8" },
        { { "Take 9", "Take 10" }, "Take 9", "Take 11" },
        { { "clip 2" }, "Clip", "Clip 2" }, // case-sensitive
        { { "x0" }, "x000", "x1" },
        // Runs too long for an int go on counting in decimal.
        { { "c99999999999999999999" }, "c99999999999999999999", "c100000000000000000000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::getCopyNameIncremental(c.names, c.name), c.expected) << c.name;
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(CapturedLog, CopyNameOfEmptyNameIsAnErrorReport)
{
    EXPECT_EQ(zk::getCopyNameIncremental({ "a" }, ""), "");
    ASSERT_EQ(log.lines().size(), 1u);
    // The number in brackets is matched as any run of digits, so the test does not depend on where
    // in its source the error is raised.
    EXPECT_THAT(log.lines()[0], ::testing::MatchesRegex("  ERROR: Escaped from error in getCopyNameIncremental\\([0-9]+\\): "
                                                    "New Name cannot be empty\\.\\.\n?"));
}

TEST(Names, CopyNameWithManyTakenNamesStaysQuick)
{
    std::vector<std::string> names;
    // Every candidate from "Clip 2" to "Clip 20000" is taken. Scanning the list anew for each
    // would cost about 200 million string comparisons. Only the resulting name is checked, so such
    // a slowdown would show in the running time alone.
    for (int i = 1; i <= 20000; ++i)
        names.push_back("Clip " + std::to_string(i));
    EXPECT_EQ(zk::getCopyNameIncremental(names, "Clip"), "Clip 20001");
}

} // namespace
