// The texture uploader on both paths: path words and choice, frames from a producer thread through
// the DMA upload thread against the inline path, the life of buffers and textures (cancelled,
// orphaned, finished, recycled one fence after their last user), refused configurations and the
// fallback to inline uploads.

#include "core/memory/ZKMemoryManager.h"
#include "core/tests/LogCapture.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKSystemMonitor.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKDMAUploadThread.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUploader.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

namespace {

using zk::Texture;
using zk::TextureRef;
using zk::TextureUpload;
using zk::TextureUploader;
using zk::TextureUploadPath;

TEST(TextureUploadPath, WordsReadAndWritten)
{
    const struct
    {
        const char* word;
        TextureUploadPath path;
    } reads[] = {
        { "TUP_AUTODETECT", zk::TUP_AUTODETECT }, { "TUP_DMA", zk::TUP_DMA },  { "TUP_INLINE", zk::TUP_INLINE },
        { "tup_dma", zk::TUP_INLINE },            { "", zk::TUP_INLINE },      { "TUP_DMA_", zk::TUP_INLINE },
    };
    for (const auto& r : reads)
    {
        std::istringstream in(r.word);
        TextureUploadPath path = zk::TUP_DMA;
        in >> path;
        EXPECT_EQ(path, r.path) << '"' << r.word << '"';
    }
    const struct
    {
        TextureUploadPath path;
        const char* word;
    } writes[] = {
        { zk::TUP_AUTODETECT, "TUP_AUTODETECT" },
        { zk::TUP_DMA, "TUP_DMA" },
        { zk::TUP_INLINE, "TUP_INLINE" },
        { static_cast<TextureUploadPath>(3), "" },
    };
    for (const auto& w : writes)
    {
        std::ostringstream out;
        out << w.path;
        EXPECT_EQ(out.str(), w.word);
    }
}

// Sizes and offsets against frames: only configurations inside the frame pass.
TEST(TextureUpload, ConfigurationsMustLieInsideTheFrame)
{
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    const struct
    {
        uint64_t offset, width, height;
        const zk::TextureFormat* format;
        uint64_t frameSize;
        bool fits;
        uint64_t bytes; // what the upload reads (0: size overflows)
    } cases[] = {
        { 0, 16, 16, &Texture::RGBA8, 1024, true, 1024 },
        { 1, 16, 16, &Texture::RGBA8, 1024, false, 1024 },
        { 1024, 0, 16, &Texture::RGBA8, 1024, true, 0 },
        { 1025, 0, 16, &Texture::RGBA8, 1024, false, 0 },
        { max - 10, 16, 16, &Texture::RGBA8, 1024, false, 1024 },
        { 0, uint64_t(1) << 40, uint64_t(1) << 40, &Texture::RGBA8, 1024, false, 0 },
        { 0, uint64_t(1) << 31, uint64_t(1) << 31, &Texture::RGBA8, max, false, 0 },
        { 0, 7, 3, &Texture::RGB8, 63, true, 63 },
        { 0, 7, 3, &Texture::RGB8, 62, false, 63 },
        { 0, 16, 16, &Texture::RGBA32F, 4096, true, 4096 },
        { 896, 16, 16, &Texture::DXT1_RGBA, 1024, true, 128 },
        { 897, 16, 16, &Texture::DXT1_RGBA, 1024, false, 128 },
        { 0, 5, 5, &Texture::DXT1_RGBA, 31, false, 32 }, // partial blocks count whole
        { 0, 16, 16, &Texture::DXT5_RGBA, 256, true, 256 },
        { 0, 16, 16, &Texture::DXT5_RGBA, 255, false, 256 },
        { 0, 16, 16, &Texture::DXT1_RGB, 128, true, 128 },
        { 0, 16, 16, &Texture::RED_RGTC1, 128, true, 128 },
        { 0, 16, 16, &Texture::RG_RGTC2, 255, false, 256 },
        { 0, 16, 16, &Texture::UNKNOWN_FORMAT, max, false, 0 },
        { 0, max, max, &Texture::DXT1_RGBA, max, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format->getName() + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.offset) + " of " + std::to_string(c.frameSize));
        EXPECT_EQ(TextureUpload::fitsFrame(c.offset, c.width, c.height, *c.format, c.frameSize), c.fits);
        uint64_t bytes = 0;
        const bool sized = TextureUpload::getUploadSize(c.width, c.height, *c.format, bytes);
        if (c.bytes != 0)
        {
            EXPECT_TRUE(sized);
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

// A frame's bytes: a pattern of its own per frame.
void fill(uint8_t* data, uint64_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    for (uint64_t i = 0; i < size; ++i)
        data[i] = uint8_t(random());
}

// The logical rectangle of a texture, as the driver returns it in the format's pixel layout.
std::vector<uint8_t> logicalPixels(Texture& texture)
{
    const std::vector<uint8_t> all = texture.getPixels();
    const uint64_t bpp = texture.getFormat().getBytesPerPixel();
    std::vector<uint8_t> rect;
    for (uint64_t y = 0; y < texture.getHeight(); ++y)
    {
        const auto row = all.begin() + std::ptrdiff_t((y * texture.getHardwareWidth()) * bpp);
        rect.insert(rect.end(), row, row + std::ptrdiff_t(texture.getWidth() * bpp));
    }
    return rect;
}

// Waits for a state another thread reaches; a bound on liveness only, no time is measured.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// A render context current on the test's thread, a DMA context sharing with it, and an uploader
// with its DMA thread on the DMA context, preferring DMA.
class UploaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        primary = zk::Context::createOffscreenContext(0, nullptr);
        ASSERT_TRUE(primary);
        dma = std::shared_ptr<zk::Context>(zk::Context::createOffscreenContext(2, primary.get()));
        ASSERT_TRUE(dma);
        selector.emplace(*primary);
        ASSERT_TRUE(selector->isContextUsable());
        gpuMonitor.init();
        uploader = std::make_unique<TextureUploader>(memory, gpuMonitor);
    }

    void TearDown() override
    {
        if (uploader)
            uploader->release();
        uploader.reset();
        dma.reset();
        selector.reset();
        primary.reset();
    }

    void initialize(TextureUploadPath preferred = zk::TUP_DMA)
    {
        uploader->setPreferredUploadPath(preferred);
        ASSERT_TRUE(uploader->initialize(dma));
        ASSERT_NE(uploader->getDMAUploadThread(), nullptr);
    }

    zk::DMAUploadThread& thread() const { return *uploader->getDMAUploadThread(); }
    zk::TextureManager& renderTextures() const { return primary->getRenderer()->getTextureManager(); }
    zk::TextureManager& dmaTextures() const { return dma->getRenderer()->getTextureManager(); }

    // A begun upload of one RGBA8 plane of w x h filled from seed.
    std::unique_ptr<TextureUpload> rgbaUpload(uint64_t w, uint64_t h, uint32_t seed, bool forceInline = false)
    {
        auto upload = uploader->allocateUpload(w * h * 4, false, forceInline);
        fill(static_cast<uint8_t*>(upload->getBuffer()), w * h * 4, seed);
        upload->addOutputConfig(0, w, h, Texture::RGBA8);
        uploader->beginUpload(*upload);
        return upload;
    }

    // Render-thread turns until the DMA thread holds no texture any more.
    bool recycleAll()
    {
        for (int i = 0; i < 100; ++i)
        {
            glFinish();
            uploader->update(0.0f);
            if (thread().getNumFlyingTextures() == 0 && thread().getNumTexturesAwaitingRelease() == 0)
                return true;
        }
        return false;
    }

    zk::SystemMonitor system;
    zk::MemoryManager memory{ system };
    zk::GPUMonitor gpuMonitor;
    std::unique_ptr<zk::Context> primary;
    std::shared_ptr<zk::Context> dma;
    std::optional<zk::ScopedContextSelector> selector;
    std::unique_ptr<TextureUploader> uploader;
};

TEST_F(UploaderTest, PathChoiceAndTheThreadItRuns)
{
    zktest::LogCapture log;
    EXPECT_EQ(uploader->getPreferredUploadPath(), zk::TUP_DMA);
    // Before initialize there is no thread: every upload is inline.
    EXPECT_EQ(uploader->getActualUploadPath(), zk::TUP_DMA);
    EXPECT_FALSE(uploader->allocateUpload(64, false, false)->isDMAUpload());

    initialize(zk::TUP_AUTODETECT);
    EXPECT_TRUE(log.contains("   INFO: Initializing TextureUploader"));
    EXPECT_TRUE(log.contains("   INFO:     Determining AutoDetect setting"));
    EXPECT_TRUE(log.contains("   INFO:         Immutable Buffers supported: false"));
    // llvmpipe reports system memory as its own.
    EXPECT_TRUE(log.contains("   INFO:         GPU Monitoring supported: true"));
    EXPECT_TRUE(log.contains("   INFO:     Autodetect would use inline transfers"));
    EXPECT_TRUE(log.contains("   INFO: Successfully initialized TextureUploader"));
    EXPECT_EQ(uploader->getAutoDetectedUploadPath(), zk::TUP_INLINE);
    EXPECT_EQ(uploader->getActualUploadPath(), zk::TUP_INLINE);
    EXPECT_FALSE(thread().isThreadRunning());
    EXPECT_FALSE(uploader->usesIntermediateDecompressionBuffer());

    const struct
    {
        TextureUploadPath preferred;
        TextureUploadPath actual;
        bool running;
    } steps[] = {
        { zk::TUP_DMA, zk::TUP_DMA, true },
        { zk::TUP_INLINE, zk::TUP_INLINE, false },
        { zk::TUP_DMA, zk::TUP_DMA, true },
        { zk::TUP_AUTODETECT, zk::TUP_INLINE, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(int(s.preferred));
        uploader->setPreferredUploadPath(s.preferred);
        EXPECT_EQ(uploader->getActualUploadPath(), s.actual);
        EXPECT_EQ(thread().isThreadRunning(), s.running);
        EXPECT_EQ(uploader->allocateUpload(256, false, false)->isDMAUpload(), s.actual == zk::TUP_DMA);
        // Forced inline whatever the path.
        auto forced = uploader->allocateUpload(256, false, true);
        EXPECT_FALSE(forced->isDMAUpload());
        EXPECT_NE(forced->getBuffer(), nullptr);
        EXPECT_EQ(forced->getFrameSize(), 256u);
    }

    // A monitor that knows nothing: monitoring unsupported, still inline.
    zk::GPUMonitor blind;
    TextureUploader other(memory, blind);
    log.clear();
    EXPECT_EQ(other.determineAutoDetectSetting(), zk::TUP_INLINE);
    EXPECT_TRUE(log.contains("   INFO:     GPU Monitoring supported: false"));
    EXPECT_FALSE(other.initialize(nullptr));
}

TEST_F(UploaderTest, DMAFramesFromAProducerEqualInlineFrames)
{
    initialize();
    // Two planes per frame: RGBA8, then DXT1 blocks right behind it.
    constexpr uint64_t rgbaW = 40, rgbaH = 24, dxtW = 32, dxtH = 16;
    constexpr uint64_t rgbaBytes = rgbaW * rgbaH * 4, dxtBytes = dxtW * dxtH / 2;
    constexpr uint64_t frameBytes = rgbaBytes + dxtBytes;
    constexpr uint32_t frames = 100;

    struct Produced
    {
        uint32_t index;
        std::unique_ptr<TextureUpload> upload;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Produced> queue;
    bool allDMA = true;
    std::thread producer([&] {
        for (uint32_t i = 0; i < frames; ++i)
        {
            auto upload = uploader->allocateUpload(frameBytes, false, false);
            allDMA = allDMA && upload->isDMAUpload() && upload->getBuffer() != nullptr;
            if (upload->getBuffer())
                fill(static_cast<uint8_t*>(upload->getBuffer()), frameBytes, i);
            upload->addOutputConfig(0, rgbaW, rgbaH, Texture::RGBA8);
            upload->addOutputConfig(rgbaBytes, dxtW, dxtH, Texture::DXT1_RGBA);
            uploader->beginUpload(*upload);
            std::unique_lock<std::mutex> lock(mutex);
            // A few frames in flight, as a decoder ahead of the display.
            changed.wait(lock, [&] { return queue.size() < 4; });
            queue.push_back({ i, std::move(upload) });
            changed.notify_all();
        }
    });

    std::vector<uint8_t> source(frameBytes);
    for (uint32_t n = 0; n < frames; ++n)
    {
        Produced produced;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !queue.empty(); });
            produced = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
        }
        ASSERT_EQ(produced.index, n);
        fill(source.data(), frameBytes, n);
        auto reference = uploader->allocateUpload(frameBytes, false, true);
        std::memcpy(reference->getBuffer(), source.data(), frameBytes);
        reference->addOutputConfig(0, rgbaW, rgbaH, Texture::RGBA8);
        reference->addOutputConfig(rgbaBytes, dxtW, dxtH, Texture::DXT1_RGBA);
        uploader->beginUpload(*reference);
        for (size_t plane = 0; plane < 2; ++plane)
        {
            TextureRef viaDMA = produced.upload->getTexture(renderTextures(), plane);
            TextureRef inlined = reference->getTexture(renderTextures(), plane);
            ASSERT_TRUE(viaDMA && inlined) << "frame " << n << " plane " << plane;
            EXPECT_EQ(viaDMA->getFormat(), inlined->getFormat());
            const std::vector<uint8_t> dmaPixels = logicalPixels(*viaDMA);
            ASSERT_EQ(dmaPixels, logicalPixels(*inlined)) << "frame " << n << " plane " << plane;
            if (plane == 0)
            {
                ASSERT_EQ(0, std::memcmp(dmaPixels.data(), source.data(), rgbaBytes)) << "frame " << n;
            }
        }
        produced.upload.reset();
        reference.reset();
        uploader->update(0.0f);
    }
    producer.join();
    EXPECT_TRUE(allDMA);

    // Every buffer and texture goes back.
    EXPECT_TRUE(recycleAll());
    EXPECT_TRUE(eventually([&] { return thread().getNumInFlightBuffers() == 0; }));
    EXPECT_EQ(thread().getNumMappedBuffers(), 0u);
}

// Producers write what they read back (block copies, predictions): the buffer is mapped for both.
TEST_F(UploaderTest, UploadBuffersAreMappedForReadingAndWriting)
{
    initialize();
    auto upload = uploader->allocateUpload(4096, false, false);
    ASSERT_TRUE(upload->isDMAUpload());
    std::shared_ptr<zk::PixelBufferObject> pbo = thread().findMappedBuffer(upload->getBuffer());
    ASSERT_TRUE(pbo);
    EXPECT_TRUE(pbo->isForUpload());
    GLint access = 0, mapped = 0;
    pbo->startBind();
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_ACCESS_FLAGS, &access);
    pbo->endBind();
    EXPECT_EQ(mapped, GL_TRUE);
    EXPECT_EQ(access & (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT), GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
    auto* bytes = static_cast<uint8_t*>(upload->getBuffer());
    for (int i = 0; i < 4096; ++i)
        bytes[i] = uint8_t(i * 7);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(bytes[i], uint8_t(i * 7));
}

TEST_F(UploaderTest, HeldTexturesStayFlyingAndReturnOneFenceAfterTheLastDrop)
{
    initialize();
    auto upload = rgbaUpload(64, 32, 1);
    TextureRef texture = upload->getTexture(renderTextures(), 0);
    ASSERT_TRUE(texture);
    upload.reset();
    for (int i = 0; i < 3; ++i)
    {
        glFinish();
        uploader->update(0.0f);
        EXPECT_EQ(thread().getNumFlyingTextures(), 1u);
        EXPECT_EQ(thread().getNumTexturesAwaitingRelease(), 0u);
    }
    // With the thread stopped nothing else moves textures between pools.
    uploader->setPreferredUploadPath(zk::TUP_INLINE);
    const size_t freeBefore = dmaTextures().getNumFreeTextures();
    texture.reset();
    uploader->update(0.0f);
    EXPECT_EQ(thread().getNumFlyingTextures(), 0u);
    EXPECT_EQ(thread().getNumTexturesAwaitingRelease(), 1u);
    EXPECT_EQ(dmaTextures().getNumFreeTextures(), freeBefore);
    glFinish();
    uploader->update(0.0f);
    EXPECT_EQ(thread().getNumTexturesAwaitingRelease(), 0u);
    EXPECT_EQ(dmaTextures().getNumFreeTextures(), freeBefore + 1);
}

// Textures let go of over several ticks while the GPU is busy wait in batches of their own; once
// the GPU has caught up, one tick gives every batch back, so the thread reuses them instead of
// making new ones for as long as the GPU lags.
TEST_F(UploaderTest, OneTickReturnsEveryBatchWhoseFencePassed)
{
    initialize();
    constexpr int frames = 6;
    std::vector<TextureRef> textures;
    for (int i = 0; i < frames; ++i)
    {
        // Large enough that each upload keeps the GPU busy past the next tick now and then.
        auto upload = rgbaUpload(1024, 1024, uint32_t(i + 1));
        textures.push_back(upload->getTexture(renderTextures(), 0));
        ASSERT_TRUE(textures.back());
    }
    uploader->setPreferredUploadPath(zk::TUP_INLINE);
    const size_t freeBefore = dmaTextures().getNumFreeTextures();
    // Work that keeps the GPU a while behind the ticks: clears of a large target.
    GLuint target = 0, framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4096, 4096, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 4096, 4096);
    // A tick per texture let go of, each behind GPU work, without waiting for the GPU.
    for (size_t i = 0; i < textures.size(); ++i)
    {
        for (int pass = 0; pass < 8; ++pass)
        {
            glClearColor(float(pass) / 8.0f, float(i) / 8.0f, 0.5f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        textures[i].reset();
        uploader->update(0.0f);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    EXPECT_EQ(thread().getNumFlyingTextures(), 0u);
    glFinish();
    uploader->update(0.0f);
    EXPECT_EQ(thread().getNumTexturesAwaitingRelease(), 0u) << "batches whose fence passed are still held";
    EXPECT_EQ(dmaTextures().getNumFreeTextures(), freeBefore + frames);
}

// The upload thread holds an upload back while many let-go textures wait for the render thread's
// update; when that thread is the one waiting for the upload to start, nobody else would run the
// update: it runs it while it waits, so the hold ends at once, not at its limit.
TEST_F(UploaderTest, ARenderThreadWaitingForAnUploadIsNotHeldForItsOwnUpdate)
{
    initialize();
    uploader->update(0.0f); // updates are coming: holding back is on
    const size_t held = zk::DMAUploadThread::MAX_UNUSED_FLYING_TEXTURES;
    for (size_t i = 0; i < held + 3; ++i)
    {
        auto upload = rgbaUpload(64, 64, uint32_t(i + 1));
        TextureRef texture = upload->getTexture(renderTextures(), 0);
        ASSERT_TRUE(texture) << i;
        // let go at once, and no update: it waits on the upload thread's list
    }
    EXPECT_EQ(thread().getNumRecyclingWaitsRunOut(), 0u) << "an upload waited out the hold while its caller waited for it";
    EXPECT_LT(thread().getNumUnusedFlyingTextures(), held) << "the waiting thread's own updates take them back";
    uploader->update(0.0f);
    EXPECT_EQ(thread().getNumUnusedFlyingTextures(), 0u);
}

TEST_F(UploaderTest, UnbegunUploadsAreCancelledAndUnreadOnesOrphaned)
{
    initialize();
    // Never begun: the buffer is given back unmapped.
    {
        auto upload = uploader->allocateUpload(1024, false, false);
        ASSERT_TRUE(upload->isDMAUpload());
        EXPECT_EQ(thread().getNumMappedBuffers(), 1u);
        uploader->setPreferredUploadPath(zk::TUP_INLINE);
        upload.reset();
        EXPECT_EQ(thread().getNumPendingQueueEntries(), 1u);
        EXPECT_EQ(thread().getNumMappedBuffers(), 1u);
        uploader->setPreferredUploadPath(zk::TUP_DMA);
        EXPECT_TRUE(eventually([&] { return thread().getNumMappedBuffers() == 0; }));
        EXPECT_EQ(thread().getNumPendingQueueEntries(), 0u);
    }
    // Begun and never read: the buffer stays in flight until the DMA context has waited for the
    // copies' fence.
    {
        auto upload = rgbaUpload(16, 16, 2);
        upload->waitForDMAUploadStarted();
        EXPECT_EQ(thread().getNumInFlightBuffers(), 1u);
        EXPECT_EQ(thread().getNumMappedBuffers(), 0u);
        uploader->setPreferredUploadPath(zk::TUP_INLINE);
        upload.reset();
        EXPECT_EQ(thread().getNumPendingQueueEntries(), 1u);
        EXPECT_EQ(thread().getNumInFlightBuffers(), 1u);
        uploader->setPreferredUploadPath(zk::TUP_DMA);
        EXPECT_TRUE(eventually([&] { return thread().getNumInFlightBuffers() == 0; }));
    }
    // Read: finished, the buffer goes back.
    {
        auto upload = rgbaUpload(16, 16, 3);
        EXPECT_TRUE(upload->getTexture(renderTextures(), 0));
        EXPECT_TRUE(eventually([&] { return thread().getNumInFlightBuffers() == 0; }));
        // Read again: the same texture, nothing reported twice.
        EXPECT_TRUE(upload->getTexture(renderTextures(), 0));
        upload.reset();
        EXPECT_EQ(thread().getNumPendingQueueEntries(), 0u);
    }
    EXPECT_TRUE(recycleAll());
}

TEST_F(UploaderTest, ACancelledBufferYieldsNothingAndIsNotCancelledTwice)
{
    initialize();
    auto cancelled = uploader->allocateUpload(1024, false, false);
    void* pointer = cancelled->getBuffer();
    ASSERT_NE(pointer, nullptr);
    cancelled->addOutputConfig(0, 16, 16, Texture::RGBA8);
    uploader->cancelUpload(pointer);
    ASSERT_TRUE(eventually([&] { return thread().getNumMappedBuffers() == 0; }));

    zk::TextureUpload::KickoffData kickoff = thread().uploadData(*cancelled);
    EXPECT_TRUE(kickoff.textures.empty());
    EXPECT_EQ(kickoff.fence, nullptr);

    ASSERT_TRUE(uploader->beginUpload(*cancelled));
    EXPECT_FALSE(cancelled->getTexture(renderTextures(), 0));
    EXPECT_EQ(cancelled->getMappedPointer(), nullptr);
    // The same buffer, mapped at the same place, now belongs to another producer: dropping the
    // cancelled upload must leave it alone.
    auto next = uploader->allocateUpload(1024, false, false);
    ASSERT_TRUE(next->isDMAUpload());
    cancelled.reset();
    auto third = uploader->allocateUpload(1024, false, false); // a pass after the drop
    ASSERT_TRUE(third->isDMAUpload());
    EXPECT_EQ(thread().getNumMappedBuffers(), 2u);
    EXPECT_TRUE(thread().findMappedBuffer(next->getBuffer()));
}

TEST_F(UploaderTest, AMissingConfigurationIsLoggedAndOthersStillServe)
{
    initialize();
    for (bool forceInline : { false, true })
    {
        SCOPED_TRACE(forceInline ? "inline" : "DMA");
        zktest::LogCapture log;
        auto upload = rgbaUpload(32, 8, 4, forceInline);
        EXPECT_EQ(upload->isDMAUpload(), !forceInline);
        EXPECT_FALSE(upload->getTexture(renderTextures(), 1));
        EXPECT_TRUE(log.contains(
            "  ERROR: Escaped from error in getTexture(115): Cannot get texture for which output config hasn't been "
            "added."));
        TextureRef texture = upload->getTexture(renderTextures(), 0);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getWidth(), 32u);
        EXPECT_EQ(upload->getOutputConfig(1), nullptr);
        ASSERT_NE(upload->getOutputConfig(0), nullptr);
        EXPECT_EQ(upload->getOutputConfig(0)->texture, texture);
    }
}

// Offsets and planes past the frame (a decoder's mistake or a hostile header) give an empty
// texture on both paths; the other planes of the frame still arrive.
TEST_F(UploaderTest, ConfigurationsPastTheFrameGiveEmptyTextures)
{
    initialize();
    constexpr uint64_t frame = 2048;
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    const struct
    {
        const char* name;
        uint64_t offset, width, height;
        const zk::TextureFormat* format;
        bool made;
    } cases[] = {
        { "last byte inside", frame - 16 * 16 * 4, 16, 16, &Texture::RGBA8, true },
        { "one byte past", frame - 16 * 16 * 4 + 1, 16, 16, &Texture::RGBA8, false },
        { "offset past the end", frame + 64, 4, 4, &Texture::RGBA8, false },
        { "offset wraps", max - 15, 4, 4, &Texture::RGBA8, false },
        { "size wraps", 0, uint64_t(1) << 33, uint64_t(1) << 33, &Texture::RGBA8, false },
        { "taller than the frame", 0, 16, 64, &Texture::RGBA8, false },
        { "blocks inside", frame - 128, 16, 16, &Texture::DXT1_RGBA, true },
        { "blocks past", frame - 127, 16, 16, &Texture::DXT1_RGBA, false },
        { "DXT5 twice the bytes", frame - 128, 16, 16, &Texture::DXT5_RGBA, false },
    };
    for (bool forceInline : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (forceInline ? " inline" : " DMA"));
            zktest::LogCapture log;
            auto upload = uploader->allocateUpload(frame, false, forceInline);
            ASSERT_EQ(upload->isDMAUpload(), !forceInline);
            fill(static_cast<uint8_t*>(upload->getBuffer()), frame, 5);
            upload->addOutputConfig(0, 8, 8, Texture::RGBA8);
            upload->addOutputConfig(c.offset, c.width, c.height, *c.format);
            uploader->beginUpload(*upload);
            TextureRef good = upload->getTexture(renderTextures(), 0);
            TextureRef tested = upload->getTexture(renderTextures(), 1);
            ASSERT_TRUE(good);
            EXPECT_EQ(bool(tested), c.made);
            EXPECT_EQ(log.containsText("does not lie inside the frame of 2048 bytes"), !c.made);
            if (tested && !c.format->isCompressed())
            {
                std::vector<uint8_t> expected(frame);
                fill(expected.data(), frame, 5);
                const std::vector<uint8_t> pixels = logicalPixels(*tested);
                EXPECT_EQ(0, std::memcmp(pixels.data(), expected.data() + c.offset, pixels.size()));
            }
        }
    EXPECT_TRUE(recycleAll());
}

// No buffer for the producer: the upload goes inline instead of handing out a null buffer.
TEST_F(UploaderTest, WithoutABufferTheUploadGoesInline)
{
    initialize();
    {
        zktest::LogCapture log;
        auto upload = uploader->allocateUpload(0, false, false);
        EXPECT_FALSE(upload->isDMAUpload());
        EXPECT_TRUE(log.contains("  ERROR: Escaped from error in handleAcquireRequest(247): Failed acquiring pbo from "
                                 "renderer."));
        EXPECT_TRUE(log.containsText("Escaped from error in allocateUpload("));
    }
    // A thread that stopped on its own answers no buffer.
    thread().stop();
    EXPECT_EQ(uploader->getActualUploadPath(), zk::TUP_DMA);
    zktest::LogCapture log;
    auto upload = rgbaUpload(16, 16, 6);
    EXPECT_FALSE(upload->isDMAUpload());
    EXPECT_TRUE(log.containsText("No pixel buffer of 1024 bytes, uploading inline"));
    std::vector<uint8_t> expected(1024);
    fill(expected.data(), expected.size(), 6);
    TextureRef texture = upload->getTexture(renderTextures(), 0);
    ASSERT_TRUE(texture);
    EXPECT_EQ(logicalPixels(*texture), expected);
}

TEST_F(UploaderTest, ReleaseDrainsQueuedCancellations)
{
    initialize();
    std::vector<std::unique_ptr<TextureUpload>> uploads;
    for (int i = 0; i < 3; ++i)
        uploads.push_back(uploader->allocateUpload(512 * (i + 1), false, false));
    ASSERT_EQ(thread().getNumMappedBuffers(), 3u);
    std::shared_ptr<zk::DMAUploadThread> kept = uploader->getDMAUploadThread();
    // Stopped, as after a change of path: only release is left to empty the queue.
    uploader->setPreferredUploadPath(zk::TUP_INLINE);
    uploads.clear();
    EXPECT_EQ(kept->getNumPendingQueueEntries(), 3u);
    uploader->release();
    EXPECT_EQ(uploader->getDMAUploadThread(), nullptr);
    EXPECT_EQ(kept->getNumPendingQueueEntries(), 0u);
    EXPECT_EQ(kept->getNumMappedBuffers(), 0u);
    EXPECT_FALSE(kept->isThreadRunning());
    // Without a thread every upload is inline and nothing is forwarded.
    auto upload = uploader->allocateUpload(64, false, false);
    EXPECT_FALSE(upload->isDMAUpload());
    uploader->update(0.0f);
}

// Compressed frames whose sides are not multiples of four still hold whole blocks: both paths
// upload them whole, and the texture shows what an independent decoder makes of them.
TEST_F(UploaderTest, CompressedFramesOfEverySizeArriveWhole)
{
    initialize();
    const struct
    {
        const zk::TextureFormat* format;
        int flags;
        uint64_t width, height;
    } cases[] = {
        { &Texture::DXT1_RGBA, squish::kDxt1, 32, 16 }, { &Texture::DXT1_RGBA, squish::kDxt1, 6, 6 },
        { &Texture::DXT1_RGBA, squish::kDxt1, 102, 54 }, { &Texture::DXT1_RGBA, squish::kDxt1, 17, 3 },
        { &Texture::DXT5_RGBA, squish::kDxt5, 30, 10 }, { &Texture::DXT5_RGBA, squish::kDxt5, 1, 1 },
    };
    for (bool forceInline : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.format->getName() + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                         (forceInline ? " inline" : " DMA"));
            const int w = int(c.width), h = int(c.height);
            std::vector<uint8_t> rgba(c.width * c.height * 4);
            fill(rgba.data(), rgba.size(), uint32_t(w * 131 + h));
            if (c.flags == squish::kDxt1)
                for (size_t i = 3; i < rgba.size(); i += 4)
                    rgba[i] = 255;
            std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(w, h, c.flags)));
            squish::CompressImage(rgba.data(), w, h, blocks.data(), c.flags | squish::kColourRangeFit);
            std::vector<uint8_t> reference(rgba.size());
            squish::DecompressImage(reference.data(), w, h, blocks.data(), c.flags);

            zktest::LogCapture log;
            auto upload = uploader->allocateUpload(blocks.size(), false, forceInline);
            ASSERT_EQ(upload->isDMAUpload(), !forceInline);
            std::memcpy(upload->getBuffer(), blocks.data(), blocks.size());
            upload->addOutputConfig(0, c.width, c.height, *c.format);
            uploader->beginUpload(*upload);
            TextureRef texture = upload->getTexture(renderTextures(), 0);
            ASSERT_TRUE(texture);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            EXPECT_FALSE(log.containsText("ERROR"));
            const std::vector<uint8_t> pixels = texture->getPixels();
            int worstColour = 0, worstAlpha = 0;
            for (uint64_t y = 0; y < c.height; ++y)
                for (uint64_t x = 0; x < c.width; ++x)
                    for (uint64_t ch = 0; ch < 4; ++ch)
                    {
                        const int d = std::abs(int(pixels[(y * texture->getHardwareWidth() + x) * 4 + ch]) -
                                               int(reference[(y * c.width + x) * 4 + ch]));
                        int& worst = ch == 3 ? worstAlpha : worstColour;
                        worst = std::max(worst, d);
                    }
            // The decoders round the 1/3 and 2/3 colours and the alpha ramp slightly apart.
            EXPECT_LE(worstColour, 1);
            EXPECT_LE(worstAlpha, 2);
        }
    EXPECT_TRUE(recycleAll());
}

} // namespace
