/*
 * Follows GPU objects through their two-step end: the GL resources are released on the render
 * thread, and the C++ object is deleted in a later step. Probes write both steps into a journal,
 * and the tests compare its order after dropping objects on the render thread or on a worker, by
 * hand or through the root's tasks. Further tests cover fences, with real contexts and with
 * scripted answers, initialisation on first use, and the plain flags of an object.
 */
#include "core/threads/ZKThread.h"
#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "gfx/ZKFence.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/ZKSelfIniter.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKVertexBuffer.h"
#include "gfx/tests/GLTestSupport.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

using zk::GfxObject;
using zk::GfxObjectManager;

// What happened to the probes of one test, in order.
struct Journal
{
    // There is no lock. The tests join their worker before they read the events.
    std::vector<std::string> events;
    void add(const std::string& e) { events.push_back(e); }
};

// A GPU object with a real GL buffer: release frees the name, the destructor notes its end.
class Probe : public GfxObject
{
public:
    // With a buffer, this needs a current GL context. Without one, the probe only keeps its
    // journal entries.
    Probe(Journal& journal, std::string name, bool withBuffer = true) : journal(journal), name(std::move(name))
    {
        if (withBuffer)
            buffer.init(zk::Vertex::Pos2::getFormat(), 2, zk::HBU_STATIC_DRAW);
        // A copy of the name, so that a test can still ask glIsBuffer about it once the buffer is
        // released or the probe is gone.
        glName = buffer.getGLName();
    }
    ~Probe() override { journal.add("deleted " + name); }
    void release() override
    {
        buffer.release();
        journal.add("released " + name);
        // Calling an empty std::function throws, so probes without a hook skip this. The hook runs
        // after the journal entry, so whatever it queues comes later in the journal.
        if (onRelease)
            onRelease();
        // The base version clears the managed-release mark, as the last test of this file shows.
        // An override that left this call out would leave the mark set.
        GfxObject::release();
    }

    // Held by reference, so the journal must outlive the probe. The fixture owns it, and it
    // therefore outlives the managers that are local to a test body.
    Journal& journal;
    std::string name;
    zk::VertexBuffer buffer;
    GLuint glName = 0;
    std::function<void()> onRelease;
};

// The render thread is the test's thread while a test runs.
class GfxObjectManagerTest : public zktest::GLContextTest
{
protected:
    void SetUp() override
    {
        zktest::GLContextTest::SetUp();
        // From here on the manager sees calls from the test body as render-thread calls, while
        // those made through dropOnWorker come from elsewhere.
        zk::Thread::renderThreadID = zk::Thread::getCurrentThreadID();
    }
    void TearDown() override
    {
        // The id is global to the process, so leaving it set would carry it over into later tests.
        zk::Thread::renderThreadID = 0;
        zktest::GLContextTest::TearDown();
    }

    // Drops the object on another thread, the way a worker lets go of a pass.
    static void dropOnWorker(std::function<void()> drop)
    {
        std::thread worker(std::move(drop));
        // Joining here means the drop is finished when this returns, and that lambdas may capture
        // the test's locals by reference.
        worker.join();
    }

    Journal journal;
};

TEST_F(GfxObjectManagerTest, ObjectsDroppedOnAWorkerAreReleasedThenDeleted)
{
    GfxObjectManager manager;
    // The test never deletes this: addForDeletion hands the raw pointer to the manager, which
    // destroys the probe in deleteObjects.
    auto* probe = new Probe(journal, "a");
    const GLuint name = probe->glName;
    ASSERT_TRUE(glIsBuffer(name));
    dropOnWorker([&] { manager.addForDeletion(probe); });
    EXPECT_EQ(manager.getNumReleasingObjects(), 1u);
    EXPECT_TRUE(journal.events.empty());
    EXPECT_FALSE(manager.deleteObjects()); // nothing released yet, nothing to delete

    manager.releaseObjects();
    EXPECT_EQ(journal.events, std::vector<std::string>{ "released a" });
    // The GL name is gone although the probe still lives. It has only moved from the releasing
    // queue to the deleting queue.
    EXPECT_FALSE(glIsBuffer(name));
    EXPECT_EQ(manager.getNumReleasingObjects(), 0u);
    EXPECT_EQ(manager.getNumDeletingObjects(), 1u);

    EXPECT_TRUE(manager.deleteObjects());
    EXPECT_EQ(journal.events, (std::vector<std::string>{ "released a", "deleted a" }));
    // The result tells whether there was anything to delete: true for the probe above, false now
    // that the queue is empty.
    EXPECT_FALSE(manager.deleteObjects());
}

TEST_F(GfxObjectManagerTest, ReleasingOnTheRenderThreadHappensAtOnce)
{
    GfxObjectManager manager;
    auto kept = std::make_shared<Probe>(journal, "kept");
    // On the render thread: released before the call returns, never deleted by the manager.
    manager.addForReleasing(kept);
    EXPECT_EQ(journal.events, std::vector<std::string>{ "released kept" });
    EXPECT_EQ(manager.getNumDeletingObjects(), 0u);
    // Elsewhere: queued until the next release pass.
    auto later = std::make_shared<Probe>(journal, "later");
    dropOnWorker([&] { manager.addForReleasing(later); });
    // Still only the event of "kept": the worker's call has queued "later" without releasing it.
    EXPECT_EQ(journal.events.size(), 1u);
    manager.releaseObjects();
    EXPECT_EQ(journal.events.back(), "released later");
    // safeRelease: at once here, queued elsewhere.
    auto safe = std::make_shared<Probe>(journal, "safe");
    manager.safeRelease(safe);
    EXPECT_EQ(journal.events.back(), "released safe");
    auto safeElsewhere = std::make_shared<Probe>(journal, "safe elsewhere");
    dropOnWorker([&] { manager.safeRelease(safeElsewhere); });
    EXPECT_EQ(manager.getNumReleasingObjects(), 1u);
    manager.cleanAll();
    EXPECT_EQ(journal.events.back(), "released safe elsewhere");
    // Null is ignored everywhere.
    manager.addForReleasing(nullptr);
    // The typed nulls reach both forms of addForDeletion. A bare nullptr would pick the
    // raw-pointer form.
    manager.addForDeletion(std::shared_ptr<GfxObject>());
    manager.addForDeletion(static_cast<GfxObject*>(nullptr));
    manager.safeRelease(nullptr);
    GfxObject::deleteUsingManager(nullptr);
    EXPECT_EQ(manager.getNumReleasingObjects(), 0u);
}

TEST_F(GfxObjectManagerTest, CleanAllHandlesWhatReleasesQueue)
{
    GfxObjectManager manager;
    // Each release queues the next probe: a chain of three.
    auto* third = new Probe(journal, "3");
    auto* second = new Probe(journal, "2");
    auto* first = new Probe(journal, "1");
    // The hooks capture these locals by reference, so the chain must have run before the test body
    // ends. They are set before the first probe is handed over, since its release starts the
    // chain.
    second->onRelease = [&] { manager.addForDeletion(third); };
    first->onRelease = [&] { manager.addForDeletion(second); };
    manager.addForDeletion(first);
    // One release and one delete pass would not do: releasing 1 queues 2, and releasing 2 queues
    // 3. cleanAll must go on until both queues stay empty.
    manager.cleanAll();
    EXPECT_EQ(manager.getNumReleasingObjects(), 0u);
    EXPECT_EQ(manager.getNumDeletingObjects(), 0u);
    // The order between different probes is left open. Only the order of release and deletion
    // within each probe is fixed.
    for (const char* n : { "1", "2", "3" })
    {
        EXPECT_NE(std::find(journal.events.begin(), journal.events.end(), std::string("released ") + n),
                  journal.events.end());
        EXPECT_NE(std::find(journal.events.begin(), journal.events.end(), std::string("deleted ") + n),
                  journal.events.end());
    }
    // Every object is released before it is deleted.
    for (const char* n : { "1", "2", "3" })
        EXPECT_LT(std::find(journal.events.begin(), journal.events.end(), std::string("released ") + n),
                  std::find(journal.events.begin(), journal.events.end(), std::string("deleted ") + n));
}

TEST_F(GfxObjectManagerTest, ImmediateModeHandlesEachObjectBeforeReturning)
{
    GfxObjectManager manager;
    auto* queued = new Probe(journal, "queued");
    dropOnWorker([&] { manager.addForDeletion(queued); });
    // Switching it on empties the queues first.
    manager.enableImmediateMode();
    EXPECT_TRUE(manager.isInImmediateMode());
    EXPECT_EQ(journal.events, (std::vector<std::string>{ "released queued", "deleted queued" }));
    // In this mode the one call both releases and deletes, so the last event is already the
    // deletion.
    manager.addForDeletion(new Probe(journal, "now"));
    EXPECT_EQ(journal.events.back(), "deleted now");
    manager.disableImmediateMode();
    manager.addForDeletion(new Probe(journal, "later"));
    // Outside immediate mode addForDeletion queues even on the render thread, unlike
    // addForReleasing, so "later" has left no event yet.
    EXPECT_EQ(journal.events.back(), "deleted now");
    manager.cleanAll();
    EXPECT_EQ(journal.events.back(), "deleted later");
}

TEST_F(GfxObjectManagerTest, TheRootsTicksReleaseAndDelete)
{
    zk::Zenkit* root = zk::Zenkit::create(4);
    root->setup();
    GfxObjectManager* manager = root->getGfxObjectManager();
    ASSERT_NE(manager, nullptr);
    auto* probe = new Probe(journal, "pass");
    const GLuint name = probe->glName;
    struct Owned : GfxObject
    {
        // The default argument lets ManagedGfxObject build the object by itself. The journal is
        // filled in afterwards.
        explicit Owned(Journal* j = nullptr) : journal(j) {}
        ~Owned() override
        {
            if (journal)
                journal->add("deleted managed");
        }
        Journal* journal;
    };
    std::atomic<bool> managedWhileOwned{ false };
    dropOnWorker([&] {
        GfxObject::deleteUsingManager(probe);
        // The holder goes out of scope at the end of this lambda, on the worker, and hands its
        // object to the root's manager. With the probe that makes the two queued objects counted
        // below.
        zk::ManagedGfxObject<Owned> managed;
        managed->journal = &journal;
        managedWhileOwned = managed->isManaged();
    });
    EXPECT_TRUE(managedWhileOwned);
    EXPECT_EQ(manager->getNumReleasingObjects(), 2u);
    EXPECT_TRUE(glIsBuffer(name));

    root->executeRenderTask();
    EXPECT_FALSE(glIsBuffer(name));
    // Both objects have been released, but Owned does not override release and so leaves no event
    // for it.
    EXPECT_EQ(journal.events, std::vector<std::string>{ "released pass" });
    EXPECT_EQ(manager->getNumDeletingObjects(), 2u);

    // The render task only releases; the message task deletes. It returns true when it had work,
    // so the next call returns false.
    EXPECT_TRUE(root->executeMessageTask());
    EXPECT_EQ(journal.events, (std::vector<std::string>{ "released pass", "deleted pass", "deleted managed" }));
    EXPECT_FALSE(root->executeMessageTask());
    root->shutdown();
    zk::Zenkit::deleteInstance();

    // Without a root an object handed over is deleted at once.
    GfxObject::deleteUsingManager(new Probe(journal, "orphan", false));
    EXPECT_EQ(journal.events.back(), "deleted orphan");
}

TEST_F(GfxObjectManagerTest, FencesSignalAcrossContextsOfTheShareGroup)
{
    // Made without a flush. The wait has to flush the context's commands itself, or the fence
    // might never be signalled.
    auto fence = zk::Fence::create(false);
    ASSERT_NE(fence, nullptr);
    EXPECT_NE(fence->waitForDone(), GLenum(GL_TIMEOUT_EXPIRED));
    EXPECT_TRUE(fence->isDone());
    const double first = fence->getTimePassed();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(fence->getTimePassed(), first);
    fence->insertGPUFence();

    // A flushed fence made on one context is waited for on another.
    auto other = zk::Context::createOffscreenContext(1, &context());
    ASSERT_NE(other, nullptr);
    zk::ScopedContextSelector back(context()); // creation let the test's context go
    // Declared after the selector above, so the fence is destroyed while the test's context is
    // still current.
    std::unique_ptr<zk::Fence> made;
    std::thread producer([&] {
        // A context can be current on one thread at a time. The selector takes it for this thread
        // and lets it go before the thread ends.
        zk::ScopedContextSelector selector(*other);
        glClear(GL_COLOR_BUFFER_BIT);
        // The flush has to happen here: a wait on another context flushes only that context's own
        // commands, not the ones queued on this one.
        made = zk::Fence::create(true);
    });
    producer.join();
    ASSERT_NE(made, nullptr);
    const uint32_t result = made->waitForDone();
    EXPECT_TRUE(result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) << std::hex << result;
}

// Needs no GL context, because waitInSteps takes the waiting call as a function and the test
// answers in GL's place.
TEST(Fences, WaitsAreBoundedAndFlushFirst)
{
    struct Case
    {
        const char* what;
        uint64_t timeoutMs;
        std::vector<uint32_t> answers; // what GL says, step by step (the last one repeats)
        uint32_t result;
        // The time limit in steps of 100 ms, rounded up and at least one, unless an answer ends
        // the wait sooner: 1000 ms gives 10, 150 ms gives 2 and 0 ms gives 1.
        size_t steps;
        bool timedOut;
    };
    const Case cases[] = {
        { "signalled at once", 10000, { GL_ALREADY_SIGNALED }, GL_ALREADY_SIGNALED, 1, false },
        { "after three steps", 10000, { GL_TIMEOUT_EXPIRED, GL_TIMEOUT_EXPIRED, GL_CONDITION_SATISFIED },
          GL_CONDITION_SATISFIED, 3, false },
        { "never within a second", 1000, { GL_TIMEOUT_EXPIRED }, GL_TIMEOUT_EXPIRED, 10, true },
        { "never within 150 ms", 150, { GL_TIMEOUT_EXPIRED }, GL_TIMEOUT_EXPIRED, 2, true },
        { "no time at all still looks once", 0, { GL_TIMEOUT_EXPIRED }, GL_TIMEOUT_EXPIRED, 1, true },
        { "a failed wait", 10000, { GL_WAIT_FAILED }, GL_WAIT_FAILED, 1, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        zktest::LogCapture log;
        std::vector<uint32_t> flags;
        std::vector<uint64_t> timeouts;
        const uint32_t result = zk::Fence::waitInSteps(
            [&](uint32_t f, uint64_t ns) {
                flags.push_back(f);
                timeouts.push_back(ns);
                // The flag is pushed first, so the size is the number of this step, counted from
                // 1. Step 3 of three answers reads index 2; with a single answer each step reads
                // index 0.
                return c.answers[std::min(flags.size(), c.answers.size()) - 1];
            },
            c.timeoutMs);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(flags.size(), c.steps);
        // The first step flushes the waiting context's commands; every step is 100 ms.
        EXPECT_EQ(flags[0], uint32_t(GL_SYNC_FLUSH_COMMANDS_BIT));
        for (size_t i = 1; i < flags.size(); ++i)
            EXPECT_EQ(flags[i], 0u);
        for (uint64_t ns : timeouts)
            EXPECT_EQ(ns, 100000000u);
        // Giving up and a failed wait are logged differently, and a wait that succeeds logs
        // neither text.
        EXPECT_EQ(log.containsText("Gave up waiting for a fence after"), c.timedOut);
        EXPECT_EQ(log.containsText("Waiting for the fence failed"), c.result == GL_WAIT_FAILED);
    }
}

// Lets the test set the size and the outcome of init. The counter shows whether begin got as far
// as calling init.
class Lazy : public zk::SelfIniter
{
public:
    int width = 0, height = 0;
    bool succeed = true;
    int inits = 0;
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    bool init(zk::Renderer&) override
    {
        ++inits;
        return succeed;
    }
};

TEST_F(GfxObjectManagerTest, SelfInitialisationRunsOnceWithASize)
{
    zk::Renderer& renderer = *context().getRenderer();
    // The steps build on each other, since one object goes through them all. The third fails, and
    // the fourth does not try again although init would now succeed, so the count stays at 1.
    const struct
    {
        const char* what;
        int width, height;
        bool succeed;
        bool begin;
        int inits;
        bool initialised, failed;
    } steps[] = {
        { "no width", 0, 10, true, false, 0, false, false },
        { "no height", 10, 0, true, false, 0, false, false },
        { "a size, failing", 10, 10, false, false, 1, false, true },
        { "failed stays failed", 10, 10, true, false, 1, false, true },
    };
    Lazy lazy;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        lazy.width = s.width;
        lazy.height = s.height;
        lazy.succeed = s.succeed;
        EXPECT_EQ(lazy.begin(renderer), s.begin);
        EXPECT_EQ(lazy.inits, s.inits);
        EXPECT_EQ(lazy.isInitialized(), s.initialised);
        EXPECT_EQ(lazy.didInitFail(), s.failed);
    }
    // Clears the failure, so the next begin calls init a second time, with the size 10 x 10 and
    // the success left by the last step. The begin after that returns true without another init,
    // which keeps the count at 2.
    lazy.resetState();
    EXPECT_FALSE(lazy.didInitFail());
    EXPECT_TRUE(lazy.begin(renderer));
    EXPECT_TRUE(lazy.begin(renderer));
    EXPECT_EQ(lazy.inits, 2);
    EXPECT_TRUE(lazy.isInitialized());
}

TEST(GfxObjects, FlagsAreStoredAsSet)
{
    struct Plain : GfxObject
    {
    } object;
    EXPECT_FALSE(object.isDebuggingEnabled());
    EXPECT_FALSE(object.isManaged());
    object.enableDebugging(true);
    object.setManagedState(true);
    object.flagManagedReleaseCall();
    EXPECT_TRUE(object.isDebuggingEnabled());
    EXPECT_TRUE(object.isManaged());
    EXPECT_TRUE(object.isManagedReleaseCall());
    object.release();
    EXPECT_FALSE(object.isManagedReleaseCall());
}

} // namespace
