#include "effectlibrary/effects/ZKReduce.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "renderpass/tests/PassTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zk;
using zktest::Image;
using zktest::Rgba;

// One channel per pixel, row 0 first, values 0..255.
struct Plane
{
    int width = 0;
    int height = 0;
    std::vector<double> values;

    double at(int x, int y) const { return values[size_t(y) * width + x]; }
};

// The filter written out on the CPU: output pixel i centred at (i + 0.5) * ratio on the source,
// a tent of half-width ratio over the texel centres, edges clamped, weights normalised, the
// result rounded to 8 bits as the pass's RGBA8 target stores it.
Plane reduceAxis(const Plane& in, int outWidth, int outHeight, bool vertical)
{
    const int from = vertical ? in.height : in.width;
    const int to = vertical ? outHeight : outWidth;
    const double ratio = std::max(1.0, double(from) / double(to));
    Plane out{ outWidth, outHeight, {} };
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x)
        {
            const int i = vertical ? y : x;
            const double centre = (i + 0.5) * double(from) / double(to);
            double sum = 0.0, total = 0.0;
            for (int j = int(std::ceil(centre - ratio - 0.5)); j <= int(std::floor(centre + ratio - 0.5)); ++j)
            {
                const double w = 1.0 - std::abs(j + 0.5 - centre) / ratio;
                if (w <= 0.0)
                    continue;
                const int k = std::clamp(j, 0, from - 1);
                sum += w * (vertical ? in.at(x, k) : in.at(k, y));
                total += w;
            }
            out.values.push_back(std::round(sum / total));
        }
    return out;
}

class ReduceTest : public zktest::PassFixture
{
protected:
    // The picture in red; green and blue the same, alpha opaque.
    TextureRef uploadPlane(const Plane& plane) const
    {
        Image image{ plane.width, plane.height, {} };
        for (double v : plane.values)
        {
            const auto c = uint8_t(v);
            image.pixels.push_back({ c, c, c, 255 });
        }
        return upload(image);
    }

    // Mean and largest difference of the red channel against the reference.
    static std::pair<double, double> error(const Image& got, const Plane& want)
    {
        double sum = 0.0, most = 0.0;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x)
            {
                const double d = std::abs(double(got.at(x, y)[0]) - want.at(x, y));
                sum += d;
                most = std::max(most, d);
            }
        return { sum / double(want.values.size()), most };
    }
};

Plane checker(int width, int height)
{
    Plane plane{ width, height, {} };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.values.push_back(((x + y) & 1) ? 255.0 : 0.0);
    return plane;
}

Plane noise(int width, int height)
{
    std::mt19937 random(uint32_t(width * 7919 + height));
    std::uniform_int_distribution<int> value(0, 255);
    Plane plane{ width, height, {} };
    for (int i = 0; i < width * height; ++i)
        plane.values.push_back(double(value(random)));
    return plane;
}

TEST_F(ReduceTest, MatchesTheFootprintFilterWhereALinearFetchAliases)
{
    const struct
    {
        const char* name;
        int sourceWidth, sourceHeight, width, height;
        bool noisy;
        // The transform's 2x2 fetch alone gives the same picture at exact halving of a checker.
        bool linearFetchFails;
    } cases[] = {
        { "1.5x checker", 96, 54, 64, 36, false, true },
        { "1.5x noise", 96, 54, 64, 36, true, true },
        { "2x noise", 64, 64, 32, 32, true, true },
        { "3x checker", 96, 48, 32, 16, false, true },
        { "3x noise", 96, 48, 32, 16, true, true },
        { "1.37x noise", 89, 61, 65, 45, true, true },
        { "2.6x checker, width only", 83, 20, 32, 20, false, true },
        { "1.8x noise, height only", 24, 90, 24, 50, true, true },
        { "7x noise", 140, 70, 20, 10, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Plane source = c.noisy ? noise(c.sourceWidth, c.sourceHeight) : checker(c.sourceWidth, c.sourceHeight);
        const Plane across = reduceAxis(source, c.width, c.sourceHeight, false);
        const Plane want = reduceAxis(across, c.width, c.height, true);

        Reduce horizontal(Reduce::Horizontal), vertical(Reduce::Vertical);
        horizontal.setSize(c.width, c.sourceHeight);
        vertical.setSize(c.width, c.height);
        const TextureRef input = uploadPlane(source);
        const TextureRef narrowed = horizontal.produceFrame(renderer(), input);
        ASSERT_TRUE(narrowed);
        const Image got = readBack(vertical.produceFrame(renderer(), narrowed));
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        // Float weights against double: at most one step of rounding in either pass.
        const auto [mean, most] = error(got, want);
        EXPECT_LE(mean, 0.5) << "largest " << most;
        EXPECT_LE(most, 2.0);
        EXPECT_EQ(got.at(0, 0)[3], 255);

        // The draw the converter made before: the transform's linear fetch straight to the size.
        TransformEffect transform;
        transform.setSize(c.width, c.height);
        transform.setupAutoSize(c.sourceWidth, c.sourceHeight, c.width, c.height, AutoSize_Stretch);
        const Image fetched = readBack(transform.produceFrame(renderer(), input));
        ASSERT_EQ(fetched.width, c.width);
        const double fetchedMean = error(fetched, want).first;
        if (c.linearFetchFails)
        {
            EXPECT_GT(fetchedMean, 8.0) << "the 2x2 fetch came within " << fetchedMean;
        }
    }
}

TEST_F(ReduceTest, FlatPicturesAndEnlargementsKeepTheirValues)
{
    // Weights normalised: a flat picture stays flat at the edges too; an axis that grows takes a
    // one-texel tent, the nearest texel at each centre.
    const struct
    {
        int sourceWidth, sourceHeight, width, height;
    } cases[] = { { 50, 30, 17, 11 }, { 9, 9, 9, 9 }, { 5, 40, 5, 3 }, { 6, 4, 6, 9 } };
    for (const auto& c : cases)
    {
        Plane flat{ c.sourceWidth, c.sourceHeight, std::vector<double>(size_t(c.sourceWidth) * c.sourceHeight, 173.0) };
        Reduce horizontal(Reduce::Horizontal), vertical(Reduce::Vertical);
        horizontal.setSize(c.width, c.sourceHeight);
        vertical.setSize(c.width, c.height);
        const Image got =
            readBack(vertical.produceFrame(renderer(), horizontal.produceFrame(renderer(), uploadPlane(flat))));
        ASSERT_EQ(got.width, c.width);
        for (const Rgba& p : got.pixels)
            ASSERT_EQ(p, (Rgba{ 173, 173, 173, 255 })) << c.sourceWidth << "x" << c.sourceHeight;
    }
    const Plane source = noise(12, 7);
    Reduce same(Reduce::Horizontal);
    same.setSize(12, 7);
    const Image got = readBack(same.produceFrame(renderer(), uploadPlane(source)));
    ASSERT_EQ(got.width, 12);
    EXPECT_EQ(error(got, source).second, 0.0);
}

} // namespace
