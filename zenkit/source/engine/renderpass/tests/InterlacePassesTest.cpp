// The interlace and deinterlace passes on llvmpipe, read back: which input each output row comes
// from at full HD, the one-input refusal, line doubling for both field orders and odd heights.

#include "core/text/ZKHash.h"
#include "core/tests/LogCapture.h"
#include "effectlibrary/effects/ZKDeinterlace.h"
#include "effectlibrary/effects/ZKInterlace.h"
#include "renderpass/tests/PassTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zk;
using zktest::Image;
using zktest::Rgba;

// One colour per row, row r = (r, 255 - r, r * 7, 255): any row shows where it came from.
Image rows(int width, int height)
{
    // Pixels are appended row by row, the order in which Image::at indexes them. Row 3 becomes (3,
    // 252, 21, 255). The casts wrap at 256, so rows are distinct only up to a height of 256.
    Image image{ width, height, {} };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(Rgba{ uint8_t(y), uint8_t(255 - y), uint8_t(y * 7), 255 });
    return image;
}

class InterlacePassesTest : public zktest::PassFixture
{
};

// Nothing is rendered here. The unique id is expected to equal the hash of the same string as the
// name, so changing one without the other fails.
TEST_F(InterlacePassesTest, IdentityAndDefaults)
{
    Interlace interlace;
    Deinterlace deinterlace;
    EXPECT_EQ(interlace.getName(), "Interlace");
    EXPECT_EQ(interlace.getClassDisplayStr(), "Interlace");
    EXPECT_EQ(interlace.getClassUniqueId(), hashed("Interlace"));
    EXPECT_EQ(interlace.getDescription(), "Interlace effect");
    EXPECT_EQ(interlace.getNumInputs(), 2);
    EXPECT_EQ(deinterlace.getName(), "Deinterlace");
    EXPECT_EQ(deinterlace.getClassUniqueId(), hashed("Deinterlace"));
    EXPECT_EQ(deinterlace.getDescription(), "Deinterlace effect");
    EXPECT_EQ(deinterlace.getNumInputs(), 1);
    // The parameter is dereferenced in the next lines, so a missing one has to end the test here.
    ASSERT_TRUE(deinterlace.getLowerFieldFirst());
    EXPECT_EQ(deinterlace.getLowerFieldFirst()->getName(), "Field order");
    EXPECT_EQ(deinterlace.getLowerFieldFirst()->getValue(), Deinterlace::UpperFieldFirst);
    // Looking the parameter up by its name must give the very object the getter returns, not a
    // second one with equal contents.
    EXPECT_EQ(deinterlace.getParams()->getParamByName("Field order", false), deinterlace.getLowerFieldFirst());
}

// Two full-HD frames, each row numbered in its colour: even rows from the first, odd rows from
// the second, every row in its place (row 1079 included).
TEST_F(InterlacePassesTest, InterlaceTakesEvenRowsFromTheFirstAndOddRowsFromTheSecond)
{
    constexpr int W = 1920, H = 1080;
    Image first{ W, H, {} }, second{ W, H, {} };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            // A row number up to 1079 does not fit one channel, so red holds its low byte and
            // green the rest: row 1079 is (55, 4). Blue alone tells the two inputs apart, 0 for
            // the first and 255 for the second.
            first.pixels.push_back(Rgba{ uint8_t(y & 0xff), uint8_t(y >> 8), 0, 255 });
            second.pixels.push_back(Rgba{ uint8_t(y & 0xff), uint8_t(y >> 8), 255, 255 });
        }
    Interlace pass;
    pass.setSize(W, H);
    // The order in the vector matters: its first texture has to supply the even rows.
    const Image out = readBack(pass.produceFrame(renderer(), std::vector<TextureRef>{ upload(first), upload(second) }));
    ASSERT_EQ(out.width, W);
    ASSERT_EQ(out.height, H);
    EXPECT_EQ(out.at(0, 0), first.at(0, 0));
    EXPECT_EQ(out.at(5, 1), second.at(5, 1));
    EXPECT_EQ(out.at(W - 1, H - 1), second.at(W - 1, H - 1));
    int wrong = 0;
    // Every row is checked, but only at the left, middle and right columns, 3240 comparisons
    // instead of about two million. Mismatches are all counted while just the first four are
    // printed, so a wholly wrong picture does not flood the output.
    for (int y = 0; y < H; ++y)
        for (int x : { 0, W / 2, W - 1 })
        {
            const Rgba& want = (y % 2 ? second : first).at(x, y);
            if (out.at(x, y) != want && ++wrong < 5)
                ADD_FAILURE() << "row " << y << " column " << x << ": " << text(out.at(x, y)) << " not " << text(want);
        }
    EXPECT_EQ(wrong, 0);
    pass.release();
}

// A refused render must return false, log its reason and leave no output. The wording is compared
// too, including the two leading spaces and "1 has" against "0 have".
TEST_F(InterlacePassesTest, InterlaceRefusesMissingInputs)
{
    const struct
    {
        const char* name;
        int inputs;
        const char* line;
    } cases[] = {
        { "none", 0, "  ERROR: Interlace effect needs two inputs, 0 have been provided." },
        { "one", 1, "  ERROR: Interlace effect needs two inputs, 1 has been provided." },
    };
    for (const auto& c : cases)
    {
        zktest::LogCapture log;
        Interlace pass;
        pass.setSize(8, 8);
        // Only input 0 is ever filled, so the second one is absent in both cases.
        if (c.inputs > 0)
            pass.setInput(0, upload(solid(8, 8, { 9, 9, 9, 255 })));
        EXPECT_FALSE(pass.render(renderer())) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name;
        EXPECT_FALSE(pass.getOutput()) << c.name;
        pass.release();
    }
}

TEST_F(InterlacePassesTest, DeinterlaceDoublesTheRowsOfOneField)
{
    // Rows named by their index in the input: A = 0, B = 1, ...
    const struct
    {
        const char* name;
        // Also the number of entries rowsShown needs, since the check below indexes it by output
        // row.
        int height;
        // Upper shows the odd row of each pair, y | 1 limited to the last row; lower shows the
        // even one, y with its lowest bit cleared. At height 5, output row 4 would need row 5 for
        // upper and falls back to 4, while lower takes row 4 directly.
        int order;
        // Decides whether setFirstField is called at all; the argument is false whenever it is.
        bool setFirstField;
        std::vector<int> rowsShown;
    } cases[] = {
        { "upper field first", 4, Deinterlace::UpperFieldFirst, false, { 1, 1, 3, 3 } },
        { "lower field first", 4, Deinterlace::LowerFieldFirst, false, { 0, 0, 2, 2 } },
        { "upper, first-field flag set", 4, Deinterlace::UpperFieldFirst, true, { 1, 1, 3, 3 } },
        { "lower, first-field flag set", 4, Deinterlace::LowerFieldFirst, true, { 0, 0, 2, 2 } },
        { "odd height, upper: the last row clamps", 5, Deinterlace::UpperFieldFirst, false, { 1, 1, 3, 3, 4 } },
        { "odd height, lower", 5, Deinterlace::LowerFieldFirst, false, { 0, 0, 2, 2, 4 } },
        { "two rows", 2, Deinterlace::UpperFieldFirst, false, { 1, 1 } },
        { "one row", 1, Deinterlace::UpperFieldFirst, false, { 0 } },
    };
    for (const auto& c : cases)
    {
        constexpr int W = 6;
        const Image input = rows(W, c.height);
        Deinterlace pass;
        // Set in every case, the default order included, so the expected rows do not depend on the
        // parameter's initial value.
        pass.getLowerFieldFirst()->setValue(c.order, ValueChangeInfo());
        if (c.setFirstField)
            pass.setFirstField(false); // the flag alone changes nothing
        pass.setSize(W, c.height);
        const Image out = readBack(pass.produceFrame(renderer(), upload(input)));
        // Image::at does not check bounds, so a wrong height must stop the test before the loops.
        ASSERT_EQ(out.height, c.height) << c.name;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < W; ++x)
                EXPECT_EQ(out.at(x, y), input.at(x, c.rowsShown[size_t(y)]))
                    << c.name << ": row " << y << " column " << x << " " << text(out.at(x, y));
        pass.release();
    }
}

TEST_F(InterlacePassesTest, DeinterlaceWithoutInputDrawsNothing)
{
    Deinterlace pass;
    pass.setSize(4, 4);
    // Unlike the refused interlace, which leaves no output, this failed render still leaves a
    // texture that can be read back.
    EXPECT_FALSE(pass.render(renderer()));
    // What the pass leaves is its cleared target, nothing drawn.
    const Image out = readBack(pass.getOutput());
    for (const Rgba& p : out.pixels)
        ASSERT_EQ(p, (Rgba{ 0, 0, 0, 0 }));
    pass.release();
}

} // namespace
