// The capture frame buffer between a capture thread and the render thread, through the library
// root's texture uploader, read back on llvmpipe: the pixel formats' texture sizes and formats,
// padded and short source rows, flipped frames, one texture per frame, and frames filled by a
// producer thread while the render thread takes them.

#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/TextureTestImages.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUploader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::CaptureFrameBuffer;
using zk::Texture;
using zk::TextureRef;

class CaptureFrameBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = zk::Zenkit::create(0);
        ASSERT_TRUE(root->setup());
        ASSERT_TRUE(root->init(nullptr));
        selector.emplace(*root->getContextManager()->getPrimaryContext());
        ASSERT_TRUE(selector->isContextUsable());
        renderer().bindDefaultVAO();
    }

    void TearDown() override
    {
        selector.reset();
        if (zk::Zenkit* r = zk::Zenkit::getInstanceWithoutCreating())
        {
            r->release();
            r->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    }

    zk::Renderer& renderer() const { return *root->getContextManager()->getPrimaryContext()->getRenderer(); }

    // The texture's logical area, tightly packed, in its own pixel layout.
    static std::vector<uint8_t> bytesOf(Texture& texture)
    {
        const std::vector<uint8_t> all = texture.getPixels();
        const uint64_t bpp = texture.getFormat().getBytesPerPixel();
        std::vector<uint8_t> out;
        for (uint64_t y = 0; y < texture.getHeight(); ++y)
        {
            const auto row = all.begin() + long(y * texture.getHardwareWidth() * bpp);
            out.insert(out.end(), row, row + long(texture.getWidth() * bpp));
        }
        return out;
    }

    zk::Zenkit* root = nullptr;
    std::optional<zk::ScopedContextSelector> selector;
};

// Frames of each layout, on the inline and the DMA path: texture size and format by the table, rows copied without their
// padding (short rows completed with zeros), flipped frames turned the right way up.
TEST_F(CaptureFrameBufferTest, FramesBecomeTexturesOfTheirFormat)
{
    using PF = CaptureFrameBuffer::PixelFormat;
    const struct
    {
        PF format;
        uint32_t width, height, rowBytes;
        bool flipped;
        const zk::TextureFormat* textureFormat;
        uint32_t textureWidth;
    } cases[] = {
        { CaptureFrameBuffer::PF_YUV422_BGRA, 1920, 4, 3840, false, &Texture::BGRA8, 960 },
        { CaptureFrameBuffer::PF_YUV422_RGBA, 1920, 4, 3840, false, &Texture::RGBA8, 960 },
        { CaptureFrameBuffer::PF_RGB8, 5, 3, 15, false, &Texture::RGB8, 5 },
        { CaptureFrameBuffer::PF_RGBA8, 5, 3, 32, false, &Texture::RGBA8, 5 },  // padded rows
        { CaptureFrameBuffer::PF_BGR8, 7, 4, 24, false, &Texture::BGR8, 7 },     // padded rows
        { CaptureFrameBuffer::PF_BGRA8, 6, 5, 24, true, &Texture::BGRA8, 6 },    // flipped
        { CaptureFrameBuffer::PF_RGBA8, 8, 3, 20, false, &Texture::RGBA8, 8 },  // short rows
        { CaptureFrameBuffer::PF_RGB8, 9, 6, 4, true, &Texture::RGB8, 9 },      // short rows, flipped
        { CaptureFrameBuffer::PF_UNSIZED_5, 4, 2, 16, false, &Texture::RGBA8, 4 },
        { CaptureFrameBuffer::PF_UNSIZED_7, 4, 2, 16, true, &Texture::RGBA8, 4 },
        { PF(9), 3, 3, 12, false, &Texture::RGBA8, 3 },
    };
    for (const bool async : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(async ? "DMA" : "inline") + " format " + std::to_string(c.format) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) + " rows of " +
                     std::to_string(c.rowBytes));
        // Exactly the rows the caller claims, so that any read past them is caught.
        std::vector<uint8_t> frame(size_t(c.rowBytes) * c.height);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i % 251 + 1);
        CaptureFrameBuffer buffer;
        if (async)
            buffer.enableAsyncUploads();
        ASSERT_TRUE(buffer.updateAndFill(c.width, c.height, c.rowBytes, c.flipped, c.format, frame.data()));
        ASSERT_NE(buffer.getFront().getUpload(), nullptr);
        EXPECT_EQ(buffer.getFront().getUpload()->isDMAUpload(), async);
        uint32_t w = 0, h = 0;
        const TextureRef texture = buffer.toTexture(renderer(), w, h);
        ASSERT_TRUE(texture);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(texture->getFormat(), *c.textureFormat);
        EXPECT_EQ(texture->getWidth(), c.textureWidth);
        EXPECT_EQ(texture->getHeight(), c.height);

        const uint32_t pixelSize = CaptureFrameBuffer::getPixelSize(c.format);
        const uint32_t written = c.width * pixelSize;
        const uint32_t textureRow = uint32_t(c.textureWidth * c.textureFormat->getBytesPerPixel());
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < c.height; ++y)
        {
            const uint32_t sourceRow = c.flipped ? c.height - 1 - y : y;
            for (uint32_t i = 0; i < textureRow; ++i)
            {
                const bool copied = i < written && i < c.rowBytes;
                expected.push_back(copied ? frame[size_t(sourceRow) * c.rowBytes + i] : 0);
            }
        }
        EXPECT_EQ(bytesOf(*texture), expected);
    }
}

TEST_F(CaptureFrameBufferTest, EachFrameIsTurnedIntoATextureOnce)
{
    CaptureFrameBuffer buffer;
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(buffer.toTexture(renderer(), w, h)); // nothing filled yet
    EXPECT_EQ(buffer.getFront().getUpload(), nullptr);

    std::vector<uint8_t> frame(16 * 4 * 4, 7);
    buffer.setTaken(true);
    ASSERT_TRUE(buffer.updateAndFill(16, 4, 64, false, CaptureFrameBuffer::PF_RGBA8, frame.data()));
    EXPECT_FALSE(buffer.isTaken());
    EXPECT_NE(buffer.getFront().getUpload(), nullptr);
    EXPECT_TRUE(buffer.toTexture(renderer(), w, h));
    EXPECT_FALSE(buffer.toTexture(renderer(), w, h));

    // A fill of size 0 changes nothing; sizes beyond the planes' 16-bit fields are refused.
    const int32_t front = buffer.present();
    EXPECT_EQ(buffer.present(), 1 - front);
    zk::CopyVisitor none(nullptr, 0, 0, 0);
    EXPECT_TRUE(buffer.visitData(16, 4, 64, 0, false, CaptureFrameBuffer::PF_RGBA8, none));
    EXPECT_EQ(buffer.getBack().getUpload(), nullptr);
    {
        zktest::LogCapture log;
        EXPECT_FALSE(buffer.visitData(70000, 1, 64, 64, false, CaptureFrameBuffer::PF_RGBA8, none));
        EXPECT_FALSE(buffer.toTexture(renderer(), w, h));
    }

    // Without a source the frame reads as zeros.
    ASSERT_TRUE(buffer.updateAndFill(4, 2, 16, false, CaptureFrameBuffer::PF_RGBA8, nullptr));
    const TextureRef blank = buffer.toTexture(renderer(), w, h);
    ASSERT_TRUE(blank);
    EXPECT_EQ(bytesOf(*blank), std::vector<uint8_t>(32, 0));

    ASSERT_TRUE(buffer.updateAndFill(16, 4, 64, false, CaptureFrameBuffer::PF_RGBA8, frame.data()));
    buffer.setTaken(true);
    buffer.reset();
    EXPECT_FALSE(buffer.isTaken());
    EXPECT_FALSE(buffer.toTexture(renderer(), w, h));
    EXPECT_EQ(buffer.getFront().getWidth(), 0);
}

TEST_F(CaptureFrameBufferTest, FinishingWithoutAnUploadLogs)
{
    zktest::LogCapture log;
    CaptureFrameBuffer::Plane plane;
    plane.finishUpdate();
    bool found = false;
    for (const std::string& line : log.lines())
        found |= line.find("Escaped from error in finishUpdate") != std::string::npos &&
                 line.find("Finishing capture framebuffer update without starting first") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_EQ(plane.getUpload(), nullptr);
}

// A producer thread fills frames (every byte the frame's number) while the render thread takes
// them, on the inline and the DMA path: each texture is one whole frame, frames arrive in order,
// and the last one arrives.
TEST_F(CaptureFrameBufferTest, FramesFromAProducerThreadArriveWholeAndInOrder)
{
    constexpr int frames = 120;
    constexpr uint32_t width = 64, height = 32;
    for (const bool async : { false, true })
    {
        SCOPED_TRACE(async ? "DMA" : "inline");
        CaptureFrameBuffer buffer;
        if (async)
            buffer.enableAsyncUploads();
        std::atomic<bool> failed{ false };
        std::thread producer([&] {
            std::vector<uint8_t> frame(width * 4 * height);
            for (int n = 1; n <= frames; ++n)
            {
                std::fill(frame.begin(), frame.end(), uint8_t(n));
                if (!buffer.updateAndFill(width, height, width * 4, n % 2 == 0, CaptureFrameBuffer::PF_BGRA8,
                                          frame.data()))
                    failed = true;
            }
        });
        int last = 0;
        int taken = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (last < frames && std::chrono::steady_clock::now() < deadline && !failed)
        {
            // The render task's step: the DMA thread gets its buffers and textures back.
            root->getTextureUploader()->update(0.0f);
            uint32_t w = 0, h = 0;
            const TextureRef texture = buffer.toTexture(renderer(), w, h);
            if (!texture)
            {
                std::this_thread::yield();
                continue;
            }
            ++taken;
            const std::vector<uint8_t> bytes = bytesOf(*texture);
            ASSERT_EQ(bytes.size(), size_t(width) * height * 4);
            const int n = bytes[0];
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), uint8_t(n)), long(bytes.size())) << "frame " << n;
            EXPECT_GT(n, last);
            last = n;
        }
        producer.join();
        EXPECT_FALSE(failed);
        EXPECT_EQ(last, frames);
        EXPECT_GT(taken, 0);
    }
}

} // namespace
