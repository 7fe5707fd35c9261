/*
 * Pins down how paths are converted between two forms, and how typed expressions become numbers or
 * are refused. Most tests are tables: each row holds a name or text, the call or its input, and
 * the expected result, and one loop runs them all. The expression tests fill the output with a
 * marker value first, so a refused text must both return false and leave the output as it was. The
 * small helpers above the tests build inputs with malformed bytes, a chosen bracket depth or a
 * chosen length.
 */
#include "qn/app/QNExpression.h"
#include "qn/app/QNPathParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A string of those bytes as JUCE keeps them, unchecked: JUCE's own constructor without a size
// overruns on an overlong form already.
juce::String rawBytes(const char* bytes)
{
    // strlen counts both bytes of an overlong NUL, since neither C0 nor 80 is a zero byte, so the
    // text after them is kept as well.
    return juce::String::fromUTF8(bytes, int(std::strlen(bytes)));
}

// "(((1)))" with that many brackets.
juce::String nested(int depth)
{
    return juce::String::repeatedString("(", depth) + "1" + juce::String::repeatedString(")", depth);
}

// "1+1+...+1" of that many characters (an odd count).
juce::String sum(int length)
{
    // The value is length / 2 + 1: a length of 5 gives "1+1+1", which is 3. An even length comes
    // out one character longer than asked.
    return juce::String::repeatedString("1+", length / 2) + "1";
}

// The two directions treat other types differently: toTypedPath gives an empty string for types 2
// and 5, while toInternalPath hands a path of type 1 back unchanged, even without a leading slash.
TEST(PathParser, ConvertsSegmentsOfTypeFourOnly)
{
    // One parser serves all the rows, which works because no row adds an alias.
    qn::PathParser parser;
    const struct
    {
        const char* name;
        // Wrapping the call lets one table cover both conversions with their type numbers.
        std::function<std::string(qn::PathParser&, const std::string&)> convert;
        std::string path;
        std::string expected;
    } cases[] = {
        { "typed: digits go", [](auto& p, auto& s) { return p.toTypedPath(s, 4); }, "/layer12/clip3/opacity",
          "/layer/clip/opacity" },
        { "typed: no slash", [](auto& p, auto& s) { return p.toTypedPath(s, 4); }, "layer12", "" },
        { "typed: text before the first slash dropped", [](auto& p, auto& s) { return p.toTypedPath(s, 4); },
          "x1/a2/b", "/a/b" },
        { "typed: the second slash of a pair starts the next segment",
          [](auto& p, auto& s) { return p.toTypedPath(s, 4); }, "/a1//b2", "/a//b" },
        { "typed: only the slash", [](auto& p, auto& s) { return p.toTypedPath(s, 4); }, "/", "/" },
        { "typed: type 2", [](auto& p, auto& s) { return p.toTypedPath(s, 2); }, "/layer12/clip3", "" },
        { "typed: type 5 is not 4", [](auto& p, auto& s) { return p.toTypedPath(s, 5); }, "/layer12", "" },
        { "internal: no aliases", [](auto& p, auto& s) { return p.toInternalPath(s, 4); }, "/layer/clip",
          "/layer/clip" },
        { "internal: digits stay", [](auto& p, auto& s) { return p.toInternalPath(s, 4); }, "/layer1/clip2",
          "/layer1/clip2" },
        { "internal: no slash", [](auto& p, auto& s) { return p.toInternalPath(s, 4); }, "layer", "" },
        { "internal: type 1 unchanged", [](auto& p, auto& s) { return p.toInternalPath(s, 1); }, "any1/thing",
          "any1/thing" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.convert(parser, c.path), c.expected) << c.name;
    EXPECT_TRUE(parser.handlesType(4));
    EXPECT_FALSE(parser.handlesType(1));
    EXPECT_FALSE(parser.handlesType(6));
}

TEST(PathParser, AliasesReplaceWordsBothWays)
{
    qn::PathParser parser;
    std::string word = "Opacity2";
    // The word is passed by reference and changed, so it has to be a variable. The parser still
    // keeps the spelling with digits for toInternalPath, as the next check shows. In the other
    // direction the digits are dropped before the lookup: Opacity7 becomes Opacity, which matches
    // the alias and gives opacity.
    parser.addAlias("opacity", word);
    EXPECT_EQ(word, "Opacity") << "the caller's word loses its digits";
    EXPECT_EQ(parser.toInternalPath("/layer1/opacity", 4), "/layer1/Opacity2");
    EXPECT_EQ(parser.toTypedPath("/layer1/Opacity7", 4), "/layer/opacity");
    // An empty alias counts as none.
    std::string empty;
    // Were the empty word used as a replacement, "/clip" would turn into "/".
    parser.addAlias("clip", empty);
    EXPECT_EQ(parser.toInternalPath("/clip", 4), "/clip");
}

TEST(PathParser, SplitsJoinsAndKeepsOneDefault)
{
    // Empty parts vanish here, at the ends and between double slashes, whereas toTypedPath keeps
    // an empty segment. joinWords puts no slash back, so it does not undo splitPath.
    EXPECT_EQ(qn::PathParser::splitPath("/layer/clip//opacity/"),
              (std::vector<std::string>{ "layer", "clip", "opacity" }));
    EXPECT_TRUE(qn::PathParser::splitPath("").empty());
    EXPECT_EQ(qn::PathParser::joinWords({ "a", "", "bc" }), "abc");

    auto* first = new qn::PathParser;
    // The default parser is owned by the class, so it must come from new. Setting the same pointer
    // again must not delete it, or the default would dangle.
    qn::PathParser::setDefault(first);
    EXPECT_EQ(qn::PathParser::getDefault(), first);
    qn::PathParser::setDefault(first);
    EXPECT_EQ(qn::PathParser::getDefault(), first) << "setting the same parser again keeps it";
    auto* second = new qn::PathParser;
    qn::PathParser::setDefault(second); // deletes the first
    EXPECT_EQ(qn::PathParser::getDefault(), second);
    // Deleting the default parser directly also clears the default, so no dangling pointer is left
    // for later tests.
    delete second;
    EXPECT_EQ(qn::PathParser::getDefault(), nullptr);
}

TEST(Expressions, TypedTextsEvaluateOrFail)
{
    // No row expects this number from a successful call, so finding it afterwards shows that the
    // output was not written.
    const double untouched = -12345.0;
    // The sum rows rely on an even length limit: with a limit of 100, sum(99) has 49 pairs and a
    // final 1, which makes 50, the limit halved. In the malformed rows the literal is split after
    // \x80 because a hex escape would otherwise swallow the digits that follow. A unit is matched
    // without regard to case or its own surrounding blanks, but only at the very end of the text,
    // so "5 % " fails.
    const struct
    {
        const char* name;
        std::function<bool(double&)> run;
        bool ok;
        double expected;
    } cases[] = {
        { "blanks, plus, per cent", [](double& v) { return qn::parseValueText("  + 50 %", "%", v); }, true, 50 },
        { "unit without blanks or case", [](double& v) { return qn::parseValueText("2*3 px", " PX ", v); }, true,
          6 },
        { "several plus signs", [](double& v) { return qn::parseValueText("++ +7", "", v); }, true, 7 },
        { "minus kept", [](double& v) { return qn::parseValueText("-2.5dB", "db", v); }, true, -2.5 },
        { "inf", [](double& v) { return qn::parseValueText("inf", "", v); }, true, kInf },
        { "INF", [](double& v) { return qn::parseValueText("INF", "", v); }, true, kInf },
        { "exponent", [](double& v) { return qn::evaluateExpression("1e30", v); }, true, 1e30 },
        { "inf in arithmetic", [](double& v) { return qn::evaluateExpression("-inf * 2", v); }, true, -kInf },
        { "abc", [](double& v) { return qn::parseValueText("abc", "", v); }, false, untouched },
        { "syntax error", [](double& v) { return qn::evaluateExpression("2 +* 3", v); }, false, untouched },
        // JUCE's parser reads an empty text as 0.
        { "only the unit", [](double& v) { return qn::parseValueText(" %", "%", v); }, true, 0 },
        { "blank after the unit", [](double& v) { return qn::parseValueText("5 % ", "%", v); }, false, untouched },
        { "empty", [](double& v) { return qn::evaluateExpression("", v); }, true, 0 },
        { "brackets at the nesting limit",
          [](double& v) { return qn::evaluateExpression(nested(qn::kMaxExpressionNesting), v); }, true, 1 },
        { "brackets nested deeper",
          [](double& v) { return qn::evaluateExpression(nested(qn::kMaxExpressionNesting + 1), v); }, false,
          untouched },
        { "brackets nested thousands deep", [](double& v) { return qn::evaluateExpression(nested(5000), v); },
          false, untouched },
        { "a sum within the length limit",
          [](double& v) { return qn::evaluateExpression(sum(qn::kMaxExpressionLength - 1), v); }, true,
          double(qn::kMaxExpressionLength / 2) },
        { "a sum just over it", [](double& v) { return qn::evaluateExpression(sum(qn::kMaxExpressionLength + 1), v); },
          false, untouched },
        { "a sum longer than that", [](double& v) { return qn::evaluateExpression(sum(100001), v); }, false,
          untouched },
        { "an overlong NUL inside",
          [](double& v) { return qn::evaluateExpression(rawBytes(":009.4\xC0\x80" "0902 ,513"), v); },
          false, untouched },
        { "an overlong NUL typed with a unit",
          [](double& v) { return qn::parseValueText(rawBytes(":009.4\xC0\x80" "0902 ,513"), "px", v); }, false,
          untouched },
        { "an overlong NUL in the unit",
          [](double& v) { return qn::parseValueText("1 px", rawBytes("p\xC0\x80" "0902 ,513"), v); }, false,
          untouched },
        { "unknown function", [](double& v) { return qn::evaluateExpression("foo(1)", v); }, false, untouched },
        { "unit not at the end", [](double& v) { return qn::parseValueText("5 px 2", "px", v); }, false,
          untouched },
    };
    for (const auto& c : cases)
    {
        double value = untouched;
        EXPECT_EQ(c.run(value), c.ok) << c.name;
        // Exact comparison is intended: it also works for infinity, where a tolerance based on the
        // difference would compute inf - inf, which is NaN.
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST(Expressions, TheIntFormRoundsToEvenAndRefusesWhatDoesNotFit)
{
    const int untouched = -777;
    // Halves go to the even neighbour: 2.5 gives 2, while 3.5 and 7/2 give 4. The range applies to
    // the rounded value, so 2147483647.5 becomes 2147483648 and is refused. The lowest int is
    // written as a subtraction because 2147483648 alone does not fit an int. inf - inf is NaN,
    // which has no int form either.
    const struct
    {
        const char* text;
        bool ok;
        int expected;
    } cases[] = {
        { "2.5", true, 2 },
        { "3.5", true, 4 },
        { "-2.5", true, -2 },
        { "2.4999", true, 2 },
        { "7/2", true, 4 },
        { "2147483647", true, 2147483647 },
        { "-2147483648", true, -2147483647 - 1 },
        { "2147483647.5", false, untouched },
        { "-2147483649", false, untouched },
        { "inf", false, untouched },
        { "-inf", false, untouched },
        { "inf - inf", false, untouched },
        { "1e30", false, untouched },
        { "x", false, untouched },
    };
    for (const auto& c : cases)
    {
        // The type of this variable selects the int overload of evaluateExpression.
        int value = untouched;
        EXPECT_EQ(qn::evaluateExpression(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

} // namespace
