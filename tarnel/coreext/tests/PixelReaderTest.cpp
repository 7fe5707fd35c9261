// The read-back ring on a real context: formats and channel orders of delivered frames, the
// one-frame delay of a full ring, flush and release, the GL objects a long run makes, and frames
// lost to a map that gives nothing.

#include "tarnel/coreext/readback/ZKPixelReader.h"

#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/tests/RendererTestSupport.h"
#include "gfx/texture/ZKPixelsCached.h"
#include "math/ZKColor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zk::PixelReader;
using zk::PixelsCached;

// Channel values of frame k at GL row y of the target (the first row glReadPixels gives), as
// integers of the target's depth. Row 0 carries a white marker drawn through the renderer, whose
// pixel-space top row lands there in a render target: a reader that turned the rows over would
// show it last. 16-bit values are not multiples of 257: a frame read as bytes and widened would
// not match.
std::array<uint32_t, 4> expectedTexel(int k, int y, bool marked, bool deep)
{
    if (y == 0 && marked)
        return deep ? std::array<uint32_t, 4>{ 65535, 65535, 65535, 65535 } : std::array<uint32_t, 4>{ 255, 255, 255, 255 };
    if (deep)
        return { uint32_t(1000 + k), uint32_t(301 * y + 1), 50001, 40003 };
    return { uint32_t(k + 1), uint32_t(y % 200), uint32_t((y * 7 + k) % 200), 201 };
}

// Frame k drawn into the pushed target: one row at a time by scissored clears, then the marker
// through the renderer in its own pixel space (origin top-left).
void drawFrame(zk::Renderer& renderer, int k, int width, int height, bool deep)
{
    const float scale = deep ? 65535.0f : 255.0f;
    glEnable(GL_SCISSOR_TEST);
    for (int y = 0; y < height; ++y)
    {
        const auto c = expectedTexel(k, y, false, deep);
        glScissor(0, y, width, 1);
        glClearColor(float(c[0]) / scale, float(c[1]) / scale, float(c[2]) / scale, float(c[3]) / scale);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    renderer.fillRect({ 0.0f, 0.0f, float(width), 1.0f }, zk::Color(1.0f, 1.0f, 1.0f, 1.0f));
}

// Which frame a delivered image holds, and whether every pixel is what that frame drew in the
// reader's layout; -1 when any byte is off.
int frameOf(const PixelsCached& pixels, int bytesPerPixel, int order)
{
    const bool deep = bytesPerPixel == 8;
    const int w = int(pixels.getWidth());
    const int h = int(pixels.getHeight());
    if (pixels.getBPP() != bytesPerPixel || pixels.getStride() != uint64_t(w) * bytesPerPixel ||
        pixels.getDataSize() != uint64_t(w) * h * bytesPerPixel)
        return -1;
    const uint8_t* data = pixels.getData();
    // The frame number from row 1, the first gradient row.
    const uint8_t* first = data + size_t(w) * bytesPerPixel + (order == 1 ? 2 : 0) * (deep ? 2 : 1);
    uint16_t first16 = 0;
    std::memcpy(&first16, first, sizeof(first16));
    const int k = deep ? int(first16) - 1000 : int(*first) - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto c = expectedTexel(k, y, true, deep);
            if (order == 1)
                std::swap(c[0], c[2]);
            const uint8_t* p = data + (size_t(y) * w + x) * bytesPerPixel;
            for (int ch = 0; ch < (bytesPerPixel == 3 ? 3 : 4); ++ch)
            {
                uint32_t value = 0;
                if (deep)
                {
                    uint16_t v16 = 0;
                    std::memcpy(&v16, p + ch * 2, 2);
                    value = v16;
                }
                else
                    value = p[ch];
                if (value != c[size_t(ch)])
                    return -1;
            }
        }
    return k;
}

class PixelReaderTest : public zktest::RendererFixture
{
protected:
    // Collects what the reader delivers, as frame numbers (-1 for a garbled frame).
    void collect(PixelReader& reader, int bytesPerPixel, int order)
    {
        reader.setDelegate(
            [this, bytesPerPixel, order](std::shared_ptr<PixelsCached> pixels) {
                delivered.push_back(pixels ? frameOf(*pixels, bytesPerPixel, order) : -2);
            },
            zk::TTM_IMMEDIATE);
    }

    // One frame through the reader; the endRead result.
    int frame(PixelReader& reader, int k, bool deep)
    {
        EXPECT_EQ(reader.beginRead(renderer()), 1);
        drawFrame(renderer(), k, reader.getWidth(), reader.getHeight(), deep);
        return reader.endRead(renderer());
    }

    // A texture holding frame k as drawFrame draws it, in a target padRows taller whose texture
    // is then given the logical size: the frame lies in the allocation's first rows.
    std::unique_ptr<zk::RenderTarget> drawnTexture(int k, int width, int height, int padRows,
                                                   const zk::TextureFormat& format = zk::Texture::RGBA8)
    {
        auto target = std::make_unique<zk::RenderTarget>();
        EXPECT_TRUE(target->create2D(renderer().getTextureManager(), uint32_t(width), uint32_t(height + padRows), format));
        EXPECT_TRUE(renderer().pushRenderTarget(*target));
        drawFrame(renderer(), k, width, height + padRows, false);
        renderer().popRenderTarget();
        EXPECT_TRUE(target->getTexture(0)->resize(uint64_t(width), uint64_t(height)));
        return target;
    }

    std::vector<int> delivered;
};

// A read-back whose buffer is never made: its map gives nothing, as a lost or failed mapping.
class UnmappableReader : public PixelReader
{
public:
    using PixelReader::PixelReader;

protected:
    std::unique_ptr<zk::PixelReadback> createReadback(uint16_t w, uint16_t h, uint32_t format, uint32_t type) override
    {
        return std::make_unique<zk::PixelReadback>(w, h, format, type);
    }
};

// No pixel buffer can be made: each endRead says so, pops the target and tries again next time.
class BufferlessReader : public PixelReader
{
public:
    using PixelReader::PixelReader;
    int attempts = 0;

protected:
    std::unique_ptr<zk::PixelReadback> createReadback(uint16_t, uint16_t, uint32_t, uint32_t) override
    {
        ++attempts;
        return nullptr;
    }
};

TEST_F(PixelReaderTest, DeliversEachFrameOneLateInTheWritersLayout)
{
    const struct
    {
        int bytesPerPixel, order, width, height;
    } cases[] = {
        { 4, 0, 33, 17 }, { 4, 1, 33, 17 }, { 4, 2, 33, 17 }, { 3, 0, 33, 17 },
        { 3, 1, 33, 17 }, { 3, 0, 1921, 5 }, { 8, 0, 21, 9 }, { 8, 1, 21, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bytesPerPixel) + " bytes, order " + std::to_string(c.order) + ", " +
                     std::to_string(c.width) + " x " + std::to_string(c.height));
        delivered.clear();
        PixelReader reader(c.width, c.height, c.bytesPerPixel, c.order, 2);
        collect(reader, c.bytesPerPixel, c.order);
        const bool deep = c.bytesPerPixel == 8;
        std::vector<int> results;
        for (int k = 0; k < 5; ++k)
            results.push_back(frame(reader, k, deep));
        EXPECT_EQ(results, (std::vector<int>{ 2, 1, 1, 1, 1 }));
        // The n-th endRead delivers frame n - 1.
        EXPECT_EQ(delivered, (std::vector<int>{ 0, 1, 2, 3 }));
        reader.flush();
        EXPECT_EQ(delivered, (std::vector<int>{ 0, 1, 2, 3, 4 }));
        reader.flush();
        EXPECT_EQ(delivered.size(), 5u);
        EXPECT_EQ(reader.getNumPendingReads(), 0u);
        EXPECT_EQ(reader.getNumLostFrames(), 0u);
    }
}

TEST_F(PixelReaderTest, FlushReleaseAndTheObjectsTheRingMakes)
{
    const bool deep = false;
    {
        // Three frames into a ring of two: the third is still pending when flush comes.
        delivered.clear();
        PixelReader reader(16, 8, 4, 0, 2);
        collect(reader, 4, 0);
        for (int k = 0; k < 3; ++k)
            frame(reader, k, deep);
        EXPECT_EQ(delivered, (std::vector<int>{ 0, 1 }));
        reader.flush();
        EXPECT_EQ(delivered, (std::vector<int>{ 0, 1, 2 }));
    }
    {
        // The converter's use: every frame is out by the end of its own flush.
        delivered.clear();
        PixelReader reader(16, 8, 4, 1, 2);
        collect(reader, 4, 1);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(frame(reader, k, deep), PixelReader::PENDING);
            reader.flush();
            EXPECT_EQ(delivered.back(), k);
            EXPECT_EQ(reader.getNumPendingReads(), 0u);
        }
        EXPECT_EQ(delivered.size(), 4u);
        EXPECT_EQ(reader.getNumRenderTargetsMade(), 4u);
    }
    {
        delivered.clear();
        PixelReader reader(16, 8, 4, 0, 2);
        collect(reader, 4, 0);
        frame(reader, 0, deep);
        frame(reader, 1, deep);
        frame(reader, 2, deep);
        const size_t before = delivered.size();
        reader.release();
        reader.flush();
        EXPECT_EQ(delivered.size(), before);
        EXPECT_EQ(reader.getNumPendingReads(), 0u);
    }
    {
        // A long run reuses its two slots.
        delivered.clear();
        PixelReader reader(16, 8, 4, 0, 2);
        collect(reader, 4, 0);
        for (int k = 0; k < 100; ++k)
            frame(reader, k, deep);
        reader.flush();
        EXPECT_EQ(delivered.size(), 100u);
        EXPECT_EQ(delivered.front(), 0);
        EXPECT_EQ(delivered.back(), 99);
        EXPECT_EQ(reader.getNumRenderTargetsMade(), 2u);
        EXPECT_EQ(reader.getNumReadbacksMade(), 2u);
        EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    }
}

// A delivered frame is its read-back's buffer: while anyone holds it, no later read may land in
// it, and once let go (here or after the reader is gone) the buffer serves the next reads.
TEST_F(PixelReaderTest, HeldFramesKeepTheirPixelsUntilLetGo)
{
    const struct
    {
        int bytesPerPixel, ring;
    } cases[] = { { 4, 1 }, { 4, 2 }, { 3, 2 }, { 4, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bytesPerPixel) + " bytes, ring of " + std::to_string(c.ring));
        std::vector<std::shared_ptr<PixelsCached>> held;
        auto reader = std::make_unique<PixelReader>(16, 8, c.bytesPerPixel, 0, c.ring);
        reader->setDelegate([&held](std::shared_ptr<PixelsCached> pixels) { held.push_back(std::move(pixels)); },
                            zk::TTM_IMMEDIATE);
        for (int k = 0; k < 6; ++k)
            frame(*reader, k, false);
        EXPECT_EQ(reader->getNumLentReadbacks(), held.size());
        // Frames let go in the middle of a run come back to it: the ring reads into them again.
        const uint64_t madeWhileHeld = reader->getNumReadbacksMade();
        EXPECT_GE(madeWhileHeld, held.size());
        std::vector<std::shared_ptr<PixelsCached>> kept(held.begin(), held.begin() + 2);
        held.erase(held.begin() + 2, held.end());
        held.clear();
        reader->setDelegate([](std::shared_ptr<PixelsCached>) {}, zk::TTM_IMMEDIATE);
        for (int k = 6; k < 30; ++k)
            frame(*reader, k, false);
        EXPECT_EQ(reader->getNumReadbacksMade(), madeWhileHeld);
        // The two frames still held were never read into since.
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(frameOf(*kept[0], c.bytesPerPixel, 0), 0);
        EXPECT_EQ(frameOf(*kept[1], c.bytesPerPixel, 0), 1);

        // Frames outlive the reader; the last holder frees their read-backs.
        reader->flush();
        reader->setDelegate([&held](std::shared_ptr<PixelsCached> pixels) { held.push_back(std::move(pixels)); },
                            zk::TTM_IMMEDIATE);
        for (int k = 30; k < 33; ++k)
            frame(*reader, k, false);
        reader->flush();
        EXPECT_EQ(reader->getNumLentReadbacks(), 0u);
        reader.reset();
        std::vector<int> frames;
        for (const auto& pixels : held)
            frames.push_back(frameOf(*pixels, c.bytesPerPixel, 0));
        EXPECT_EQ(frames, (std::vector<int>{ 30, 31, 32 }));
        EXPECT_EQ(frameOf(*kept[0], c.bytesPerPixel, 0), 0);
        held.clear();
        kept.clear();
    }
}

// A texture read directly gives the frame a draw of it over the target would: every byte, its
// first row first, in the writer's layout, one frame late like drawn ones, mixed with them in order.
TEST_F(PixelReaderTest, ReadsATextureAsDrawingItWouldGive)
{
    const struct
    {
        int bytesPerPixel, order, width, height, padRows;
    } cases[] = {
        { 4, 0, 33, 17, 0 }, { 4, 1, 33, 17, 0 }, { 4, 2, 33, 17, 5 }, { 3, 0, 33, 17, 0 },
        { 3, 1, 1921, 5, 3 }, { 4, 0, 1921, 5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bytesPerPixel) + " bytes, order " + std::to_string(c.order) + ", " +
                     std::to_string(c.width) + " x " + std::to_string(c.height) + " in " +
                     std::to_string(c.height + c.padRows) + " rows");
        delivered.clear();
        PixelReader reader(c.width, c.height, c.bytesPerPixel, c.order, 2);
        collect(reader, c.bytesPerPixel, c.order);
        std::vector<int> results;
        for (int k = 0; k < 6; ++k)
        {
            if (k % 3 == 1)
            {
                results.push_back(frame(reader, k, false));
                continue;
            }
            const auto source = drawnTexture(k, c.width, c.height, c.padRows);
            results.push_back(reader.readTexture(renderer(), *source->getTexture(0)));
        }
        EXPECT_EQ(results, (std::vector<int>{ 2, 1, 1, 1, 1, 1 }));
        // The read framebuffer is the renderer's again.
        GLint readBinding = -1;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
        EXPECT_EQ(GLuint(readBinding), renderer().getCurrentFBOID());
        reader.flush();
        EXPECT_EQ(delivered, (std::vector<int>{ 0, 1, 2, 3, 4, 5 }));
        EXPECT_EQ(reader.getNumLostFrames(), 0u);
        EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    }

    // What is not read directly leaves the reader as it was, for the caller to draw.
    const auto rgba16 = drawnTexture(0, 16, 8, 0, zk::Texture::RGBA16I);
    const auto wide = drawnTexture(0, 17, 8, 0);
    const auto fits = drawnTexture(0, 16, 8, 0);
    const struct
    {
        const char* what;
        int bytesPerPixel;
        const zk::Texture* texture;
    } refusals[] = {
        { "16-bit frames", 8, fits->getTexture(0) },
        { "a 16-bit texture", 4, rgba16->getTexture(0) },
        { "a texture of another size", 4, wide->getTexture(0) },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE(r.what);
        delivered.clear();
        PixelReader reader(16, 8, r.bytesPerPixel, 0, 2);
        collect(reader, r.bytesPerPixel, 0);
        EXPECT_EQ(reader.readTexture(renderer(), *r.texture), PixelReader::NOT_DIRECT);
        EXPECT_EQ(reader.getNumPendingReads(), 0u);
        EXPECT_EQ(reader.getNumReadbacksMade(), 0u);
        reader.flush();
        EXPECT_TRUE(delivered.empty());
    }
}

TEST_F(PixelReaderTest, RefusalsAndLostFrames)
{
    for (int bytesPerPixel : { 1, 2, 5, 16 })
    {
        SCOPED_TRACE(bytesPerPixel);
        PixelReader reader(16, 8, bytesPerPixel, 0, 2);
        EXPECT_EQ(reader.beginRead(renderer()), -1);
        EXPECT_EQ(reader.beginRead(renderer()), -1);
        EXPECT_EQ(reader.getNumRenderTargetsMade(), 0u);
        EXPECT_EQ(reader.getNumPendingReads(), 0u);
        EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    }
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    for (const auto& size : { std::array<int, 2>{ limit + 1, 8 }, std::array<int, 2>{ 8, 70000 }, std::array<int, 2>{ 0, 8 } })
    {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        PixelReader reader(size[0], size[1], 4, 0, 2);
        EXPECT_EQ(reader.beginRead(renderer()), -2);
        EXPECT_EQ(reader.getNumPendingReads(), 0u);
        EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    }

    // The oldest frame cannot be mapped: the frame is lost, which the caller must see as a fault
    // and not as "nothing due yet".
    UnmappableReader reader(16, 8, 4, 0, 2);
    collect(reader, 4, 0);
    EXPECT_EQ(frame(reader, 0, false), PixelReader::PENDING);
    EXPECT_EQ(frame(reader, 1, false), -2);
    EXPECT_EQ(frame(reader, 2, false), -2);
    EXPECT_EQ(reader.getNumLostFrames(), 2u);
    reader.flush();
    EXPECT_EQ(reader.getNumLostFrames(), 3u);
    EXPECT_TRUE(delivered.empty());

    BufferlessReader bufferless(16, 8, 4, 0, 2);
    collect(bufferless, 4, 0);
    EXPECT_EQ(frame(bufferless, 0, false), -1);
    EXPECT_EQ(renderer().getNumPushedRenderTargets(), 0u);
    EXPECT_EQ(frame(bufferless, 1, false), -1);
    EXPECT_EQ(bufferless.attempts, 2);
    bufferless.flush();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(bufferless.getNumLostFrames(), 0u);
}

} // namespace
