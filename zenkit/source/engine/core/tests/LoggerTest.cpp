/*
 * Checks the logger's output line by line: prefixes, type mask, indentation, number formatting,
 * scopes and the print hook. The logger is one shared instance, so mask and indent level would
 * leak from test to test; the fixture resets both before each one. Finished lines reach the test
 * through the hook that the fixture's capture installs, and are compared as whole strings, spaces
 * included.
 */
#include "core/ZKLogger.h"
#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR);
        // There is no direct reset, so the level is stepped down until it is 0. A scope left open
        // by an earlier test would otherwise shift the expected text.
        while (zk::Logger::Instance().GetIndentLevel() > 0)
            zk::Logger::Instance().Unindent();
    }
    void TearDown() override { zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR); }

    // Being a member, it is installed before SetUp runs and removed after TearDown, and each test
    // starts with no lines.
    zktest::LogCapture capture;
};

TEST_F(LoggerTest, PrefixesByExactTypeAndMask)
{
    struct Case
    {
        uint32_t mask;
        uint32_t type;
        const char* expected; // null: nothing printed
    };
    // The mask is tested by bits, the prefix by the exact value. Type 3 shares bits with mask 7
    // and is printed, but equals no single type and so becomes UNKNOWN. Type 16 has no bit in 7
    // and is dropped until the mask has all bits set.
    const Case cases[] = {
        { 7, zk::INFO, "   INFO: x" },
        { 7, zk::WARNING, "WARNING: x" },
        { 7, zk::ERROR, "  ERROR: x" },
        { 7, zk::DEBUG, nullptr },
        { 15, zk::DEBUG, "  DEBUG: x" },
        { 7, 3, "UNKNOWN: x" },
        { 7, 16, nullptr },
        { 0xFFFFFFFF, 16, "UNKNOWN: x" },
    };
    for (const Case& c : cases)
    {
        capture.clear();
        zk::Logger::Instance().SetTypeMask(c.mask);
        zk::Logger::Instance().Print(c.type, "x");
        if (c.expected)
        {
            ASSERT_EQ(capture.lines().size(), 1u) << "type " << c.type;
            EXPECT_EQ(capture.lines()[0], c.expected);
        }
        else
        {
            EXPECT_TRUE(capture.lines().empty()) << "type " << c.type;
        }
    }
}

TEST_F(LoggerTest, IndentAddsFourSpacesPerLevelAndStopsAtZero)
{
    zk::Logger& log = zk::Logger::Instance();
    log.Indent();
    log.Indent();
    log.Print(zk::INFO, "x");
    log.Unindent();
    log.Unindent();
    log.Unindent(); // stays at 0
    log.Print(zk::INFO, "y");
    ASSERT_EQ(capture.lines().size(), 2u);
    // One space belongs to the prefix, followed by 2 * 4 = 8 for the indent.
    EXPECT_EQ(capture.lines()[0], "   INFO:         x");
    EXPECT_EQ(capture.lines()[1], "   INFO: y");
    EXPECT_EQ(log.GetIndentLevel(), 0u);
}

TEST_F(LoggerTest, TypedPrintFormatting)
{
    zk::Logger& log = zk::Logger::Instance();
    log.Print(zk::INFO, "flag ", true);
    log.Print(zk::INFO, "sum ", 0.1 + 0.2);
    log.Print(zk::INFO, "big ", 1234.5);
    log.Print(zk::INFO, "third ", 2.0 / 3.0);
    log.Print(zk::INFO, "n=", 42, " s=", std::string("abc"), " u=", 7ul);
    ASSERT_EQ(capture.lines().size(), 5u);
    EXPECT_EQ(capture.lines()[0], "   INFO: flag true");
    // Doubles are printed with three significant digits, so 0.1 + 0.2 shows no rounding tail and
    // 1234.5 changes to exponent form.
    EXPECT_EQ(capture.lines()[1], "   INFO: sum 0.3");
    EXPECT_EQ(capture.lines()[2], "   INFO: big 1.23e+03");
    EXPECT_EQ(capture.lines()[3], "   INFO: third 0.667");
    EXPECT_EQ(capture.lines()[4], "   INFO: n=42 s=abc u=7");
}

TEST_F(LoggerTest, LogPrintFormatsAndCutsLongText)
{
    zk::logPrint(zk::ERROR, "Escaped from error in %s(%i): %s.", "getCopyNameIncremental", 12,
                 "New Name cannot be empty.");
    ASSERT_EQ(capture.lines().size(), 1u);
    // The two stops are right: one ends the reason, the other comes from the format string.
    EXPECT_EQ(capture.lines()[0], "  ERROR: Escaped from error in getCopyNameIncremental(12): New Name cannot be empty..");

    capture.clear();
    const std::string longText(10000, 'a');
    zk::logPrint(zk::INFO, "%s", longText.c_str());
    ASSERT_EQ(capture.lines().size(), 1u);
    // The prefix "   INFO: " has 9 characters, and 4095 of the 10000 characters of text are kept.
    // The cut applies to the text alone, not to the prefix.
    EXPECT_EQ(capture.lines()[0].size(), 9u + 4095u);
}

TEST_F(LoggerTest, DebugPrintFormIsSilentStringFormNeedsDebugBit)
{
    zk::Logger::Instance().SetTypeMask(0xFFFFFFFF);
    // Prints nothing even with every mask bit set, so the silence comes from this overload and not
    // from the mask.
    zk::debugPrint("format %d", 5);
    EXPECT_TRUE(capture.lines().empty());
    zk::debugPrint(std::string("text"));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "  DEBUG: text");
    capture.clear();
    zk::Logger::Instance().SetTypeMask(7);
    zk::debugPrint(std::string("text"));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(LoggerTest, ScopedLogIndentsEvenWhenMaskedAndRestoresLevel)
{
    zk::Logger& log = zk::Logger::Instance();
    {
        // The default mask drops this opening line, yet the level still rises, so "inner" below is
        // indented under a heading that was never printed.
        zk::ScopedLog scope(zk::DEBUG, "hidden");
        EXPECT_EQ(log.GetIndentLevel(), 1u);
        log.Print(zk::INFO, "inner");
        scope.EndScope(zk::INFO, "Successfully initialized ", "TextureUploader");
    }
    EXPECT_EQ(log.GetIndentLevel(), 0u);
    {
        zk::ScopedLog scope(zk::INFO, "Initializing TextureUploader");
    }
    EXPECT_EQ(log.GetIndentLevel(), 0u);
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[0], "   INFO:     inner");
    // No indent here: EndScope goes back to the outer level before it prints. The second scope
    // adds only its opening line, as closing without EndScope prints nothing, which makes three
    // lines in all.
    EXPECT_EQ(capture.lines()[1], "   INFO: Successfully initialized TextureUploader");
    EXPECT_EQ(capture.lines()[2], "   INFO: Initializing TextureUploader");
}

TEST_F(LoggerTest, ScopeFailureReportHasNoFinalStop)
{
    zk::ScopedLog scope(zk::INFO, "Initializing X");
    scope.EndScope(zk::ERROR, "Escaped from error in ", "init", "(", 42, "): ", std::string("reason"));
    ASSERT_EQ(capture.lines().size(), 2u);
    // The parts are joined as given, and no stop is added after the reason. Index 0 holds the
    // scope's opening line.
    EXPECT_EQ(capture.lines()[1], "  ERROR: Escaped from error in init(42): reason");
}

TEST_F(LoggerTest, OutputMessageBypassesMaskAndPrefix)
{
    zk::Logger::Instance().SetTypeMask(0);
    zk::Logger::Instance().OutputMessage("raw");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "raw");
}

TEST_F(LoggerTest, NoHookDropsQuietly)
{
    // Without a hook nothing reaches the standard streams, and nothing is kept for a hook
    // installed later.
    zk::Logger::SetPrintHook(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    zk::Logger::Instance().Print(zk::INFO, "dropped line");
    zk::logPrint(zk::ERROR, "dropped %d", 1);
    zk::Logger::Instance().OutputMessage("dropped message");
    // Both streams are taken back before the checks, so that a failure message is not swallowed by
    // the capture.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    // Takes over the hook from the fixture's capture. It must see only the line printed after it,
    // not the three dropped ones.
    zktest::LogCapture later;
    zk::Logger::Instance().Print(zk::INFO, "kept");
    EXPECT_EQ(later.lines(), std::vector<std::string>{ "   INFO: kept" });
}

TEST_F(LoggerTest, ConcurrentScopesAndPrintsAreRaceFree)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i)
            {
                zk::ScopedLog scope(zk::INFO, "open ", i);
                zk::logPrint(zk::WARNING, "line %d", i);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(zk::Logger::Instance().GetIndentLevel(), 0u);
    // Each pass gives one opening line and one warning, and the closing scope adds none: 4 * 500 *
    // 2 = 4000. Only the count is compared, as the order of lines between threads varies from run
    // to run.
    EXPECT_EQ(capture.lines().size(), 4u * 500u * 2u);
}

} // namespace
