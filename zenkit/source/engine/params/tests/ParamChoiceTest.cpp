/*
 * Exercises a parameter that picks its value from a list of named choices: stepping, random draws,
 * normalized positions, list edits, resets, XML writing and reading, and creation from an XML
 * node. Rows of input and expected state drive the checks, and a row's name or input is streamed
 * into the failure text. Value, current position and previous choice index are checked separately
 * because they can disagree: a value may match no choice, and a position may point at a disabled
 * one. Helpers build a three-choice list, collect log lines through a global hook, and turn
 * written elements into text.
 */
#include "ParamTestSupport.h"

#include "params/parameters/ZKParamChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using zk::ChangeSource;
using zk::ValueChangeInfo;
using zktest::RecordingListener;
using Choices = zk::ParamChoice<int>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The hook is a plain function pointer and can carry no state, so the captured lines have to live
// at namespace scope.
std::vector<std::string> logLines;
void captureLog(const char* line)
{
    // The text is copied into a string, so it does not depend on how long the caller's buffer
    // lives.
    logLines.emplace_back(line);
}

// Captures the log lines of its lifetime.
struct LogCapture
{
    LogCapture()
    {
        // Clearing comes before the hook is installed, so the first line logged under this capture
        // is kept and nothing from an earlier row remains.
        logLines.clear();
        // The exchange installs the new hook and returns the one in place in a single step; the
        // destructor puts that one back, even when a test leaves its scope early.
        previous = zk::logPrintHook.exchange(captureLog);
    }
    ~LogCapture() { zk::logPrintHook.store(previous); }
    zk::LogPrintHook previous;
};

// A, B, C with the values 0, 1, 2; the named ones disabled.
std::unique_ptr<Choices> abc(int value, int defaultValue, const std::string& disabled = "")
{
    // The value is given before any choice exists, so a row can start with a value such as 7 that
    // belongs to no choice; its current choice index is then -1.
    auto param = std::make_unique<Choices>("Mode", value, defaultValue);
    // A name is disabled when it occurs anywhere in the string, so "BC" disables both B and C. The
    // value comes from the letter: 'C' - 'A' is 2. The last argument leaves each choice active.
    for (const char* name : { "A", "B", "C" })
        param->addChoice(name, name[0] - 'A', disabled.find(name) == std::string::npos, true);
    return param;
}

// At namespace scope the lambdas below can use it without capturing it.
const ValueChangeInfo info(ChangeSource::GUI, 0.0);

// With three choices the position is index / 2, so A, B and C sit at 0.0, 0.5 and 1.0. Selection
// by index, stepping and setting a value record the choice left behind as the previous one;
// selection by name or by choice leaves that record alone, hence the -1 in those rows.
TEST(ParamChoiceTest, ChoiceTable)
{
    using Op = std::function<bool(Choices&)>;
    // Adapts calls whose outcome is not looked at to the common signature. Their result column is
    // therefore true even in the rows where stepping logs an error and changes nothing.
    auto step = [](std::function<void(Choices&)> f) -> Op {
        return [f](Choices& p) {
            f(p);
            return true;
        };
    };
    // The first argument is the wrap flag. From C it decides between going on to A and staying at
    // C.
    const Op incWrap = step([](Choices& p) { p.incrementChoice(true, info); });
    const Op inc = step([](Choices& p) { p.incrementChoice(false, info); });
    const Op decWrap = step([](Choices& p) { p.decrementChoice(true, info); });
    const Op dec = step([](Choices& p) { p.decrementChoice(false, info); });
    const Op previous = step([](Choices& p) { p.setValueByPreviousIndex(info); });
    // Returns whether the selection took effect: false for index 3 of a three-entry list, and also
    // for the index already current, although that call still records the current index as the
    // previous one.
    auto byIndex = [](size_t i) -> Op { return [i](Choices& p) { return p.setValueByIndex(i, info); }; };
    auto byName = [](const char* n) -> Op { return [n](Choices& p) { return p.setValueByName(n, info); }; };
    auto byValue = [](int v) -> Op { return [v](Choices& p) { return p.setValue(v, info); }; };
    // The second operation runs only if the first returned true. Chaining byIndex(2) and previous
    // from A goes 0 to 2 and back to 0, leaving 2 as the previous index; one more step returns to
    // 2 and leaves 0.
    auto then = [](Op a, Op b) -> Op { return [a, b](Choices& p) { return a(p) && b(p); }; };
    // Columns are the start state, the operation, then the expected state. A previous index of -1
    // means none has been recorded. In the row "set again with same-value-resets" the search comes
    // round to A itself, setting 0 over 0 counts as the same value, and the default 2 is taken.
    const struct
    {
        const char* name;
        int value;
        int defaultValue;
        const char* disabled;
        bool sameValueResets;
        Op op;
        bool result;
        int valueAfter;
        int previousAfter;
        double position; // < 0: not checked
        // Rows that leave this out expect silence: a single unexpected log line fails them.
        const char* log = "";
    } rows[] = {
        { "increment from A", 0, 0, "", false, inc, true, 1, 0, 0.5 },
        { "increment from B", 1, 0, "", false, inc, true, 2, 1, 1.0 },
        { "increment at the end", 2, 0, "", false, inc, true, 2, -1, -1 },
        { "increment wraps", 2, 0, "", false, incWrap, true, 0, 2, 0.0 },
        { "decrement at the start", 0, 0, "", false, dec, true, 0, -1, -1 },
        { "decrement wraps", 0, 0, "", false, decWrap, true, 2, 0, 1.0 },
        { "increment skips a disabled choice", 0, 0, "B", false, inc, true, 2, 0, 1.0 },
        { "decrement skips a disabled choice", 2, 0, "B", false, dec, true, 0, 2, 0.0 },
        // Without wrap the search still passes the end when later choices are disabled.
        { "increment past disabled ones to the front", 1, 0, "C", false, inc, true, 0, 1, 0.0 },
        { "no other enabled choice sets it again", 0, 0, "BC", false, incWrap, true, 0, 0, 0.0 },
        { "set again with same-value-resets", 0, 2, "BC", true, incWrap, true, 2, 0, 1.0 },
        { "a disabled current choice stays", 0, 0, "ABC", false, incWrap, true, 0, -1, -1 },
        { "increment without a current choice", 7, 0, "", false, inc, true, 7, -1, -1,
          "  ERROR: Escaped from error in incrementChoice(324): Cannot increment choice value if no choice is selected." },
        { "decrement without a current choice", 7, 0, "", false, decWrap, true, 7, -1, -1,
          "  ERROR: Escaped from error in decrementChoice(346): Cannot decrement choice value if no choice is selected." },
        { "by index without a current choice", 7, 0, "", false, byIndex(1), true, 1, -1, 0.5 },
        { "by index", 0, 0, "", false, byIndex(2), true, 2, 0, 1.0 },
        { "by index past the end", 0, 0, "", false, byIndex(3), false, 0, -1, -1 },
        { "by index selects a disabled choice", 0, 0, "B", false, byIndex(1), true, 1, 0, 0.5 },
        { "by index to the current value", 1, 0, "", false, byIndex(1), false, 1, 1, -1 },
        { "previous index toggles", 0, 0, "", false, then(byIndex(2), previous), true, 0, 2, 0.0 },
        { "previous index toggles back", 0, 0, "", false, then(then(byIndex(2), previous), previous), true, 2, 0, 1.0 },
        { "no previous index", 0, 0, "", false, previous, true, 0, -1, -1 },
        { "disabled previous choice", 0, 0, "A", false, then(byIndex(1), previous), true, 1, 0, 0.5 },
        { "by name", 0, 0, "", false, byName("C"), true, 2, -1, 1.0 },
        { "by name, another case", 0, 0, "", false, byName("c"), false, 0, -1, -1 },
        // The position moves to the disabled choice, the value stays.
        { "by name on a disabled choice", 0, 0, "B", false, byName("B"), true, 0, -1, 0.5 },
        { "by choice", 0, 0, "", false, [](Choices& p) { return p.setValueByChoice(*p.getChoiceByIndex(2), info); },
          true, 2, -1, 1.0 },
        { "by a disabled choice", 0, 0, "B", false,
          [](Choices& p) { return p.setValueByChoice(*p.getChoiceByIndex(1), info); }, false, 0, -1, -1 },
        { "by a choice of another list", 0, 0, "", false,
          [](Choices& p) {
              // The copy has the same contents as the entry but a different address, and it is
              // refused. Callers must pass the entry held by the parameter's own list, as the "by
              // choice" row does.
              const Choices::Choice copy = *p.getChoiceByIndex(2);
              return p.setValueByChoice(copy, info);
          },
          false, 0, -1, -1 },
        { "same value resets to the default", 1, 0, "", true, byValue(1), true, 0, 1, 0.0 },
        { "another value with same-value-resets", 1, 0, "", true, byValue(2), true, 2, 1, 1.0 },
        { "a value of no choice", 0, 0, "", false, byValue(9), true, 9, 0, 0.0 },
    };
    for (const auto& r : rows)
    {
        // A fresh parameter for each row keeps the previous index and the position of one row from
        // leaking into the next.
        auto param = abc(r.value, r.defaultValue, r.disabled);
        param->setSameValueResets(r.sameValueResets);
        // Created after the setup, so the comparison covers only what the operation and the
        // getters log.
        LogCapture capture;
        EXPECT_EQ(r.op(*param), r.result) << r.name;
        EXPECT_EQ(param->getValue(), r.valueAfter) << r.name;
        EXPECT_EQ(param->getPreviousChoiceIndex(), r.previousAfter) << r.name;
        if (r.position >= 0)
        {
            EXPECT_DOUBLE_EQ(param->getValueNormalized(), r.position) << r.name;
        }
        const std::string expectedLog = r.log;
        // The whole vector is compared, so an expected message must appear exactly once and with
        // nothing beside it.
        EXPECT_EQ(logLines, expectedLog.empty() ? std::vector<std::string>() : std::vector<std::string>{ expectedLog })
            << r.name;
    }
}

// The expected set works both ways: a drawn value outside it fails, and so does a member that
// never turns up.
TEST(ParamChoiceTest, RandomChoices)
{
    const struct
    {
        const char* name;
        int value;
        const char* disabled;
        std::set<int> drawn; // every value that may come out; empty: nothing changes
    } rows[] = {
        { "the one other enabled choice", 0, "C", { 1 } },
        { "never the current one", 1, "", { 0, 2 } },
        { "never a disabled one", 2, "A", { 1 } },
        { "no current choice", 7, "B", { 0, 2 } },
        { "nothing to draw", 0, "BC", {} },
        { "all disabled", 7, "ABC", {} },
    };
    for (const auto& r : rows)
    {
        std::set<int> seen;
        // With two candidates of equal chance, 64 draws miss one of them with probability 2 /
        // 2^64, so the check for completeness is in practice not flaky.
        for (int i = 0; i < 64; ++i)
        {
            // Rebuilt for each draw. If one parameter were reused, its current choice would move
            // and "never the current one" would no longer refer to the row's start value.
            auto param = abc(r.value, 0, r.disabled);
            param->randomChoice(info);
            seen.insert(param->getValue());
        }
        // An empty set stands for "unchanged", so the start value is then the one result allowed,
        // for example 7 when all three choices are disabled.
        EXPECT_EQ(seen, r.drawn.empty() ? std::set<int>{ r.value } : r.drawn) << r.name;
    }
    // An empty list has nothing to draw either.
    Choices empty("Empty", 4, 4);
    empty.randomChoice(info);
    EXPECT_EQ(empty.getValue(), 4);
}

TEST(ParamChoiceTest, Positions)
{
    Choices four("Four", 0, 0);
    for (int i = 0; i < 4; ++i)
        four.addChoice(std::string(1, static_cast<char>('A' + i)), i * 10);
    const struct
    {
        double position;
        int value;
    } rows[] = {
        { 0.0, 0 }, { 0.24, 0 }, { 0.25, 10 }, { 0.3, 10 }, { 0.49, 10 }, { 0.5, 20 }, { 0.75, 30 }, { 1.0, 30 },
    };
    // The rows share one parameter, and each set starts from the state the previous row left.
    for (const auto& r : rows)
    {
        four.setValueNormalized(r.position, info);
        EXPECT_EQ(four.getValue(), r.value) << r.position;
        // The position given is kept, not snapped to the choice's own.
        EXPECT_EQ(four.getValueNormalized(), r.position);
    }
    // Value 20 is at index 2 of 0 to 3, hence 2/3.
    EXPECT_DOUBLE_EQ(four.normalized(20), 2.0 / 3.0);
    // A value of no choice keeps the current position.
    EXPECT_EQ(four.normalized(11), four.getValueNormalized());
    // Setting by value does move the position to the choice's own, here from the 1.0 left by the
    // last row to 2/3.
    four.setValue(20, info);
    EXPECT_DOUBLE_EQ(four.getValueNormalized(), 2.0 / 3.0);
    // Through the ranged reset: by position, without recording a previous choice.
    four.setDefaultValue(10);
    const int64_t previousBefore = four.getPreviousChoiceIndex();
    // The default 10 has the position 1/3; as a position this gives 1.33 and so index 1, which is
    // 10 again.
    four.reset(ChangeSource::GUI, false);
    EXPECT_EQ(four.getValue(), 10);
    EXPECT_DOUBLE_EQ(four.getValueNormalized(), 1.0 / 3.0);
    EXPECT_EQ(four.getPreviousChoiceIndex(), previousBefore);

    // Out-of-range and non-finite positions.
    const struct
    {
        const char* name;
        double position;
        bool result;
        int value;
    } edges[] = {
        { "below 0", -0.5, true, 0 },   { "above 1", 1.5, true, 30 },    { "not a number", nan, false, 20 },
        { "+inf", inf, false, 20 },     { "-inf", -inf, false, 20 },
    };
    for (const auto& e : edges)
    {
        // Done before the listener is attached, so the trace holds nothing from the setup.
        four.setValue(20, info);
        RecordingListener listener;
        four.addListener(listener, false);
        EXPECT_EQ(four.setValueNormalized(e.position, info), e.result) << e.name;
        EXPECT_EQ(four.getValue(), e.value) << e.name;
        if (!e.result)
        {
            EXPECT_EQ(listener.trace(), "") << e.name;
        }
        // The listener is local to the loop body while the parameter lives on, so it has to be
        // detached before it is destroyed.
        four.removeListener(listener);
    }
    // Asked directly, not a number maps to no choice.
    EXPECT_EQ(four.denormalized(nan), four.getValue());
    // Unlike the setter, the bare conversion accepts infinities and takes them to the first and
    // last choice.
    EXPECT_EQ(four.denormalized(-inf), 0);
    EXPECT_EQ(four.denormalized(inf), 30);

    // One choice sits at 0, and every position selects it.
    Choices one("One", 5, 5);
    one.addChoice("Only", 3);
    // With a single choice index / (count - 1) would be 0 / 0, so this case needs its own answer.
    EXPECT_EQ(one.normalized(3), 0.0);
    EXPECT_TRUE(one.setValueByName("Only", info));
    EXPECT_EQ(one.getValue(), 3);
    EXPECT_EQ(one.getValueNormalized(), 0.0);
    // Selecting the choice that is already current succeeds here, whereas setValueByIndex returns
    // false in that case.
    EXPECT_TRUE(one.setValueByChoice(*one.getChoiceByIndex(0), info));
    EXPECT_EQ(one.getValueNormalized(), 0.0);
    one.setValueNormalized(0.9, info);
    EXPECT_EQ(one.getValue(), 3);
    // An empty list keeps the value.
    Choices none("None", 5, 5);
    none.setValueNormalized(0.7, info);
    EXPECT_EQ(none.getValue(), 5);
    EXPECT_FALSE(none.setValueByName("x", info));
}

// Wrapping brings the sum back into 0 to 1 by whole steps: 0.75 + 0.5 is 1.25 and becomes 0.25,
// and 0.25 - 1.0 is -0.75 and becomes 0.25. A sum of exactly 1.0 is not folded to 0.0, which keeps
// the last choice reachable.
TEST(ParamChoiceTest, IncrementNormalized)
{
    const struct
    {
        const char* name;
        int count;
        double from;
        double delta;
        bool wrap;
        double to;
    } rows[] = {
        { "wraps", 4, 0.75, 0.5, true, 0.25 },
        { "clamps", 4, 0.75, 0.5, false, 1.0 },
        { "wraps below 0", 4, 0.25, -1.0, true, 0.25 },
        { "clamps below 0", 4, 0.25, -1.0, false, 0.0 },
        { "1.0 stays", 4, 0.5, 0.5, true, 1.0 },
        { "one choice: nothing", 1, 0.75, 0.5, true, 0.75 },
        { "not a number: nothing", 4, 0.75, nan, true, 0.75 },
        { "+inf: nothing", 4, 0.75, inf, true, 0.75 },
        { "-inf: nothing", 4, 0.75, -inf, false, 0.75 },
    };
    for (const auto& r : rows)
    {
        Choices param("Steps", 0, 0);
        for (int i = 0; i < r.count; ++i)
            param.addChoice(std::to_string(i), i);
        // The setter keeps the given position instead of the choice's own, so the step starts
        // exactly at the row's number, also with one choice.
        param.setValueNormalized(r.from, ValueChangeInfo(zk::ChangeType_Silent, 0.0));
        param.incrementNormalized(r.delta, r.wrap, info);
        EXPECT_DOUBLE_EQ(param.getValueNormalized(), r.to) << r.name;
    }
    // Any finite step ends, however large.
    Choices param("Steps", 0, 0);
    param.addChoice("a", 0);
    param.addChoice("b", 1);
    // 1e300 - 1.0 is still 1e300 in double arithmetic, so folding by repeated subtraction of 1
    // would never finish. Only the bounds are checked, as the fraction of such a number carries no
    // useful precision.
    for (double delta : { 1e300, -1e300, 9.007199254740993e15 })
    {
        param.incrementNormalized(delta, true, info);
        EXPECT_GE(param.getValueNormalized(), 0.0) << delta;
        EXPECT_LE(param.getValueNormalized(), 1.0) << delta;
    }
}

TEST(ParamChoiceTest, ListOperations)
{
    Choices param("List", 0, 0);
    // Counts description signals. The delegate is immediate, so the count is up to date as soon as
    // an operation returns.
    int fired = 0;
    zk::Delegate<> counter([&fired] { ++fired; }, zk::TTM_IMMEDIATE);
    param.getAnimationTarget().descriptionChanged.attachDelegate(&counter);
    // Fetched once and read again after every edit, so the checks also show that edits update this
    // same description object instead of replacing it.
    auto description = param.getAnimationTarget().getDescription();
    // No range exists until the list is first edited; from then on it carries the number of
    // choices, and after clearing that number is 0 while the range stays.
    EXPECT_FALSE(description->range.has_value());
    auto names = [&param] {
        std::string out;
        for (size_t i = 0; i < param.getNumChoices(); ++i)
            out += param.getNameOfChoice(i);
        return out;
    };
    // The rows depend on their order, because each works on the list the one before left.
    // Insertion accepts an index equal to the count, 3 of 3, and ignores 5 of 4 without a signal.
    // Removal compares contents, including the short name, so an equal copy suffices, in contrast
    // to setValueByChoice.
    const struct
    {
        const char* name;
        std::function<void()> op;
        const char* names;
        int signals;
    } rows[] = {
        { "add", [&] { param.addChoice("A", 0); }, "A", 1 },
        { "add a choice", [&] { param.addChoice(Choices::Choice("C", 2, true, false)); }, "AC", 1 },
        { "insert before", [&] { param.insertChoice(1, "B", 1); }, "ABC", 1 },
        { "insert at the end", [&] { param.insertChoice(3, "D", 3); }, "ABCD", 1 },
        { "insert past the end", [&] { param.insertChoice(5, "X", 9); }, "ABCD", 0 },
        { "remove a copy", [&] { EXPECT_TRUE(param.removeChoice(Choices::Choice("D", 3, true, true))); }, "ABC", 1 },
        { "remove an unequal copy",
          [&] {
              Choices::Choice b = *param.getChoiceByIndex(1);
              b.shortName = "b";
              EXPECT_FALSE(param.removeChoice(b));
          },
          "ABC", 0 },
    };
    for (const auto& r : rows)
    {
        // Set back before the operation, so the row counts its own signals and not the running
        // total.
        fired = 0;
        r.op();
        EXPECT_EQ(names(), r.names) << r.name;
        EXPECT_EQ(fired, r.signals) << r.name;
        // Fatal on purpose, since the next line dereferences the range.
        ASSERT_NE(description->getRange<zk::ChoiceGrid>(), nullptr) << r.name;
        EXPECT_EQ(description->getRange<zk::ChoiceGrid>()->numChoices, param.getNumChoices()) << r.name;
    }

    // Queries, in and out of range.
    param.getChoiceByName("B")->enabled = false;
    param.getChoiceByIndex(0)->shortName = "a";
    EXPECT_EQ(param.getShortNameOfChoice(0), "a");
    // An index past the end gives an empty text, false or null, depending on the query, and not an
    // error.
    EXPECT_EQ(param.getShortNameOfChoice(7), "");
    EXPECT_EQ(param.getNameOfChoice(3), "");
    EXPECT_FALSE(param.isChoiceEnabled(1));
    EXPECT_FALSE(param.isChoiceEnabled(3));
    // C was added enabled but not active, so the two flags are seen to be independent.
    EXPECT_FALSE(param.isChoiceActive(2));
    EXPECT_TRUE(param.isChoiceActive(0));
    EXPECT_EQ(param.getChoiceByIndex(3), nullptr);
    // Name lookup is case-sensitive: the list holds "B" but no "b".
    EXPECT_EQ(param.getChoiceByName("b"), nullptr);
    EXPECT_EQ(param.getChoiceIndexByValue(2), 2);
    EXPECT_EQ(param.getChoiceIndexByValue(5), -1);
    const zk::GenericParamChoice& generic = param;
    // A and C count, B does not; being inactive does not exclude C. Enabled index 1 therefore maps
    // to list index 2, and index 2 has no counterpart.
    EXPECT_EQ(generic.getNumEnabledChoices(), 2u);
    EXPECT_EQ(generic.enabledChoiceIndexToChoiceIndex(0), 0);
    EXPECT_EQ(generic.enabledChoiceIndexToChoiceIndex(1), 2);
    EXPECT_EQ(generic.enabledChoiceIndexToChoiceIndex(2), -1);

    // The value and the previous choice survive list changes; listeners are not told.
    RecordingListener listener;
    param.addListener(listener, false);
    // Going to C and back to A leaves value 0 with previous index 2, two distinct numbers that can
    // be recognised after the list is gone.
    param.setValueByIndex(2, info);
    param.setValueByIndex(0, info);
    listener.clear();
    fired = 0;
    param.clearChoices();
    // Clearing an empty list signals again, hence the total of 2.
    param.clearChoices();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(description->getRange<zk::ChoiceGrid>()->numChoices, 0u);
    EXPECT_EQ(param.getValue(), 0);
    EXPECT_EQ(param.getPreviousChoiceIndex(), 2);
    // The value 0 is kept but no entry holds it any more. Code that uses the current index must
    // expect -1 even after valid selections.
    EXPECT_EQ(param.getCurrentChoiceIndex(), -1);
    EXPECT_EQ(listener.trace(), "");
}

TEST(ParamChoiceTest, Resets)
{
    // By value: the previous choice is recorded, listeners hear the value, then the reset.
    auto param = abc(2, 0);
    RecordingListener listener;
    param->addListener(listener, false);
    param->resetToDefaultValue();
    EXPECT_EQ(param->getValue(), 0);
    EXPECT_EQ(param->getPreviousChoiceIndex(), 2);
    EXPECT_EQ(listener.trace(), "V0 S2/0");

    // By position (the base's reset): a disabled default keeps the value.
    auto disabled = abc(2, 0, "A");
    disabled->setValue(2, info);
    disabled->reset(ChangeSource::GUI, false);
    EXPECT_EQ(disabled->getValue(), 2);
    // The position has gone to 0.0, that of the disabled A, while the value is still 2, so the
    // position alone does not tell the value.
    EXPECT_EQ(disabled->getValueNormalized(), 0.0);

    // The sub-range setters use a default change description, whatever they are given.
    auto ranged = abc(0, 0);
    RecordingListener rangeListener;
    ranged->addListener(rangeListener, false);
    // The start is already 0.0, so nothing changes, and even an always-notify description brings
    // no call.
    ranged->setStartValueNormalized(0.0, ValueChangeInfo(zk::ChangeType_AlwaysNotify, ChangeSource::MIDI, 0.0));
    EXPECT_EQ(rangeListener.trace(), "");
    // The stop does change, and the listener hears of it although the description says silent.
    // Together the two calls show that the description passed in has no influence.
    ranged->setStopValueNormalized(0.5, ValueChangeInfo(zk::ChangeType_Silent, ChangeSource::MIDI, 0.0));
    EXPECT_EQ(rangeListener.trace(), "S18/0");
    EXPECT_EQ(ranged->getStartStopRangeNormalized(), zk::ValueRange<double>(0.0, 0.5));
}

// The element is turned into a string while its document is still alive. No element at all becomes
// an empty text, which the tests use to recognise that nothing was written.
std::string writeToText(zk::ParamBase& param, bool force)
{
    zk::XmlDocument document;
    zk::XmlNode* element = param.writeState(document, force);
    return element ? zk::XmlUtils::nodeToString(element) : std::string();
}

TEST(ParamChoiceTest, WritesItsElement)
{
    // The changes below give each choice a different attribute to show. An altName appears only
    // where one is set, while shortName is written even when empty.
    auto param = abc(1, 0, "B");
    param->getChoiceByIndex(0)->shortName = "a";
    param->getChoiceByIndex(1)->active = false;
    param->getChoiceByIndex(2)->setAltName("See");
    param->storeChoices = true;
    EXPECT_EQ(zktest::elementsByPython(writeToText(*param, false)), "ParamChoice name=Mode T=INT32 default=0 value=1 storeChoices=1\n"
                                                        "Choice name=A value=0 enabled=1 active=1 shortName=a\n"
                                                        "Choice name=B value=1 enabled=0 active=0 shortName=\n"
                                                        "Choice name=C altName=See value=2 enabled=1 active=1 shortName=\n");

    // Without the flag: the flag written false and no choices; at the default nothing at all
    // unless forced, and the flag alone makes an element.
    auto plain = abc(0, 0);
    EXPECT_EQ(writeToText(*plain, false), "");
    EXPECT_EQ(zktest::elementsByPython(writeToText(*plain, true)), "ParamChoice name=Mode T=INT32 default=0 value=0 storeChoices=0\n");
    plain->storeChoices = true;
    // Value and default are both 0 here, so it is the flag that causes the element.
    EXPECT_NE(writeToText(*plain, false), "");

    // Other value types write their own texts; an unsigned long has no type word.
    zk::ParamChoice<zk::Color> colours("Colours", zk::Color(1, 1, 1, 1), zk::Color());
    colours.addChoice("White", zk::Color(1, 1, 1, 1));
    colours.storeChoices = true;
    EXPECT_EQ(zktest::elementsByPython(writeToText(colours, false)),
              "ParamChoice name=Colours T=COLOR default=0 value=4294967295 storeChoices=1\n"
              "Choice name=White value=4294967295 enabled=1 active=1 shortName=\n");
    // With value and default equal the element has to be forced. It then lacks the T attribute,
    // the one the factory needs to choose a type.
    zk::ParamChoice<unsigned long> sizes("Sizes", 3ul, 3ul);
    EXPECT_EQ(zktest::elementsByPython(writeToText(sizes, true)), "ParamChoice name=Sizes default=3 value=3 storeChoices=0\n");
}

// name=value/enabled/active/shortName for every choice, in order.
std::string listOf(const Choices& param)
{
    // Enabled and active are printed as adjacent digits, so "Y=6/01/y " is value 6, disabled,
    // active, short name y. Every entry ends in a space, also the last.
    std::ostringstream out;
    for (const auto& choice : param.getChoices())
        out << choice.getName() << "=" << choice.value << "/" << choice.enabled << choice.active << "/"
            << choice.shortName << " ";
    return out.str();
}

TEST(ParamChoiceTest, ReadsItsElement)
{
    // The list is replaced only when the flag reads as true. A repeated name updates the first
    // entry with the attributes present: A keeps enabled 0 from its first element and takes value
    // 2 and the short name from its second. A missing name attribute skips the element, while an
    // empty one yields an entry called "Choice".
    const struct
    {
        const char* name;
        const char* children;
        const char* storeChoices; // null: no attribute
        const char* list;
    } rows[] = {
        { "flag false keeps the list", "<Choice name=\"N\" value=\"1\"/>", "0", "X=5/11/ Y=6/01/y " },
        { "no flag keeps the list", "<Choice name=\"N\" value=\"1\"/>", nullptr, "X=5/11/ Y=6/01/y " },
        { "unreadable flag keeps the list", "<Choice name=\"N\" value=\"1\"/>", "yes", "X=5/11/ Y=6/01/y " },
        { "a flag of 2 does not read", "<Choice name=\"N\" value=\"1\"/>", "2", "X=5/11/ Y=6/01/y " },
        { "flag true replaces it", "<Choice name=\"N\" value=\"1\" enabled=\"0\" active=\"1\" shortName=\"n\"/>", "1",
          "N=1/01/n " },
        { "no children empty it", "", "1", "" },
        { "missing flags read as set", "<Choice name=\"N\"/>", "1", "N=0/11/ " },
        { "a repeated name refines the first",
          "<Choice name=\"A\" value=\"1\" enabled=\"0\"/><Choice name=\"B\" value=\"4\"/>"
          "<Choice name=\"A\" value=\"2\" shortName=\"s\"/>",
          "1", "A=2/01/s B=4/11/ " },
        { "no name: skipped", "<Choice value=\"1\"/><Choice name=\"\" value=\"3\"/>", "1", "Choice=3/11/ " },
        { "unreadable values keep theirs", "<Choice name=\"N\" value=\"abc\" enabled=\"x\" active=\"\"/>", "1",
          "N=0/11/ " },
        { "other children are not choices", "<Other name=\"N\"/><Choice name=\"M\" value=\"-2\"/>", "1", "M=-2/11/ " },
    };
    for (const auto& r : rows)
    {
        // The starting list X, Y makes a kept list distinguishable from a replaced one.
        Choices param("Mode", 0, 0);
        param.addChoice("X", 5, true, true);
        param.addChoice("Y", 6, false, true);
        param.getChoiceByIndex(1)->shortName = "y";
        std::string xml = "<ParamChoice name=\"Mode\" T=\"INT32\" value=\"6\"";
        // A null pointer leaves the attribute out, which is a different case from an attribute
        // that cannot be read.
        if (r.storeChoices)
            xml += std::string(" storeChoices=\"") + r.storeChoices + "\"";
        xml += std::string(">") + r.children + "</ParamChoice>";
        auto document = zk::XmlUtils::loadXmlFromString(xml, false);
        ASSERT_TRUE(document) << r.name;
        // The stored value 6 is matched against X and Y first: Y is index 1 of 2, so the position
        // is 1.0. It stays there even when the element then brings a list without the value 6.
        param.readState(document->first_node(), false);
        EXPECT_EQ(listOf(param), r.list) << r.name;
        // The flag is the owner's; the position was computed from the list held before.
        EXPECT_FALSE(param.storeChoices) << r.name;
        EXPECT_EQ(param.getValue(), 6) << r.name;
        EXPECT_EQ(param.getValueNormalized(), 1.0) << r.name;
    }

    // Written and read back whole, also for a value type with a class text.
    zk::ParamChoice<zk::CodecFourCC> codecs("Codec", zk::CodecFourCC('T', 'L', 'D', '3'), zk::CodecFourCC());
    codecs.addChoice("TLX 3", zk::CodecFourCC('T', 'L', 'D', '3'));
    codecs.addChoice("TLX 4", zk::CodecFourCC('T', 'L', 'D', '4'), false, false);
    codecs.getChoiceByIndex(1)->shortName = "4";
    codecs.storeChoices = true;
    // Owns the written element, so it has to stay alive until the second parameter has read it.
    zk::XmlDocument document;
    zk::XmlNode* element = codecs.writeState(document, false);
    // Starts with no choices and an empty value, so whatever matches afterwards must have come
    // from the element.
    zk::ParamChoice<zk::CodecFourCC> copy("Codec", zk::CodecFourCC(), zk::CodecFourCC());
    copy.readState(element, false);
    ASSERT_EQ(copy.getNumChoices(), 2u);
    EXPECT_TRUE(copy.getChoices()[0] == codecs.getChoices()[0]);
    EXPECT_TRUE(copy.getChoices()[1] == codecs.getChoices()[1]);
    // The value comes back although the list was still empty when it was read.
    EXPECT_EQ(copy.getValue(), zk::CodecFourCC('T', 'L', 'D', '3'));
}

TEST(ParamChoiceTest, Factory)
{
    const char* three = "<Choice name=\"a\" value=\"0\"/><Choice name=\"b\" value=\"1\"/><Choice name=\"c\" value=\"2\"/>";
    // The T attribute decides the value type, not the class the call goes through: Choices is the
    // int variant but also builds the UINT64 one. FLOAT and a missing T build nothing. The value
    // 2^64 - 1 would not survive a detour through a signed integer or a double.
    const struct
    {
        std::string xml;
        const char* node; // null: nothing is built
        const char* name;
        size_t choices;
        const char* value;
    } rows[] = {
        { std::string("<ParamChoice name=\"Mode\" T=\"INT32\" value=\"2\" storeChoices=\"1\">") + three + "</ParamChoice>",
          "ParamChoice[int]", "Mode", 3, "2" },
        { std::string("<ParamChoice name=\"Big\" T=\"UINT64\" value=\"18446744073709551615\" storeChoices=\"1\">") + three +
              "</ParamChoice>",
          "ParamChoice[unsigned long long]", "Big", 3, "18446744073709551615" },
        // A parameter without a name is named "Param".
        { "<ParamChoice T=\"INT32\"/>", "ParamChoice[int]", "Param", 0, "0" },
        { "<ParamChoice name=\"x\" T=\"FLOAT\" value=\"1\"/>", nullptr, "", 0, "" },
        { "<ParamChoice name=\"x\" value=\"1\"/>", nullptr, "", 0, "" },
        // Built, but an element of another name is not read.
        { std::string("<Param name=\"p\" T=\"INT32\" value=\"2\" storeChoices=\"1\">") + three + "</Param>",
          "ParamChoice[int]", "p", 0, "0" },
    };
    for (const auto& r : rows)
    {
        auto document = zk::XmlUtils::loadXmlFromString(r.xml, false);
        ASSERT_TRUE(document) << r.xml;
        // The factory returns a raw pointer that the caller owns.
        std::unique_ptr<zk::ParamBase> param(Choices::createParamFromXmlNode(document->first_node()));
        if (!r.node)
        {
            EXPECT_FALSE(param) << r.xml;
            // Nothing was built, so the remaining checks would dereference null.
            continue;
        }
        ASSERT_TRUE(param) << r.xml;
        EXPECT_EQ(param->getParamNodeName(), r.node) << r.xml;
        EXPECT_EQ(param->getName(), r.name) << r.xml;
        EXPECT_EQ(param->getValueAsString(), r.value) << r.xml;
        // The cast goes to the base without a value type, so the number of choices can be read for
        // every type the factory builds.
        auto* generic = dynamic_cast<zk::GenericParamChoice*>(param.get());
        ASSERT_NE(generic, nullptr);
        EXPECT_EQ(generic->getNumChoices(), r.choices) << r.xml;
    }
    EXPECT_EQ(Choices::createParamFromXmlNode(nullptr), nullptr);
}

TEST(ParamChoiceTest, NodeNamesAndTexts)
{
    // The texts are held as strings because the parameters in the rows are temporaries, gone once
    // their row is initialised. Two empty texts mean that the row is about the node name alone.
    const struct
    {
        std::string node;
        std::string expected;
        std::string text;
        const char* expectedText;
    } rows[] = {
        { Choices("p", 3, 0).getParamNodeName(), "ParamChoice[int]", Choices("p", 3, 0).getValueAsString(), "3" },
        { zk::ParamChoice<unsigned long>("p", 1ul, 0ul).getParamNodeName(), "ParamChoice[unsigned long]", "", "" },
        { zk::ParamChoice<float>("p", 0.1f, 0.f).getParamNodeName(), "ParamChoice[float]",
          zk::ParamChoice<float>("p", 0.1f, 0.f).getValueAsString(), "0.1" },
        { zk::ParamChoice<double>("p", 0.5, 0.).getParamNodeName(), "ParamChoice[double]", "", "" },
        { zk::ParamChoice<unsigned long long>("p", 1ull, 0ull).getParamNodeName(), "ParamChoice[unsigned long long]", "",
          "" },
        { zk::ParamChoice<zk::CodecFourCC>("p", {}, {}).getParamNodeName(), "ParamChoice[N2zk11CodecFourCCE]", "", "" },
        { zk::ParamChoice<zk::Color>("p", {}, {}).getParamNodeName(), "ParamChoice[zk::Color]", "", "" },
        { zk::ParamChoice<zk::YUVColorSpace>("p", zk::YUVColorSpace::BT709, zk::YUVColorSpace::BT709).getParamNodeName(),
          std::string("ParamChoice[") + typeid(zk::YUVColorSpace).name() + "]",
          zk::ParamChoice<zk::YUVColorSpace>("p", zk::YUVColorSpace::BT709, zk::YUVColorSpace::BT709).getValueAsString(),
          "709" },
        { zk::ParamChoice<zk::YUVColorRange>("p", {}, {}).getParamNodeName(),
          std::string("ParamChoice[") + typeid(zk::YUVColorRange).name() + "]", "", "" },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(r.node, r.expected);
        EXPECT_EQ(r.text, r.expectedText) << r.expected;
    }
    // The table spells this name out as N2zk11CodecFourCCE, the Itanium ABI form used by GCC and
    // Clang. This check ties it to typeid, so on a compiler with other type names the literal row
    // is the one that fails.
    EXPECT_EQ(zk::ParamChoice<zk::CodecFourCC>("p", {}, {}).getParamNodeName(),
              std::string("ParamChoice[") + typeid(zk::CodecFourCC).name() + "]");
    // The node name is the plain element name, the same for each value type; the type in brackets
    // belongs to getParamNodeName.
    EXPECT_EQ(Choices("p", 0, 0).getNodeName(), "ParamChoice");
}

} // namespace
