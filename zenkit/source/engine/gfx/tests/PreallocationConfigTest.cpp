/*
 * Checks how a PreallocationConfig orders, combines and merges its three lists: RAM buffer sizes,
 * staging buffer sizes and texture configurations. Three helpers copy these lists into plain
 * vectors, so one comparison covers values, order and count together. The first two tests need no
 * GL context and cover adding, out-of-range reads, summing, copying and moving. The tests on the
 * GL fixture then cover the sizing strategy by itself and Merge, which takes that strategy to
 * decide which texture entries can stand in for one another.
 */
#include "core/tests/LogCapture.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureSizingStrategy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zk::PreallocationConfig;
using zk::Texture;
using zk::TextureConfig;
using zk::TextureSizingStrategy;

constexpr uint64_t MB = 1024 * 1024;

// Reads the sizes in stored order and does not sort them, so an expectation on the result is also
// one on the order the config keeps.
std::vector<uint64_t> ramBuffers(const PreallocationConfig& config)
{
    std::vector<uint64_t> sizes;
    for (int i = 0; i < config.getNumRamBuffers(); ++i)
        sizes.push_back(config.getRamBufferSize(i));
    return sizes;
}

std::vector<uint64_t> stagingBuffers(const PreallocationConfig& config)
{
    std::vector<uint64_t> sizes;
    for (int i = 0; i < config.getNumStagingBuffers(); ++i)
        sizes.push_back(config.getStagingBufferSize(i));
    return sizes;
}

// "1920x1080 DXT1_RGBA" per texture configuration, in list order.
std::vector<std::string> textures(const PreallocationConfig& config)
{
    std::vector<std::string> names;
    for (int i = 0; i < config.getNumTextureConfigs(); ++i)
    {
        const TextureConfig& t = config.getTextureConfig(i);
        // Size and format go into one string, so a failed comparison prints readable entries and
        // TextureConfig needs no printer of its own.
        names.push_back(std::to_string(t.width) + "x" + std::to_string(t.height) + " " + t.format.getName());
    }
    return names;
}

// Sizes go in as 4, 16, 8 and must read back as 16, 8, 4, so neither insertion order nor its
// reverse would pass.
TEST(PreallocationConfigTest, EveryListStaysLargestFirst)
{
    PreallocationConfig config;
    for (uint64_t size : { 4, 16, 8 })
    {
        config.addRamBuffer(size);
        config.addStagingBuffer(size * MB);
    }
    EXPECT_EQ(ramBuffers(config), (std::vector<uint64_t>{ 16, 8, 4 }));
    EXPECT_EQ(stagingBuffers(config), (std::vector<uint64_t>{ 16 * MB, 8 * MB, 4 * MB }));
    // With three entries, 3 is the first index past the end and -1 lies below the start. Both must
    // read as size 0. The texture list is empty here, so both indices are outside it too and must
    // give a default configuration.
    for (int outside : { 3, -1 })
    {
        EXPECT_EQ(config.getRamBufferSize(outside), 0u) << outside;
        EXPECT_EQ(config.getStagingBufferSize(outside), 0u) << outside;
        EXPECT_EQ(textures(config), std::vector<std::string>{});
        const TextureConfig& none = config.getTextureConfig(outside);
        EXPECT_EQ(none.width, 0u);
        EXPECT_EQ(none.format, zk::TextureFormat());
    }

    // Textures by format name, then height, then width, each descending.
    struct Case
    {
        const char* name;
        TextureConfig a, b;
        const char* first;
    };
    // Descending by name puts RGBA8 ahead of DXT1_RGBA and BGRA8. The second row shows that size
    // counts only between equal names: 64x64 RGBA8 comes before 4096x4096 BGRA8. In the third,
    // height 1440 beats 1080 although its width is the smaller one.
    const Case cases[] = {
        { "RGBA8 sorts after DXT1_RGBA", { 1920, 1080, Texture::DXT1_RGBA }, { 1920, 1080, Texture::RGBA8 },
          "1920x1080 RGBA8" },
        { "the name decides before the size", { 64, 64, Texture::RGBA8 }, { 4096, 4096, Texture::BGRA8 },
          "64x64 RGBA8" },
        { "then the height", { 1920, 1080, Texture::RGBA8 }, { 1280, 1440, Texture::RGBA8 }, "1280x1440 RGBA8" },
        { "then the width", { 1280, 720, Texture::RGBA8 }, { 1920, 720, Texture::RGBA8 }, "1920x720 RGBA8" },
    };
    for (const Case& c : cases)
        for (bool swapped : { false, true })
        {
            // Each pair is added in both orders, so the expected first entry cannot be there
            // merely because it was added first.
            PreallocationConfig pair;
            pair.addTextureConfig(swapped ? c.b : c.a);
            pair.addTextureConfig(swapped ? c.a : c.b);
            // Has to stop the test on failure, because the next check indexes element 0 of the
            // list.
            ASSERT_EQ(pair.getNumTextureConfigs(), 2) << c.name;
            EXPECT_EQ(textures(pair)[0], c.first) << c.name << (swapped ? ", added the other way" : "");
        }
}

TEST(PreallocationConfigTest, SumKeepsOrderUntilTheNextAdditionAndMovesEmptyTheSource)
{
    PreallocationConfig four, eight;
    four.addRamBuffer(4);
    four.addStagingBuffer(1);
    four.addTextureConfig({ 64, 64, Texture::DXT1_RGBA });
    eight.addRamBuffer(8);
    eight.addStagingBuffer(2);
    eight.addTextureConfig({ 64, 64, Texture::RGBA8 });

    // The sum appends the right operand's lists to the left's without sorting, so 4 stays ahead of
    // 8 although additions keep the largest first.
    PreallocationConfig sum = four + eight;
    EXPECT_EQ(ramBuffers(sum), (std::vector<uint64_t>{ 4, 8 }));
    EXPECT_EQ(stagingBuffers(sum), (std::vector<uint64_t>{ 1, 2 }));
    EXPECT_EQ(textures(sum), (std::vector<std::string>{ "64x64 DXT1_RGBA", "64x64 RGBA8" }));
    // Adding 6 to the unsorted 4, 8 must give 8, 6, 4: the whole list is put in order, not just
    // the new entry.
    sum.addRamBuffer(6);
    EXPECT_EQ(ramBuffers(sum), (std::vector<uint64_t>{ 8, 6, 4 }));
    EXPECT_EQ(stagingBuffers(sum), (std::vector<uint64_t>{ 1, 2 })); // only the list added to is sorted

    // Adding the same config again keeps its duplicates, so 4, 8, 4 is expected rather than two
    // distinct sizes.
    PreallocationConfig accumulated = four;
    accumulated += eight;
    accumulated += four;
    EXPECT_EQ(ramBuffers(accumulated), (std::vector<uint64_t>{ 4, 8, 4 }));
    EXPECT_EQ(ramBuffers(four), (std::vector<uint64_t>{ 4 })); // copies share nothing

    PreallocationConfig moved;
    moved = std::move(accumulated);
    EXPECT_EQ(ramBuffers(moved), (std::vector<uint64_t>{ 4, 8, 4 }));
    // The source must be empty after the move. That is a promise of this class, as a moved-from
    // object in general is only valid but unspecified.
    EXPECT_EQ(accumulated.getNumRamBuffers(), 0);
    EXPECT_EQ(accumulated.getNumStagingBuffers(), 0);
    EXPECT_EQ(accumulated.getNumTextureConfigs(), 0);
}

// Merging and sizing judge hardware sizes, which need the GL implementation's texture page sizes.
class PreallocationMergeTest : public zktest::GLContextTest
{
};

TEST_F(PreallocationMergeTest, SizingModesJudgeHardwareSizes)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        uint64_t hardwareWidth, hardwareHeight, width, height;
        bool accepted;
    };
    // With pages of 128 x 64, a request of 100 x 50 rounds up to 128 x 64, and 1900 x 1070 to 15 x
    // 17 pages, which is 1920 x 1088. Mode 1 accepts those sizes but refuses 256 x 256 for 100 x
    // 50, which mode 0 takes. Both modes refuse a size smaller than the request in either
    // direction.
    const Case cases[] = {
        { "mode 0: larger serves smaller", 0, 256, 256, 100, 50, true },
        { "mode 1: not beyond one page", 1, 256, 256, 100, 50, false },
        { "mode 1: the same pages", 1, 128, 64, 100, 50, true },
        { "mode 1: 1920 x 1088 for 1900 x 1070", 1, 1920, 1088, 1900, 1070, true },
        { "mode 0: too narrow", 0, 64, 256, 100, 50, false },
        { "mode 1: too low", 1, 128, 0, 100, 50, false },
        { "unknown mode", 7, 128, 64, 100, 50, false },
    };
    for (const Case& c : cases)
    {
        // Created anew for each case, so the lines compared below come from this case alone.
        zktest::LogCapture log;
        const TextureSizingStrategy strategy(c.mode);
        EXPECT_EQ(strategy.isAcceptableSize(Texture::RGBA8, c.hardwareWidth, c.hardwareHeight, c.width, c.height),
                  c.accepted)
            << c.name;
        // Only the unknown mode may log. A plain refusal in mode 0 or 1 has to stay silent. The
        // text is compared whole, including the number in brackets, so a change to the message
        // must be made here too.
        const std::vector<std::string> errors = {
            "  ERROR: Escaped from error in isAcceptableSize(73): Unhandled texture sizing mode."
        };
        EXPECT_EQ(log.lines(), c.mode == 7 ? errors : std::vector<std::string>{}) << c.name;
    }
}

TEST_F(PreallocationMergeTest, MergeKeepsCountPerGroupOfInterchangeableEntries)
{
    const TextureConfig dxt1080{ 1920, 1080, Texture::DXT1_RGBA };
    const TextureConfig rgba1080{ 1920, 1080, Texture::RGBA8 };
    const TextureConfig rgba1070{ 1900, 1070, Texture::RGBA8 };
    const TextureConfig rgba720{ 1280, 720, Texture::RGBA8 };

    // The contents of one config handed to Merge. Which entries share a source matters, because
    // those are needed at the same time.
    struct Source
    {
        std::vector<uint64_t> ram, staging;
        std::vector<TextureConfig> textures;
    };
    struct Case
    {
        const char* name;
        std::vector<Source> sources;
        int count;
        int32_t mode;
        std::vector<uint64_t> ram, staging;
        std::vector<std::string> textures;
    };
    const std::vector<Source> eightAndFour = { { { 8 * MB }, { 2 * MB }, {} }, { { 4 * MB }, { 1 * MB }, {} } };
    const std::vector<Source> twoDxt = { { {}, {}, { dxt1080 } }, { {}, {}, { dxt1080 } } };
    // Memory is merged by position: from {16, 4} and {8} with count 1, the first position keeps 16
    // out of 16 and 8, and the second keeps 4, whereas pooling all sizes would leave 16 alone. For
    // textures, count is not an upper limit: a source holding two equal entries keeps both with
    // count 1, and count 0 still leaves one. Where entries are interchangeable the larger
    // survives, even if its source comes later.
    const Case cases[] = {
        { "memory, count 1: the largest", eightAndFour, 1, 1, { 8 * MB }, { 2 * MB }, {} },
        { "memory, count 2: both", eightAndFour, 2, 1, { 8 * MB, 4 * MB }, { 2 * MB, 1 * MB }, {} },
        { "memory, count 0: none", eightAndFour, 0, 1, {}, {}, {} },
        { "memory by position in the lists",
          { { { 16, 4 }, {}, {} }, { { 8 }, {}, {} } },
          1,
          1,
          { 16, 4 },
          {},
          {} },
        { "two DXT1 1080p, count 1", twoDxt, 1, 1, {}, {}, { "1920x1080 DXT1_RGBA" } },
        { "two DXT1 1080p, count 2", twoDxt, 2, 1, {}, {}, { "1920x1080 DXT1_RGBA", "1920x1080 DXT1_RGBA" } },
        { "two DXT1 1080p, count 0: one is still needed", twoDxt, 0, 1, {}, {}, { "1920x1080 DXT1_RGBA" } },
        { "three, count 2", { { {}, {}, { dxt1080 } }, { {}, {}, { dxt1080 } }, { {}, {}, { dxt1080 } } }, 2, 1, {},
          {}, { "1920x1080 DXT1_RGBA", "1920x1080 DXT1_RGBA" } },
        { "formats do not stand in for each other",
          { { {}, {}, { rgba1080 } }, { {}, {}, { dxt1080 } } },
          1,
          1,
          {},
          {},
          { "1920x1080 RGBA8", "1920x1080 DXT1_RGBA" } },
        { "the same pages stand in, mode 1",
          { { {}, {}, { rgba1070 } }, { {}, {}, { rgba1080 } } },
          1,
          1,
          {},
          {},
          { "1920x1080 RGBA8" } },
        { "a larger texture does not serve a smaller one, mode 1",
          { { {}, {}, { rgba720 } }, { {}, {}, { rgba1080 } } },
          1,
          1,
          {},
          {},
          { "1920x1080 RGBA8", "1280x720 RGBA8" } },
        { "a larger texture serves a smaller one, mode 0",
          { { {}, {}, { rgba720 } }, { {}, {}, { rgba1080 } } },
          1,
          0,
          {},
          {},
          { "1920x1080 RGBA8" } },
        { "a source that needs two at once keeps two with count 1",
          { { {}, {}, { rgba1080, rgba1080 } }, { {}, {}, { rgba1080 } } },
          1,
          1,
          {},
          {},
          { "1920x1080 RGBA8", "1920x1080 RGBA8" } },
        { "nothing to merge", {}, 2, 1, {}, {}, {} },
    };
    for (const Case& c : cases)
    {
        std::vector<PreallocationConfig> configs;
        for (const Source& s : c.sources)
        {
            // Filled through the add functions, so each source's lists are already in descending
            // order when Merge sees them.
            PreallocationConfig config;
            for (uint64_t size : s.ram)
                config.addRamBuffer(size);
            for (uint64_t size : s.staging)
                config.addStagingBuffer(size);
            for (const TextureConfig& t : s.textures)
                config.addTextureConfig(t);
            configs.push_back(config);
        }
        const PreallocationConfig merged = PreallocationConfig::Merge(configs, c.count, TextureSizingStrategy(c.mode));
        EXPECT_EQ(ramBuffers(merged), c.ram) << c.name;
        EXPECT_EQ(stagingBuffers(merged), c.staging) << c.name;
        EXPECT_EQ(textures(merged), c.textures) << c.name;
    }
}

} // namespace
