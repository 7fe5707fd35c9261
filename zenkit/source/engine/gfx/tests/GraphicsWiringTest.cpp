// Every context owns a GPU monitor, allocators and a renderer, and lends from the root context's
// pools.

#include "gfx/buffer/ZKBufferAllocator.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKTextureAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zk;

TEST(ContextResources, EveryContextHasItsMonitorAndLendsFromTheRootsPools)
{
    std::unique_ptr<Context> primary = Context::createOffscreenContext(0, nullptr);
    ASSERT_NE(primary, nullptr);
    std::unique_ptr<Context> shared = Context::createOffscreenContext(2, primary.get());
    ASSERT_NE(shared, nullptr);
    std::unique_ptr<Context> chained = Context::createOffscreenContext(3, shared.get());
    ASSERT_NE(chained, nullptr);

    // llvmpipe draws from system memory: the Linux strategy reports its memory figures.
    for (Context* c : { primary.get(), shared.get(), chained.get() })
    {
        SCOPED_TRACE(c->getContextId());
        EXPECT_EQ(c->getGPUMonitor().getStrategyName(), "Linux");
        EXPECT_EQ(&c->getTextureAllocator(), &primary->getTextureAllocator());
        EXPECT_EQ(&c->getBufferAllocator(), &primary->getBufferAllocator());
        EXPECT_EQ(&c->getRenderer()->getTextureManager().getAllocator(), &primary->getTextureAllocator());
        EXPECT_EQ(c->getRenderer()->getBackbufferSize(), (TVec2<uint16_t>{ 64, 64 }));
    }
    EXPECT_NE(&shared->getGPUMonitor(), &primary->getGPUMonitor());

    // A texture made through the sharing context is seen by the primary.
    TextureRef texture;
    {
        ScopedContextSelector selector(*shared);
        texture = shared->getRenderer()->acquireTexture(32, 32, Texture::RGBA8);
        ASSERT_TRUE(texture);
        const std::vector<uint8_t> white(32 * 32 * 4, 255);
        texture->update(white.data(), 0, 0, 32, 32);
        glFinish();
    }
    {
        ScopedContextSelector selector(*primary);
        EXPECT_EQ(texture->getPixels()[5], 255);
        texture.reset();
    }
    chained.reset();
    shared.reset();
}

} // namespace
