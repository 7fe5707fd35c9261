/*
 * Builds pixel buffers through wrap, create and the pool, and checks what each accepts, how its
 * pixels are reached and when its memory is given back. A buffer shows its address only between
 * lockBaseAddress and unlockBaseAddress, so each read of an address is preceded by a lock.
 * Lifetime follows shared ownership: the last reference dropped runs the release callback of a
 * wrapped buffer, or hands a pooled buffer's memory back to its pool.
 */
#include "video/formats/avfoundation/media/ZKMediaPixelBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zk::avl;

TEST(PixelBuffer, MadeAndWrappedBuffersCheckTheirShape)
{
    uint8_t memory[64 * 4 * 4] = {};
    const struct
    {
        const char* name;
        int w, h;
        PixelFormat f;
        void* data;
        size_t rowBytes;
        bool ok;
    } wraps[] = {
        { "tight BGRA", 16, 4, PixelFormat::BGRA32, memory, 64, true },
        { "padded rows", 8, 4, PixelFormat::RGBA32, memory, 64, true },
        { "rows too short", 16, 4, PixelFormat::BGRA32, memory, 63, false },
        { "24-bit rows", 21, 4, PixelFormat::RGB24, memory, 63, true },
        { "null data", 16, 4, PixelFormat::BGRA32, nullptr, 64, false },
        { "planar cannot wrap", 16, 4, PixelFormat::YUV420BiPlanar, memory, 64, false },
        { "zero width", 0, 4, PixelFormat::BGRA32, memory, 64, false },
        { "too wide", kMaxDimension + 1, 1, PixelFormat::BGRA32, memory, size_t(kMaxDimension + 1) * 4, false },
        { "unknown format", 4, 4, PixelFormat::Unknown, memory, 64, false },
    };
    for (const auto& c : wraps)
    {
        // Declared outside the inner scope, so the count can be read after b is gone. An accepted
        // wrap must release once at that point, and a refused one must never call back, which
        // leaves the memory with the caller.
        int released = 0;
        {
            auto b = PixelBuffer::wrap(c.w, c.h, c.f, c.data, c.rowBytes, [&](void*) { ++released; });
            EXPECT_EQ(b != nullptr, c.ok) << c.name;
            if (b)
            {
                EXPECT_EQ(b->bytesPerRow(), c.rowBytes) << c.name;
                EXPECT_EQ(b->baseAddress(), nullptr) << c.name << ": pixels are reachable only while locked";
                b->lockBaseAddress();
                EXPECT_EQ(b->baseAddress(), c.data) << c.name;
                b->unlockBaseAddress();
            }
        }
        EXPECT_EQ(released, c.ok ? 1 : 0) << c.name;
    }

    const struct
    {
        PixelFormat f;
        size_t planes;
        // The chroma size of a 5 x 3 picture rounds up: (5 + 1) / 2 = 3 and (3 + 1) / 2 = 2.
        // Rounding down would lose the last column and row.
        int chromaW, chromaH;
    } made[] = { { PixelFormat::BGRA32, 0, 0, 0 },
                 { PixelFormat::ARGB64BE, 0, 0, 0 },
                 { PixelFormat::YUV420BiPlanar, 2, 3, 2 },
                 { PixelFormat::YUV420Planar, 3, 3, 2 } };
    for (const auto& c : made)
    {
        auto b = PixelBuffer::create(5, 3, c.f);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->planeCount(), c.planes);
        b->lockBaseAddress();
        if (c.planes)
        {
            // A planar buffer has no single base address or row size, even while locked. Callers
            // must ask plane by plane, and an index equal to the plane count gives null.
            EXPECT_EQ(b->baseAddress(), nullptr);
            EXPECT_EQ(b->bytesPerRow(), 0u);
            EXPECT_EQ(b->widthOfPlane(1), c.chromaW);
            EXPECT_EQ(b->heightOfPlane(1), c.chromaH);
            EXPECT_NE(b->baseAddressOfPlane(c.planes - 1), nullptr);
            EXPECT_EQ(b->baseAddressOfPlane(c.planes), nullptr);
        }
        else
        {
            EXPECT_GE(b->bytesPerRow(), 5 * bytesPerPixel(c.f));
            // Rows are padded to a multiple of 64 bytes: five BGRA32 pixels need 20 bytes, so a
            // row takes at least 64.
            EXPECT_EQ(b->bytesPerRow() % 64, 0u);
            EXPECT_NE(b->baseAddress(), nullptr);
        }
        EXPECT_EQ(b->unlockBaseAddress(), 0);
        EXPECT_EQ(b->unlockBaseAddress(), -1) << "an unbalanced unlock is reported";
    }
}

TEST(PixelBuffer, ReleaseRunsOnceOnTheThreadDroppingTheLastReference)
{
    std::vector<uint8_t> memory(64);
    std::atomic<int> calls{ 0 };
    std::thread::id where;
    void* seen = nullptr;
    auto b = PixelBuffer::wrap(4, 4, PixelFormat::BGRA32, memory.data(), 16, [&](void* p) {
        ++calls;
        where = std::this_thread::get_id();
        seen = p;
    });
    auto copy = b;
    b.reset();
    EXPECT_EQ(calls.load(), 0);
    std::thread::id worker;
    // The copy is moved into the lambda, so the worker holds the last reference. A plain capture
    // by copy would leave one on the main thread, and the callback would not have run by the join.
    std::thread t([&, held = std::move(copy)]() mutable {
        worker = std::this_thread::get_id();
        held.reset();
    });
    t.join();
    EXPECT_EQ(calls.load(), 1);
    // The join orders the worker's writes before these reads, so where and seen need no atomics.
    EXPECT_EQ(where, worker);
    EXPECT_EQ(seen, memory.data());
}

TEST(PixelBuffer, PoolReusesReleasedMemory)
{
    auto pool = PixelBufferPool::create({ 32, 8, PixelFormat::BGRA32, 64 }, 2);
    ASSERT_TRUE(pool);
    EXPECT_FALSE(PixelBufferPool::create({ 0, 8, PixelFormat::BGRA32, 64 }));
    auto a = pool->createPixelBuffer();
    a->lockBaseAddress();
    uint8_t* first = a->baseAddress();
    a->unlockBaseAddress();
    a.reset();
    EXPECT_EQ(pool->freeCount(), 1u);
    auto b = pool->createPixelBuffer();
    b->lockBaseAddress();
    EXPECT_EQ(b->baseAddress(), first);
    b->unlockBaseAddress();
    // More released buffers than the pool keeps: the rest are freed.
    std::vector<std::shared_ptr<PixelBuffer>> many;
    // All five are alive at once, and b still holds the first block, so clearing the vector offers
    // the pool five blocks for its two places.
    for (int i = 0; i < 5; ++i)
        many.push_back(pool->createPixelBuffer());
    many.clear();
    EXPECT_EQ(pool->freeCount(), 2u);
    // A buffer outliving its pool frees its memory itself.
    auto survivor = pool->createPixelBuffer();
    pool.reset();
    survivor.reset();
}
