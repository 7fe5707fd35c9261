// CPU frames: geometry, zeroed blocks, deep copies, resizing and the frame without rows, with and
// without the root's memory manager behind them; the small pixel image.

#include "core/memory/ZKMemoryManager.h"
#include "core/ZKZenkit.h"
#include "gfx/texture/ZKPixelImage.h"
#include "gfx/texture/ZKPixelsCached.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The table runs first on the plain heap and then under a root instance, so both allocators are
// held to the same numbers. Within a case the order matters: check zeros, fill, copy, then alter
// the copy.
TEST(PixelsCached, GeometryBlocksCopiesAndResizing)
{
    for (bool withRoot : { false, true })
    {
        SCOPED_TRACE(withRoot ? "root's memory manager" : "heap");
        if (withRoot)
            zk::Zenkit::create(0);
        const struct
        {
            uint32_t width, height;
            uint16_t bpp;
            uint64_t byteSize; // 0: the packed constructor
            // With a byte size the stride is byteSize / height in whole numbers: 128 / 3 gives 42,
            // leaving 2 bytes behind the last row. The packed constructor takes width * bpp, 1920
            // * 4 = 7680, and keeps that stride even without rows.
            uint64_t stride, dataSize;
        } cases[] = {
            { 1920, 1080, 4, 0, 7680, 8294400 },
            { 10, 3, 4, 128, 42, 128 },
            { 7, 5, 8, 0, 56, 280 },
            { 3, 1, 2, 0, 6, 6 },
            { 10, 3, 4, 120, 40, 120 },
            { 10, 3, 4, 2, 0, 2 }, // fewer bytes than rows: stride 0, the block as asked
            { 4, 0, 4, 16, 0, 0 }, // no rows: empty, nothing divided by 0
            { 4, 0, 4, 0, 16, 0 },
            { 0, 5, 4, 0, 0, 0 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bpp) +
                         " / " + std::to_string(c.byteSize));
            zk::PixelsCached frame = c.byteSize == 0 ? zk::PixelsCached(c.width, c.height, c.bpp)
                                                     : zk::PixelsCached(c.width, c.height, c.bpp, c.byteSize);
            EXPECT_EQ(frame.getWidth(), c.width);
            EXPECT_EQ(frame.getHeight(), c.height);
            EXPECT_EQ(frame.getBPP(), c.bpp);
            EXPECT_EQ(frame.getStride(), c.stride);
            ASSERT_EQ(frame.getDataSize(), c.dataSize);
            EXPECT_EQ(frame.getData() != nullptr, c.dataSize != 0);
            for (uint64_t i = 0; i < c.dataSize; ++i)
                ASSERT_EQ(frame.getData()[i], 0) << "byte " << i;
            frame.visitModifyableData([&](uint8_t* data) {
                EXPECT_EQ(data, frame.getData());
                // Byte 0 becomes 1, the value the last check of the case looks for in the frame
                // after the copy has been altered.
                for (uint64_t i = 0; i < c.dataSize; ++i)
                    data[i] = uint8_t(i * 13 + 1);
            });
            const zk::PixelsCached copy(frame);
            EXPECT_EQ(copy.getWidth(), frame.getWidth());
            EXPECT_EQ(copy.getHeight(), frame.getHeight());
            EXPECT_EQ(copy.getBPP(), frame.getBPP());
            EXPECT_EQ(copy.getStride(), frame.getStride());
            ASSERT_EQ(copy.getDataSize(), frame.getDataSize());
            // An empty frame has a null block, so the comparison and the write to byte 0 below
            // must not be reached.
            if (c.dataSize == 0)
            {
                EXPECT_EQ(copy.getData(), nullptr);
                continue;
            }
            EXPECT_NE(copy.getData(), frame.getData());
            EXPECT_EQ(std::memcmp(copy.getData(), frame.getData(), size_t(c.dataSize)), 0);
            // Flipping the copy's first byte turns 1 into 0xFE there; a block shared between the
            // two would show the change in the frame as well.
            copy.getData()[0] ^= 0xFF;
            EXPECT_EQ(frame.getData()[0], 1);
        }
        {
            const std::vector<uint8_t> source(4 * 4 * 4, 7);
            zk::PixelsCached filled(4, 4, 4, source.data());
            EXPECT_EQ(filled.getData()[63], 7);
            // Only the block changes: width, height and stride stay 4, 4 and 16, although 16 bytes
            // now hold a single row. The old sevens must not survive in it.
            filled.resize(16);
            EXPECT_EQ(filled.getWidth(), 4u);
            EXPECT_EQ(filled.getHeight(), 4u);
            EXPECT_EQ(filled.getStride(), 16u);
            ASSERT_EQ(filled.getDataSize(), 16u);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(filled.getData()[i], 0);
            filled.resize(0);
            EXPECT_EQ(filled.getDataSize(), 0u);
            EXPECT_EQ(filled.getData(), nullptr);
            // The cast selects the constructor that takes source bytes rather than a byte count; a
            // null source gives a zeroed block.
            const zk::PixelsCached zeros(2, 2, 4, static_cast<const void*>(nullptr));
            ASSERT_EQ(zeros.getDataSize(), 16u);
            EXPECT_EQ(zeros.getData()[15], 0);
        }
        if (withRoot)
        {
            // The blocks came from the root's manager and went back to it.
            EXPECT_GT(zk::Zenkit::getInstance()->getMemoryManager().getNumReusableBlocks(), 0u);
            zk::Zenkit::deleteInstance();
        }
    }
}

TEST(PixelImage, SizesAndData)
{
    zk::PixelImage<zk::pixels::Alpha<float>> image(2, 2);
    // Pixel (1, 1) of a 2 wide image is element 1 * 2 + 1 = 3, an index that also exists in the 3
    // x 2 image, so a setSize that merely grew the storage would leave 0.5 behind.
    image.at(1, 1).a = 0.5f;
    image.setSize(3, 2);
    EXPECT_EQ(image.getWidth(), 3u);
    EXPECT_EQ(image.getHeight(), 2u);
    EXPECT_EQ(image.getNumPixels(), 6u);
    ASSERT_EQ(image.getPixels().size(), 6u);
    for (const auto& pixel : image.getPixels())
        EXPECT_EQ(pixel.a, 0.0f);

    const uint8_t bytes[6] = { 1, 2, 3, 4, 5, 6 };
    const zk::PixelImage<zk::pixels::Alpha<unsigned char>> bitmap(3, 2, bytes);
    // Rows follow each other from y = 0, so (2, 1) is element 1 * 3 + 2 = 5, which holds 6.
    EXPECT_EQ(bitmap.at(2, 1).a, 6);
    EXPECT_EQ(bitmap.at(0, 1).a, 4);
}

} // namespace
