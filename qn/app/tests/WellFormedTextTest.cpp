#include "qn/app/QNWellFormedText.h"
#include "qn/app/tests/MalformedUtf8.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <string>
#include <vector>

namespace juce {
// JUCE's application base reads the command line from here; its main sets them.
extern const char* const* juce_argv;
extern int juce_argc;
} // namespace juce

namespace {

using qntest::MalformedUtf8;
using qntest::malformedText;

juce::String expected(const MalformedUtf8& c)
{
    const juce::String bad = juce::String::repeatedString(juce::String::charToString(0xFFFD), c.replacements);
    if (c.atEnd)
        return juce::String::repeatedString("x", 64) + bad;
    return juce::String::repeatedString("A" + bad + "B", 8);
}

// Malformed bytes made into a string to show come out well-formed, with one U+FFFD per bad
// sequence, and the string then goes through the copies and walks that overran on the raw bytes.
TEST(WellFormedText, MalformedBytesAreReplacedForShowing)
{
    for (const MalformedUtf8& c : qntest::malformedUtf8())
    {
        SCOPED_TRACE(c.what);
        const std::string in = malformedText(c);
        const juce::String text = qn::textFromUtf8(in);
        EXPECT_TRUE(qn::isWellFormedText(text));
        EXPECT_EQ(text, expected(c));
        const juce::String copy{ juce::StringRef(text) };
        EXPECT_EQ(copy.toUpperCase().length(), expected(c).length());
        EXPECT_EQ(copy.getLastCharacter(), expected(c).getLastCharacter());
        EXPECT_EQ((copy + "!").length(), expected(c).length() + 1);
        // NUL-terminated bytes take the same way.
        EXPECT_EQ(qn::textFromUtf8(in.c_str()), expected(c));
    }
}

// Callers that report get nothing for the same bytes, and well-formed bytes unchanged.
TEST(WellFormedText, MalformedBytesAreRefusedWhereTheCallerReports)
{
    for (const MalformedUtf8& c : qntest::malformedUtf8())
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(qn::wellFormedTextFromUtf8(malformedText(c)).has_value());
    }
    struct Good
    {
        std::string bytes;
        juce::String text;
    };
    const Good good[] = {
        { "", juce::String() },
        { "plain", "plain" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", juce::String(L"caf\u00E9 \u20AC \U0001F600 \U0010FFFF") },
        { std::string("cut\0here", 8), "cut" },
    };
    for (const Good& g : good)
    {
        const std::optional<juce::String> text = qn::wellFormedTextFromUtf8(g.bytes);
        ASSERT_TRUE(text.has_value()) << g.bytes;
        EXPECT_EQ(*text, g.text);
        EXPECT_EQ(qn::textFromUtf8(g.bytes), g.text);
    }
}

// The command line reaches JUCE mended: its application base makes each argument a string the
// way that overran on the raw bytes.
TEST(WellFormedText, CommandLineArgumentsReachJuceMended)
{
    std::vector<std::string> raw{ "tarnel" };
    juce::StringArray expectedArguments;
    for (const MalformedUtf8& c : qntest::malformedUtf8())
    {
        raw.push_back(malformedText(c));
        expectedArguments.add(expected(c));
    }
    raw.push_back("--debug-gl");
    expectedArguments.add("--debug-gl");
    std::vector<const char*> argv;
    for (const std::string& argument : raw)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    qn::WellFormedArguments arguments(int(raw.size()), argv.data());
    const char* const* previousArgv = juce::juce_argv;
    const int previousArgc = juce::juce_argc;
    juce::juce_argv = arguments.argv();
    juce::juce_argc = arguments.argc();
    const juce::StringArray seen = juce::JUCEApplicationBase::getCommandLineParameterArray();
    const juce::String line = juce::JUCEApplicationBase::getCommandLineParameters();
    juce::juce_argv = previousArgv;
    juce::juce_argc = previousArgc;

    EXPECT_EQ(seen, expectedArguments);
    EXPECT_TRUE(qn::isWellFormedText(line));
    EXPECT_TRUE(line.endsWith("--debug-gl"));
}

} // namespace
