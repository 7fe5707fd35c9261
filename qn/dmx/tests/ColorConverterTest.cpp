/*
 * Checks the colour converter, the gamma table and the fixture pixel mapping against tables of
 * literal input and output rows. The converter is reached through its singleton and writes into a
 * raw buffer, so the tests surround the expected bytes with a known filler. Gamma goes in two
 * steps, from a gamma value to a row number and from there to 256 output bytes. The mapping is
 * checked first on one small area with known tables, then on many areas for being a permutation.
 */
#include "qn/dmx/QNDMXColorConverter.h"
#include "qn/dmx/QNFixturePixelMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Pixel = qn::DMXColorConverter::Pixel;

// One call of convert: the expected bytes hold the groups of all pixels one after the other, so
// two "rgbx" pixels give eight entries.
struct ConvertCase
{
    const char* format;
    std::vector<Pixel> pixels;
    std::vector<int> expected; // -1: the byte must keep its previous value
};

TEST(DMXColorConverter, FormatsGiveTheirBytes)
{
    // Fractions are cut, so 12.9 gives 12. White takes the part common to the three colours: for
    // (200, 150, 100) it is 100, which leaves 100, 50 and 0. With "ww" the first white takes the
    // 10 and nothing is left for the second.
    const ConvertCase cases[] = {
        {"rgb", {{12.9f, 0.0f, 255.0f}}, {12, 0, 255}},
        {"bgr", {{12.9f, 0.0f, 255.0f}}, {255, 0, 12}},
        {"rgbw", {{255.0f, 255.0f, 255.0f}}, {0, 0, 0, 255}},
        {"rgbw", {{200.0f, 150.0f, 100.0f}}, {100, 50, 0, 100}},
        {"rgba", {{200.0f, 150.0f, 100.0f}}, {0, 49, 100, 200}},
        {"l", {{255.0f, 255.0f, 255.0f}}, {255}},
        {"l", {{100.0f, 100.0f, 100.0f}}, {100}},
        {"cmy", {{0.0f, 128.0f, 255.0f}}, {255, 127, 0}},
        {"rgbx", {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}}, {1, 2, 3, -1, 4, 5, 6, -1}},
        {"ww", {{10.0f, 20.0f, 30.0f}}, {10, 0}},
        // White in front of the colour still comes out first.
        {"wrgb", {{200.0f, 150.0f, 100.0f}, {0.0f, 0.0f, 0.0f}}, {100, 100, 50, 0, 0, 0, 0, 0}},
        {"", {{1.0f, 2.0f, 3.0f}}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("format \"") + c.format + "\"");
        auto pixels = c.pixels;
        // Four extra filler bytes catch writes past the end, and the same filler shows that a -1
        // byte was left alone.
        std::vector<uint8_t> out(c.expected.size() + 4, 0xAB);
        qn::DMXColorConverter::getInstance().convert(c.format, pixels.size(), pixels.data(),
                                                     out.data());
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(int(out[k]), c.expected[k] < 0 ? 0xAB : c.expected[k]) << "byte " << k;
        for (size_t k = c.expected.size(); k < out.size(); ++k)
            EXPECT_EQ(out[k], 0xAB) << "written past the groups at " << k;
    }
}

TEST(DMXColorConverter, OneConverterPerFormat)
{
    auto& converters = qn::DMXColorConverter::getInstance();
    // The addresses are compared, so the lookup has to go by the characters of the format and not
    // by the pointer passed in.
    EXPECT_EQ(&converters.getConverter("grbw"), &converters.getConverter(std::string("grbw")));
    EXPECT_NE(&converters.getConverter("grbw"), &converters.getConverter("rgbw"));
}

TEST(DMXGammaTable, RowsFollowThePower)
{
    struct Case
    {
        // Results are truncated: 128 at gamma 2.5 is 255 * (128 / 255)^2.5, about 45.5, and the
        // table holds 45.
        double gamma;
        int in, out;
    } cases[] = {{2.5, 64, 8}, {2.5, 128, 45}, {2.5, 192, 125}, {1.0, 128, 128}, {3.0, 255, 255},
                 {3.0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(qn::DMXGammaTable::row(qn::DMXGammaTable::rowForGamma(c.gamma))[c.in], c.out)
            << "gamma " << c.gamma << " of " << c.in;
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(qn::DMXGammaTable::row(0)[v], v);
    // Every row is monotonic and ends on 255.
    for (int r = 0; r < qn::DMXGammaTable::numRows; ++r)
    {
        const uint8_t* row = qn::DMXGammaTable::row(r);
        ASSERT_TRUE(std::is_sorted(row, row + 256)) << "row " << r;
        ASSERT_EQ(row[255], 255) << "row " << r;
    }
}

TEST(DMXGammaTable, StoredGammaNeverLeavesTheTable)
{
    const struct
    {
        // Rows are 0.01 of gamma apart, starting at 1.0, so 2.5 is row 150 and 2.505 rounds up to
        // 151. Values outside 1.0 to 3.0, infinity included, end on the nearest row, and NaN gives
        // row 0.
        double gamma;
        int row;
    } cases[] = {{1.0, 0}, {2.5, 150}, {3.0, 200}, {2.504, 150}, {2.505, 151}, {50.0, 200},
                 {-4.0, 0}, {0.0, 0}, {std::nan(""), 0}, {1e300, 200}, {-1e300, 0},
                 {HUGE_VAL, 200}};
    for (const auto& c : cases)
        EXPECT_EQ(qn::DMXGammaTable::rowForGamma(c.gamma), c.row) << "gamma " << c.gamma;
}

TEST(FixturePixelMapping, EveryDistributionOnThreeByTwo)
{
    // Pixels in row order: (0,0) (1,0) (2,0) (0,1) (1,1) (2,1); each entry the chain position.
    const struct
    {
        int code;
        // With code 86 the second row runs backwards: pixel (0,1) is entry 3 and sits at chain
        // position 5. With 149 the chain runs down the columns, so the same pixel is at position
        // 1.
        std::vector<int> table;
    } cases[] = {
        {85, {0, 1, 2, 3, 4, 5}},  {86, {0, 1, 2, 5, 4, 3}},  {89, {3, 4, 5, 0, 1, 2}},
        {90, {5, 4, 3, 0, 1, 2}},  {101, {2, 1, 0, 5, 4, 3}}, {102, {2, 1, 0, 3, 4, 5}},
        {105, {5, 4, 3, 2, 1, 0}}, {106, {3, 4, 5, 2, 1, 0}}, {149, {0, 2, 4, 1, 3, 5}},
        {150, {0, 3, 4, 1, 2, 5}}, {153, {1, 3, 5, 0, 2, 4}}, {154, {1, 2, 5, 0, 3, 4}},
        {165, {4, 2, 0, 5, 3, 1}}, {166, {4, 3, 0, 5, 2, 1}}, {169, {5, 3, 1, 4, 2, 0}},
        {170, {5, 2, 1, 4, 3, 0}},
    };
    // Both lists are indexed together below, so a difference in length has to stop the test here.
    ASSERT_EQ(std::size(cases), std::size(qn::fixtureDistributionCodes));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(cases[i].code, qn::fixtureDistributionCodes[i]);
        EXPECT_EQ(qn::makeFixturePixelMapping(cases[i].code, 3, 2), cases[i].table)
            << "EO" << i + 1 << " (" << cases[i].code << ")";
    }
    // An unknown code falls back to the first distribution, and an area without width gives an
    // empty table.
    EXPECT_EQ(qn::makeFixturePixelMapping(0, 3, 2), cases[0].table);
    EXPECT_EQ(qn::makeFixturePixelMapping(86, 0, 2), std::vector<int>{});
}

TEST(FixturePixelMapping, TablesArePermutationsForAnyArea)
{
    const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {3, 5}, {16, 9}, {512, 1},
                            {1, 512}, {170, 3}, {512, 512}};
    for (int code : qn::fixtureDistributionCodes)
        for (const auto& s : sizes)
        {
            auto table = qn::makeFixturePixelMapping(code, s[0], s[1]);
            ASSERT_EQ(table.size(), size_t(s[0]) * size_t(s[1]));
            // As many entries as pixels, each in range and none seen twice, make the table a
            // permutation: no two pixels share a chain position and none is left free.
            std::vector<char> seen(table.size(), 0);
            for (int position : table)
            {
                // Tested before the casts to size_t, which would turn a negative position into a
                // huge one.
                ASSERT_GE(position, 0);
                ASSERT_LT(size_t(position), table.size()) << code << " " << s[0] << "x" << s[1];
                ASSERT_FALSE(seen[size_t(position)]) << code << " " << s[0] << "x" << s[1];
                seen[size_t(position)] = 1;
            }
        }
}

} // namespace
