// Read-backs of the back buffer through read-back pixel buffers: bytes per pixel and buffer
// sizes, the pack alignment around the read, and frames read one frame late equal to a direct read
// of the same frames.

#include "gfx/ZKOpenGL.h"
#include "gfx/buffer/ZKPixelReadback.h"
#include "gfx/tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using zk::PixelReadback;

class PixelReadbackTest : public zktest::GLContextTest
{
protected:
    // A frame whose rows and columns differ: a background and three boxes, all chosen by k.
    static void paintFrame(int k)
    {
        glClearColor(float(k % 5) / 4.0f, 0.25f, float(k % 3) / 2.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        for (int box = 0; box < 3; ++box)
        {
            glScissor(3 + box * 9 + k, 2 + box * 11, 5 + box, 7 + k % 4);
            glClearColor(float(box) / 3.0f, float((k + box) % 4) / 3.0f, 0.6f, float(box + 1) / 4.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
    }

    static std::vector<uint8_t> directRead(int w, int h, GLenum format, GLenum type, size_t bytes)
    {
        std::vector<uint8_t> pixels(bytes);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, format, type, pixels.data());
        return pixels;
    }

    static GLint packAlignment()
    {
        GLint alignment = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        return alignment;
    }
};

TEST_F(PixelReadbackTest, FormatsSizesAndAlignment)
{
    const struct
    {
        GLenum format, type;
        uint32_t bpp;
    } cases[] = {
        { GL_RGB, GL_UNSIGNED_BYTE, 3 },   { GL_BGR, GL_UNSIGNED_BYTE, 3 },  { GL_RGB, GL_UNSIGNED_SHORT, 6 },
        { GL_BGR, GL_UNSIGNED_SHORT, 6 },  { GL_RGBA, GL_UNSIGNED_BYTE, 4 }, { GL_BGRA, GL_UNSIGNED_BYTE, 4 },
        { GL_RGBA, GL_UNSIGNED_SHORT, 8 }, { GL_BGRA, GL_UNSIGNED_SHORT, 8 }, { GL_RED, GL_UNSIGNED_BYTE, 0 },
        { GL_RG, GL_UNSIGNED_SHORT, 0 },
    };
    // Odd sizes: rows of 3- and 6-byte pixels are not multiples of 4.
    constexpr uint16_t w = 7, h = 5;
    paintFrame(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.type));
        EXPECT_EQ(PixelReadback::calcBpp(c.format, c.type), c.bpp);
        // Whatever the caller had, the read leaves GL's default behind.
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        std::unique_ptr<PixelReadback> readback = PixelReadback::Create(w, h, c.format, c.type, true);
        ASSERT_TRUE(readback);
        EXPECT_EQ(readback->getWidth(), w);
        EXPECT_EQ(readback->getHeight(), h);
        EXPECT_EQ(readback->getReadbackBufferSize(), uint64_t(w) * h * c.bpp);
        EXPECT_EQ(readback->getBuffer()->getSize(), uint64_t(w) * h * c.bpp);
        EXPECT_FALSE(readback->getBuffer()->isForUpload());
        EXPECT_EQ(packAlignment(), c.bpp == 0 ? 8 : 4);
        EXPECT_EQ(readback->isReading(), c.bpp != 0);
        if (c.bpp == 0)
            continue;
        const std::vector<uint8_t> expected = directRead(w, h, c.format, c.type, size_t(w) * h * c.bpp);
        const void* data = readback->beginPixelProcessing();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(0, std::memcmp(data, expected.data(), expected.size()));
        readback->endPixelProcessing();
        EXPECT_FALSE(readback->isReading());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The way users read: two read-backs, the older one mapped while the newer one is in flight.
TEST_F(PixelReadbackTest, AlternatingReadbacksEqualDirectReads)
{
    constexpr uint16_t size = 64;
    const std::array<std::unique_ptr<PixelReadback>, 2> readbacks = {
        PixelReadback::Create(size, size, GL_BGRA, GL_UNSIGNED_BYTE, false),
        PixelReadback::Create(size, size, GL_BGRA, GL_UNSIGNED_BYTE, false),
    };
    ASSERT_TRUE(readbacks[0] && readbacks[1]);
    EXPECT_FALSE(readbacks[0]->isReading());
    std::vector<std::vector<uint8_t>> frames;
    constexpr int count = 8;
    for (int k = 0; k <= count; ++k)
    {
        if (k < count)
        {
            paintFrame(k);
            frames.push_back(directRead(size, size, GL_BGRA, GL_UNSIGNED_BYTE, size_t(size) * size * 4));
            readbacks[k % 2]->startPixelRead();
        }
        if (k == 0)
            continue;
        PixelReadback& older = *readbacks[(k - 1) % 2];
        ASSERT_TRUE(older.isReading());
        const auto* data = static_cast<const uint8_t*>(older.beginPixelProcessing());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(data, data + frames[k - 1].size()), frames[k - 1]) << "frame " << k - 1;
        older.endPixelProcessing();
    }
    // Consecutive frames differ, so a read-back one frame off would have shown.
    EXPECT_NE(frames[0], frames[1]);
}

TEST_F(PixelReadbackTest, AnUnknownFormatHasNothingToRead)
{
    std::unique_ptr<PixelReadback> readback = PixelReadback::Create(16, 16, GL_DEPTH_COMPONENT, GL_FLOAT, true);
    ASSERT_TRUE(readback);
    EXPECT_EQ(readback->getReadbackBufferSize(), 0u);
    EXPECT_FALSE(readback->isReading());
    readback->beginPixelProcessing();
    readback->endPixelProcessing();
    while (glGetError() != GL_NO_ERROR)
    {
    }
    readback->release();
    EXPECT_FALSE(readback->getBuffer()->isValid());
    EXPECT_EQ(readback->beginPixelProcessing(), nullptr);
}

} // namespace
