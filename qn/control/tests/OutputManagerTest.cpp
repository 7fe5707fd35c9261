#include "qn/control/tests/FakeMidi.h"
#include "qn/control/QNMidiOutput.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNShortcut.h"
#include "params/parameters/ZKParamRange.h"

#include <condition_variable>
#include <future>
#include <map>
#include <thread>

namespace qntest {
namespace {

using Bytes = std::vector<uint8_t>;

// Counts what the thread hands on, and can hold the thread inside a send.
class CountingManager : public qn::MidiOutputShortcutManager
{
public:
    ~CountingManager() override { shutdown(); }
    void handleParamChange(const Change& change) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            changes.push_back(change.second);
        }
        qn::MidiOutputShortcutManager::handleParamChange(change);
    }
    std::vector<int32_t> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<int32_t> out;
        out.swap(changes);
        return out;
    }

private:
    std::mutex lock;
    std::vector<int32_t> changes;
};

// A MIDI destination that records what it is sent and can hold the sender.
class HoldingDestination : public qn::MidiOutputDestination
{
public:
    explicit HoldingDestination(qn::MidiController& c) : qn::MidiOutputDestination(c) {}
    void send(const zk::BaseMidiOutputMessage& m) override
    {
        std::unique_lock<std::mutex> hold(lock);
        ++inSend;
        changed.notify_all();
        changed.wait(hold, [&] { return !holding; });
        --inSend;
        values.push_back(m.getValue());
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), done);
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            holding = false;
        }
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    int inSend = 0;
    std::vector<double> values;
};

class OutputManagerTest : public MidiTest
{
protected:
    void SetUp() override
    {
        MidiTest::SetUp();
        device = system->add("A", false, true);
        makeController();
        midi->start();
        ASSERT_TRUE(midi->setOutputEnabled("A", true));
        system->clearSent(device);
        // Integer parameters: no phase source, so nothing but the test changes them.
        param = listened(std::make_shared<zk::Param<int>>("Level", 0), "/fx/level");
        param->setOutputShortcutTypeMask(2);
        other = listened(std::make_shared<zk::Param<int>>("Other", 0), "/fx/other");
        other->clearOutputShortcutTypeMask(2); // no MIDI feedback
    }
    void TearDown() override
    {
        manager.reset();
        MidiTest::TearDown();
    }
    std::shared_ptr<qn::MidiShortcut> shortcutOn(const std::string& path, int controller)
    {
        auto s = std::make_shared<qn::MidiShortcut>(
            nullptr, qn::Path(path, -1), qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, controller, 0)),
            zk::Subtarget(), "");
        s->getBehaviour().setMode(2);
        return s;
    }
    // Registered so that the collection passes its changes on.
    std::shared_ptr<zk::Param<int>> listened(std::shared_ptr<zk::Param<int>> p, const std::string& path)
    {
        p->setPath(path, false);
        root->getParamCollection()->addParam(p, true);
        return p;
    }
    bool sent(const Bytes& bytes)
    {
        const auto all = system->sentBytes(device);
        return std::find(all.begin(), all.end(), bytes) != all.end();
    }
    void change(const std::shared_ptr<zk::Param<int>>& p, int v) { p->setValue(v, zk::ValueChangeInfo()); }

    int device = 0;
    std::shared_ptr<zk::Param<int>> param;
    std::shared_ptr<zk::Param<int>> other;
    std::unique_ptr<CountingManager> manager;
};

// Changes are noted, collapsed between passes and handled in order; feedback reaches the port.
TEST_F(OutputManagerTest, NotesChangesAndSendsFeedback)
{
    manager = std::make_unique<CountingManager>();
    manager->setOutputDestination(&midi->getOutputDestination());
    auto s = shortcutOn("/fx/level", 7);
    manager->addShortcut(s);
    // The new shortcut's current value goes out first.
    ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 7, 0 }); }, std::chrono::seconds(60)));
    system->clearSent(device);
    manager->take();

    // Paused, ten changes of the value are one.
    qn::OutputShortcutManager::pauseAll();
    for (int i = 1; i <= 9; ++i)
        change(param, i * 12);
    change(param, 127);
    change(other, 64); // no bit for this manager
    flushMessages(); // whatever the collection passes on later is noted while paused too
    qn::OutputShortcutManager::resumeAll();
    ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 7, 127 }); }, std::chrono::seconds(60)));
    flushMessages();
    auto handled = manager->take();
    std::sort(handled.begin(), handled.end());
    EXPECT_EQ(handled, (std::vector<int32_t>{ 0 }));
    EXPECT_EQ(system->sentBytes(device), (std::vector<Bytes>{ { 0xB0, 7, 127 } }));

    // An appearance change is noted apart from the value.
    qn::OutputShortcutManager::pauseAll();
    change(param, 0);
    param->stateChanged(zk::ChangeInfo(zk::StateChange_Appearance, 0.0));
    flushMessages();
    qn::OutputShortcutManager::resumeAll();
    ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 7, 0 }); }, std::chrono::seconds(60)));
    ASSERT_TRUE(runLoopUntil([&] {
        handled = manager->take();
        return !handled.empty();
    }));
    std::sort(handled.begin(), handled.end());
    ASSERT_TRUE(runLoopUntil([&] {
        for (int32_t c : manager->take())
            handled.push_back(c);
        return handled.size() >= 2;
    }));
    std::sort(handled.begin(), handled.end());
    EXPECT_EQ(handled, (std::vector<int32_t>{ 0, 3 }));

    // Removed, the shortcut sends nothing more and the thread ends by itself.
    EXPECT_TRUE(manager->removeShortcut(s));
    EXPECT_FALSE(manager->removeShortcut(s));
    EXPECT_TRUE(runLoopUntil([&] { return !manager->isThreadRunning(); }, std::chrono::seconds(60)));
}

// removeShortcut while the manager's thread is held inside a send returns (nothing is held
// across the stop), and the thread is not killed: it finishes the send once released and ends.
TEST_F(OutputManagerTest, RemovingWhileTheThreadSendsReturns)
{
    manager = std::make_unique<CountingManager>();
    HoldingDestination held(*midi);
    manager->setOutputDestination(&held);
    auto s = shortcutOn("/fx/level", 9);
    held.holding = true;
    manager->addShortcut(s);
    ASSERT_TRUE(held.waitFor([&] { return held.inSend == 1; })) << "the thread never sent";
    auto removed = std::async(std::launch::async, [&] { return manager->removeShortcut(s); });
    ASSERT_EQ(removed.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "removeShortcut hangs";
    EXPECT_TRUE(removed.get());
    held.release();
    EXPECT_TRUE(held.waitFor([&] { return held.values.size() == 1; })) << "the held send never finished";
    EXPECT_TRUE(runLoopUntil([&] { return !manager->isThreadRunning(); }, std::chrono::seconds(60)));
    manager.reset();
}

// Which shortcut sends what: "No Output" nothing, the input sibling path's parameter as well,
// the off value to the control a shortcut had before, and "offparam" always offParam.
TEST_F(OutputManagerTest, RequestsAndPaths)
{
    manager = std::make_unique<CountingManager>();
    manager->setOutputDestination(&midi->getOutputDestination());
    auto silent = shortcutOn("/fx/level", 20);
    silent->setOutputDeviceName("No Output");
    auto sibling = shortcutOn("/fx/nothing", 21);
    sibling->setInputSiblingPath(qn::Path("/fx/level", -1));
    manager->addShortcut(silent);
    manager->addShortcut(sibling);
    change(param, 127);
    ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 21, 127 }); }, std::chrono::seconds(60)));

    // The off value goes to the old control, whatever the shortcut learns next.
    auto moved = shortcutOn("/fx/level", 22);
    manager->sendOffValue(moved, qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, 23, 0)));
    moved->setRawInput(qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, 24, 0)));
    ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 23, 0 }); }, std::chrono::seconds(60)));

    // "offparam" is offParam even when a published parameter has that path.
    auto impostor = listened(std::make_shared<zk::Param<int>>("Impostor", 127), "offparam");
    manager->queueOutputRequest(shortcutOn("/fx/level", 25), "offparam");
    ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 25, 0 }); }, std::chrono::seconds(60)));

    // A request for a path no parameter has goes nowhere; "No Output" sent nothing at all.
    manager->queueOutputRequest(shortcutOn("/fx/level", 26), "/no/such/param");
    manager->sendCurrentValue(shortcutOn("/fx/level", 27));
    ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 27, 127 }); }, std::chrono::seconds(60)));
    for (const Bytes& b : system->sentBytes(device))
    {
        EXPECT_NE(b[1], 20) << "a No Output shortcut sent";
        EXPECT_NE(b[1], 26) << "a request for a missing parameter sent";
    }
    moved->setInputSiblingPath(qn::Path("/fx/other", -1));
    moved->setOutputSiblingPath(qn::Path("/fx/other", -1));
    EXPECT_FALSE(manager->removeShortcut(moved)) << "never added";
    EXPECT_TRUE(moved->getInputSiblingPath().getPath().empty());
    EXPECT_TRUE(moved->getOutputSiblingPath().getPath().empty());
}

// What a host may ask for beyond the input managers' calls: values and off values for all
// registered shortcuts or some, the shortcuts replaced or cleared, every thread stopped.
TEST_F(OutputManagerTest, HostOperations)
{
    manager = std::make_unique<CountingManager>();
    manager->setOutputDestination(&midi->getOutputDestination());
    change(param, 100);
    auto a = shortcutOn("/fx/level", 30);
    auto b = shortcutOn("/fx/level", 31);
    manager->addShortcut(a);
    manager->addShortcut(b);
    ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 30, 100 }) && sent({ 0xB0, 31, 100 }); }, std::chrono::seconds(60)));
    const auto sentNow = [&] {
        auto all = system->sentBytes(device);
        std::sort(all.begin(), all.end());
        return all;
    };
    struct Step
    {
        const char* name;
        std::function<void()> ask;
        std::vector<Bytes> expected;
    };
    const std::vector<Step> steps = {
        { "current values for all", [&] { manager->sendCurrentValueForAll(); }, { { 0xB0, 30, 100 }, { 0xB0, 31, 100 } } },
        { "off values for all", [&] { manager->sendOffValueForAll(); }, { { 0xB0, 30, 0 }, { 0xB0, 31, 0 } } },
        { "current values for some", [&] { manager->sendCurrentValues({ b }); }, { { 0xB0, 31, 100 } } },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        system->clearSent(device);
        step.ask();
        ASSERT_TRUE(runLoopUntil([&] { return sentNow().size() >= step.expected.size(); }, std::chrono::seconds(60)));
        // A request for the other controller would have come in the same pass.
        manager->queueOutputRequest(shortcutOn("/fx/level", 40), "/fx/level");
        ASSERT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 40, 100 }); }, std::chrono::seconds(60)));
        auto got = sentNow();
        got.erase(std::remove(got.begin(), got.end(), Bytes{ 0xB0, 40, 100 }), got.end());
        EXPECT_EQ(got, step.expected);
    }

    manager->clearShortcuts();
    EXPECT_EQ(manager->getNumShortcuts(), 0u);
    EXPECT_TRUE(runLoopUntil([&] { return !manager->isThreadRunning(); }, std::chrono::seconds(60)));
    manager->sendCurrentValueForAll(); // not running: nothing is queued
    manager->setShortcuts({ a });
    EXPECT_EQ(manager->getNumShortcuts(), 1u);
    EXPECT_TRUE(manager->isThreadRunning());
    qn::OutputShortcutManager::stopAll();
    EXPECT_FALSE(manager->isThreadRunning());

    struct Wildcards
    {
        std::string text;
        std::string expected;
        bool changed;
    };
    for (const Wildcards& w : std::vector<Wildcards>{ { "/layer12/clip3", "/layer*/clip*", true },
                                                      { "/fx/level", "/fx/level", false },
                                                      { "2024", "*", true },
                                                      { "", "", false } })
    {
        std::string text = w.text;
        EXPECT_EQ(qn::OutputShortcutManager::replaceNumbersWithWildcards(text), w.changed) << w.text;
        EXPECT_EQ(text, w.expected) << w.text;
    }
}

// Parameters changed on four threads while shortcuts come and go and the thread sends; after it
// all the manager still answers.
TEST_F(OutputManagerTest, ChangesShortcutsAndSendsAtOnce)
{
    manager = std::make_unique<CountingManager>();
    manager->setOutputDestination(&midi->getOutputDestination());
    std::atomic<bool> stop{ false };
    std::vector<std::thread> changers;
    for (int t = 0; t < 4; ++t)
        changers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i)
            {
                change(param, (i + t) % 128);
                if (i % 32 == 0)
                    std::this_thread::yield();
            }
        });
    for (int round = 0; round < 50; ++round)
    {
        auto s = shortcutOn("/fx/level", round % 32);
        manager->addShortcut(s);
        if (round % 5 == 0)
            qn::OutputShortcutManager::pauseAll();
        else
            qn::OutputShortcutManager::resumeAll();
        manager->removeShortcut(s);
    }
    qn::OutputShortcutManager::resumeAll();
    stop = true;
    for (auto& t : changers)
        t.join();
    auto last = shortcutOn("/fx/level", 99);
    manager->addShortcut(last);
    change(param, 127);
    EXPECT_TRUE(runLoopUntil([&] { return sent({ 0xB0, 99, 127 }); }, std::chrono::seconds(60)));
}

// Reads, for each change it is handed, the value the parameter has when the pass gets to it.
class WatchingManager : public qn::MidiOutputShortcutManager
{
public:
    ~WatchingManager() override { shutdown(); }
    void handleParamChange(const Change& change) override
    {
        auto* number = dynamic_cast<zk::Param<int>*>(findNotedParam(change.first).get());
        if (!number)
            return;
        {
            std::lock_guard<std::mutex> hold(lock);
            seen[change.first] = number->getValue();
            order.push_back(change);
        }
        changed.notify_all();
    }
    // The changes handed on so far, once there are at least n.
    std::vector<Change> waitForChanges(size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(60), [&] { return order.size() >= n; });
        return order;
    }
    // Whether every parameter's last value was handed on.
    bool waitForValues(const std::vector<std::shared_ptr<zk::Param<int>>>& params)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] {
            return std::all_of(params.begin(), params.end(), [&](const auto& p) {
                auto it = seen.find(p.get());
                return it != seen.end() && it->second == p->getValue();
            });
        });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::map<const zk::ParamBase*, int> seen;
    std::vector<Change> order;
};

// Changes land on four threads while the pass keeps taking what was noted: a change noted
// already in the set being written costs no insertion, so one that lands just as the pass takes
// that set must still reach this pass or the next. The pass reads every parameter's last value.
TEST_F(OutputManagerTest, ChangeDuringTheTakeIsNeverLost)
{
    auto watching = std::make_unique<WatchingManager>();
    watching->setOutputDestination(&midi->getOutputDestination());
    watching->addShortcut(shortcutOn("/fx/level", 7));
    ASSERT_TRUE(watching->isThreadRunning());
    constexpr int kThreads = 4;
    constexpr int kOwn = 3; // each thread's own parameters, beside one they all change
    std::vector<std::shared_ptr<zk::Param<int>>> params;
    for (int i = 0; i < kThreads * kOwn + 1; ++i)
    {
        params.push_back(listened(std::make_shared<zk::Param<int>>("Race" + std::to_string(i), 0),
                                  "/race/p" + std::to_string(i)));
        params.back()->setOutputShortcutTypeMask(2);
    }
    const auto& shared = params.back();
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<std::thread> changers;
        for (int t = 0; t < kThreads; ++t)
            changers.emplace_back([&, t] {
                for (int i = 1; i <= 2000; ++i)
                {
                    const int value = round * 100000 + i;
                    change(params[static_cast<size_t>(t * kOwn + i % kOwn)], value);
                    if (i % 7 == t)
                        change(shared, value * kThreads + t);
                }
            });
        for (auto& c : changers)
            c.join();
        ASSERT_TRUE(watching->waitForValues(params)) << "a last value was never handed on";
    }
    watching.reset();
}

// A parameter without a path is never noted, however often it changes, until it has one; the
// look at the path comes only after the look at what is noted.
TEST_F(OutputManagerTest, APathlessParameterIsNotNoted)
{
    auto watching = std::make_unique<WatchingManager>();
    watching->setOutputDestination(&midi->getOutputDestination());
    watching->addShortcut(shortcutOn("/fx/level", 7));
    auto pathless = std::make_shared<zk::Param<int>>("Pathless", 0);
    pathless->setOutputShortcutTypeMask(2);
    root->getParamCollection()->addParam(pathless, true);
    ASSERT_FALSE(pathless->hasPath());
    for (int i = 1; i <= 10; ++i)
        change(pathless, i);
    // What the pass hands on comes in the order noted: the marker after anything noted before.
    change(param, param->getValue() + 1);
    auto handled = watching->waitForChanges(1);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].first, param.get()) << "a parameter without a path was noted";
    pathless->setPath("/fx/pathless", false);
    change(pathless, 11);
    handled = watching->waitForChanges(2);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[1].first, pathless.get()) << "not noted once it has a path";
    watching.reset();
    root->getParamCollection()->removeParam(pathless);
}

// Changes noted while paused are handled in the order of their first notes once resumed, each
// once, however the manager spreads its notes and however many parameters change: later changes
// of a parameter or kind keep its first place, also past what the manager's filter has room for.
TEST_F(OutputManagerTest, PausedChangesAreHandledInTheirOrder)
{
    for (size_t count : { size_t{ 48 }, size_t{ 10000 } })
    {
        SCOPED_TRACE(count);
        auto watching = std::make_unique<WatchingManager>();
        watching->setOutputDestination(&midi->getOutputDestination());
        watching->addShortcut(shortcutOn("/fx/level", 7));
        ASSERT_TRUE(watching->isThreadRunning());
        std::vector<std::shared_ptr<zk::Param<int>>> params;
        for (size_t i = 0; i < count; ++i)
        {
            const std::string name = "Order" + std::to_string(count) + "_" + std::to_string(i);
            params.push_back(listened(std::make_shared<zk::Param<int>>(name, 0), "/order/" + name));
            params.back()->setOutputShortcutTypeMask(2);
        }
        qn::OutputShortcutManager::pauseAll();
        std::vector<qn::OutputShortcutManager::Change> expected;
        // A stride through the parameters, so that neighbours in time are not neighbours in memory.
        const auto nth = [&](size_t i) { return params[(i * 29) % count]; };
        for (size_t i = 0; i < count; ++i)
        {
            change(nth(i), static_cast<int>(i) + 1);
            expected.emplace_back(nth(i).get(), zk::StateChange_Value);
            if (i % 5 == 0)
            {
                nth(i)->stateChanged(zk::ChangeInfo(zk::StateChange_Appearance, 0.0));
                expected.emplace_back(nth(i).get(), zk::StateChange_Appearance);
            }
            if (i >= 3)
                change(nth(i - 3), -static_cast<int>(i)); // noted already
        }
        // All once more, long after their first notes.
        for (size_t i = 0; i < count; ++i)
            change(nth(i), static_cast<int>(count + i) + 1);
        qn::OutputShortcutManager::resumeAll();
        auto handled = watching->waitForChanges(expected.size());
        ASSERT_EQ(handled.size(), expected.size());
        EXPECT_TRUE(handled == expected) << "not in the order noted";
        // Nothing comes twice later either.
        watching->addShortcut(shortcutOn("/fx/level", 8));
        change(param, param->getValue() + 1);
        handled = watching->waitForChanges(expected.size() + 1);
        ASSERT_EQ(handled.size(), expected.size() + 1);
        EXPECT_EQ(handled.back().first, param.get()) << "a change came twice";
        watching.reset();
        for (const auto& p : params)
            root->getParamCollection()->removeParam(p);
    }
}

// The position a RelativeDirection shortcut stores: within 7 bits whatever its range, since
// 0xFFFF in the stored value means "none yet".
TEST(RelativePositionTest, HeldToSevenBits)
{
    struct Case
    {
        const char* name;
        bool rangeParam; // a ParamRange, else a plain ranged parameter
        double value;
        zk::Subtarget subtarget;
        double min;
        double max;
        int expected;
    };
    const std::vector<Case> cases = {
        { "range at phase 0.5", true, 0.5, zk::Subtarget(), 0.0, 1.0, 63 },
        { "range start below the shortcut's range", true, 0.5, zk::Subtarget::createRangeComponent(1), 0.5, 1.0, 0 },
        { "range stop above the shortcut's range", true, 0.5, zk::Subtarget::createRangeComponent(2), 0.0, 0.25, 127 },
        { "range with an empty shortcut range", true, 0.5, zk::Subtarget(), 0.4, 0.4, 127 },
        { "plain half way", false, 0.5, zk::Subtarget(), 0.0, 1.0, 64 },
        { "plain below the shortcut's range", false, 0.1, zk::Subtarget(), 0.5, 1.0, 0 },
        { "plain above the shortcut's range", false, 0.9, zk::Subtarget(), 0.0, 0.25, 127 },
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<zk::ParamBase> p;
        if (c.rangeParam)
            p = std::make_shared<zk::ParamRange>("R", c.value, zk::ValueRange<double>(0.0, 1.0));
        else
            p = fader(c.value);
        auto s = std::make_shared<qn::MidiShortcut>(nullptr, qn::Path("/p", -1),
                                                    qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, 1, 0)),
                                                    c.subtarget, "");
        s->setRange(zk::ValueRange<double>(c.min, c.max));
        EXPECT_EQ(qn::MidiOutputShortcutManager::relativePosition(*s, *p), c.expected) << c.name;
    }
    auto text = std::make_shared<zk::Param<std::string>>("T", "x");
    const auto s = std::make_shared<qn::MidiShortcut>(
        nullptr, qn::Path("/p", -1), qn::RawInputMessage(juce::MidiMessage::controllerEvent(1, 1, 0)), zk::Subtarget(), "");
    EXPECT_EQ(qn::MidiOutputShortcutManager::relativePosition(*s, *text), -1);
}

} // namespace
} // namespace qntest
