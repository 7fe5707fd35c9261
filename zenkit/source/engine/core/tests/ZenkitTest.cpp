#include "core/devices/ZKDeviceChange.h"
#include "core/files/ZKFile.h"
#include "core/memory/ZKMemoryManager.h"
#include "core/ZKSystem.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"
#include "core/threads/ZKWaitableEvent.h"
#include "core/ZKZenkit.h"
#include "animation/phasesources/ZKPhaseSourceManager.h"
#include "params/parameters/ZKParameter.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "gfx/ZKDisplayCollection.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "gfx/tests/FakeDisplayInfoSource.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "IoTestSupport.h"
#include "TaskTestAccess.h"

#include <atomic>

namespace {

using zk::Zenkit;

class NoHotplug : public zk::HotplugSource
{
public:
    bool subscribe(zk::IOKitServiceDetector&) override { return true; }
};

class NoDisplays : public zk::DisplaySource
{
public:
    void setReconfigurationCallback(Callback) override {}
    bool countOnlineDisplays(uint32_t& count) override
    {
        count = 1;
        return true;
    }
};

// Device sources are fakes: no test here depends on the machine's hardware.
class ZenkitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zk::IOKitServiceDetector::setSourceFactory([] { return std::make_unique<NoHotplug>(); });
        zk::DisplayChangeDetector::setSourceFactory([] { return std::make_unique<NoDisplays>(); });
        zk::DisplayInfoSource::setStandardFactory([] { return std::make_shared<zktest::FakeDisplayInfoSource>(); });
    }
    void TearDown() override
    {
        if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
            root->shutdown();
        Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
        zk::IOKitServiceDetector::setSourceFactory(nullptr);
        zk::DisplayChangeDetector::setSourceFactory(nullptr);
        zk::DisplayInfoSource::setStandardFactory(nullptr);
    }
};

struct BitsCase
{
    uint32_t bits;
    bool taskManager;
    bool inputController;
    bool detector;
    bool defaultParams;
    std::vector<std::string> shutdown; // what the bits add between the managers made always
};

// Which managers each host's bits create (of those the library has so far; the parameter collection,
// the graphics managers and the font and atlas managers always), and the order in which shutdown
// destroys them: the collection, made first, goes last, after the task manager.
TEST_F(ZenkitTest, ConfigurationBitsAndShutdownOrder)
{
    const BitsCase cases[] = {
        // QuickLook generator
        { 0, false, false, false, false, {} },
        // importer
        { 4, true, false, false, false, { "TaskManager" } },
        // exporter, output module
        { 132, true, false, false, false, { "VideoFormatManager", "TaskManager" } },
        // application
        { 0xFFFFFFF7, true, true, true, true,
          { "VideoFormatManager", "RenderPassManager", "DefaultParams", "DeviceChangeDetector", "InputController",
            "TaskManager" } },
        { 0x10, false, false, true, false, { "DeviceChangeDetector" } },
        // render passes, and video sources, which need them
        { 0x200, false, false, false, false, { "RenderPassManager" } },
        { 0x100, false, false, false, false, { "RenderPassManager" } },
        // displays need the detector, and so do capture devices
        { 0x40, false, false, true, false, { "DeviceChangeDetector" } },
        { 0x08, false, false, true, false, { "DeviceChangeDetector" } },
        { 0x20, true, true, false, false, { "InputController", "TaskManager" } },
        { 0x800, false, false, false, true, { "DefaultParams" } },
        { 0x804, true, false, false, true, { "DefaultParams", "TaskManager" } },
    };
    for (const BitsCase& c : cases)
    {
        SCOPED_TRACE(c.bits);
        zktest::LogCapture log;
        Zenkit* root = Zenkit::create(c.bits);
        EXPECT_EQ(root->getConfiguration(), c.bits);
        EXPECT_EQ(zk::TaskManager::InstanceNoCreate(), nullptr); // nothing before setup
        EXPECT_EQ(root->getParamCollection(), nullptr);
        ASSERT_TRUE(root->setup());
        EXPECT_TRUE(log.containsText("INFO: Initializing Zenkit"));
        EXPECT_TRUE(log.containsText("INFO: Successfully initialized Zenkit."));
        EXPECT_EQ(zk::TaskManager::InstanceNoCreate() != nullptr, c.taskManager);
        EXPECT_EQ(root->getInputController() != nullptr, c.inputController);
        EXPECT_EQ(root->getDeviceChangeDetector() != nullptr, c.detector);
        EXPECT_EQ(root->getVideoFormatManager() != nullptr, (c.bits & 0x80) != 0);
        EXPECT_EQ(root->getVideoSourceManager() != nullptr, (c.bits & 0x100) != 0);
        EXPECT_EQ(root->getRenderPassManager() != nullptr, (c.bits & 0x300) != 0);
        const bool captureDevices = (c.bits & Zenkit::CAPTURE_DEVICES_BIT) != 0;
        EXPECT_EQ(root->getCaptureDeviceManager() != nullptr, captureDevices);
        EXPECT_EQ(log.containsText("INFO:     Created DeviceChangeDetector"), c.detector);
        EXPECT_EQ(log.containsText("INFO:     Created InputController"), c.inputController);
        const bool displays = (c.bits & Zenkit::DISPLAYS_BIT) != 0;
        EXPECT_EQ(root->getDisplayCollection() != nullptr, displays);
        EXPECT_EQ(log.containsText("INFO:     Created DisplayCollection"), displays);
        // The uploader exists from creation, without a thread until graphics start.
        ASSERT_NE(root->getTextureUploader(), nullptr);
        EXPECT_EQ(root->getTextureUploader()->getDMAUploadThread(), nullptr);
        // The collection comes first, before any other manager's line.
        const auto lines = log.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(lines[1].find("INFO:     Created ParamCollection"), std::string::npos) << lines[1];
        ASSERT_NE(root->getParamCollection(), nullptr);
        EXPECT_EQ(root->getParamCollection()->getNumParams(), 0u);
        EXPECT_EQ(root->getDefaultParams() != nullptr, c.defaultParams);
        // Every configuration has the phase-source settings.
        ASSERT_NE(root->getPhaseSourceManager(), nullptr);
        EXPECT_EQ(root->getPhaseSourceManager()->getSmpteFrameRateParam()->getValue(), zk::FrameRate(25, 1));
        if (c.defaultParams)
        {
            EXPECT_EQ(root->getDefaultParams()->getName(), "DefaultParams");
            EXPECT_FALSE(root->getDefaultParams()->areParamsPublic());
        }
        if (c.taskManager)
        {
            const uint32_t n = std::max<uint32_t>(zk::System::getNumParallelThreads(), 4);
            EXPECT_EQ(zk::TaskManager::InstanceNoCreate()->getMaxNumTaskThreads(), n - 2);
        }
        // The ticks run with whatever exists.
        root->executeRenderTask();
        EXPECT_FALSE(root->executeMessageTask());

        zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR | zk::DEBUG);
        log.clear();
        root->shutdown();
        std::vector<std::string> order = { "AtlasManager", "FontManager", "PhaseSourceManager" };
        if (displays)
            order.push_back("DisplayCollection");
        // The capture-device and video-source managers go before the graphics managers.
        if (captureDevices)
            order.push_back("CaptureDeviceManager");
        if (c.bits & Zenkit::VIDEO_SOURCES_BIT)
            order.push_back("VideoSourceManager");
        for (const char* name : { "TextureUploader", "GfxObjectManager", "TextureDebugger", "ContextManager" })
            order.push_back(name);
        order.insert(order.end(), c.shutdown.begin(), c.shutdown.end());
        order.push_back("ParamCollection");
        EXPECT_EQ(log.textsAfter("  DEBUG: Zenkit shutdown, destroyed: "), order);
        EXPECT_EQ(zk::TaskManager::InstanceNoCreate(), nullptr);
        EXPECT_EQ(root->getDeviceChangeDetector(), nullptr);
        EXPECT_EQ(root->getDisplayCollection(), nullptr);
        EXPECT_EQ(root->getTextureUploader(), nullptr);
        EXPECT_EQ(root->getParamCollection(), nullptr);
        EXPECT_EQ(root->getDefaultParams(), nullptr);
        EXPECT_EQ(root->getPhaseSourceManager(), nullptr);
        log.clear();
        root->shutdown(); // nothing left the second time
        EXPECT_TRUE(log.textsAfter("  DEBUG: Zenkit shutdown, destroyed: ").empty());
        zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR);
        Zenkit::deleteInstance();
        EXPECT_EQ(Zenkit::getInstanceWithoutCreating(), nullptr);
    }
}

TEST_F(ZenkitTest, GetInstanceCreatesWithEveryBitButNoManagers)
{
    Zenkit* root = Zenkit::getInstance();
    EXPECT_EQ(root->getConfiguration(), 0xFFFFFFFFu);
    EXPECT_EQ(Zenkit::getInstance(), root);
    EXPECT_EQ(root->getDeviceChangeDetector(), nullptr);
    EXPECT_EQ(zk::TaskManager::InstanceNoCreate(), nullptr);
    // Asked for before setup, the task manager comes with 8 workers.
    EXPECT_EQ(root->getTaskManager().getMaxNumTaskThreads(), 8);
    EXPECT_FALSE(Zenkit::isResearch());
    EXPECT_EQ(Zenkit::create(4), root); // a second create keeps the first root
    EXPECT_EQ(root->getConfiguration(), 0xFFFFFFFFu);
}

TEST_F(ZenkitTest, TicksRunTheirQueues)
{
    Zenkit* root = Zenkit::create(4);
    root->setup();
    std::atomic<int> render{ 0 }, message{ 0 };
    auto& tasks = root->getTaskManager();
    tasks.fireTask(zk::TTM_RENDER, [&] { ++render; }, false);
    tasks.fireTask(zk::TTM_MESSAGE, [&] { ++message; }, false);
    root->executeMessageTask();
    EXPECT_EQ(message, 1);
    EXPECT_EQ(render, 0);
    root->executeRenderTask();
    EXPECT_EQ(render, 1);

    // The message tick is the memory manager's housekeeping.
    zk::MemoryManager& memory = root->getMemoryManager();
    memory.deallocateRam(memory.allocateRam(1024));
    EXPECT_EQ(memory.getNumReusableBlocks(), 1u);
    root->executeMessageTask(); // not yet expired
    EXPECT_EQ(memory.getNumReusableBlocks(), 1u);
}

// A clock that moves only when a task says so.
std::atomic<double> g_fakeNow{ 0.0 };
double fakeClock()
{
    return g_fakeNow.load();
}

TEST_F(ZenkitTest, MessageTickStopsStartingTasksAfter40MsRenderTickRunsAll)
{
    // Ten tasks of 15 ms each: the message tick's check before the fourth sees 45 ms.
    Zenkit* root = Zenkit::create(4);
    root->setup();
    zk::TaskManager& tasks = root->getTaskManager();
    zk::TaskManagerTestAccess::setClock(tasks, &fakeClock);
    struct Row
    {
        const char* name;
        zk::TaskThreadMode mode;
        void (*tick)(Zenkit&);
        int expectedRuns;
    };
    const Row rows[] = {
        { "message tick", zk::TTM_MESSAGE, [](Zenkit& r) { r.executeMessageTask(); }, 3 },
        { "render tick", zk::TTM_RENDER, [](Zenkit& r) { r.executeRenderTask(); }, 10 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::atomic<int> runs{ 0 };
        for (int i = 0; i < 10; ++i)
            tasks.fireTask(row.mode, [&] {
                g_fakeNow = g_fakeNow.load() + 15.0;
                ++runs;
            }, false);
        row.tick(*root);
        EXPECT_EQ(runs.load(), row.expectedRuns);
        tasks.executeTasks(row.mode, 0);
        EXPECT_EQ(runs.load(), 10);
    }
}

TEST_F(ZenkitTest, InputControllerRunsTheInputQueue)
{
    Zenkit* root = Zenkit::create(0x20);
    root->setup();
    std::atomic<zk::ThreadID> ranOn{ 0 };
    std::unique_ptr<zk::WaitableEvent> done(root->getTaskManager().fireTask(
        zk::TTM_INPUT, [&] { ranOn = zk::Thread::getCurrentThreadID(); }, true));
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->waitForTrigger(5000));
    EXPECT_NE(ranOn.load(), 0u);
    EXPECT_EQ(ranOn.load(), zk::Thread::inputThreadID.load());
    EXPECT_TRUE(zk::Thread::isThisInputThread() == false);
}

TEST_F(ZenkitTest, DebugDirectoryIsCreated)
{
    std::string pattern = "/tmp/zkroot-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Zenkit* root = Zenkit::create(0);
    for (const char* name : { "/debug", "/debug.v2", "/a.b/c.d", "/slash/" })
    {
        SCOPED_TRACE(name);
        root->setDebugDirectory(zk::File(pattern + name));
        EXPECT_TRUE(zk::File(pattern + name).existsAsDirectory());
        EXPECT_TRUE(zk::File(pattern + name + "/textureDebugger").existsAsDirectory());
    }
    EXPECT_FALSE(zk::File(pattern + "/textureDebugger").exists());
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}

TEST_F(ZenkitTest, FormatSignalDeliversAtOnce)
{
    Zenkit* root = Zenkit::create(0);
    std::vector<int> seen;
    zk::Delegate<Zenkit::FormatChangeState> delegate([&](Zenkit::FormatChangeState s) { seen.push_back(s); },
                                                      zk::TTM_IMMEDIATE);
    root->formatChanged.attachDelegate(&delegate);
    root->formatChanged(Zenkit::BEFORE_CHANGE);
    root->formatChanged(Zenkit::AFTER_CHANGE);
    EXPECT_EQ(seen, (std::vector<int>{ 0, 1 }));
    root->formatChanged.detachDelegate(&delegate);
}

} // namespace
