// How contexts, the root and render targets hang together: every context owns a GPU monitor,
// allocators and a renderer and lends from the root context's pools; the root brings up its GPU
// monitor and texture debugger; render targets are freed under a context of the share group.

#include "core/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/ZKRenderTargetDeleter.h"
#include "gfx/buffer/ZKBufferAllocator.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/rendertarget/ZKTextureDebugger.h"
#include "gfx/tests/GLTestSupport.h"
#include "gfx/texture/ZKTextureAllocator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

class RootGraphicsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
        {
            root->release();
            root->shutdown();
        }
        Zenkit::deleteInstance();
        TaskManager::DeleteInstance();
    }
};

TEST_F(RootGraphicsTest, InitBringsUpTheGPUMonitorAndTheDebuggerTakesTheDebugFolder)
{
    Zenkit* root = Zenkit::create(0);
    EXPECT_EQ(root->getTextureDebugger(), nullptr);
    ASSERT_TRUE(root->setup());
    ASSERT_NE(root->getTextureDebugger(), nullptr);
    EXPECT_EQ(root->getGPUMonitor().getStrategyName(), "");
    ASSERT_TRUE(root->init(nullptr));
    EXPECT_EQ(root->getGPUMonitor().getStrategyName(), "Linux");

    const std::string folder = std::filesystem::temp_directory_path().string() + "/zk-debug-" +
                               std::to_string(::getpid());
    root->setDebugDirectory(File(folder));
    EXPECT_EQ(root->getTextureDebugger()->getDirectory().getFullPath(), folder + "/textureDebugger/");
    EXPECT_TRUE(File(folder + "/textureDebugger").existsAsDirectory());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);

    root->release();
    root->shutdown();
    EXPECT_EQ(root->getTextureDebugger(), nullptr);
}

// A render target that notes its release and its end.
struct RecordingTarget : RenderTarget
{
    explicit RecordingTarget(std::vector<std::string>& events) : events(events) {}
    ~RecordingTarget() override { events.push_back("deleted"); }
    void release() override
    {
        events.push_back(Context::getCurrentContext() ? "released with a context" : "released without one");
        RenderTarget::release();
    }
    std::vector<std::string>& events;
};

TEST_F(RootGraphicsTest, RenderTargetsAreFreedUnderAContextOfTheGroupOrByTheManager)
{
    Zenkit* root = Zenkit::create(0);
    ASSERT_TRUE(root->setup());
    std::vector<std::string> events;
    const std::vector<std::string> freedHere = { "released with a context", "deleted" };

    // Contexts not up yet: the GPU-object manager takes the target (it is not left allocated).
    RenderTargetPtr(new RecordingTarget(events)).reset();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(root->getGfxObjectManager()->getNumReleasingObjects(), 1u);
    root->getGfxObjectManager()->releaseObjects();
    root->getGfxObjectManager()->deleteObjects();
    EXPECT_EQ(events, (std::vector<std::string>{ "released without one", "deleted" }));

    ASSERT_TRUE(root->init(nullptr));
    ContextManager& contexts = *root->getContextManager();
    const struct
    {
        const char* name;
        std::shared_ptr<Context> current; // on the dropping thread; null: none
    } cases[] = {
        { "primary current", contexts.getPrimaryContext() },
        { "DMA context current", contexts.getDMAContext() },
        { "no context: the secondary is selected", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        events.clear();
        std::thread dropper([&] {
            std::optional<ScopedContextSelector> selector;
            if (c.current)
                selector.emplace(*c.current);
            RenderTargetPtr(new RecordingTarget(events)).reset();
            // The thread keeps what it had current.
            EXPECT_EQ(Context::getCurrentContext(), c.current.get());
        });
        dropper.join();
        EXPECT_EQ(events, freedHere);
    }
}

} // namespace
