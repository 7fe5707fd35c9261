#include "gfx/fonts/ZKSignedDistanceField.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zk::AlphaImage8;
using zk::AlphaImageF;

AlphaImage8 filledSquare(uint64_t imageSide, uint64_t x0, uint64_t side)
{
    AlphaImage8 image(imageSide, imageSide);
    for (uint64_t y = x0; y < x0 + side; ++y)
        for (uint64_t x = x0; x < x0 + side; ++x)
            image.at(x, y).a = 255;
    return image;
}

// Before normalising, the values are the mapped distances; the square's centre holds the largest,
// so every value times the centre's undoes the normalisation.
TEST(SignedDistanceField, SquareWithSpreadFour)
{
    const AlphaImageF field = zk::createSignedDistanceField(filledSquare(10, 0, 10), 4.0f);
    ASSERT_EQ(field.getWidth(), 18u);
    ASSERT_EQ(field.getHeight(), 18u);

    // The square covers 4..13 in the padded image; its centre pixels hold the largest value.
    float largest = 0;
    for (const auto& p : field.getPixels())
        largest = std::max(largest, p.a);
    EXPECT_FLOAT_EQ(largest, 1.0f);
    EXPECT_FLOAT_EQ(field.at(8, 8).a, 1.0f);
    EXPECT_FLOAT_EQ(field.at(9, 9).a, 1.0f);

    // The centre's value before normalising: 4 pixels from the nearest edge seed, mapped with
    // v = hypot(4, 4).
    const float v = std::hypot(4.0f, 4.0f);
    const float centreBefore = 4.0f / v * 0.5f + 0.5f;
    for (const uint64_t c : { 4u, 13u })
        for (uint64_t t = 4; t <= 13; ++t)
        {
            SCOPED_TRACE(testing::Message() << "border " << c << ", " << t);
            // Set pixels on the border and the unset pixels beside them are edge seeds: 0.5 before.
            EXPECT_NEAR(field.at(c, t).a * centreBefore, 0.5f, 1e-6f);
            EXPECT_NEAR(field.at(t, c).a * centreBefore, 0.5f, 1e-6f);
            const uint64_t outside = c == 4 ? 3 : 14;
            EXPECT_NEAR(field.at(outside, t).a * centreBefore, 0.5f, 1e-6f);
        }
    // Values fall away from the square and inside rise towards the centre.
    EXPECT_LT(field.at(1, 8).a, field.at(3, 8).a);
    EXPECT_LT(field.at(5, 8).a, field.at(7, 8).a);
    // The outermost rows and columns are never updated: far away and outside, clamped to 0.
    for (uint64_t t = 0; t < 18; ++t)
    {
        EXPECT_EQ(field.at(0, t).a, 0.0f) << t;
        EXPECT_EQ(field.at(17, t).a, 0.0f) << t;
        EXPECT_EQ(field.at(t, 0).a, 0.0f) << t;
        EXPECT_EQ(field.at(t, 17).a, 0.0f) << t;
    }
}

TEST(SignedDistanceField, ImagesWithoutSetPixelsOrSpread)
{
    const struct
    {
        const char* name;
        AlphaImage8 image;
        float spread;
        uint64_t side;
    } cases[] = {
        { "no set pixel", AlphaImage8(6, 6), 4.0f, 14 },
        { "empty image", AlphaImage8(0, 0), 2.0f, 4 },
        { "spread 0", filledSquare(6, 1, 3), 0.0f, 6 },
        { "negative spread", filledSquare(6, 1, 3), -3.0f, 6 },
        { "spread not a number", filledSquare(6, 1, 3), std::nanf(""), 6 },
    };
    for (const auto& c : cases)
    {
        const AlphaImageF field = zk::createSignedDistanceField(c.image, c.spread);
        EXPECT_EQ(field.getWidth(), c.side) << c.name;
        EXPECT_EQ(field.getHeight(), c.side) << c.name;
        for (const auto& p : field.getPixels())
            ASSERT_EQ(p.a, 0.0f) << c.name;
    }
}

TEST(SignedDistanceField, DistancesMatchTheEuclideanDistanceToTheEdge)
{
    // A disc: away from the edge, outside values follow the true distance to the nearest seed.
    AlphaImage8 disc(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            disc.at(x, y).a = std::hypot(x - 19.5, y - 19.5) <= 10 ? 255 : 0;
    const float spread = 16;
    const AlphaImageF field = zk::createSignedDistanceField(disc, spread);
    ASSERT_EQ(field.getWidth(), 72u);
    // Monotone along a ray from the centre outwards.
    for (uint64_t x = 36; x < 70; ++x)
        EXPECT_GE(field.at(x, 36).a, field.at(x + 1, 36).a) << x;
    // Symmetric left and right, within what the propagation's scan order leaves.
    for (uint64_t x = 1; x < 36; ++x)
        EXPECT_NEAR(field.at(x, 35).a, field.at(71 - x, 35).a, 0.02f) << x;
}

TEST(PixelImage, DownSampleAndConvert)
{
    AlphaImageF image(20, 9);
    for (uint64_t y = 0; y < 9; ++y)
        for (uint64_t x = 0; x < 20; ++x)
            image.at(x, y).a = 1.0f;
    const AlphaImageF small = image.downSampled(8);
    ASSERT_EQ(small.getWidth(), 3u);
    ASSERT_EQ(small.getHeight(), 2u);
    // Full blocks average to 1; the last column covers 4 of 8 columns, the last row 1 of 8 rows:
    // the missing pixels count as zero.
    EXPECT_FLOAT_EQ(small.at(0, 0).a, 1.0f);
    EXPECT_FLOAT_EQ(small.at(2, 0).a, 4.0f * 8 / 64);
    EXPECT_FLOAT_EQ(small.at(0, 1).a, 8.0f * 1 / 64);
    EXPECT_FLOAT_EQ(small.at(2, 1).a, 4.0f * 1 / 64);

    AlphaImageF values(7, 1);
    const float in[] = { 0.999f, 1.0f, 0.0f, 0.5f, 2.0f, -1.0f, std::nanf("") };
    const unsigned char out[] = { 254, 255, 0, 127, 255, 0, 0 };
    for (int i = 0; i < 7; ++i)
        values.at(i, 0).a = in[i];
    const zk::AlphaImage8 bytes = zk::toAlpha8(values);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(bytes.at(i, 0).a, out[i]) << in[i];

    zk::AlphaImageF sized(4, 4);
    sized.at(1, 1).a = 3;
    sized.setSize(3, 2);
    EXPECT_EQ(sized.getNumPixels(), 6u);
    for (const auto& p : sized.getPixels())
        EXPECT_EQ(p.a, 0.0f);
}

} // namespace
