#include "qn/control/tests/FakeMidi.h"
#include "qn/control/tests/InputCapture.h"
#include "qn/control/tests/OscText.h"
#include "animation/phasesources/ZKPhaseSource.h"
#include "qn/app/QNPathParser.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNShortcut.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamVector.h"
#include "core/tests/LogCapture.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <juce_osc/juce_osc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace qntest {
namespace {

using Lines = std::vector<std::string>;
constexpr auto kDeadline = std::chrono::seconds(60);

// Lines that arrive on another thread, for the test to wait for.
class LineBox
{
public:
    void add(std::string line)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(std::move(line));
        }
        changed.notify_all();
    }
    bool waitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kDeadline,
                                [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
    // What arrived, sorted, without the lines that start with one of the prefixes; empties the box.
    Lines takeWithout(std::initializer_list<std::string> prefixes)
    {
        std::lock_guard<std::mutex> hold(lock);
        Lines kept;
        for (const auto& l : lines)
            if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return l.rfind(p, 0) == 0; }))
                kept.push_back(l);
        lines.clear();
        std::sort(kept.begin(), kept.end());
        return kept;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    Lines lines;
};

// What a host would attach: here it keeps each message as text.
class RecordingOscDestination : public zk::OutputDestination<zk::BaseOscOutputMessage>
{
public:
    void send(const zk::BaseOscOutputMessage& m) override { box.add(describeOscMessage(m)); }
    LineBox box;
};

// A phase source that stays where it is put.
class HeldPhase : public zk::PhaseSource
{
public:
    explicit HeldPhase(double phase) : zk::PhaseSource(nullptr, phase, true) {}
    bool updateAndApply(const zk::TimeInfo&, double*, int*) override { return false; }
};

// For a destination of the test's own: the manager's thread sends to it until the manager goes.
struct ManagerGoesFirst
{
    std::unique_ptr<qn::OSCOutputShortcutManager>& manager;
    ~ManagerGoesFirst() { manager.reset(); }
};

class OscFeedbackTest : public InputRootTest
{
protected:
    void SetUp() override
    {
        InputRootTest::SetUp();
        qn::PathParser::setDefault(new qn::PathParser());
        marker = oscParam(std::make_shared<zk::Param<int>>("Marker", 0), "/marker");
    }
    void TearDown() override
    {
        manager.reset();
        qn::PathParser::setDefault(nullptr);
        InputRootTest::TearDown();
    }

    // Published with the OSC output bit, and listened to by the collection.
    template <typename P>
    std::shared_ptr<P> oscParam(std::shared_ptr<P> p, const std::string& path)
    {
        p->setPath(path, false);
        p->setOutputShortcutTypeMask(4);
        root->getParamCollection()->addParam(p, true);
        return p;
    }
    void make(int option) { make(option, out); }
    void make(int option, zk::OutputDestination<zk::BaseOscOutputMessage>& destination)
    {
        manager = std::make_unique<qn::OSCOutputShortcutManager>();
        manager->setOutputDestination(&destination);
        setOption(option);
    }
    // The choice selects its default when given the value it holds.
    void setOption(int option)
    {
        if (manager->getSendOptions()->getValue() != option)
            manager->getSendOptions()->setValue(option, zk::ValueChangeInfo());
    }
    static std::shared_ptr<qn::OSCShortcut> shortcut(const std::string& input, const std::string& output,
                                                     zk::Subtarget subtarget = zk::Subtarget())
    {
        auto s = std::make_shared<qn::OSCShortcut>(qn::Path(input, -1), qn::RawInputMessage(), subtarget, "");
        s->setOutputPath(qn::Path(output, -1));
        return s;
    }
    // Returns once everything noted or requested before the call has been handled: a marker
    // handled after a marker of its own means the thread took a batch after every earlier one,
    // and it takes the requests after each change it handles. In "OutputAccordingToPreset" the
    // marker needs its shortcut.
    void settle(LineBox& box, const std::string& markerLine = "/marker 2 ")
    {
        for (int round = 0; round < 2; ++round)
        {
            const int value = ++markerValue;
            marker->setValue(value, zk::ValueChangeInfo());
            ASSERT_TRUE(box.waitFor(markerLine + std::to_string(value))) << "the marker never arrived";
        }
    }

    // The marker's shortcut for "OutputAccordingToPreset". Its own request also sends the
    // marker, which would pass for a handled marker change: it goes before anything is settled.
    void addMarkerShortcut()
    {
        manager->addShortcut(shortcut("/marker", "/marker"));
        settle(out.box);
        out.box.takeWithout({ "" });
    }

    std::shared_ptr<zk::Param<int>> marker;
    int markerValue = 0;
    // Declared before the manager: its thread may send until the manager goes.
    RecordingOscDestination out;
    std::unique_ptr<qn::OSCOutputShortcutManager> manager;
};

// "OutputAllMessages": every change of an OSC-enabled parameter goes to its own path and to a
// type-4 translation that comes back to it; a phase update and a range change carry their
// suffix once.
TEST_F(OscFeedbackTest, AllMessagesAddresses)
{
    enum Kind
    {
        Value,  // a double set to 0.5
        Phase,  // a plain ranged parameter at phase 0.25, animated
        Ranges, // a range's start and stop changed
        Quiet,  // a double without the OSC output bit
    };
    struct Case
    {
        const char* name;
        std::string path;
        Kind kind;
        Lines expected;
    };
    const std::vector<Case> cases = {
        { "no digits: the translation is the path", "/fx/gain", Value, { "/fx/gain 1 0.5" } },
        { "a translation that comes back", "/layer1/gain", Value, { "/deck/gain 1 0.5", "/layer1/gain 1 0.5" } },
        { "a translation that comes back to another path", "/layer2/gain", Value, { "/layer2/gain 1 0.5" } },
        { "an excluded translation", "/layer1/mix", Value, { "/layer1/mix 1 0.5" } },
        { "a phase update", "/layer1/fade", Phase, { "/deck/fade/phase 1 0.25", "/layer1/fade/phase 1 0.25" } },
        { "a range change", "/fx/span", Ranges, { "/fx/span/in 1 0", "/fx/span/out 1 1" } },
        { "no OSC output bit", "/fx/quiet", Quiet, {} },
    };
    // "layer1" is typed "deck", which reads back as "layer1"; "layer2" is typed "deck" too.
    std::string word = "layer1";
    qn::PathParser::getDefault()->addAlias("deck", word);

    make(qn::OSCOutputShortcutManager::kOutputAllMessages);
    manager->setExcludedAddresses({ "/deck/mix" });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        switch (c.kind)
        {
        case Value:
        case Quiet:
        {
            auto p = oscParam(std::make_shared<zk::Param<double>>("V", 0.0), c.path);
            if (c.kind == Quiet)
                p->clearOutputShortcutTypeMask(4);
            p->setValue(0.5, zk::ValueChangeInfo());
            break;
        }
        case Phase:
        {
            auto p = oscParam(std::make_shared<Fader>(), c.path);
            p->getAnimator().setPhaseSource(std::make_shared<HeldPhase>(0.25));
            settle(out.box);
            out.box.takeWithout({ "/marker" });
            p->stateChanged(zk::ChangeInfo(zk::StateChange_Animated, 0.0));
            break;
        }
        case Ranges:
        {
            auto p = oscParam(std::make_shared<zk::ParamRange>("R", 0.5, zk::ValueRange<double>(0.0, 1.0)), c.path);
            p->stateChanged(zk::ChangeInfo(zk::StateChange_Ranges, 0.0));
            break;
        }
        }
        settle(out.box);
        EXPECT_EQ(out.box.takeWithout({ "/marker" }), c.expected);
    }
}

// "OutputAccordingToPreset": only the registered shortcuts send, once per address and subtarget.
TEST_F(OscFeedbackTest, PresetShortcuts)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<std::shared_ptr<qn::Shortcut>>()> shortcuts;
        Lines expected;
    };
    const std::vector<Case> cases = {
        { "one shortcut", [] { return std::vector<std::shared_ptr<qn::Shortcut>>{ shortcut("/fx/level", "/fx/level") }; },
          { "/fx/level 1 0.5" } },
        { "two shortcuts of one address and subtarget",
          [] {
              return std::vector<std::shared_ptr<qn::Shortcut>>{ shortcut("/fx/level", "/fx/level"),
                                                                 shortcut("/fx/level", "/fx/level") };
          },
          { "/fx/level 1 0.5" } },
        { "a custom output path, its space made OSC's",
          [] {
              auto s = shortcut("/fx/level", "/console/fader 7");
              s->hasCustomOutputPath = true;
              return std::vector<std::shared_ptr<qn::Shortcut>>{ s };
          },
          { "/console/fader_7 1 0.5" } },
        { "a wildcard output path takes the changed path",
          [] { return std::vector<std::shared_ptr<qn::Shortcut>>{ shortcut("/fx/other", "/fx/*") }; },
          { "/fx/level 1 0.5" } },
        { "the input sibling path's parameter",
          [] {
              auto s = shortcut("/fx/other", "/fx/other");
              s->setInputSiblingPath(qn::Path("/fx/level", -1));
              s->setOutputSiblingPath(qn::Path("/fx/level/echo", -1));
              return std::vector<std::shared_ptr<qn::Shortcut>>{ s };
          },
          { "/fx/level/echo 1 0.5" } },
        { "a shortcut on another parameter",
          [] { return std::vector<std::shared_ptr<qn::Shortcut>>{ shortcut("/fx/other", "/fx/other") }; }, {} },
        { "a phase shortcut hears no value change",
          [] {
              return std::vector<std::shared_ptr<qn::Shortcut>>{ shortcut("/fx/level", "/fx/level",
                                                                          zk::Subtarget(zk::Subtarget::Phase)) };
          },
          {} },
    };
    auto level = oscParam(std::make_shared<zk::Param<double>>("Level", 0.0), "/fx/level");
    oscParam(std::make_shared<zk::Param<double>>("Other", 0.0), "/fx/other");
    make(qn::OSCOutputShortcutManager::kOutputAccordingToPreset);
    addMarkerShortcut();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto list = c.shortcuts();
        for (const auto& s : list)
            manager->addShortcut(s);
        settle(out.box);
        out.box.takeWithout({ "/marker" }); // the new shortcuts' current values
        level->setValue(0.5, zk::ValueChangeInfo());
        settle(out.box);
        EXPECT_EQ(out.box.takeWithout({ "/marker" }), c.expected);
        for (const auto& s : list)
            manager->removeShortcut(s);
        level->setValue(0.0, zk::ValueChangeInfo());
    }
}

// The thread runs by the option: always for "OutputAllMessages", never for "OutputNoMessages",
// and with shortcuts for "OutputAccordingToPreset"; single-shortcut requests only in the last.
TEST_F(OscFeedbackTest, ThreadFollowsTheOption)
{
    using M = qn::OSCOutputShortcutManager;
    struct Step
    {
        const char* name;
        int option;
        int shortcutsWanted; // how many registered shortcuts the step leaves
        bool running;
    };
    const std::vector<Step> steps = {
        { "all messages without shortcuts", M::kOutputAllMessages, 0, true },
        { "no messages", M::kOutputNoMessages, 0, false },
        { "no messages with a shortcut", M::kOutputNoMessages, 1, false },
        { "by preset with a shortcut", M::kOutputAccordingToPreset, 1, true },
        { "by preset without shortcuts", M::kOutputAccordingToPreset, 0, false },
        { "all messages again", M::kOutputAllMessages, 0, true },
        { "no messages again", M::kOutputNoMessages, 0, false },
    };
    auto level = oscParam(std::make_shared<zk::Param<double>>("Level", 0.0), "/fx/level");
    make(M::kOutputAllMessages);
    std::vector<std::shared_ptr<qn::Shortcut>> registered;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        const bool wasRunning = manager->isThreadRunning();
        setOption(step.option);
        while (static_cast<int>(registered.size()) < step.shortcutsWanted)
        {
            registered.push_back(shortcut("/fx/level", "/fx/level"));
            manager->addShortcut(registered.back());
        }
        while (static_cast<int>(registered.size()) > step.shortcutsWanted)
        {
            EXPECT_TRUE(manager->removeShortcut(registered.back()));
            registered.pop_back();
        }
        // The stop is asked for before the switch or the removal returns.
        if (wasRunning && !step.running)
        {
            EXPECT_TRUE(!manager->isThreadRunning() || manager->threadShouldStop()) << "the thread was not stopped";
        }
        EXPECT_TRUE(runLoopUntil([&] { return manager->isThreadRunning() == step.running; }, kDeadline));
        EXPECT_EQ(manager->acceptsShortcutRequests(), step.option == M::kOutputAccordingToPreset);
        // The requests of shortcuts added while it was stopped go out once it runs.
        if (step.option == M::kOutputAllMessages)
            settle(out.box);
    }
    out.box.takeWithout({ "" });

    // Stopped, nothing is noted: changes made now are not sent once the thread runs again, and a
    // request outside "OutputAccordingToPreset" is refused.
    level->setValue(0.75, zk::ValueChangeInfo());
    manager->sendCurrentValue(shortcut("/fx/level", "/fx/level"));
    setOption(M::kOutputAllMessages);
    settle(out.box);
    EXPECT_EQ(out.box.takeWithout({ "/marker" }), Lines{});
    setOption(M::kOutputAccordingToPreset);
    addMarkerShortcut();
    manager->sendCurrentValue(shortcut("/fx/level", "/fx/level"));
    settle(out.box);
    EXPECT_EQ(out.box.takeWithout({ "/marker" }), Lines{ "/fx/level 1 0.75" });
}

// Paths below a text changed: in "OutputAllMessages" the OSC parameters the collection finds
// there send, in "OutputAccordingToPreset" the shortcuts whose input paths lie there.
TEST_F(OscFeedbackTest, PathsChanged)
{
    using M = qn::OSCOutputShortcutManager;
    const std::vector<std::pair<std::string, double>> params = {
        { "/deck/one", 0.25 }, { "/deck/hidden/two", 0.5 }, { "/deck/forced/hidden/three", 0.75 }, { "/other/four", 1.0 }
    };
    for (const auto& [path, value] : params)
        oscParam(std::make_shared<zk::Param<double>>("P", value), path)->setOutputShortcutTypeMask(2);
    // MIDI and OSC: an OSC parameter all the same. Without the OSC bit, none.
    oscParam(std::make_shared<zk::Param<double>>("P", 0.0), "/deck/quiet")->clearOutputShortcutTypeMask(4);
    make(M::kOutputAllMessages);
    manager->pathsChanged("/deck", { "/hidden" }, {});
    settle(out.box);
    EXPECT_EQ(out.box.takeWithout({ "/marker" }), Lines{ "/deck/one 1 0.25" });

    setOption(M::kOutputAccordingToPreset);
    addMarkerShortcut();
    for (const auto& [path, value] : params)
        manager->addShortcut(shortcut(path, path));
    manager->addShortcut(shortcut("/elsewhere", "/deck/*"));
    settle(out.box);
    out.box.takeWithout({ "" });
    struct Row
    {
        const char* path;
        std::set<std::string> skip;
        std::set<std::string> force;
        Lines expected;
    };
    const std::vector<Row> rows = {
        // "/hidden" skips the second; the third has "/forced" before it. The wildcard resolves
        // to "/deck/*", which names no parameter.
        { "/deck", { "/hidden" }, { "/forced" }, { "/deck/forced/hidden/three 1 0.75", "/deck/one 1 0.25" } },
        { "/deck", { "/hidden" }, {}, { "/deck/one 1 0.25" } },
        // The wildcard shortcut resolves to the parameter too.
        { "/deck/one", {}, {}, { "/deck/one 1 0.25", "/deck/one 1 0.25" } },
        { "/nowhere", {}, {}, {} },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.path) + " skipping " + std::to_string(row.skip.size()));
        manager->pathsChanged(row.path, row.skip, row.force);
        settle(out.box);
        EXPECT_EQ(out.box.takeWithout({ "/marker" }), row.expected);
    }
}

// A destination that can hold the thread inside a send.
class HoldingOscDestination : public RecordingOscDestination
{
public:
    void send(const zk::BaseOscOutputMessage& m) override
    {
        {
            std::unique_lock<std::mutex> hold(lock);
            ++sends;
            changed.notify_all();
            changed.wait(hold, [&] { return !holding; });
        }
        RecordingOscDestination::send(m);
    }
    bool waitForSends(int n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kDeadline, [&] { return sends >= n; });
    }
    void setHolding(bool on)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            holding = on;
        }
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    int sends = 0;
};

// A stop that times out because the thread is held in a send, followed at once by a start: the
// thread that was asked to stop carries on, so the manager keeps sending once the send returns.
TEST_F(OscFeedbackTest, AStartAfterAStopThatTimedOutKeepsTheThread)
{
    using M = qn::OSCOutputShortcutManager;
    auto level = oscParam(std::make_shared<zk::Param<double>>("Level", 0.0), "/fx/level");
    HoldingOscDestination held;
    const ManagerGoesFirst managerFirst{ manager };
    make(M::kOutputAllMessages, held);
    held.setHolding(true);
    level->setValue(0.5, zk::ValueChangeInfo());
    ASSERT_TRUE(held.waitForSends(1)) << "the thread never sent";
    setOption(M::kOutputNoMessages); // waits 100 ms and gives up: the thread is in the send
    setOption(M::kOutputAllMessages);
    held.setHolding(false);
    settle(held.box);
    EXPECT_TRUE(manager->isThreadRunning());
    EXPECT_EQ(held.box.takeWithout({ "/marker" }), Lines{ "/fx/level 1 0.5" });
}

// Parameters changed on four threads while shortcuts come and go, the option flips and the
// thread sends; afterwards the manager still answers.
TEST_F(OscFeedbackTest, ChangesShortcutsAndOptionsAtOnce)
{
    using M = qn::OSCOutputShortcutManager;
    auto level = oscParam(std::make_shared<zk::Param<int>>("Level", 0), "/fx/level");
    make(M::kOutputAllMessages);
    std::atomic<bool> stop{ false };
    std::vector<std::thread> changers;
    for (int t = 0; t < 4; ++t)
        changers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i)
            {
                level->setValue((i + t) % 100, zk::ValueChangeInfo());
                if (i % 32 == 0)
                    std::this_thread::yield();
            }
        });
    const int options[] = { M::kOutputAccordingToPreset, M::kOutputAllMessages, M::kOutputNoMessages };
    for (int round = 0; round < 60; ++round)
    {
        auto s = shortcut("/fx/level", "/fx/level");
        manager->addShortcut(s);
        setOption(options[round % 3]);
        manager->sendCurrentValue(s);
        manager->removeShortcut(s);
    }
    stop = true;
    for (auto& t : changers)
        t.join();
    setOption(M::kOutputAllMessages);
    level->setValue(100, zk::ValueChangeInfo());
    EXPECT_TRUE(out.box.waitFor("/fx/level 2 100"));
}

// A host on the loopback interface: its destination encodes each message with JUCE's OSC module
// and a receiver on 127.0.0.1 decodes them.
class LoopbackHost : public zk::OutputDestination<zk::BaseOscOutputMessage>
{
public:
    explicit LoopbackHost(int port)
    {
        ready = socket.bindToPort(0, "127.0.0.1") && sender.connectToSocket(socket, "127.0.0.1", port);
    }
    void send(const zk::BaseOscOutputMessage& m) override
    {
        juce::OSCMessage message{ juce::OSCAddressPattern(m.address) };
        const auto* value = dynamic_cast<const zk::ValueOscOutputMessage*>(&m);
        const auto byte = [](float x) { return static_cast<juce::uint8>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255)); };
        switch (m.valueType)
        {
        case 1: message.addFloat32(static_cast<float>(value->getValue())); break;
        case 2: message.addInt32(static_cast<juce::int32>(value->getValue())); break;
        case 4: message.addString(dynamic_cast<const zk::StringOscOutputMessage&>(m).text); break;
        case 5:
        {
            const zk::Color c = dynamic_cast<const zk::ColorOscOutputMessage&>(m).color;
            message.addColour({ byte(c.r), byte(c.g), byte(c.b), byte(c.a) });
            break;
        }
        case 6:
        {
            const auto& blob = dynamic_cast<const zk::BlobOscOutputMessage&>(m);
            message.addBlob(juce::MemoryBlock(blob.getData(), static_cast<size_t>(blob.getSize())));
            break;
        }
        default: break;
        }
        if (!sender.send(message))
            ++failed;
    }

    bool ready = false;
    std::atomic<int> failed{ 0 };

private:
    juce::DatagramSocket socket;
    juce::OSCSender sender;
};

// "address tag value" for each message the receiver decodes.
class LoopbackListener : public juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    void oscMessageReceived(const juce::OSCMessage& m) override
    {
        std::string line = m.getAddressPattern().toString().toStdString();
        for (const auto& a : m)
        {
            line += " ";
            if (a.isFloat32())
                line += "f " + number(a.getFloat32());
            else if (a.isInt32())
                line += "i " + std::to_string(a.getInt32());
            else if (a.isString())
                line += "s " + a.getString().toStdString();
            else if (a.isColour())
            {
                const auto c = a.getColour();
                line += "r " + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) +
                        "," + std::to_string(c.alpha);
            }
            else if (a.isBlob())
                line += "b " + std::to_string(a.getBlob().getSize());
        }
        box.add(line);
    }
    LineBox box;
};

TEST_F(OscFeedbackTest, LoopbackThroughJuceOsc)
{
    juce::DatagramSocket inbound;
    if (!inbound.bindToPort(0, "127.0.0.1"))
        GTEST_SKIP() << "no UDP port on 127.0.0.1 to receive on";
    LoopbackListener heard;
    juce::OSCReceiver receiver;
    receiver.addListener(&heard);
    ASSERT_TRUE(receiver.connectToSocket(inbound));
    LoopbackHost host(inbound.getBoundPort());
    ASSERT_TRUE(host.ready) << "the host's socket did not bind to 127.0.0.1";
    const ManagerGoesFirst managerFirst{ manager };

    auto range = oscParam(std::make_shared<zk::ParamRange>("Span", 0.5, zk::ValueRange<double>(0.0, 1.0)), "/show/span");
    auto choice = std::make_shared<zk::ParamChoice<int>>("Mode", 0, 0);
    for (int i = 0; i < 3; ++i)
        choice->addChoice("m" + std::to_string(i), i * 10);
    oscParam(choice, "/show/mode");
    auto colour = oscParam(std::make_shared<zk::ParamColor>("Tint", zk::Color(0.0f, 0.0f, 0.0f, 1.0f)), "/show/tint");
    make(qn::OSCOutputShortcutManager::kOutputAllMessages, host);

    // Changed at once, as a preset recall would: the range's phase update comes with its value
    // change and is one message with it. The colour's channels are parameters of their own.
    qn::OutputShortcutManager::pauseAll();
    range->setValue(0.75, zk::ValueChangeInfo());
    choice->setValue(20, zk::ValueChangeInfo());
    colour->setValue(zk::Color(1.0f, 0.0f, 0.2f, 1.0f), zk::ValueChangeInfo());
    qn::OutputShortcutManager::resumeAll();
    settle(heard.box, "/marker i ");
    EXPECT_EQ(heard.box.takeWithout({ "/marker", "/show/tint/" }),
              (Lines{ "/show/mode i 2", "/show/span f 0.75", "/show/tint r 255,0,51,255" }));

    // Nothing is noted while "OutputNoMessages" holds, so nothing of it arrives after either.
    setOption(qn::OSCOutputShortcutManager::kOutputNoMessages);
    range->setValue(0.25, zk::ValueChangeInfo());
    choice->setValue(10, zk::ValueChangeInfo());
    colour->setValue(zk::Color(0.0f, 1.0f, 0.0f, 1.0f), zk::ValueChangeInfo());
    setOption(qn::OSCOutputShortcutManager::kOutputAllMessages);
    settle(heard.box, "/marker i ");
    EXPECT_EQ(heard.box.takeWithout({ "/marker", "/show/tint/" }), Lines{});
    EXPECT_EQ(host.failed.load(), 0);
}

} // namespace
} // namespace qntest

namespace qntest {
namespace {

// A message past one UDP datagram would be lost on the way: it is refused with a warning that
// names its address, and one that just fits goes.
TEST_F(OscFeedbackTest, MessagesPastOneDatagramAreRefused)
{
    make(qn::OSCOutputShortcutManager::kOutputNoMessages);
    const auto blob = [](size_t floats) {
        auto v = std::make_shared<zk::ParamVector<float>>("V");
        v->setValues(std::vector<float>(floats, 1.0f));
        return std::shared_ptr<zk::ParamBase>(v);
    };
    const auto text = [](size_t chars) {
        return std::shared_ptr<zk::ParamBase>(std::make_shared<zk::Param<std::string>>("S", std::string(chars, 'x')));
    };
    const struct
    {
        const char* name;
        std::shared_ptr<zk::ParamBase> param;
        const char* address;
        bool sent;
    } cases[] = {
        { "16,000 floats", blob(16000), "/big/fits", true },
        { "16,400 floats", blob(16400), "/big/blob", false },
        { "65,480 characters", text(65480), "/big/text", true },
        { "65,500 characters", text(65500), "/big/long", false },
        { "a million floats", blob(1000000), "/big/huge", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::LogCapture log;
        manager->sendOscMessages(c.param.get(), zk::Subtarget(), c.address);
        const auto lines = out.box.takeWithout({});
        EXPECT_EQ(lines.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(log.containsText(std::string("'") + c.address + "'") && log.containsText("UDP datagram"), !c.sent);
    }
}

} // namespace
} // namespace qntest
