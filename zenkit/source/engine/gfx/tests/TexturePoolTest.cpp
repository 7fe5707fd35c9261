/*
 * Checks a two-level texture pool on a real GL context. Dropping the last handle gives a texture
 * back to the manager, flushing moves the manager's free textures on to the allocator, and the
 * allocator's update() expires, deletes or preallocates. Tests build their own Pools, whose memory
 * and clock are set by hand, so pressure and expiry follow from numbers in the test and not from
 * the machine. A texture is recognised by its object address and GL name, noted before its handle
 * is dropped. Extra threads play callers without a current context, which can use pooled textures
 * but cannot make new ones.
 */
#include "core/tests/LogCapture.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/tests/PoolTestSupport.h"
#include "gfx/texture/ZKTextureAllocator.h"
#include "gfx/texture/ZKTextureManager.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace zk;
using zktest::ManualClock;
using zktest::MemoryMonitor;

// An allocator and a manager over a monitor with the given free memory, on the test's context.
struct Pools
{
    // Free memory is out of 1000 MB, so the default of 750 is a pressure of 0.25, low enough for
    // freed textures to be kept and preallocated ones to be made.
    explicit Pools(int freeMB = 750) : memory(freeMB), allocator(memory.get(), clock.function()), manager(allocator)
    {
        allocator.update(); // reads the pressure
    }
    ~Pools()
    {
        // The manager draws on the allocator, so it is released while the allocator still works.
        manager.release();
        allocator.release();
    }
    // Takes textures from the first level to the second: those whose handles were dropped wait in
    // the manager until this hands them to the allocator. The update that follows lets the
    // allocator act on the current pressure and time.
    void flush()
    {
        manager.releaseFreeTextures();
        allocator.update();
    }

    // Members are built in this order, whatever the initialiser list says. The allocator takes the
    // memory monitor and the clock, and the manager takes the allocator, so each has to stay below
    // what it uses. Destruction runs the other way round.
    MemoryMonitor memory;
    ManualClock clock;
    TextureAllocator allocator;
    TextureManager manager;
};

class TexturePoolTest : public zktest::GLContextTest
{
protected:
    void TearDown() override
    {
        // The flag is static and would carry over into later tests. Resetting it here covers tests
        // that stop early at a failed ASSERT too.
        TextureAllocator::TEXTURE_REUSE_DISABLED = false;
        GLContextTest::TearDown();
    }

    // Runs f on a thread where no context is current.
    template <typename F>
    static void withoutContext(F f)
    {
        // A GL context is current for one thread only, so a new thread starts with none. Joining
        // before the return lets f capture the caller's locals by reference.
        std::thread thread(f);
        thread.join();
    }
};

struct Request
{
    uint64_t width;
    uint64_t height;
    // A reference, so it has to name a format that outlives the table, such as the static ones of
    // Texture.
    const TextureFormat& format;
};

// A freed texture matches by format and by padded size, not by the size first asked for. Sides are
// padded to multiples of 64: 100 x 50 and 120 x 60 both become 128 x 64, and 1920 x 1080 and 1900
// x 1070 both become 1920 x 1088. Mode 0 also accepts a larger texture, mode 1 only the same
// padded size.
TEST_F(TexturePoolTest, FreedTexturesServeRequestsOfTheirFormatAndHardwareSize)
{
    const struct
    {
        const char* name;
        int32_t mode;
        Request first;
        Request second;
        // Whether the second request must get the very texture the first one gave back.
        bool same;
    } cases[] = {
        { "100 x 50 serves 120 x 60", 1, { 100, 50, Texture::RGBA8 }, { 120, 60, Texture::RGBA8 }, true },
        { "another format is another texture", 1, { 100, 50, Texture::RGBA8 }, { 100, 50, Texture::BGRA8 }, false },
        { "mode 0: 256 x 256 serves 100 x 50", 0, { 256, 256, Texture::RGBA8 }, { 100, 50, Texture::RGBA8 }, true },
        { "mode 1: 256 x 256 does not", 1, { 256, 256, Texture::RGBA8 }, { 100, 50, Texture::RGBA8 }, false },
        { "mode 0: never a smaller one", 0, { 100, 50, Texture::RGBA8 }, { 256, 256, Texture::RGBA8 }, false },
        { "1080p serves 1070 lines", 1, { 1920, 1080, Texture::RGBA8 }, { 1900, 1070, Texture::RGBA8 }, true },
        { "DXT1 by blocks", 1, { 1920, 1080, Texture::DXT1_RGBA }, { 1920, 1088, Texture::DXT1_RGBA }, true },
    };
    for (const auto& c : cases)
        for (bool flushed : { false, true })
        {
            SCOPED_TRACE(testing::Message() << c.name << (flushed ? ", from the allocator" : ", from the manager"));
            Pools pools;
            pools.allocator.setTextureSizingStrategy(TextureSizingStrategy(c.mode));
            TextureRef first = pools.manager.acquireTexture(c.first.width, c.first.height, c.first.format);
            ASSERT_TRUE(first);
            // Kept for comparison only. The handle is emptied below, so address, name and padded
            // width have to be read now.
            const Texture* texture = first.get();
            const uint32_t name = first->getGLName();
            const uint64_t hardwareWidth = first->getHardwareWidth();
            first.reset();
            if (flushed)
                pools.flush();
            TextureRef second = pools.manager.acquireTexture(c.second.width, c.second.height, c.second.format);
            ASSERT_TRUE(second);
            // The address alone would not show that the storage was kept, so the GL name has to
            // match as well.
            EXPECT_EQ(second.get() == texture && second->getGLName() == name, c.same);
            // A reused texture takes on the size of the new request: 256 x 256 handed out for 100
            // x 50 reports 100 x 50, while its hardware width stays 256.
            EXPECT_EQ(second->getWidth(), c.second.width);
            EXPECT_EQ(second->getHeight(), c.second.height);
            EXPECT_TRUE(second->getFormat() == c.second.format);
            if (c.same)
            {
                EXPECT_EQ(second->getHardwareWidth(), hardwareWidth);
            }
        }
}

// Reuse is last in, first out on both levels. With the flush, the order also has to survive the
// move from the manager to the allocator.
TEST_F(TexturePoolTest, TheTextureReturnedLastIsHandedOutFirst)
{
    for (bool flushed : { false, true })
    {
        SCOPED_TRACE(flushed ? "from the allocator" : "from the manager");
        Pools pools;
        TextureRef a = pools.manager.acquireTexture(64, 64, Texture::RGBA8);
        TextureRef b = pools.manager.acquireTexture(64, 64, Texture::RGBA8);
        const Texture* first = a.get();
        const Texture* second = b.get();
        a.reset();
        b.reset();
        if (flushed)
            pools.flush();
        // The handle is a temporary and dies with this statement, which puts the texture back into
        // the manager at once.
        EXPECT_EQ(pools.manager.acquireTexture(64, 64, Texture::RGBA8).get(), second);
        // The one just handed out went back to the manager, so it comes first again.
        TextureRef again = pools.manager.acquireTexture(64, 64, Texture::RGBA8);
        EXPECT_EQ(again.get(), second);
        // The handle named again still holds the second texture, so the first is the one left to
        // hand out.
        EXPECT_EQ(pools.manager.acquireTexture(64, 64, Texture::RGBA8).get(), first);
    }
}

// Pressure is the used share of 1000 MB: 250 free gives 0.75 and the texture is kept, 100 free
// gives 0.9 and it is not. Destroying needs a current context, so without one the texture is
// queued. With no memory strategy it is kept even when reuse is disabled.
TEST_F(TexturePoolTest, AFreedTextureIsKeptOrDestroyedByMemoryAndReuseSetting)
{
    enum Outcome
    {
        KEPT,
        DESTROYED,
        QUEUED,
    };
    const struct
    {
        const char* name;
        int freeMB; // of 1000; -1: no strategy
        bool reuseDisabled;
        bool contextCurrent;
        Outcome outcome;
    } cases[] = {
        { "pressure 0.5", 500, false, true, KEPT },
        { "pressure 0.75, a fifth still free", 250, false, true, KEPT },
        { "pressure 0.9", 100, false, true, DESTROYED },
        { "pressure 0.9 without a context", 100, false, false, QUEUED },
        { "reuse disabled", 500, true, true, DESTROYED },
        { "reuse disabled without a context", 500, true, false, QUEUED },
        { "no strategy, reuse disabled", -1, true, true, KEPT },
        { "no strategy", -1, false, false, KEPT },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pools pools(c.freeMB);
        // Set for every case, as the flag is static and still holds the value of the case before.
        TextureAllocator::TEXTURE_REUSE_DISABLED = c.reuseDisabled;
        Texture* texture = pools.allocator.allocateTexture(100, 50, Texture::RGBA8);
        ASSERT_NE(texture, nullptr);
        // Read first, because the next call may destroy the texture object. The bare name can
        // still be put to glIsTexture afterwards.
        const GLuint name = texture->getGLName();
        if (c.contextCurrent)
            pools.allocator.deallocateTexture(texture);
        else
            withoutContext([&] { pools.allocator.deallocateTexture(texture); });
        // The two counts and the GL name together tell the outcomes apart: kept is 1 and 0, queued
        // is 0 and 1, destroyed is 0 and 0 with the name gone.
        EXPECT_EQ(pools.allocator.getNumReusableTextures(), c.outcome == KEPT ? 1u : 0u);
        EXPECT_EQ(pools.allocator.getNumQueuedForDeletion(), c.outcome == QUEUED ? 1u : 0u);
        EXPECT_EQ(glIsTexture(name), c.outcome == DESTROYED ? GL_FALSE : GL_TRUE);
        // A queued texture goes at the next update with a context.
        pools.allocator.update();
        EXPECT_EQ(pools.allocator.getNumQueuedForDeletion(), 0u);
        EXPECT_EQ(glIsTexture(name), c.outcome == KEPT ? GL_TRUE : GL_FALSE);
    }
}

// The clock counts milliseconds and moves only when advanced. Left alone, the texture is 50001 ms
// old at the last update and is deleted. Taken and returned at 49999 ms, it is only 2 ms old then
// and stays.
TEST_F(TexturePoolTest, ReusableTexturesLastFiftySecondsOfTheMonotonicClock)
{
    for (bool reusedInBetween : { false, true })
    {
        SCOPED_TRACE(reusedInBetween ? "reused at 49 s" : "left alone");
        Pools pools;
        TextureRef handle = pools.manager.acquireTexture(320, 240, Texture::RGBA8);
        const Texture* texture = handle.get();
        const GLuint name = handle->getGLName();
        handle.reset();
        // The time in the allocator starts here, at clock 0, not when the texture was made.
        pools.flush();
        pools.clock.advance(49999);
        pools.allocator.update();
        ASSERT_EQ(pools.allocator.getNumReusableTextures(), 1u);
        if (reusedInBetween)
        {
            // Taken and given back: its 50 s start again.
            handle = pools.manager.acquireTexture(320, 240, Texture::RGBA8);
            EXPECT_EQ(handle.get(), texture);
            handle.reset();
            pools.flush();
        }
        pools.clock.advance(2);
        pools.allocator.update();
        EXPECT_EQ(pools.allocator.getNumReusableTextures(), reusedInBetween ? 1u : 0u);
        EXPECT_EQ(glIsTexture(name), reusedInBetween ? GL_TRUE : GL_FALSE);
        // The time left is printed for reusable textures, so it is asked for only in the run where
        // one remains.
        EXPECT_TRUE(pools.allocator.printStatus().find("(mS to kill: ") != std::string::npos || !reusedInBetween);
    }
}

TEST_F(TexturePoolTest, PreallocationKeepsWhatIsWantedAndMakesTheRestOnUpdates)
{
    Pools pools;
    // Builds a configuration that wants the same texture count times. Zero is never passed; the
    // empty case below uses a default-constructed configuration.
    auto config = [](int count) {
        PreallocationConfig c;
        for (int i = 0; i < count; ++i)
            c.addTextureConfig({ 1920, 1080, Texture::DXT1_RGBA });
        return c;
    };
    // Setting a configuration only queues what is missing. The textures are made by update(), so
    // one is pending here and none is cold yet.
    pools.allocator.setPreallocationConfig(config(1));
    EXPECT_EQ(pools.allocator.getNumPendingTextures(), 1u);
    pools.allocator.update();
    EXPECT_EQ(pools.allocator.getNumColdTextures(), 1u);

    // Two wanted with one cold: one is satisfied, one is queued and made by the next update.
    pools.allocator.setPreallocationConfig(config(2));
    EXPECT_EQ(pools.allocator.getNumColdTextures(), 1u);
    EXPECT_EQ(pools.allocator.getNumPendingTextures(), 1u);
    // Not above a pressure of 0.8.
    pools.memory.setFreeMB(150);
    pools.allocator.update();
    EXPECT_EQ(pools.allocator.getNumColdTextures(), 1u);
    pools.memory.setFreeMB(750);
    pools.allocator.update();
    EXPECT_EQ(pools.allocator.getNumColdTextures(), 2u);
    EXPECT_EQ(pools.allocator.getNumPendingTextures(), 0u);
    // Status lines show the padded size, 1088 lines and not 1080, and group equal textures with a
    // count.
    EXPECT_EQ(pools.allocator.printStatus(), "Preallocated Hot Textures (0)\n"
                                             "Preallocated Cold Textures (2)\n"
                                             "\t1920x1088 DXT1_RGBA: 2\n"
                                             "Short-lived Reusable Textures (0)\n");

    // Handed out they are hot; given back they are cold again, never merely reusable.
    TextureRef a = pools.manager.acquireTexture(1920, 1080, Texture::DXT1_RGBA);
    // 1910 x 1070 pads to 1920 x 1088, so it takes the second preallocated texture although its
    // size was never configured.
    TextureRef b = pools.manager.acquireTexture(1910, 1070, Texture::DXT1_RGBA);
    EXPECT_EQ(pools.allocator.getNumHotTextures(), 2u);
    EXPECT_EQ(pools.allocator.getNumColdTextures(), 0u);
    const GLuint coldName = b->getGLName();
    b.reset();
    pools.flush();
    EXPECT_EQ(pools.allocator.getNumColdTextures(), 1u);
    EXPECT_EQ(pools.allocator.getNumReusableTextures(), 0u);

    // Nothing wanted any more: the cold one goes at once, the hot one stays out and comes back
    // as an ordinary texture.
    pools.allocator.setPreallocationConfig(PreallocationConfig());
    EXPECT_EQ(glIsTexture(coldName), GL_FALSE);
    EXPECT_EQ(pools.allocator.getNumHotTextures(), 0u);
    a.reset();
    pools.flush();
    EXPECT_EQ(pools.allocator.getNumColdTextures(), 0u);
    EXPECT_EQ(pools.allocator.getNumReusableTextures(), 1u);
    // 62 characters are the two headings, 30 and 31 with their line ends, and the S of the next
    // one. This proves that no texture is listed under either heading, without depending on the
    // lines that follow.
    EXPECT_EQ(pools.allocator.printStatus().substr(0, 62),
              "Preallocated Hot Textures (0)\nPreallocated Cold Textures (0)\nS");
}

TEST_F(TexturePoolTest, RequestsNoTextureCanHaveAreRefusedWithAnError)
{
    // The limit is taken from the driver at run time, so the cases work on any machine whose limit
    // is above 1024.
    const uint64_t driverMax = uint64_t(GfxInfo::ZK_MAX_TEXTURE_SIZE);
    ASSERT_GT(driverMax, 1024u);
    const struct
    {
        const char* name;
        uint64_t width;
        uint64_t height;
        // Text the log has to contain. For the zero sizes it includes the number in brackets, so
        // it must change when the logged text does. The other two stop short of the limit, which
        // differs by driver.
        const char* line;
    } cases[] = {
        { "no width", 0, 10, "Escaped from error in acquireTexture(165): Cannot create texture of 0 wide." },
        { "no height", 10, 0, "Escaped from error in acquireTexture(166): Cannot create texture of 0 high." },
        // 70000 as 16 bits would be 4464 wide.
        { "beyond 16 bits", 70000, 10, "Cannot create texture of 70000 x 10, the limit is " },
        { "beyond the driver", 10, driverMax + 1, "Cannot create texture of 10 x " },
    };
    Pools pools;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::LogCapture log;
        EXPECT_FALSE(pools.manager.acquireTexture(c.width, c.height, Texture::RGBA8));
        EXPECT_TRUE(log.containsText(c.line));
    }
    // The limit itself is allowed. One byte per pixel and four lines keep the allocation small
    // however large the limit is.
    EXPECT_TRUE(pools.manager.acquireTexture(driverMax, 4, Texture::R8));

    // Without a context nothing new can be made; pooled textures still can be had.
    TextureRef pooled = pools.manager.acquireTexture(64, 64, Texture::RGBA8);
    // Returned to the manager without a flush, so it is there for the thread below to take.
    pooled.reset();
    withoutContext([&] {
        zktest::LogCapture log;
        EXPECT_FALSE(pools.manager.acquireTexture(640, 480, Texture::RGBA8));
        EXPECT_TRUE(log.containsText("No new texture could be allocated"));
        EXPECT_TRUE(pools.manager.acquireTexture(64, 64, Texture::RGBA8));
    });
}

TEST_F(TexturePoolTest, StandardTexturesFillTheirWholeAllocation)
{
    Pools pools;
    // The standard textures are fetched after init() has succeeded.
    ASSERT_TRUE(pools.manager.init());
    const struct
    {
        const char* name;
        TextureRef texture;
        std::array<uint8_t, 4> rgba;
    } cases[] = {
        { "blank", pools.manager.getBlankTexture(), { 0, 0, 0, 0 } },
        { "black", pools.manager.getBlackTexture(), { 0, 0, 0, 255 } },
        { "white", pools.manager.getWhiteTexture(), { 255, 255, 255, 255 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.texture);
        // 64 x 64 is exactly one padded unit, so the size shown is also the size allocated and
        // there is no padding to read. At four bytes per pixel that is 16384 bytes.
        EXPECT_EQ(c.texture->getWidth(), 64u);
        EXPECT_EQ(c.texture->getHeight(), 64u);
        const std::vector<uint8_t> pixels = c.texture->getPixels();
        ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
        // Mismatches are counted and checked once, so a wrong colour gives one failure instead of
        // thousands.
        size_t wrong = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            wrong += pixels[i] != c.rgba[i % 4];
        EXPECT_EQ(wrong, 0u);
    }
}

// Pixel sizes with no matching format, here 5 and 0, have to give an empty handle.
TEST_F(TexturePoolTest, DataTexturesTakeTheirFormatFromTheBytesPerPixel)
{
    Pools pools;
    const struct
    {
        uint32_t bytesPerPixel;
        const TextureFormat* format;
    } cases[] = {
        { 1, &Texture::I8 },    { 2, &Texture::I16I },    { 3, &Texture::RGB8 },    { 4, &Texture::RGBA8 },
        { 8, &Texture::RGBA16I }, { 16, &Texture::RGBA32F }, { 5, nullptr }, { 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytesPerPixel);
        // At least one byte per pixel, so the data is not empty for size 0 and the refusal is due
        // to the pixel size alone.
        std::vector<uint8_t> data(size_t(6) * 5 * std::max<uint32_t>(c.bytesPerPixel, 1));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + 1);
        TextureRef texture = pools.manager.textureFromData(data.data(), 6, 5, c.bytesPerPixel);
        ASSERT_EQ(static_cast<bool>(texture), c.format != nullptr);
        if (!texture)
            continue;
        EXPECT_TRUE(texture->getFormat() == *c.format);
        // Row by row, the data is what the texture holds.
        const std::vector<uint8_t> pixels = texture->getPixels();
        // The two buffers have different row lengths. At four bytes per pixel a data row is 6 * 4
        // = 24 bytes, while a row read back is 64 * 4 = 256, so each of the five rows is compared
        // from its own start.
        const size_t row = 6 * c.bytesPerPixel, hardwareRow = texture->getHardwareWidth() * c.bytesPerPixel;
        for (size_t y = 0; y < 5; ++y)
            EXPECT_TRUE(std::equal(data.begin() + y * row, data.begin() + (y + 1) * row, pixels.begin() + y * hardwareRow))
                << "row " << y;
    }
}

// One handle comes from the manager and one straight from the allocator, as each has its own way
// back that must cope with its owner being gone.
TEST_F(TexturePoolTest, HandlesMayOutliveTheirManagerAndAllocator)
{
    TextureRef survivor, refCounted;
    {
        Pools pools;
        ASSERT_TRUE(pools.manager.init());
        survivor = pools.manager.acquireTexture(32, 32, Texture::RGBA8);
        refCounted = pools.allocator.allocateRefCountedTexture(32, 32, Texture::RGBA8);
        TextureRef standard = pools.manager.getWhiteTexture();
        ASSERT_TRUE(survivor && refCounted && standard);
        // standard is dropped while the manager still lives; the others after both are gone.
    }
    EXPECT_TRUE(survivor->isValid());
    // No expectation follows these two. The check is that dropping the handles works when there is
    // no pool left to return to.
    survivor.reset();
    refCounted.reset();
}

TEST_F(TexturePoolTest, HandlesDroppedOnOtherThreadsComeBackWhole)
{
    Pools pools;
    constexpr int textures = 12;
    {
        // Holding all handles at once forces twelve separate textures. Dropped one by one, the
        // first would be handed out again each time.
        std::vector<TextureRef> made;
        for (int i = 0; i < textures; ++i)
            made.push_back(pools.manager.acquireTexture(128, 64, Texture::RGBA8));
    }
    pools.flush();
    ASSERT_EQ(pools.allocator.getNumReusableTextures(), size_t(textures));

    // Workers take and drop pooled textures (no context: none can be made) while this thread
    // flushes as a render thread does.
    std::atomic<int> served{ 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
            {
                // Widths from 100 to 119 and a height of 50 all pad to 128 x 64, so every request
                // fits the pooled textures. Each worker holds at most one, so no more than four of
                // the twelve are out at a time.
                TextureRef t = pools.manager.acquireTexture(100 + i % 20, 50, Texture::RGBA8);
                served += t ? 1 : 0;
            }
        });
    for (int i = 0; i < 200; ++i)
        pools.flush();
    // Joined before the last flush, so that no handle is still out when the textures are counted.
    for (std::thread& t : workers)
        t.join();
    pools.flush();
    // Only some success is asked for. A request that finds nothing in the pool while textures are
    // being moved is not an error here.
    EXPECT_GT(served.load(), 0);
    // Every texture is back in the allocator; none was lost or made twice.
    EXPECT_EQ(pools.allocator.getNumReusableTextures(), size_t(textures));
    EXPECT_EQ(pools.manager.getNumFreeTextures(), 0u);
}

} // namespace
