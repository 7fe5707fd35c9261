#include "core/memory/ZKStreamingRingBuffer.h"
#include "core/tests/LogCapture.h"
#include "gfx/renderer/ZKVertexBuffer.h"
#include "gfx/tests/GLTestSupport.h"

#include <cmath>
#include <cstring>

namespace {

using zk::StreamingRingBuffer;
using zk::StreamingRingBufferHandle;

class StreamingRingBufferTest : public zktest::GLContextTest
{
protected:
    static std::unique_ptr<StreamingRingBuffer> makeRing()
    {
        return std::make_unique<StreamingRingBuffer>(std::make_unique<zk::VertexBuffer>(zk::Vertex::Pos2::getFormat()));
    }
};

TEST_F(StreamingRingBufferTest, NeedsTwoBucketsAndSizesItsBuffer)
{
    auto ring = makeRing();
    {
        zktest::LogCapture log;
        EXPECT_FALSE(ring->init(1, 1024));
        EXPECT_EQ(log.lines(), std::vector<std::string>{ "  ERROR: Escaped from error in init(59): Cannot initialize "
                                                         "StreamingRingBuffer with less that two buckets.." });
        EXPECT_FALSE(ring->mapBlock(8).isValid()); // no storage
    }
    ASSERT_TRUE(ring->init(3, 1024));
    EXPECT_EQ(ring->getHardwareBuffer().getSize(), 3072u);
    EXPECT_EQ(ring->getBucketSize(), 1024u);
    EXPECT_EQ(ring->getNumBuckets(), 3u);
    ring->getHardwareBuffer().startBind();
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    ring->getHardwareBuffer().endBind();
    EXPECT_EQ(usage, GL_STREAM_DRAW);

    // Sizes that cannot be blocks: no handle and no message.
    zktest::LogCapture log;
    EXPECT_FALSE(ring->mapBlock(0).isValid());
    EXPECT_FALSE(ring->mapBlock(3073).isValid());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(StreamingRingBufferHandle().isValid());

    ring->release();
    EXPECT_EQ(ring->getNumBuckets(), 0u);
    EXPECT_FALSE(ring->getHardwareBuffer().isValid());
}

TEST_F(StreamingRingBufferTest, BlocksAdvanceWrapAndFenceTheirBuckets)
{
    auto ring = makeRing();
    ASSERT_TRUE(ring->init(3, 1024));
    struct Step
    {
        uint64_t size;
        uint64_t offset;          // where the block starts
        std::vector<bool> fences; // buckets fenced after mapping the block
        std::vector<bool> after;  // ... and after finishing it
    };
    const Step steps[] = {
        { 1000, 0, { false, false, false }, { false, false, false } },
        { 1000, 1000, { false, false, false }, { true, false, false } },  // covers the end of bucket 0
        { 1000, 2000, { true, false, false }, { true, true, false } },    // ... of bucket 1
        { 1000, 0, { false, true, true }, { false, true, true } },        // wraps: bucket 2 fenced, 0 waited for
        { 5, 1000, { false, true, true }, { false, true, true } },        // the offset moves by 8
        { 16, 1008, { false, true, true }, { true, true, true } },        // [1008, 1024] reaches bucket 0's end
        { 2048, 1024, { true, false, false }, { true, true, true } },     // exactly to the end: no wrap
        { 8, 0, { false, true, true }, { false, true, true } },           // wraps from the very end
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i)
    {
        const Step& s = steps[i];
        SCOPED_TRACE("block " + std::to_string(i));
        const StreamingRingBufferHandle h = ring->mapBlock(s.size);
        ASSERT_TRUE(h.isValid());
        EXPECT_EQ(h.getOffset(), s.offset);
        EXPECT_EQ(h.getSize(), s.size);
        ASSERT_NE(h.getMemory(), nullptr);
        std::memset(h.getMemory(), int(i), s.size);
        for (size_t b = 0; b < 3; ++b)
            EXPECT_EQ(ring->isBucketFenced(b), s.fences[b]) << "bucket " << b << " when mapped";
        ring->unmapLastBlock();
        ring->blockUsageFinished();
        for (size_t b = 0; b < 3; ++b)
            EXPECT_EQ(ring->isBucketFenced(b), s.after[b]) << "bucket " << b << " when finished";
    }
}

TEST_F(StreamingRingBufferTest, OneMappedBlockAtATime)
{
    auto ring = makeRing();
    ASSERT_TRUE(ring->init(2, 512));
    const StreamingRingBufferHandle first = ring->mapBlock(64);
    ASSERT_TRUE(first.isValid());
    {
        zktest::LogCapture log;
        EXPECT_FALSE(ring->mapBlock(64).isValid());
        EXPECT_EQ(log.lines(), std::vector<std::string>{ "  ERROR: Escaped from error in mapBlock(100): You can only "
                                                         "have a single publicy mapped block." });
    }
    ring->unmapLastBlock();
    ring->blockUsageFinished();
    const StreamingRingBufferHandle second = ring->mapBlock(64);
    ASSERT_TRUE(second.isValid());
    EXPECT_EQ(second.getOffset(), 64u);
    ring->unmapLastBlock();
    ring->blockUsageFinished();
}

// Draws triangles from ring blocks and reads the pixels back: each draw must see the vertices
// written into its own block, also after the ring wrapped onto buckets the GPU read before.
TEST_F(StreamingRingBufferTest, DrawsReadTheirOwnBlocks)
{
    zktest::SolidColourProgram program;
    ASSERT_TRUE(program.isValid());
    auto ring = makeRing();
    // Three buckets of 96 bytes: a triangle is 24 bytes, so the ring wraps every 12 draws.
    ASSERT_TRUE(ring->init(3, 96));
    zk::HardwareBuffer& buffer = ring->getHardwareBuffer();
    glEnableVertexAttribArray(0);
    for (int draw = 0; draw < 40; ++draw)
    {
        SCOPED_TRACE("draw " + std::to_string(draw));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Odd draws cover the left half, even ones the right half, in a colour of their own.
        const float x0 = draw % 2 ? -1.0f : 0.0f, x1 = x0 + 1.0f;
        const float triangle[6] = { x0, -1.0f, x1, -1.0f, x0, 3.0f };
        const zk::StreamingRingBufferHandle h = ring->mapBlock(sizeof triangle);
        ASSERT_TRUE(h.isValid());
        std::memcpy(h.getMemory(), triangle, sizeof triangle);
        ring->unmapLastBlock();
        buffer.bind();
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(uintptr_t(h.getOffset())));
        const float level = float(draw % 5 + 1) / 5.0f;
        program.use(level, 0.0f, 1.0f - level, 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ring->blockUsageFinished();
        buffer.unbind();
        const std::vector<uint8_t> pixels = zktest::readBackBuffer();
        const auto inside = zktest::pixelAt(pixels, draw % 2 ? 10 : 50, 32);
        const auto outside = zktest::pixelAt(pixels, draw % 2 ? 50 : 10, 32);
        EXPECT_EQ(inside[0], uint8_t(std::lround(level * 255)));
        EXPECT_EQ(inside[2], uint8_t(std::lround((1.0f - level) * 255)));
        EXPECT_EQ(outside[3], 0);
    }
    glDisableVertexAttribArray(0);
    glUseProgram(0);
}

// Sixty-four draws, each a cell of an 8 x 8 grid in a colour of its own, with no read-back in
// between: the ring wraps four times while earlier draws may still be queued.
TEST_F(StreamingRingBufferTest, QueuedDrawsKeepTheirData)
{
    zktest::SolidColourProgram program;
    ASSERT_TRUE(program.isValid());
    auto ring = makeRing();
    ASSERT_TRUE(ring->init(3, 256)); // a cell is 48 bytes: 16 draws a round
    zk::HardwareBuffer& buffer = ring->getHardwareBuffer();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnableVertexAttribArray(0);
    for (int cell = 0; cell < 64; ++cell)
    {
        const float x0 = -1.0f + float(cell % 8) * 0.25f, y0 = -1.0f + float(cell / 8) * 0.25f;
        const float x1 = x0 + 0.25f, y1 = y0 + 0.25f;
        const float quad[12] = { x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1 };
        const zk::StreamingRingBufferHandle h = ring->mapBlock(sizeof quad);
        ASSERT_TRUE(h.isValid());
        std::memcpy(h.getMemory(), quad, sizeof quad);
        ring->unmapLastBlock();
        buffer.bind();
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(uintptr_t(h.getOffset())));
        program.use(float(cell * 4) / 255.0f, 1.0f, 0.0f, 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        ring->blockUsageFinished();
        buffer.unbind();
    }
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    const std::vector<uint8_t> pixels = zktest::readBackBuffer();
    for (int cell = 0; cell < 64; ++cell)
    {
        const auto p = zktest::pixelAt(pixels, (cell % 8) * 8 + 4, (cell / 8) * 8 + 4);
        EXPECT_EQ(p[0], cell * 4) << "cell " << cell;
        EXPECT_EQ(p[1], 255) << "cell " << cell;
    }
}

} // namespace
