// The render-pass manager under threads: bundles come and go with folder events served on the
// watcher's thread (no updater installed) while another thread looks kinds up, makes passes of
// them and edits their presets. Run under ThreadSanitizer as well.

#include "renderpass/tests/RenderPassManagerTestSupport.h"

#include "core/xml/ZKXmlUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using zk::File;
using zk::RenderPassManager;

class RenderPassManagerThreadTest : public zktest::RenderPassManagerFixture
{
};

// Stops and joins the test's second thread however the test leaves, so a failed assertion reports
// instead of terminating on a joinable thread.
struct StopAndJoin
{
    std::atomic<bool>& done;
    std::thread& thread;
    ~StopAndJoin()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }
};

// Counts events and asks the manager from inside them: the manager's lock is not held there.
class AskingListener : public zk::RenderPassManagerListener
{
public:
    explicit AskingListener(RenderPassManager& m) : manager(m) {}
    void extensionAdded(std::shared_ptr<zk::RenderPassExtension> extension) override
    {
        added += manager.getExtensionUser(extension->getUniqueId()).expired() ? 0 : 1;
        ++events;
    }
    void extensionRemoved(std::shared_ptr<zk::RenderPassExtension> extension) override
    {
        manager.getExtensions(true);
        ++events;
    }
    RenderPassManager& manager;
    std::atomic<int> added{ 0 };
    std::atomic<int> events{ 0 };
};

TEST_F(RenderPassManagerThreadTest, FolderEventsWhileAnotherThreadUsesTheKinds)
{
    const std::string folder = path("watched");
    fs::create_directories(folder);
    RenderPassManager manager(100);
    manager.setPresetsDirectory(File(path("presets")));
    AskingListener listener(manager);
    manager.addListener(listener, true);
    ASSERT_TRUE(manager.addPluginDirectory(File(folder)));

    std::atomic<bool> done{ false };
    std::atomic<int> passesMade{ 0 };
    std::atomic<int> presetsEdited{ 0 };
    std::thread user([&] {
        zk::XmlPool pool;
        zk::XmlNode* node = zk::createNode(pool, "RenderPass");
        node->append_attribute(zk::createAttribute(pool, "uniqueId", std::string("ZKIV")));
        int round = 0;
        while (!done.load())
        {
            for (const auto& kind : manager.getExtensions(false))
            {
                manager.getExtensionByUniqueId(kind->getUniqueId());
                {
                    zk::ScopedLock lock(manager.getLock());
                    zktest::ValuePass pass;
                    pass.value = ++round;
                    const std::string name = "Take " + std::to_string(round % 3);
                    kind->getPresets().removeStateByName(name);
                    kind->getPresets().pushState(pass, name, true, true);
                    ++presetsEdited;
                }
            }
            if (zk::RenderPassPtr pass = zk::RenderPass::createRenderPassFromXmlNode(&manager, node))
                ++passesMade;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    StopAndJoin stopUser{ done, user };

    const struct
    {
        const char* variant;
        const char* name;
        const char* id;
    } bundles[] = { { "Invert", "invert", "ZKIV" }, { "Mixer", "mixer", "ZKMX" } };
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        for (const auto& b : bundles)
            copyBundle(b.variant, folder, b.name);
        ASSERT_TRUE(waitUntil([&] { return manager.getNumberOfExtensions() == 2; })) << "cycle " << cycle;
        fs::remove_all(folder + "/mixer.bundle");
        ASSERT_TRUE(waitUntil([&] { return manager.getExtensionByUniqueId("ZKMX") == nullptr; })) << "cycle " << cycle;
        fs::remove_all(folder + "/invert.bundle");
        ASSERT_TRUE(waitUntil([&] { return manager.getNumberOfExtensions() == 0; })) << "cycle " << cycle;
    }
    done = true;
    user.join();
    // Every registration and removal is announced: three cycles of two kinds in and out. A kind
    // leaves the registry before its removal is announced, so the last event may still be on its
    // way.
    EXPECT_TRUE(waitUntil([&] { return listener.events.load() == 12; })) << listener.events.load() << " events";
    manager.removeListener(listener);

    EXPECT_GT(passesMade.load(), 0);
    EXPECT_GT(presetsEdited.load(), 0);
    EXPECT_EQ(listener.events.load(), 12);
    // The presets edited while the kinds were registered were saved when they left.
    EXPECT_TRUE(fs::exists(path("presets/Invert")));
    EXPECT_TRUE(fs::exists(path("presets/Crossfade")));
}

// The root's own manager: scanning an effect bundle makes a dry/wet effect whose mixer chooser
// registers with the manager, while another thread registers kinds and its listener asks the
// manager inside each event. A scan that held the manager's lock would wait for that listener
// pass, which waits for the lock.
class RootManagerThreadTest : public zktest::RenderPassManagerFixture
{
protected:
    RootManagerThreadTest() : RenderPassManagerFixture(0x200) {}
};

TEST_F(RootManagerThreadTest, ScansWhileListenersAskTheManager)
{
    RenderPassManager& manager = *root->getRenderPassManager();
    manager.setSettleIntervalMs(100);
    const std::string folder = path("watched");
    fs::create_directories(folder);
    AskingListener listener(manager);
    manager.addListener(listener, true);
    ASSERT_TRUE(manager.addPluginDirectory(File(folder)));

    std::atomic<bool> done{ false };
    std::atomic<int> registered{ 0 };
    std::thread user([&] {
        for (int i = 0; !done.load() && i < 2000; ++i)
        {
            manager.registerExtensionFromInstance(zktest::builtInKind(manager, "kind" + std::to_string(i), "Kind"));
            ++registered;
        }
    });
    StopAndJoin stopUser{ done, user };
    // Each change waits for the folder's watcher to announce it and for the scan that follows,
    // which competes with thousands of registrations for the lock: the bound is wide enough for a
    // loaded sanitizer run.
    constexpr int boundMs = 60000;
    const auto missed = [](int cycle, const char* change) {
        return "cycle " + std::to_string(cycle) + ": the " + change +
               " bundle did not show in the manager: either the watcher never announced the change or "
               "the scan it started waits for the manager's lock";
    };
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        copyBundle("Invert", folder, "invert");
        ASSERT_TRUE(waitUntil([&] { return manager.getExtensionByUniqueId("ZKIV") != nullptr; }, boundMs))
            << missed(cycle, "copied");
        fs::remove_all(folder + "/invert.bundle");
        ASSERT_TRUE(waitUntil([&] { return manager.getExtensionByUniqueId("ZKIV") == nullptr; }, boundMs))
            << missed(cycle, "removed");
    }
    done = true;
    user.join();
    // The bundle leaves the registry before its removal is announced: wait for that last event.
    EXPECT_TRUE(waitUntil([&] { return listener.events.load() == registered.load() + 6; }, boundMs))
        << listener.events.load() << " events for " << registered.load() << " registrations and 6 bundle changes";
    manager.removeListener(listener);
    EXPECT_EQ(listener.events.load(), registered.load() + 6);
    manager.clear();
}

} // namespace
