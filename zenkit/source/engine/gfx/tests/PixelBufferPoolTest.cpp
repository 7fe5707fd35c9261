/*
 * Drives the pixel buffer objects and the two pools that lend them, using a real GL context but an
 * invented machine and a clock moved by hand. A handle that is dropped goes back to the manager's
 * free list; flushing passes it on to the allocator, which keeps it for reuse, returns it to its
 * preallocated set or deletes it. The allocator does its timed and deferred work in update(), so
 * the tests advance the clock first and then call update(). Pinned bytes are counted in a static
 * shared by all allocators, so tests compare it with an earlier reading instead of a fixed number.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/buffer/ZKBufferAllocator.h"
#include "gfx/buffer/ZKBufferManager.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/tests/PoolTestSupport.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/texture/ZKTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

using namespace zk;
using zktest::FakeSystemSource;
using zktest::ManualClock;
using zktest::MemoryMonitor;

constexpr uint64_t MB = 1024 * 1024;

// A machine of installedMB, of which availableMB are free; pinned memory may take half of it.
struct Machine
{
    Machine(uint64_t installedMB, uint64_t availableMB)
    {
        // Both descriptions must agree on the total: 256 pages of 4096 bytes make 1 MB, so 8 MB
        // installed gives 2048 pages here and 8192 kB in meminfo.
        source.setSysconf(_SC_PAGESIZE, 4096);
        source.setSysconf(_SC_PHYS_PAGES, long(installedMB * 256));
        source.setFile("/proc/meminfo", "MemTotal: " + std::to_string(installedMB * 1024) +
                                            " kB\nMemAvailable: " + std::to_string(availableMB * 1024) + " kB\n");
    }
    // Declared before the monitor, which takes a reference to it. The monitor is already
    // constructed when the constructor body fills in the values.
    FakeSystemSource source;
    SystemMonitor monitor{ source };
};

struct BufferPools
{
    // Three quarters of the memory counts as available: 12288 MB of the default 16384.
    explicit BufferPools(uint64_t installedMB = 16384)
        : machine(installedMB, installedMB * 3 / 4), allocator(memory.get(), machine.monitor, clock.function()),
          manager(allocator)
    {
        manager.init();
    }
    ~BufferPools()
    {
        // The manager goes first because it gets its buffers from the allocator.
        manager.release();
        allocator.release();
    }
    // Moves returned buffers from the manager to the allocator, then lets the allocator sort them.
    // Without the first call they would stay in the manager's free list.
    void flush()
    {
        manager.releaseFreeBuffers();
        allocator.update();
    }

    // The order of these members matters: the allocator is built from the machine, memory and
    // clock, and the manager from the allocator. Destruction runs the other way round.
    Machine machine;
    MemoryMonitor memory{ 750 };
    ManualClock clock;
    BufferAllocator allocator;
    BufferManager manager;
};

class PixelBufferPoolTest : public zktest::GLContextTest
{
};

TEST_F(PixelBufferPoolTest, BuffersTargetTheirDirection)
{
    const struct
    {
        bool upload;
        GLenum target;
        GLint usage;
    } cases[] = { { true, GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW }, { false, GL_PIXEL_PACK_BUFFER, GL_STREAM_READ } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.upload ? "upload" : "read-back");
        PixelBufferObject pbo(c.upload);
        ASSERT_TRUE(pbo.init(16, 8, 4));
        EXPECT_EQ(pbo.getSize(), 512u);
        EXPECT_EQ(pbo.getTarget(), uint32_t(c.target));
        GLint usage = 0;
        pbo.startBind();
        // The query reads whichever buffer is bound to the target, so it has to sit between
        // startBind() and endBind().
        glGetBufferParameteriv(c.target, GL_BUFFER_USAGE, &usage);
        pbo.endBind();
        EXPECT_EQ(usage, c.usage);

        // A move takes the buffer and its direction.
        PixelBufferObject moved(!c.upload);
        // The receiving object was made for the opposite direction, so the checks below pass only
        // if the move replaces its direction as well as its name.
        const uint32_t name = pbo.getGLName();
        moved = std::move(pbo);
        EXPECT_EQ(moved.getGLName(), name);
        EXPECT_EQ(moved.isForUpload(), c.upload);
        EXPECT_EQ(moved.getTarget(), uint32_t(c.target));
        EXPECT_EQ(pbo.getGLName(), 0u);
    }
    // The byte count does not fit in 64 bits: (2^63 - 1) * 3 would wrap to 2^63 - 3. init() has to
    // refuse it instead of using a wrapped size.
    EXPECT_FALSE(PixelBufferObject().init(UINT64_MAX / 2, 3, 1));
}

TEST_F(PixelBufferPoolTest, PixelsTravelThroughUploadAndReadBackBuffers)
{
    BufferPools pools;
    const uint64_t w = 40, h = 30;
    std::vector<uint8_t> bytes(w * h * 4);
    // Neighbouring bytes differ by 31 and neighbouring rows of 160 bytes by 96 (modulo 256), so a
    // swapped channel or a slipped row shows up in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31 + 7);
    Texture texture;
    ASSERT_TRUE(texture.create(w, h, Texture::RGBA8));

    std::shared_ptr<PixelBufferObject> upload = pools.manager.acquirePBO(bytes.size(), true);
    ASSERT_TRUE(upload);
    void* mapped = upload->map(false, true);
    ASSERT_NE(mapped, nullptr);
    std::memcpy(mapped, bytes.data(), bytes.size());
    // GL may not read from the buffer while it is mapped this way, so unmapping comes before the
    // upload.
    upload->unmap();
    upload->startBind();
    // No pixel pointer is passed: the bound unpack buffer is the source.
    EXPECT_TRUE(texture.update(0, 0, w, h));
    upload->endBind();

    // Read back into a pack buffer at the hardware size.
    std::shared_ptr<PixelBufferObject> readBack =
        pools.manager.acquirePBO(texture.getHardwareWidth() * texture.getHardwareHeight() * 4, false);
    ASSERT_TRUE(readBack);
    readBack->startBind();
    texture.startBind();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a pack buffer bound, the null pointer means offset 0 in that buffer. GL writes the
    // whole allocation, which is why the buffer was sized from the hardware dimensions.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    texture.endBind();
    readBack->endBind();
    const auto* back = static_cast<const uint8_t*>(readBack->map(true, false));
    ASSERT_NE(back, nullptr);
    size_t wrong = 0;
    // The two sides have different strides. If the hardware width is 64, row 1 starts at byte 256
    // in the read-back but at byte 160 in the source. Only the logical 160 bytes of a row are
    // compared.
    for (uint64_t y = 0; y < h; ++y)
        wrong += std::memcmp(back + y * texture.getHardwareWidth() * 4, bytes.data() + y * w * 4, w * 4) != 0;
    readBack->unmap();
    EXPECT_EQ(wrong, 0u);
    texture.release();
}

TEST_F(PixelBufferPoolTest, ReturnedBuffersServeLaterRequestsOfTheirDirection)
{
    BufferPools pools;
    std::shared_ptr<PixelBufferObject> first = pools.manager.acquirePBO(MB, true);
    ASSERT_TRUE(first);
    // Kept only to recognise the buffer by address; it owns nothing.
    const PixelBufferObject* buffer = first.get();
    first.reset();
    EXPECT_EQ(pools.manager.getNumFreeBuffers(), 1u);

    // Before the flush: the manager lends it again for anything it can hold, in its direction.
    std::shared_ptr<PixelBufferObject> readBack = pools.manager.acquirePBO(512 * 1024, false);
    EXPECT_NE(readBack.get(), buffer);
    std::shared_ptr<PixelBufferObject> larger = pools.manager.acquirePBO(MB + 1, true);
    EXPECT_NE(larger.get(), buffer);
    std::shared_ptr<PixelBufferObject> half = pools.manager.acquirePBO(512 * 1024, true);
    EXPECT_EQ(half.get(), buffer);
    EXPECT_EQ(half->getSize(), MB);

    // The smallest that fits comes first.
    half.reset();
    // Both upload buffers are free now and both can hold 1000 bytes. The larger one came back
    // last, so getting the 1 MB one shows that size decides and not recency.
    larger.reset();
    EXPECT_EQ(pools.manager.acquirePBO(1000, true).get(), buffer);

    zktest::LogCapture log;
    EXPECT_FALSE(pools.manager.acquirePBO(0, true));
    // The number in parentheses is part of the text searched for, so a changed message fails here.
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in acquirePBO(55): Cannot create buffer of 0 size."));
    pools.allocator.deallocatePBO(nullptr);
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in deallocatePBO(252): Cannot deallocate a nullptr pbo."));
}

TEST_F(PixelBufferPoolTest, FlushedBuffersStayReusableForFiftySeconds)
{
    BufferPools pools;
    std::shared_ptr<PixelBufferObject> pbo = pools.manager.acquirePBO(MB, true);
    const PixelBufferObject* buffer = pbo.get();
    // The name outlives the object: once the allocator destroys the buffer, the raw pointer
    // dangles, but the name can still be given to glIsBuffer.
    const GLuint name = pbo->getGLName();
    pbo.reset();
    pools.flush();
    EXPECT_EQ(pools.manager.getNumFreeBuffers(), 0u);
    EXPECT_EQ(pools.allocator.getNumReusable(), 1u);

    pools.clock.advance(49000);
    pools.allocator.update();
    pbo = pools.manager.acquirePBO(MB, true);
    EXPECT_EQ(pbo.get(), buffer); // taken at 49 s
    pbo.reset();
    pools.flush();

    // 60 s after that the update destroys it, and a request gets a new buffer.
    pools.clock.advance(60000);
    // Read just before the update, so the difference is exactly this one buffer.
    const int64_t pinnedBefore = BufferAllocator::currentPinnedMemoryUsage.load();
    pools.allocator.update();
    EXPECT_EQ(pools.allocator.getNumReusable(), 0u);
    EXPECT_EQ(glIsBuffer(name), GL_FALSE);
    EXPECT_EQ(BufferAllocator::currentPinnedMemoryUsage.load(), pinnedBefore - int64_t(MB));
    pbo = pools.manager.acquirePBO(MB, true);
    ASSERT_TRUE(pbo);
    EXPECT_NE(pbo->getGLName(), name);
}

TEST_F(PixelBufferPoolTest, AbovePartOfThePinnedBudgetFreedBuffersGoAtOnce)
{
    // 8 MB installed: 4 MB may be pinned, the budget is 70 % of that and buffers are kept while
    // the pinned bytes stay under 70 % of the budget (about 1.96 MB).
    BufferPools pools(8);
    // 4194304 * 0.7 is 2936012.8, cut to 2936012 bytes.
    EXPECT_EQ(pools.allocator.getPinnedBudget(), uint64_t(4.0 * MB * 0.7));
    const struct
    {
        const char* name;
        uint64_t size;
        bool contextCurrent;
        size_t reusable;
        size_t queued;
    } cases[] = {
        { "1 MB is kept", MB, true, 1, 0 },
        { "3 MB goes at once", 3 * MB, true, 0, 0 },
        { "3 MB without a context waits for the update", 3 * MB, false, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 3 MB is more than the whole budget of about 2.8 MB and is still handed out: the budget
        // governs what is kept after use.
        PixelBufferObject* pbo = pools.allocator.allocatePBO(c.size, true);
        ASSERT_NE(pbo, nullptr);
        const GLuint name = pbo->getGLName();
        // A new thread has no current GL context and so cannot delete the buffer itself. Joining
        // at once makes the counts below safe to read.
        if (c.contextCurrent)
            pools.allocator.deallocatePBO(pbo);
        else
            std::thread([&] { pools.allocator.deallocatePBO(pbo); }).join();
        EXPECT_EQ(pools.allocator.getNumReusable(), c.reusable);
        EXPECT_EQ(pools.allocator.getNumQueuedForDeletion(), c.queued);
        // The GL object must exist exactly as long as one of the two lists still holds it.
        EXPECT_EQ(glIsBuffer(name), c.reusable + c.queued > 0 ? GL_TRUE : GL_FALSE);
        pools.allocator.update();
        EXPECT_EQ(pools.allocator.getNumQueuedForDeletion(), 0u);
        // Empties the pool between cases; otherwise the 1 MB kept by the first case would show up
        // in the reusable count of the next.
        pools.allocator.release();
    }
}

TEST_F(PixelBufferPoolTest, PreallocationQueuesWhatTheFreeBuffersDoNotCover)
{
    BufferPools pools;
    auto staging = [](std::initializer_list<uint64_t> sizes) {
        PreallocationConfig config;
        for (uint64_t s : sizes)
            config.addStagingBuffer(s);
        return config;
    };
    // Setting a configuration only queues the missing buffers; update() creates them.
    pools.allocator.setPreallocationConfig(staging({ 4 * MB }));
    EXPECT_EQ(pools.allocator.getNumPendingPreallocations(), 1u);
    pools.allocator.update();
    EXPECT_EQ(pools.allocator.getNumFreePreallocated(), 1u);

    // {4 MB, 4 MB} with one free: one more is queued, and made by the next update.
    pools.allocator.setPreallocationConfig(staging({ 4 * MB, 4 * MB }));
    EXPECT_EQ(pools.allocator.getNumFreePreallocated(), 1u);
    EXPECT_EQ(pools.allocator.getNumPendingPreallocations(), 1u);
    pools.allocator.update();
    EXPECT_EQ(pools.allocator.getNumFreePreallocated(), 2u);

    // Lent and returned, a preallocated buffer goes back among the preallocated ones.
    std::shared_ptr<PixelBufferObject> lent = pools.manager.acquirePBO(3 * MB, true);
    EXPECT_EQ(lent->getSize(), 4 * MB);
    EXPECT_EQ(pools.allocator.getNumHandedOutPreallocated(), 1u);
    lent.reset();
    // The flush is needed because the returned buffer first rests in the manager, where the
    // allocator does not see it as free.
    pools.flush();
    EXPECT_EQ(pools.allocator.getNumFreePreallocated(), 2u);
    EXPECT_EQ(pools.allocator.getNumReusable(), 0u);

    // A smaller configuration drops one of them; a size the system refuses is not made.
    pools.allocator.setPreallocationConfig(staging({ 4 * MB }));
    EXPECT_EQ(pools.allocator.getNumFreePreallocated(), 1u);
    EXPECT_EQ(pools.allocator.getNumPendingPreallocations(), 0u);
    // 64 GB is four times the installed 16 GB. The refused request stays pending and leaves the 4
    // MB buffer alone.
    pools.allocator.setPreallocationConfig(staging({ 4 * MB, 64 * 1024 * MB }));
    pools.allocator.update();
    EXPECT_EQ(pools.allocator.getNumFreePreallocated(), 1u);
    EXPECT_EQ(pools.allocator.getNumPendingPreallocations(), 1u);
}

TEST_F(PixelBufferPoolTest, HandlesMayOutliveTheirManagerAndAllocator)
{
    // The total must be back at this value once pools and handles are gone, in whichever order the
    // bytes are given up.
    const int64_t pinned = BufferAllocator::currentPinnedMemoryUsage.load();
    std::shared_ptr<PixelBufferObject> fromManager, fromAllocator;
    {
        BufferPools pools;
        fromManager = pools.manager.acquirePBO(MB, true);
        fromAllocator = pools.allocator.allocateRefCountedPBO(MB, false);
        ASSERT_TRUE(fromManager && fromAllocator);
    }
    // These handles let go after the manager and allocator are destroyed, so releasing them must
    // not reach into either.
    fromManager.reset();
    fromAllocator.reset();
    EXPECT_EQ(BufferAllocator::currentPinnedMemoryUsage.load(), pinned);
}

} // namespace
