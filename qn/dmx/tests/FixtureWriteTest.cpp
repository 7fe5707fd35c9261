/*
 * Checks the bytes a qn::Fixture puts into a 512-channel qn::Dalgrid. Each test first fills the
 * grid with 0x77, builds a fixture, calls writeToUniverse with a start channel and an optional
 * image, and reads the channels back. A channel that still holds 0x77 was not written, which is
 * how the tests tell black from untouched. Fixed cases cover the colour order, the pixel chain,
 * gamma and the end of the universe; a seeded random run then looks for writes outside the allowed
 * range.
 */
#include "qn/dmx/QNDalgrid.h"
#include "qn/dmx/QNFixture.h"
#include "qn/dmx/QNFixtureLibrary.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class FixtureWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = qntest::makeTemporaryFolder("zk-fixture-write");
        ASSERT_TRUE(folder.isDirectory());
        // The Dalgrid on the heap, its channels at the end: a write past them is an ASan report.
        grid = std::make_unique<qn::Dalgrid>(1);
        fill(0x77);
    }
    void TearDown() override
    {
        qn::FixtureLibrary::deleteInstance();
        folder.deleteRecursively();
    }

    // Uses the same Area.xml path each time, so a test should hold one such fixture at a time. In
    // a row of two pixels, distribution 85 sends the image in order and 101 sends it from the
    // right.
    std::unique_ptr<qn::Fixture> pixelFixture(int width, int height, const std::string& format, double gamma,
                                              int distribution = 85)
    {
        auto fixture = std::make_unique<qn::Fixture>(folder.getChildFile("Area.xml"), true);
        fixture->setPixelWidth(width);
        fixture->setPixelHeight(height);
        fixture->setColorFormat(format);
        fixture->setGamma(gamma);
        fixture->setDistribution(distribution);
        return fixture;
    }

    // Overwrites the whole universe, so nothing from an earlier case is left to be taken for a new
    // write.
    void fill(uint8_t value)
    {
        const std::vector<uint8_t> bytes(qn::Dalgrid::numChannels, value);
        grid->writeChannels(0, bytes.data(), bytes.size());
    }

    // The bytes are widened to int, so they compare with plain number lists and gtest prints them
    // as numbers. The caller keeps from + count within the universe.
    std::vector<int> channels(size_t from, size_t count) const
    {
        std::vector<int> values;
        for (size_t i = from; i < from + count; ++i)
            values.push_back(grid->getChannel(i));
        return values;
    }

    juce::File folder;
    std::unique_ptr<qn::Dalgrid> grid;
};

TEST_F(FixtureWriteTest, PlainParametersWriteOneByteEach)
{
    qn::Fixture fixture(folder.getChildFile("Plain.xml"), false);
    const std::string range = fixture.addParam(qn::Fixture::KindRange, -1);
    fixture.addParam(qn::Fixture::KindFloat, -1);
    fixture.addParam(qn::Fixture::KindChoice, -1);
    auto param = std::dynamic_pointer_cast<zk::ParamRange>(fixture.getParams()->getParamByName(range, false));
    ASSERT_TRUE(param);
    param->setValue(200.0, zk::ValueChangeInfo());
    EXPECT_TRUE(fixture.writeToUniverse(*grid, 10, nullptr, 0));
    // Read from channel 9, one before the start. The range gives 200 on channel 10. The float
    // takes up channel 11 but leaves its byte alone. The choice still has its placeholder value
    // -1, which is 255 in one byte.
    EXPECT_EQ(channels(9, 4), (std::vector<int>{0x77, 200, 0x77, 255}));

    // Three channels from 510: two are written, the third ends the call.
    qn::Fixture three(folder.getChildFile("Three.xml"), false);
    for (int i = 0; i < 3; ++i)
        three.addParam(qn::Fixture::KindRange, -1);
    fill(0x77);
    EXPECT_FALSE(three.writeToUniverse(*grid, 510, nullptr, 0));
    EXPECT_EQ(channels(508, 4), (std::vector<int>{0x77, 0x77, 0, 0}));
}

TEST_F(FixtureWriteTest, PixelsFollowTheChainOrder)
{
    // The second pixel's bytes 4, 5, 6 are blue, green, red, so the format "rgb" sends them as 6,
    // 5, 4.
    const uint8_t image[] = {1, 2, 3, 0, 4, 5, 6, 0}; // blue, green, red, alpha
    const uint8_t gray[] = {128, 128, 128, 0};
    // With an image, only whole pixels that are both supplied and fit are converted, and the rest
    // stays untouched: 7 bytes are one pixel. Without an image the area is written black instead.
    // At 508 four channels are left: an image fills three with one whole pixel, while black fills
    // all four and returns false. For gamma 2.5, 255 * (128 / 255)^2.5 is about 45.5, and the
    // fraction is cut off to give 45.
    const struct
    {
        const char* label;
        int width, distribution;
        std::string format;
        double gamma;
        const uint8_t* pixels;
        size_t bytes;
        uint16_t start;
        bool result;
        // The first value is the channel before the start, so it also catches a write that begins
        // too early.
        std::vector<int> expected; // from start - 1
    } cases[] = {
        {"table 0, 1", 2, 85, "rgb", 1.0, image, 8, 20, true, {0x77, 3, 2, 1, 6, 5, 4, 0x77}},
        {"table 1, 0", 2, 101, "rgb", 1.0, image, 8, 20, true, {0x77, 6, 5, 4, 3, 2, 1, 0x77}},
        {"no image", 2, 85, "rgb", 1.0, nullptr, 0, 20, true, {0x77, 0, 0, 0, 0, 0, 0, 0x77}},
        {"short image", 2, 85, "rgb", 1.0, image, 4, 20, true, {0x77, 3, 2, 1, 0x77, 0x77, 0x77, 0x77}},
        // The one pixel supplied belongs at position 1, past what is converted: position 0 is black.
        {"short image, table 1, 0", 2, 101, "rgb", 1.0, image, 4, 20, true, {0x77, 0, 0, 0, 0x77, 0x77, 0x77, 0x77}},
        {"odd bytes", 2, 85, "rgb", 1.0, image, 7, 20, true, {0x77, 3, 2, 1, 0x77, 0x77, 0x77, 0x77}},
        {"gamma 2.5", 1, 85, "rgb", 2.5, gray, 4, 20, true, {0x77, 45, 45, 45, 0x77}},
        {"bgr", 2, 85, "bgr", 1.0, image, 8, 20, true, {0x77, 1, 2, 3, 4, 5, 6, 0x77}},
        {"empty format", 2, 85, "", 1.0, image, 8, 20, true, {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}},
        {"empty format, no image", 2, 85, "", 1.0, nullptr, 0, 20, true, {0x77, 0x77, 0x77, 0x77}},
        {"cut at the end", 2, 85, "rgb", 1.0, image, 8, 508, true, {0x77, 3, 2, 1, 0x77}},
        {"cut, no image", 2, 85, "rgb", 1.0, nullptr, 0, 508, false, {0x77, 0, 0, 0, 0}},
        {"past the end", 2, 85, "rgb", 1.0, image, 8, 512, false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto fixture = pixelFixture(c.width, 1, c.format, c.gamma, c.distribution);
        fill(0x77);
        EXPECT_EQ(fixture->writeToUniverse(*grid, c.start, c.pixels, c.bytes), c.result);
        // No row starts at channel 0, so the subtraction cannot wrap round.
        const size_t from = size_t(c.start) - 1;
        // Cuts the count at channel 511. The row that starts at 512 expects nothing, so it
        // compares two empty lists and checks only the return value.
        EXPECT_EQ(channels(from, std::min(c.expected.size(), 512 - from)), c.expected);
    }
}

TEST_F(FixtureWriteTest, ChainPositionsPastTheConvertedPixelsAreSkipped)
{
    // Three pixels from the right at 506: two fit. Image pixel 0 belongs at position 2, which is
    // not converted; pixel 1 goes to position 1, and position 0 (pixel 2's) is black.
    auto fixture = pixelFixture(3, 1, "rgb", 1.0, 101);
    const uint8_t image[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    EXPECT_TRUE(fixture->writeToUniverse(*grid, 506, image, sizeof image));
    // Position 0 covers channels 506 to 508 and position 1 covers 509 to 511. Pixel 1 is 4, 5, 6
    // in the image and comes out as 6, 5, 4.
    EXPECT_EQ(channels(505, 7), (std::vector<int>{0x77, 0, 0, 0, 6, 5, 4}));
}

// Whatever the area, format, distribution and start, bytes land only from the start channel to
// the end of the universe.
TEST_F(FixtureWriteTest, WritesStayInTheUniverse)
{
    const char* formats[] = {"rgb", "rgbwa", "l", "wargb", "cmy", "rgbx", ""};
    // The fixed seed gives the same numbers in each run, so a round reported as failing can be
    // repeated.
    std::mt19937 random(7);
    std::vector<uint8_t> image(512 * 512 * 4);
    for (auto& byte : image)
        byte = uint8_t(random());
    // One fixture serves all rounds, so changes from a large area to a small one and back are
    // tried as well.
    auto fixture = pixelFixture(1, 1, "rgb", 2.5);
    for (int round = 0; round < 60; ++round)
    {
        // Every third round uses the full height, which makes areas far larger than a universe;
        // the others have one to four rows and often end inside it.
        const int width = int(random() % 512) + 1, height = round % 3 == 0 ? 512 : int(random() % 4) + 1;
        fixture->setPixelWidth(width);
        fixture->setPixelHeight(height);
        fixture->setColorFormat(formats[random() % std::size(formats)]);
        fixture->setDistribution(int(random() % 2 ? 170 : 90));
        const uint16_t start = uint16_t(random() % 512);
        const size_t bytes = size_t(random() % (size_t(width) * height * 4 + 9));
        fill(0x77);
        fixture->writeToUniverse(*grid, start, image.data(), bytes);
        // Looks at the channels below the start only. A write past the end would not show in the
        // grid's own channels and is left to the address sanitizer.
        for (size_t i = 0; i < start; ++i)
            ASSERT_EQ(grid->getChannel(i), 0x77) << "round " << round << " channel " << i;
    }
}

} // namespace
