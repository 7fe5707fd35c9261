/*
 * Tests the linked list that holds audio objects, the registry that prepares and releases them,
 * their deferred deletion, and a parameter's audio-rate phase buffer. List steps are replayed from
 * a table and the links are checked in both directions after each one. The registry tests use
 * objects that write every callback into a log outliving them, so order, thread and link state can
 * be read after deletion. An object dropped through deleteAudioObject waits in a process-wide
 * service until deleteObjects() or a registry's shutdown deletes it.
 */
#include "animation/phasesources/ZKPhaseSource.h"
#include "animation/phasesources/update/ZKPhaseUpdater.h"
#include "core/ZKLogger.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "tarnel/media/QNAudioUtils.h"
#include "tarnel/media/ZKAudioObject.h"
#include "tarnel/media/ZKAudioObjectInitializer.h"
#include "tarnel/media/ZKDoubleLinkedList.h"
#include "tarnel/media/ZKParamRangeAudio.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::DoubleLinkedList;

// The links live in the item itself and the list works on raw pointers, so the items stay owned by
// the test.
struct ListItem : DoubleLinkedList::Node
{
    explicit ListItem(int v) : value(v) {}
    int value;
};

// The values from first to last, checked against the walk from last to first and the count.
std::vector<int> walk(const DoubleLinkedList& list)
{
    std::vector<int> forwards;
    // Both loops stop before a sentinel, which is not a ListItem and must not reach the cast: this
    // one at end(), the backward one at the node without a previous.
    for (auto* n = list.first(); n && n != list.end(); n = n->getNext())
        forwards.push_back(static_cast<const ListItem*>(n)->value);
    std::vector<int> backwards;
    const DoubleLinkedList::Node* n = list.last();
    for (; n && n->getPrevious(); n = n->getPrevious())
        backwards.insert(backwards.begin(), static_cast<const ListItem*>(n)->value);
    EXPECT_EQ(forwards, backwards);
    EXPECT_EQ(forwards.size(), list.size());
    if (list.size() == 0)
    {
        EXPECT_EQ(list.first(), nullptr);
        EXPECT_EQ(list.last(), nullptr);
    }
    else
    {
        // The first node's previous is the head sentinel, the last's next the tail sentinel.
        EXPECT_EQ(list.first()->getPrevious()->getPrevious(), nullptr);
        EXPECT_EQ(list.last()->getNext(), list.end());
        EXPECT_EQ(list.end()->getNext(), nullptr);
    }
    return forwards;
}

TEST(MediaDoubleLinkedListTest, EmptyListPopsNothing)
{
    DoubleLinkedList list;
    // The size is read after each pop because a pop that found nothing must not count down.
    EXPECT_EQ(list.popFront(), nullptr);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.popBack(), nullptr);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.last(), nullptr);
    EXPECT_EQ(list.end()->getPrevious()->getNext(), list.end()); // the head sentinel
}

TEST(MediaDoubleLinkedListTest, PushAndRemoveKeepSentinelsAndCount)
{
    // Steps: +n pushes item n, -n removes it, f pops the front, b pops the back (the popped value
    // is checked), p pushes an item that is already linked (ignored).
    struct Case
    {
        const char* name;
        std::vector<std::string> steps;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "push three", { "+1", "+2", "+3" }, { 1, 2, 3 } },
        { "remove middle", { "+1", "+2", "+3", "-2" }, { 1, 3 } },
        { "remove first", { "+1", "+2", "+3", "-1" }, { 2, 3 } },
        { "remove last", { "+1", "+2", "+3", "-3" }, { 1, 2 } },
        { "remove only", { "+1", "-1" }, {} },
        { "remove twice", { "+1", "+2", "-1", "-1" }, { 2 } },
        { "pop front", { "+1", "+2", "f1" }, { 2 } },
        { "pop back", { "+1", "+2", "b2" }, { 1 } },
        { "pop to empty and on", { "+1", "f1", "f0", "b0" }, {} },
        { "push again after removal", { "+1", "+2", "-1", "+1" }, { 2, 1 } },
        { "push linked", { "+1", "+2", "p1" }, { 1, 2 } },
    };
    for (const Case& c : cases)
    {
        // Adds the case name to failures raised inside walk() as well, which knows nothing of the
        // case.
        SCOPED_TRACE(c.name);
        // Declared before the list, so the items are destroyed after it. Item n sits at index n;
        // item 0 is never pushed and must end up unlinked.
        std::vector<std::unique_ptr<ListItem>> items;
        for (int i = 0; i <= 3; ++i)
            items.push_back(std::make_unique<ListItem>(i));
        DoubleLinkedList list;
        for (const std::string& step : c.steps)
        {
            // The number after the letter is the item, or for a pop the value expected: "b2" must
            // return item 2, "f0" must return null.
            const int n = std::stoi(step.substr(1));
            switch (step[0])
            {
            case '+':
            // Both letters make the same call. Pushing a linked item leaves it where it is, so
            // "+1", "+2", "p1" gives 1, 2, whereas after "-1" the item goes to the back and gives
            // 2, 1.
            case 'p': list.pushBack(items[n].get()); break;
            case '-': list.remove(items[n].get()); break;
            case 'f':
            case 'b':
            {
                DoubleLinkedList::Node* popped = step[0] == 'f' ? list.popFront() : list.popBack();
                if (n == 0)
                {
                    EXPECT_EQ(popped, nullptr);
                }
                else
                {
                    EXPECT_EQ(popped, items[n].get());
                    EXPECT_FALSE(items[n]->isLinked());
                }
                break;
            }
            }
            // The result is dropped here; the call is made for the checks inside it, which show a
            // broken link at the step that caused it.
            walk(list);
        }
        EXPECT_EQ(walk(list), c.expected);
        for (const auto& item : items)
        {
            bool listed = false;
            for (int v : c.expected)
                listed = listed || v == item->value;
            EXPECT_EQ(item->isLinked(), listed) << item->value;
        }
    }
}

// ---------------------------------------------------------------------------------------------

// Records what a registry does to it and on which thread it is deleted.
struct RecordingObject : zk::AudioObject
{
    struct Log
    {
        std::vector<std::string> calls;
        std::thread::id deletedOn;
        // Both flags start as true, so a test expecting false also fails when the callback never
        // ran.
        bool linkedWhenDeleted = true;
        bool linkedWhenPrepared = true;
        int releases = 0;
    };

    // The log is held by reference because the destructor still writes to it and the test reads it
    // afterwards; it has to outlive the object.
    explicit RecordingObject(Log& l) : log(l) {}
    ~RecordingObject() override
    {
        log.deletedOn = std::this_thread::get_id();
        // Read in this destructor's body, before the base class is destroyed, so it shows whether
        // the registry had already let the object go.
        log.linkedWhenDeleted = isLinked();
        log.calls.push_back("delete");
    }
    void prepareToPlay(int32_t samples, double rate) override
    {
        log.linkedWhenPrepared = isLinked();
        log.calls.push_back("prepare " + std::to_string(samples) + " " + std::to_string(static_cast<int>(rate)));
    }
    void releaseResources() override
    {
        ++log.releases;
        log.calls.push_back("release");
    }

    Log& log;
};

// A second dynamic type, so that the shutdown report has two different type names to show.
struct OtherRecordingObject : RecordingObject
{
    using RecordingObject::RecordingObject;
};

// Each test gets a deletion service of its own: a registry's shutdown switches the process-wide
// one to deleting at once.
class MediaAudioObjectRegistryTest : public ::testing::Test
{
protected:
    // Done on both sides of a test, so that it neither inherits a service from earlier code nor
    // leaves its own to later tests.
    void SetUp() override { zk::AudioObjectManager::deleteInstance(); }
    void TearDown() override { zk::AudioObjectManager::deleteInstance(); }
};

TEST_F(MediaAudioObjectRegistryTest, PreparesWhenTheDeviceRunsAndReleasesWhenItStops)
{
    RecordingObject::Log idleLog;
    RecordingObject::Log runningLog;
    // The objects live outside the registry's block and are therefore destroyed after it.
    RecordingObject idle(idleLog);
    RecordingObject running(runningLog);
    {
        zk::AudioObjectInitializer registry;
        registry.addObject(&idle);
        EXPECT_TRUE(idleLog.calls.empty());
        EXPECT_TRUE(idle.isLinked());
        EXPECT_EQ(idle.getInitializer(), &registry);

        registry.prepareToPlay(512, 48000.0);
        EXPECT_EQ(idleLog.calls, std::vector<std::string>{ "prepare 512 48000" });

        // With the device running, the registry prepares the object before linking it, using the
        // block size and rate it remembered from prepareToPlay.
        registry.addObject(&running);
        EXPECT_EQ(runningLog.calls, std::vector<std::string>{ "prepare 512 48000" });
        EXPECT_FALSE(runningLog.linkedWhenPrepared);
        EXPECT_TRUE(running.isLinked());
        EXPECT_EQ(registry.getNumObjects(), 2u);

        registry.releaseResources();
        // A zero block size and rate mark the idle state again, but the objects stay linked until
        // they are removed.
        EXPECT_EQ(registry.getBlockSize(), 0u);
        EXPECT_EQ(registry.getSampleRate(), 0.0);
        EXPECT_EQ(idleLog.calls.back(), "release");
        EXPECT_EQ(runningLog.calls.back(), "release");

        // Idle again: a new object is only linked.
        RecordingObject::Log lateLog;
        RecordingObject late(lateLog);
        registry.addObject(&late);
        EXPECT_TRUE(lateLog.calls.empty());
        // late is declared after the registry and so destroyed before it; it has to leave the list
        // first.
        registry.removeObject(&late);
        registry.removeObject(&idle);
        registry.removeObject(&running);
        EXPECT_EQ(registry.getNumObjects(), 0u);
    }
}

TEST_F(MediaAudioObjectRegistryTest, DroppedObjectLeavesAndIsDeletedOnTheMessageThread)
{
    RecordingObject::Log log;
    zk::AudioObjectInitializer registry;
    registry.prepareToPlay(512, 48000.0);
    {
        // The custom deleter runs on whichever thread drops the last reference. There it only
        // queues the object, which stays registered.
        std::shared_ptr<RecordingObject> object(new RecordingObject(log), zk::deleteAudioObject);
        registry.addObject(object.get());
        // The last owner lets go on another thread, as the audio thread would.
        std::thread audio([dropped = std::move(object)]() mutable { dropped.reset(); });
        audio.join();
    }
    // Nothing may have been deleted once the audio thread has ended. This check is needed besides
    // the thread id below, because an id can be used again after its thread is joined.
    EXPECT_EQ(log.calls, std::vector<std::string>{ "prepare 512 48000" });
    EXPECT_EQ(registry.getNumObjects(), 1u);

    std::thread::id messageThread;
    std::thread message([&] {
        messageThread = std::this_thread::get_id();
        zk::AudioObjectManager::getInstance().deleteObjects();
    });
    // The join also makes the log and messageThread, both written on that thread, readable here.
    message.join();
    // The object is released and unlinked before its destructor runs, and released only once.
    EXPECT_EQ(log.calls, (std::vector<std::string>{ "prepare 512 48000", "release", "delete" }));
    EXPECT_EQ(log.releases, 1);
    EXPECT_EQ(log.deletedOn, messageThread);
    EXPECT_FALSE(log.linkedWhenDeleted);
    EXPECT_EQ(registry.getNumObjects(), 0u);

    // The registry is not reporting it at shutdown.
    ::testing::internal::CaptureStdout();
    registry.shutdown();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(MediaAudioObjectRegistryTest, ShutdownReportsRemainingObjectsOnce)
{
    RecordingObject::Log logs[3];
    RecordingObject first(logs[0]);
    OtherRecordingObject second(logs[1]);
    ::testing::internal::CaptureStdout();
    std::string report;
    std::string repeated;
    {
        zk::AudioObjectInitializer registry;
        registry.addObject(&first);
        registry.addObject(&second);
        // One more, queued for deletion: shutdown deletes it first, so it is not reported.
        auto* queued = new RecordingObject(logs[2]);
        // The registry was never prepared, so the log of this object starts with "release" and has
        // no "prepare".
        registry.addObject(queued);
        zk::deleteAudioObject(queued);
        registry.shutdown();
        // The first capture has to be fetched before the next one starts, since GoogleTest allows
        // one stdout capture at a time.
        report = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(logs[2].calls, (std::vector<std::string>{ "release", "delete" }));

        ::testing::internal::CaptureStdout();
        registry.shutdown();
    } // and the destructor
    // Fetched after the block, so that output from the registry's destructor would be caught too.
    repeated = ::testing::internal::GetCapturedStdout();

    // What name() returns depends on the compiler, so the expected text is built from the same
    // types. The lines follow the order in which the objects were added.
    const std::string expected = std::string("Audio object of type ") + typeid(RecordingObject).name() +
                                 " remains\nAudio object of type " + typeid(OtherRecordingObject).name() + " remains\n";
    EXPECT_EQ(report, expected);
    EXPECT_EQ(repeated, "");
    // Reported, not removed or released.
    EXPECT_TRUE(first.isLinked());
    EXPECT_TRUE(logs[0].calls.empty());
    EXPECT_TRUE(logs[1].calls.empty());

    // After shutdown the service deletes at once.
    RecordingObject::Log lateLog;
    // This object never joined a registry, so there is no "release" before "delete".
    zk::deleteAudioObject(new RecordingObject(lateLog));
    EXPECT_EQ(lateLog.calls, std::vector<std::string>{ "delete" });
}

// Kept in a function-level static because the print hook is a plain function pointer and cannot
// capture a local list.
std::vector<std::string>& loggedLines()
{
    static std::vector<std::string> lines;
    return lines;
}
std::mutex& loggedLinesLock()
{
    static std::mutex lock;
    return lock;
}

TEST_F(MediaAudioObjectRegistryTest, PlainAudioObjectLogsUnimplementedPreparation)
{
    {
        // The guard gets its own block: the hook takes the same non-recursive lock, and holding it
        // during the logging below would deadlock.
        std::lock_guard<std::mutex> guard(loggedLinesLock());
        loggedLines().clear();
    }
    // The plus sign turns the lambda into a function pointer, which works only while it captures
    // nothing.
    zk::Logger::SetPrintHook(+[](const char* line) {
        std::lock_guard<std::mutex> guard(loggedLinesLock());
        loggedLines().emplace_back(line);
    });
    {
        zk::AudioObject plain;
        zk::AudioObjectInitializer registry;
        registry.prepareToPlay(512, 48000.0);
        // The device is already running, so adding the object calls the base class's prepareToPlay
        // and produces the first line.
        registry.addObject(&plain);
        registry.releaseResources();
        registry.removeObject(&plain);
    }
    // The hook is removed before the lock is taken for the rest of the test, and after the
    // registry's destructor has run.
    zk::Logger::SetPrintHook(nullptr);
    std::lock_guard<std::mutex> guard(loggedLinesLock());
    const std::string error = zk::Logger::prefixFor(zk::ERROR);
    const std::vector<std::string> expected = {
        error + "Calling unimplemented prepepareToPlay on AudioSource",
        error + "Calling unimplemented releaseResources on AudioSource",
        // removeObject releases once more
        error + "Calling unimplemented releaseResources on AudioSource",
    };
    EXPECT_EQ(loggedLines(), expected);
}

TEST_F(MediaAudioObjectRegistryTest, CurrentRegistryTakesRegistrations)
{
    RecordingObject::Log log;
    RecordingObject object(log);
    qn::clearCurrentAudioObjectInitializer();
    qn::registerAudioObject(&object); // no registry: nothing
    EXPECT_FALSE(object.isLinked());

    zk::AudioObjectInitializer registry;
    registry.prepareToPlay(256, 44100.0);
    qn::setCurrentAudioObjectInitializer(&registry);
    EXPECT_TRUE(qn::hasCurrentAudioObjectInitializer());
    qn::registerAudioObject(&object);
    // Clearing the current registry only ends further registrations; the object stays linked to
    // the registry it joined.
    qn::clearCurrentAudioObjectInitializer();
    EXPECT_EQ(log.calls, std::vector<std::string>{ "prepare 256 44100" });
    EXPECT_EQ(object.getInitializer(), &registry);
    registry.removeObject(&object);
}

TEST(MediaParamRangeAudioTest, PreparesThePhaseSourceItHasAndNoneItLacks)
{
    zk::ParamRangeAudio param("Position", 0.0, zk::ValueRange<double>(0.0, 1000.0));
    // Removes any phase source the parameter starts with, to reach the case where prepareToPlay
    // has nothing to work on and must leave the buffer null.
    param.getAnimator().clearPhaseSource();
    param.prepareToPlay(512); // nothing to prepare
    EXPECT_FALSE(param.getPhaseBuffer());

    ASSERT_TRUE(param.getAnimator().updatePhaseSource("PhaseSourceTimeline", nullptr, 0.0, false, false));
    EXPECT_FALSE(param.getPhaseBuffer()) << "control rate until prepared";
    param.prepareToPlay(512);
    // Stops the test on a null buffer, which the lines below would dereference.
    ASSERT_TRUE(param.getPhaseBuffer());
    EXPECT_EQ(param.getPhaseBuffer()->getNumValues(), 512u);
    // Preparing again replaces the size rather than keeping the larger one: 512 values become 256.
    param.prepareToPlay(256);
    EXPECT_EQ(param.getPhaseBuffer()->getNumValues(), 256u);
}

} // namespace
