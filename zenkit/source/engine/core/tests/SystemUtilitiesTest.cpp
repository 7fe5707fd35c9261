/*
 * Checks small helpers (string hashing, averaging, range moves, sets, timing reports, graph
 * colours, thread count and memory limits) mostly against values worked out by hand. Where there
 * are many inputs, they sit in a local table that one loop walks. The timer tests differ: they
 * sleep in real time and read the result through a captured log, so they put lower bounds on
 * durations. Thread count and installed memory depend on the machine, so there only relations are
 * checked.
 */
#include "core/ZKGraphStyle.h"
#include "core/text/ZKHash.h"
#include "core/memory/ZKMemoryBudget.h"
#include "core/ZKRunningAverage.h"
#include "core/ZKScopeTimer.h"
#include "core/ZKSet.h"
#include "core/ZKSystem.h"
#include "core/ZKVectorUtils.h"
#include "core/tests/LogCapture.h"
#include "gfx/ZKSystemMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(HashTest, TableOfStrings)
{
    struct Case
    {
        // A std::string keeps the length of the s literals, so the row with a NUL inside really
        // holds seven characters and the hash itself has to stop after the third.
        std::string text;
        uint64_t hash;
    };
    // Each step is h = h * 101 + character, from h = 0: "abc" goes 97, then 97 * 101 + 98 = 9895,
    // then 9895 * 101 + 99 = 999494. Characters count as signed, so \x80 adds -128 and "a\x80"
    // ends at 9669.
    const Case cases[] = {
        { "", 0 },
        { "a", 97 },
        { "abc", 999494 },
        { "abc\0def"s, 999494 },         // stops at the first NUL
        { "\xff"s, 0xFFFFFFFFFFFFFFFFull }, // a high byte adds a negative amount
        { "a\x80"s, 97ull * 101 - 128 },
        // Long texts wrap modulo 2^64.
        { "ZenKit Task Thread #12", [] {
              // Unsigned overflow wraps by definition, so this plain loop yields the expected
              // value without a hand-computed constant. The cast through int64_t keeps the sign of
              // a negative character.
              uint64_t h = 0;
              for (char c : std::string("ZenKit Task Thread #12"))
                  h = h * 101 + uint64_t(int64_t(c));
              return h;
          }() },
    };
    for (const Case& c : cases)
    {
        // The three entry points must agree; hashed gives the same number as decimal text.
        EXPECT_EQ(zk::Hash::hashString(c.text), c.hash) << c.text;
        EXPECT_EQ(zk::hashFromString(c.text), c.hash) << c.text;
        EXPECT_EQ(zk::hashed(c.text), std::to_string(c.hash)) << c.text;
    }
    EXPECT_EQ(zk::hashed("abc"), "999494");
    EXPECT_EQ(zk::Hash::hashString("abc"), 999494u); // from a C string
}

TEST(RunningAverageTest, AveragesTheLastWindow)
{
    // Until 25 values are in, the sum is divided by the number added so far: the second call gives
    // (1 + 2) / 2 = 1.5, not 3 / 25.
    zk::RunningAverage<25> average;
    EXPECT_EQ(average.add(1), 1.0);
    EXPECT_EQ(average.add(2), 1.5);
    EXPECT_EQ(average.add(3), 2.0);
    double result = 0;
    // After 30 values the window has dropped 1 to 5, which leaves 6 to 30 with a mean of (6 + 30)
    // / 2 = 18.
    for (int i = 4; i <= 30; ++i)
        result = average.add(i);
    EXPECT_DOUBLE_EQ(result, 18.0); // 6..30

    zk::RunningAverage<1> last;
    last.add(5);
    EXPECT_EQ(last.add(-7), -7.0);
}

TEST(VectorUtilsTest, MoveRange)
{
    struct Case
    {
        // destination names a gap in the vector as it was before the move, from 0 up to its size.
        // { 1, 2, 5 } takes "bc" and puts it before 'f', which stood at 5, so 'b' ends up at index
        // 3.
        size_t first, count, destination;
        std::string expected;
    };
    // Out-of-range requests must leave the vector untouched instead of being cut to fit: { 4, 3, 0
    // } asks for indices 4 to 6 of six elements, so not even 'e' and 'f' move.
    const Case cases[] = {
        { 1, 2, 5, "adebcf" },
        { 3, 2, 0, "deabcf" },
        { 0, 1, 6, "bcdefa" },
        { 5, 1, 0, "fabcde" },
        { 1, 0, 4, "abcdef" }, // count 0
        { 2, 2, 2, "abcdef" }, // destination = first
        { 1, 2, 3, "abcdef" }, // destination right after the block
        { 1, 3, 2, "abcdef" }, // destination inside the block
        { 4, 3, 0, "abcdef" }, // block past the end
        { 1, 2, 9, "abcdef" }, // destination past the end
    };
    for (const Case& c : cases)
    {
        std::vector<char> v{ 'a', 'b', 'c', 'd', 'e', 'f' };
        zk::VectorUtils::moveRange(c.first, c.count, c.destination, v);
        EXPECT_EQ(std::string(v.begin(), v.end()), c.expected)
            << c.first << ", " << c.count << ", " << c.destination;
    }
    // Move-only elements are moved whole.
    std::vector<std::unique_ptr<int>> owned;
    for (int i = 0; i < 4; ++i)
        owned.push_back(std::make_unique<int>(i));
    // Destination 4 equals the size, so the first element goes to the end: 0 1 2 3 becomes 1 2 3
    // 0.
    zk::VectorUtils::moveRange(0, 1, 4, owned);
    EXPECT_EQ(*owned[3], 0);
    EXPECT_EQ(*owned[0], 1);
}

TEST(SetTest, ConvertsFromTheStandardSet)
{
    const std::set<int> standard{ 3, 1, 2 };
    zk::Set<int> set(standard);
    zk::Set<int> copy(set);
    EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), (std::vector<int>{ 1, 2, 3 }));
    zk::Set<int> listed{ 5, 4 };
    EXPECT_EQ(*listed.begin(), 4);
}

TEST(ScopeTimerTest, ReportTextPerUnit)
{
    struct Case
    {
        // A plain number, so that a row can pass 7 and reach the fallback, which prints the
        // milliseconds unscaled.
        uint32_t units;
        double ms;
        std::string expected;
    };
    // Times come in as milliseconds and print with five decimals: 12.5 / 1000 gives 0.01250
    // seconds, 12.5 * 1000 gives 12500.00000 microseconds.
    const Case cases[] = {
        { zk::ScopeTimer::MILLISECONDS, 12.5, "took: 12.50000 milliseconds" },
        { zk::ScopeTimer::SECONDS, 12.5, "took: 0.01250 seconds" },
        { zk::ScopeTimer::MICROSECONDS, 12.5, "took: 12500.00000 microseconds" },
        { 7, 12.5, "took: 12.50000" }, // no unit word for any other value
        { zk::ScopeTimer::MILLISECONDS, 0.0, "took: 0.00000 milliseconds" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::ScopeTimer::formatReport("took: ", c.units, c.ms), c.expected);
}

TEST(ScopeTimerTest, SpansAddUpAndTheStoppedTotalIsLogged)
{
    // Has to exist before the timer, whose line is written when the inner block ends.
    zktest::LogCapture log;
    std::string expected;
    {
        zk::ScopeTimer timer("Generating 100% lut8 took: ", zk::ScopeTimer::MILLISECONDS);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(timer.getTimeTaken(), 0.0f); // a running span is not counted yet
        timer.stop();
        const float first = timer.getTimeTaken();
        EXPECT_GE(first, 2.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        timer.stop(); // not running: nothing added
        EXPECT_EQ(timer.getTimeTaken(), first);
        timer.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        timer.stop();
        EXPECT_GE(timer.getTimeTaken(), first + 2.0f);
        // Idle time after the last stop. If the end of the scope counted it, the logged figure
        // would exceed the one in expected.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Built from the timer's own total, because real sleeps vary. Unit 1 has to print as
        // MILLISECONDS does for the two lines to match.
        expected = "   INFO: " + zk::ScopeTimer::formatReport("Generating 100% lut8 took: ", 1, timer.getTimeTaken());
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], expected); // percent sign unchanged, time of the stopped spans only
}

TEST(ScopeTimerTest, RunningTimerIsStoppedAtTheEndOfItsScope)
{
    zktest::LogCapture log;
    {
        zk::ScopeTimer timer("t: ", zk::ScopeTimer::SECONDS);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The sleep may overrun on a loaded machine: check the form and a lower bound only.
    const std::string prefix = "   INFO: t: ", suffix = " seconds";
    // With position 0, rfind can match only at the start, so this is a starts-with check.
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    // Keeps the unsigned subtractions below from wrapping and ensures that at least one character
    // is left between prefix and suffix.
    ASSERT_GT(lines[0].size(), prefix.size() + suffix.size());
    ASSERT_EQ(lines[0].substr(lines[0].size() - suffix.size()), suffix) << lines[0];
    const std::string figure = lines[0].substr(prefix.size(), lines[0].size() - prefix.size() - suffix.size());
    const auto dot = figure.find('.');
    ASSERT_NE(dot, std::string::npos) << lines[0];
    EXPECT_EQ(figure.size() - dot - 1, 5u) << lines[0];
    // A sleep of exactly 3 ms would print as 0.00300, which still meets the bound.
    EXPECT_GE(std::stod(figure), 0.003) << lines[0];
}

TEST(GraphStyleTest, DefaultsAndSetters)
{
    using Getter = const zk::Color& (zk::GraphStyle::*)() const;
    using Setter = void (zk::GraphStyle::*)(const zk::Color&);
    struct Case
    {
        const char* name;
        Getter get;
        Setter set;
        zk::Color defaultColor;
    };
    const Case cases[] = {
        { "background", &zk::GraphStyle::getBGColor, &zk::GraphStyle::setBGColor, { 0, 0, 0, 0.7f } },
        { "line", &zk::GraphStyle::getLineColor, &zk::GraphStyle::setLineColor, { 0.7f, 0.7f, 0.7f, 1 } },
        { "point", &zk::GraphStyle::getPointColor, &zk::GraphStyle::setPointColor, { 0, 1, 0, 1 } },
        { "outline", &zk::GraphStyle::getOutlineColor, &zk::GraphStyle::setOutlineColor, { 1, 0, 0, 1 } },
        { "text", &zk::GraphStyle::getTextColor, &zk::GraphStyle::setTextColor, { 1, 1, 1, 1 } },
        { "marker", &zk::GraphStyle::getMarkerColor, &zk::GraphStyle::setMarkerColor, { 1, 1, 0, 1 } },
    };
    for (const Case& c : cases)
    {
        zk::GraphStyle style;
        // A reference into the style, so the defaults have to be compared before the setter
        // changes what it shows.
        const zk::Color& d = (style.*c.get)();
        EXPECT_EQ(d.r, c.defaultColor.r) << c.name;
        EXPECT_EQ(d.g, c.defaultColor.g) << c.name;
        EXPECT_EQ(d.b, c.defaultColor.b) << c.name;
        EXPECT_EQ(d.a, c.defaultColor.a) << c.name;
        // No field has a default alpha of 0.125, so a setter that wrote to the wrong field would
        // show in the alpha checks below. These values are exact in binary, which lets EXPECT_EQ
        // compare them.
        const zk::Color changed(0.25f, 0.5f, 0.75f, 0.125f);
        (style.*c.set)(changed);
        EXPECT_EQ((style.*c.get)().b, 0.75f) << c.name;
        EXPECT_EQ((style.*c.get)().a, 0.125f) << c.name;
        // Only that field changed.
        for (const Case& other : cases)
        {
            if (&other != &c)
            {
                EXPECT_EQ((style.*other.get)().a, other.defaultColor.a) << c.name << " / " << other.name;
            }
        }
    }
}

TEST(SystemTest, AtLeastOneParallelThread)
{
    const uint32_t n = zk::System::getNumParallelThreads();
    EXPECT_GE(n, 1u);
    // hardware_concurrency may return 0 when the count is unknown; max then keeps the upper bound
    // at 1.
    EXPECT_LE(n, std::max(1u, std::thread::hardware_concurrency()));
}

TEST(MemoryBudgetTest, BudgetAndDecisions)
{
    // In these three rows the budget is the larger of 80 % and all but 2048 MB: for 8192 that is
    // 6553.6 against 6144, for 32768 it is 30720 against 26214.4.
    EXPECT_FLOAT_EQ(zk::MemoryBudget::budgetMB(8192), 6553.6f);   // 80 % below 10240 MB
    EXPECT_FLOAT_EQ(zk::MemoryBudget::budgetMB(10240), 8192.0f);  // both rules agree
    EXPECT_FLOAT_EQ(zk::MemoryBudget::budgetMB(32768), 30720.0f); // all but 2 GB above it

    struct Case
    {
        uint64_t bytes;
        float maxMB, usedMB;
        bool allowed;
    };
    const uint64_t MB = 1024 * 1024;
    // A request passes while used plus requested stays strictly below the budget: 6000 + 500 =
    // 6500 is under 6553.6, 6000 + 600 = 6600 is not. Even a request of 0 bytes fails once the
    // budget is reached.
    const Case cases[] = {
        { 0, 8192, 6000, true },
        { 0, 8192, 6553.6f, false }, // not below the budget
        { 0, 8192, 7000, false },
        { 500 * MB, 8192, 6000, true },
        { 600 * MB, 8192, 6000, false },
        { 1000 * MB, 32768, 29000, true },
        { 2000 * MB, 32768, 29000, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zk::MemoryBudget::allows(c.bytes, c.maxMB, c.usedMB), c.allowed)
            << c.bytes / MB << " MB with " << c.usedMB << " of " << c.maxMB;

    const zk::SystemMonitor monitor;
    const float maxMB = monitor.getMaxMemoryMB();
    EXPECT_FLOAT_EQ(monitor.getMaxPinnedMemoryMB(), maxMB * 0.5f);
    // Nothing fits when a request exceeds the whole machine.
    EXPECT_FALSE(monitor.canDoNonEssentialAllocation(uint64_t(maxMB) * MB * 2));
}

} // namespace
