// CPU frames: geometry, zeroed blocks, deep copies, resizing, with and without the root's memory
// manager behind them.

#include "core/ZKZenkit.h"
#include "gfx/texture/ZKPixelsCached.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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
            uint64_t stride, dataSize;
        } cases[] = {
            { 1920, 1080, 4, 0, 7680, 8294400 },
            { 10, 3, 4, 128, 42, 128 },
            { 7, 5, 8, 0, 56, 280 },
            { 4, 0, 4, 16, 0, 16 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            zk::PixelsCached frame = c.byteSize == 0 ? zk::PixelsCached(c.width, c.height, c.bpp)
                                                     : zk::PixelsCached(c.width, c.height, c.bpp, c.byteSize);
            EXPECT_EQ(frame.getWidth(), c.width);
            EXPECT_EQ(frame.getHeight(), c.height);
            EXPECT_EQ(frame.getBPP(), c.bpp);
            EXPECT_EQ(frame.getStride(), c.stride);
            ASSERT_EQ(frame.getDataSize(), c.dataSize);
            ASSERT_NE(frame.getData(), nullptr);
            for (uint64_t i = 0; i < c.dataSize; ++i)
                ASSERT_EQ(frame.getData()[i], 0) << "byte " << i;
            frame.visitModifyableData([&](uint8_t* data) {
                for (uint64_t i = 0; i < c.dataSize; ++i)
                    data[i] = uint8_t(i * 13);
            });
            zk::PixelsCached copy(frame);
            EXPECT_NE(copy.getData(), frame.getData());
            EXPECT_EQ(copy.getStride(), frame.getStride());
            ASSERT_EQ(copy.getDataSize(), frame.getDataSize());
            EXPECT_EQ(std::memcmp(copy.getData(), frame.getData(), size_t(c.dataSize)), 0);
            copy.getData()[0] ^= 0xFF;
            EXPECT_EQ(frame.getData()[0], 0);
        }
        {
            const std::vector<uint8_t> source(4 * 4 * 4, 7);
            zk::PixelsCached filled(4, 4, 4, source.data());
            EXPECT_EQ(filled.getData()[63], 7);
            filled.resize(16);
            EXPECT_EQ(filled.getWidth(), 4u);
            EXPECT_EQ(filled.getStride(), 16u);
            ASSERT_EQ(filled.getDataSize(), 16u);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(filled.getData()[i], 0);
            zk::PixelsCached zeros(2, 2, 4, static_cast<const void*>(nullptr));
            EXPECT_EQ(zeros.getData()[15], 0);
        }
        // Frames go before the root whose memory manager holds their blocks.
        if (withRoot)
            zk::Zenkit::deleteInstance();
    }
}

} // namespace
