/*
 * Pins down an ordering in which digit runs inside strings compare as numbers, so "img2" comes
 * before "img10". A table runs each pair in both directions through the three-way functions and
 * the less-than adapter; further tests check the run helpers, real sorts, very long runs and null
 * strings.
 */
#include "core/text/ZKNaturalCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(NaturalCompare, Table)
{
    struct Case
    {
        const char* a;
        const char* b;
        int cmp;     // strnatcmp
        int caseCmp; // strnatcasecmp
    };
    // A run with a leading zero compares digit by digit from the left, so "img010" precedes "img9"
    // because 0 < 9. Without one, the longer run is larger, so "x100" follows "x99". High bytes
    // sort before the letters here.
    const Case cases[] = {
        { "img2", "img10", -1, -1 },
        { "img10", "img11", -1, -1 },
        { "img09", "img9", -1, -1 },
        { "img010", "img9", -1, -1 },
        { "x 1", "x1", 0, 0 },
        { "a", "  a", 0, 0 },
        { "1.5", "1.10", -1, -1 },
        { "abc", "ABC", +1, 0 },
        { "a", "B", +1, -1 },
        { "same", "same", 0, 0 },
        { "", "", 0, 0 },
        { "", "a", -1, -1 },
        { "a", "a1", -1, -1 },
        { "a\xE9", "ab", -1, -1 },
        { "\xC3\xA9", "A", -1, -1 },
        { "x100", "x99", +1, +1 },
        { "x007", "x7", -1, -1 },
        { "x0", "x00", -1, -1 },
        { "12abc", "12abd", -1, -1 },
        { "\t\n 5", "5", 0, 0 },
        { "a 10 b", "a 9 b", +1, +1 },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(strnatcmp(c.a, c.b), c.cmp) << c.a << " / " << c.b;
        EXPECT_EQ(strnatcmp(c.b, c.a), -c.cmp) << c.b << " / " << c.a;
        EXPECT_EQ(strnatcasecmp(c.a, c.b), c.caseCmp) << c.a << " / " << c.b;
        EXPECT_EQ(strnatcasecmp(c.b, c.a), -c.caseCmp) << c.b << " / " << c.a;
        // As a strict less-than it must be false both ways for equal strings, which std::sort
        // relies on.
        EXPECT_EQ(natCompare(c.a, c.b), c.caseCmp < 0) << c.a << " / " << c.b;
        EXPECT_EQ(natCompare(c.b, c.a), c.caseCmp > 0) << c.b << " / " << c.a;
    }
}

TEST(NaturalCompare, RunHelpers)
{
    // compare_right lets the longer run win, and only then the first differing digit.
    EXPECT_EQ(compare_right("10x", "9x"), +1);
    EXPECT_EQ(compare_right("19", "21"), -1);
    EXPECT_EQ(compare_right("21", "21a"), 0);
    // compare_left lets the first differing digit win, so 05 < 1; length counts only when one run
    // is a prefix of the other.
    EXPECT_EQ(compare_left("05", "1"), -1);
    EXPECT_EQ(compare_left("010", "01"), +1);
    EXPECT_EQ(compare_left("01", "01"), 0);
    EXPECT_TRUE(nat_isdigit('7'));
    EXPECT_FALSE(nat_isdigit('\xB2')); // a high byte is never a digit
    EXPECT_TRUE(nat_isspace('\v'));
    EXPECT_EQ(nat_toupper('q'), 'Q');
    EXPECT_EQ(nat_toupper('\xE9'), '\xE9');
}

TEST(NaturalCompare, SortsImageSequence)
{
    std::vector<std::string> names{ "img10.png", "IMG2.png", "img1.png", "img011.png", "img100.png", "img9.png" };
    std::sort(names.begin(), names.end(), natCompare);
    const std::vector<std::string> expected{ "img011.png", "img1.png", "IMG2.png", "img9.png", "img10.png", "img100.png" };
    EXPECT_EQ(names, expected);

    const char* raw[] = { "b10", "B2", "a", "b1" };
    // qsort passes pointers to the elements, so the adapter receives the address of each string
    // pointer.
    std::qsort(raw, 4, sizeof(raw[0]), natCompareQ);
    EXPECT_STREQ(raw[0], "a");
    EXPECT_STREQ(raw[1], "b1");
    EXPECT_STREQ(raw[2], "B2");
    EXPECT_STREQ(raw[3], "b10");
}

TEST(NaturalCompare, LongDigitRunsAndNulls)
{
    // Two equal runs of 200000 digits: linear, not quadratic, in the run length.
    const std::string digits(200000, '7');
    // The runs are equal, so the letter after them decides.
    EXPECT_EQ(strnatcmp((digits + "a").c_str(), (digits + "b").c_str()), -1);
    EXPECT_EQ(strnatcmp(("0" + digits).c_str(), ("0" + digits).c_str()), 0);
    EXPECT_EQ(strnatcmp((digits + "8").c_str(), (digits + "7").c_str()), +1);
    // A null string compares like an empty one.
    EXPECT_EQ(strnatcmp(nullptr, ""), 0);
    EXPECT_EQ(strnatcmp(nullptr, "a"), -1);
    const char* none = nullptr;
    const char* some = "a";
    EXPECT_EQ(natCompareQ(&none, &some), -1);
}

} // namespace
