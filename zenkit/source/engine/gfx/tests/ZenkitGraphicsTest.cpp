/*
 * Takes the Zenkit singleton through its whole life on real contexts and checks what each stage
 * brings up, cleans and destroys. The order is create, setup, init, release, shutdown: the
 * managers exist after setup, the contexts after init, release cleans GPU objects while a context
 * can still be made current, and shutdown drops the managers. Two small recording objects write
 * their release and deletion into an event list, which makes the order of clean-up something to
 * compare. Formats, the debug folder, render targets and the upload thread are each tested inside
 * that life cycle.
 */
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKRenderTargetDeleter.h"
#include "gfx/fonts/ZKFont.h"
#include "gfx/monitor_strategies/ZKGPUMonitor.h"
#include "gfx/renderer/ZKContextEGL.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/rendertarget/ZKTextureDebugger.h"
#include "gfx/texture/ZKDMAUploadThread.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUploader.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using zk::Context;
using zk::File;
using zk::ScopedContextSelector;
using zk::Zenkit;

// Returns the process-wide state to its start after each test. Tests that have already called
// release and shutdown go through both again here, so both have to bear being repeated.
class ZenkitGraphicsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Asks without creating, so that a test without an instance does not get one just to tear
        // it down.
        if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
        {
            // Release comes first because freeing GPU objects needs the contexts, which go in
            // shutdown.
            root->release();
            root->shutdown();
        }
        Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        // A global pointer that the format test aims at other formats; left alone, it would carry
        // over into the next test.
        zk::DEFAULT_COLOR_FMT = &zk::Texture::RGBA8;
    }
};

// A GPU object that notes its release and its end.
struct Marker : zk::GfxObject
{
    // Only a reference is kept and the destructor still writes to it, so the list must outlive the
    // object.
    explicit Marker(std::vector<std::string>& log) : log(log) {}
    ~Marker() override { log.push_back("deleted"); }
    void release() override { log.push_back("released"); }
    std::vector<std::string>& log;
};

TEST_F(ZenkitGraphicsTest, InitStartsThreeSharingContexts)
{
    zktest::LogCapture log;
    Zenkit* root = Zenkit::create(0);
    ASSERT_TRUE(root->setup());
    zk::ContextManager* contexts = root->getContextManager();
    ASSERT_NE(contexts, nullptr);
    EXPECT_EQ(contexts->getPrimaryContext(), nullptr);
    EXPECT_EQ(root->getPrimaryRenderer(), nullptr);
    // The addresses are compared because it has to be one lock: two threads holding different
    // locks would not keep each other out.
    EXPECT_EQ(&contexts->getRenderLock(), &root->getRenderLock());

    ASSERT_TRUE(root->init(nullptr));
    EXPECT_TRUE(log.contains("   INFO: Initializing Zenkit graphics"));
    EXPECT_TRUE(log.contains("   INFO: Successfully initialized Zenkit graphics."));
    // These copies keep the contexts alive past shutdown, which lets the last check count the
    // owners that remain.
    const std::shared_ptr<Context> primary = contexts->getPrimaryContext();
    const std::shared_ptr<Context> secondary = contexts->getSecondaryContext();
    const std::shared_ptr<Context> dma = contexts->getDMAContext();
    ASSERT_TRUE(primary && secondary && dma);
    EXPECT_EQ(primary->getContextId(), 0u);
    EXPECT_EQ(secondary->getContextId(), 1u);
    EXPECT_EQ(dma->getContextId(), 2u);
    EXPECT_EQ(primary->getShareContext(), nullptr);
    // Both share with the primary directly, which is what lets a texture made in one context be
    // used in the others.
    EXPECT_EQ(secondary->getShareContext(), primary.get());
    EXPECT_EQ(dma->getShareContext(), primary.get());
    EXPECT_NE(dynamic_cast<zk::ContextEGL*>(primary.get()), nullptr);
    EXPECT_EQ(root->getPrimaryRenderer(), primary->getRenderer());
    // init leaves nothing current on the host's thread.
    EXPECT_EQ(Context::getCurrentNativeContext(), nullptr);

    // Work on the primary from another thread goes through the render lock.
    bool ran = false;
    std::thread worker([&] { ran = zk::WithPrimaryContext([&] { ran = Context::getCurrentContext() == primary.get(); }); });
    // The join comes before the result is read, so the two threads never touch it at once.
    worker.join();
    EXPECT_TRUE(ran);

    // The built-in fonts have their textures until release.
    for (const zk::Font* font : { &zk::Fonts::uni9, &zk::Fonts::small12, &zk::Fonts::small14, &zk::Fonts::big32,
                                  &zk::Fonts::bigNumbers64 })
    {
        ASSERT_NE(font->getTexture(), nullptr);
        EXPECT_EQ(font->getTexture()->getWidth(), uint64_t(font->getBitmapWidth()));
    }

    // release cleans the queued GPU objects with the primary current; shutdown drops the
    // managers in order.
    std::vector<std::string> events;
    // The manager takes ownership, so the marker is not deleted here.
    root->getGfxObjectManager()->addForDeletion(new Marker(events));
    root->release();
    EXPECT_EQ(events, (std::vector<std::string>{ "released", "deleted" }));
    EXPECT_EQ(zk::Fonts::small14.getTexture(), nullptr);
    EXPECT_EQ(Context::getCurrentNativeContext(), nullptr);
    // The shutdown messages are debug lines, so that type is let through just for this call. The
    // logger is shared by the whole process, hence the mask is put back right after.
    zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR | zk::DEBUG);
    root->shutdown();
    zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR);
    // Collects what follows the prefix in each matching line, so the list pins the order as well
    // as the names. The context manager comes after the managers that look after GPU objects.
    EXPECT_EQ(log.textsAfter("  DEBUG: Zenkit shutdown, destroyed: "),
              (std::vector<std::string>{ "AtlasManager", "FontManager", "PhaseSourceManager", "TextureUploader",
                                         "GfxObjectManager", "TextureDebugger", "ContextManager", "ParamCollection" }));
    EXPECT_EQ(root->getContextManager(), nullptr);
    EXPECT_EQ(root->getGfxObjectManager(), nullptr);
    // The contexts went with their manager.
    EXPECT_EQ(primary.use_count(), 1);
}

TEST_F(ZenkitGraphicsTest, InitTakesTheHostsContextAndFailsWithoutManagers)
{
    Zenkit* root = Zenkit::create(0);
    {
        zktest::LogCapture log;
        EXPECT_FALSE(root->init(nullptr)); // before setup there is no context manager
        EXPECT_TRUE(log.contains("  ERROR: Failed initializing Zenkit, Contexts are required for rendering."));
    }
    // The same instance goes on from here: a failed init does not stop a later setup and init from
    // succeeding.
    ASSERT_TRUE(root->setup());
    auto host = Context::createOffscreenContext(77, nullptr);
    ASSERT_NE(host, nullptr);
    // Taken before the move, which leaves host empty.
    Context* given = host.get();
    ASSERT_TRUE(root->init(std::move(host)));
    EXPECT_EQ(root->getContextManager()->getPrimaryContext().get(), given);
    EXPECT_EQ(root->getContextManager()->getDMAContext()->getShareContext(), given);
}

TEST_F(ZenkitGraphicsTest, TheDefaultColourFormatChangesWithCleanGPUObjects)
{
    Zenkit* root = Zenkit::create(0);
    ASSERT_TRUE(root->setup());
    ASSERT_TRUE(root->init(nullptr));
    std::vector<std::string> events;
    // Immediate delivery runs the listener inside the call that changes the format. That is what
    // places its entries around those of the markers in the shared list.
    zk::Delegate<Zenkit::FormatChangeState> listener(
        [&](Zenkit::FormatChangeState state) {
            events.push_back(state == Zenkit::BEFORE_CHANGE ? "before" : "after");
        },
        zk::TTM_IMMEDIATE);
    root->formatChanged.attachDelegate(&listener);
    // Queues one marker and then asks for the format, with the primary current because a change
    // releases GPU objects.
    auto cleanWith = [&](const zk::TextureFormat& format) {
        zk::ScopedContextSelector selector(root->getContextManager()->getPrimaryContext());
        root->getGfxObjectManager()->addForDeletion(new Marker(events));
        root->setDefaultColorFormat(format);
    };

    cleanWith(zk::Texture::RGBA8); // unchanged: nothing fires, nothing is cleaned
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(zk::DEFAULT_COLOR_FMT, &zk::Texture::RGBA8);

    // The whole queue is released before the first object is deleted, so the two markers give two
    // releases followed by two deletions.
    cleanWith(zk::Texture::RGBA16F);
    // Both queued objects (the first waited since the unchanged call) are cleaned in between.
    EXPECT_EQ(events, (std::vector<std::string>{ "before", "released", "released", "deleted", "deleted", "after" }));
    EXPECT_EQ(zk::DEFAULT_COLOR_FMT, &zk::Texture::RGBA16F);
    // Identity, not equality: a copy of the current format is another format.
    events.clear();
    // Static because the global default keeps pointing at it after the test body has ended, until
    // TearDown resets it; a local would be gone by then.
    static const zk::TextureFormat copy = zk::Texture::RGBA16F;
    root->setDefaultColorFormat(copy);
    EXPECT_EQ(events, (std::vector<std::string>{ "before", "after" }));
    EXPECT_EQ(zk::DEFAULT_COLOR_FMT, &copy);
    // The listener lives on this stack frame and has to be detached before it goes.
    root->formatChanged.detachDelegate(&listener);
}

TEST_F(ZenkitGraphicsTest, InitBringsUpTheGPUMonitorAndTheDebuggerTakesTheDebugFolder)
{
    Zenkit* root = Zenkit::create(0);
    EXPECT_EQ(root->getTextureDebugger(), nullptr);
    ASSERT_TRUE(root->setup());
    ASSERT_NE(root->getTextureDebugger(), nullptr);
    // No strategy is chosen until init, so the name is still empty.
    EXPECT_EQ(root->getGPUMonitor().getStrategyName(), "");
    ASSERT_TRUE(root->init(nullptr));
    EXPECT_EQ(root->getGPUMonitor().getStrategyName(), "Linux");

    // The process id keeps test runs that share the temporary directory out of each other's
    // folders.
    const std::string folder = std::filesystem::temp_directory_path().string() + "/zk-debug-" +
                               std::to_string(::getpid());
    root->setDebugDirectory(File(folder));
    // The debugger adds a subfolder of its own and creates it on disk, so several users can share
    // one debug directory.
    EXPECT_EQ(root->getTextureDebugger()->getDirectory().getFullPath(), folder + "/textureDebugger/");
    EXPECT_TRUE(File(folder + "/textureDebugger").existsAsDirectory());
    std::error_code ec;
    // This overload reports through ec and does not throw, so a folder that cannot be removed does
    // not fail the test.
    std::filesystem::remove_all(folder, ec);

    root->release();
    root->shutdown();
    EXPECT_EQ(root->getTextureDebugger(), nullptr);
}

// A render target that notes its release and its end.
struct RecordingTarget : zk::RenderTarget
{
    explicit RecordingTarget(std::vector<std::string>& events) : events(events) {}
    ~RecordingTarget() override { events.push_back("deleted"); }
    // Notes whether a context is current at the moment of release, since GL names can only be
    // freed under one, then lets the base class do its part.
    void release() override
    {
        events.push_back(Context::getCurrentContext() ? "released with a context" : "released without one");
        zk::RenderTarget::release();
    }
    std::vector<std::string>& events;
};

TEST_F(ZenkitGraphicsTest, RenderTargetsAreFreedUnderAContextOfTheGroupOrByTheManager)
{
    Zenkit* root = Zenkit::create(0);
    ASSERT_TRUE(root->setup());
    std::vector<std::string> events;
    const std::vector<std::string> freedHere = { "released with a context", "deleted" };

    // Contexts not up yet: the GPU-object manager takes the target (it is not left allocated).
    zk::RenderTargetPtr(new RecordingTarget(events)).reset();
    EXPECT_TRUE(events.empty());
    // Dropping the pointer only queued the target; the two calls below release and delete it in
    // the order the manager needs.
    EXPECT_EQ(root->getGfxObjectManager()->getNumReleasingObjects(), 1u);
    root->getGfxObjectManager()->releaseObjects();
    root->getGfxObjectManager()->deleteObjects();
    EXPECT_EQ(events, (std::vector<std::string>{ "released without one", "deleted" }));

    ASSERT_TRUE(root->init(nullptr));
    zk::ContextManager& contexts = *root->getContextManager();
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
        // The current context belongs to a thread, so each row gets a new one, which starts with
        // none and cannot inherit from the row before.
        std::thread dropper([&] {
            // Stays empty in the row without a context. In the others it holds the context current
            // until the thread function ends, past the drop.
            std::optional<ScopedContextSelector> selector;
            if (c.current)
                selector.emplace(*c.current);
            zk::RenderTargetPtr(new RecordingTarget(events)).reset();
            // The thread keeps what it had current.
            EXPECT_EQ(Context::getCurrentContext(), c.current.get());
        });
        // The list has no lock of its own, so it is only read once the thread has ended.
        dropper.join();
        EXPECT_EQ(events, freedHere);
    }
}

// init gives the uploader its thread on the DMA context; the render tick hands the thread's
// textures back once their user dropped them; release ends the thread.
TEST_F(ZenkitGraphicsTest, TheUploaderRunsOnTheDMAContextAndTheRenderTickRecyclesItsTextures)
{
    Zenkit* root = Zenkit::create(0);
    ASSERT_TRUE(root->setup());
    ASSERT_TRUE(root->init(nullptr));
    zk::TextureUploader* uploader = root->getTextureUploader();
    ASSERT_NE(uploader, nullptr);
    // An owning copy, so the thread object can still be asked whether it runs after the uploader
    // has let go of it.
    const std::shared_ptr<zk::DMAUploadThread> thread = uploader->getDMAUploadThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(&thread->getContext(), root->getContextManager()->getDMAContext().get());
    EXPECT_EQ(uploader->getActualUploadPath(), zk::TUP_DMA);
    EXPECT_TRUE(thread->isThreadRunning());
    {
        ScopedContextSelector selector(root->getContextManager()->getPrimaryContext());
        auto upload = uploader->allocateUpload(16 * 16 * 4, false, false);
        ASSERT_TRUE(upload->isDMAUpload());
        // A known byte, looked for again in the texture's pixels: 16 * 16 pixels of 4 bytes make
        // 1024.
        std::memset(upload->getBuffer(), 0x5a, 16 * 16 * 4);
        upload->addOutputConfig(0, 16, 16, zk::Texture::RGBA8);
        ASSERT_TRUE(uploader->beginUpload(*upload));
        zk::TextureRef texture = upload->getTexture(root->getPrimaryRenderer()->getTextureManager(), 0);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getPixels()[0], 0x5a);
        // Both handles have to go first, because a texture still in use is not handed back.
        upload.reset();
        texture.reset();
        bool recycled = false;
        // The hand-back involves another thread and the GPU, so it may take several ticks. The
        // loop ends at the first one that finds both counts at zero and gives up after 100.
        for (int tick = 0; tick < 100 && !recycled; ++tick)
        {
            // Waits for the GPU to finish, so that pending work does not hold the texture back in
            // this tick.
            glFinish();
            root->executeRenderTask();
            recycled = thread->getNumFlyingTextures() == 0 && thread->getNumTexturesAwaitingRelease() == 0;
        }
        EXPECT_TRUE(recycled);
    }
    // Called after the block, when the selector has already let go of the primary on this thread.
    root->release();
    EXPECT_EQ(uploader->getDMAUploadThread(), nullptr);
    EXPECT_FALSE(thread->isThreadRunning());
    // Frames still reach textures, inline, until shutdown.
    EXPECT_FALSE(uploader->allocateUpload(64, false, false)->isDMAUpload());
}

} // namespace
