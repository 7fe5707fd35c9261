#pragma once

// A manager kind of the tests' own (keyboard shortcuts for type 1, MIDI shortcuts otherwise), a
// listener that writes down every notification it hears, and a fixture on JUCE's message loop
// that is also the engine's message thread, with a manager set on a MIDI controller of fake ports.
// A manager of the tests' own made with the set takes the place of the set's own of its type in
// the mapping info.

#include "qn/control/tests/FakeMidi.h"
#include "qn/control/tests/InputCapture.h"
#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutManager.h"
#include "qn/control/QNShortcutManagerBroadcaster.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "qn/control/QNShortcutMappingInfo.h"
#include "core/threads/ZKThread.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qntest {

class TestManager : public qn::ShortcutManager
{
public:
    TestManager(qn::ShortcutManagerSet* set, int type, qn::OutputShortcutManager* output = nullptr)
        : qn::ShortcutManager(set, type, output)
    {
    }
    std::shared_ptr<qn::Shortcut> createShortcut(const qn::Path& path, const qn::RawInputMessage& input,
                                                 zk::Subtarget subtarget, std::string node) override
    {
        if (getType() == 1)
            return std::make_shared<qn::KeyboardShortcut>(path, input, subtarget, node);
        return std::make_shared<qn::MidiShortcut>(nullptr, path, input, subtarget, node);
    }
    std::shared_ptr<qn::Shortcut> createShortcutFromXml(const zk::XmlNode& element) override
    {
        if (getType() == 1)
            return std::make_shared<qn::KeyboardShortcut>(&element);
        return std::make_shared<qn::MidiShortcut>(nullptr, &element);
    }
};

// Names shortcuts by the letters the test gave them.
class Notes : public qn::ShortcutManagerListener
{
public:
    std::map<const qn::Shortcut*, std::string> names;
    std::vector<std::string> heard;
    bool onMessageThread = true;

    // The names in order: a set is ordered by address, which the allocator decides.
    std::string setText(const qn::ShortcutSet& set) const
    {
        std::vector<std::string> named;
        for (const auto& s : set)
        {
            const auto it = names.find(s.get());
            named.push_back(it != names.end() ? it->second : "?");
        }
        std::sort(named.begin(), named.end());
        std::string text;
        for (const auto& n : named)
            text += n;
        return text;
    }
    void note(const std::string& line)
    {
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        heard.push_back(line);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }

    void mappingModeChanged(int mode) override { note("mode " + std::to_string(mode)); }
    void selectionChanged() override { note("selection"); }
    void shortcutsAdded(int type, const qn::ShortcutSet& s) override
    {
        note("added " + std::to_string(type) + " " + setText(s));
    }
    void shortcutsRemoved(int type, const qn::ShortcutSet& s) override
    {
        note("removed " + std::to_string(type) + " " + setText(s));
    }
    void shortcutsChanged(int type, const qn::ShortcutSet& s) override
    {
        note("changed " + std::to_string(type) + " " + setText(s));
    }
    void descriptionsChanged(int type) override { note("descriptions " + std::to_string(type)); }
    void oscSendOptionChanged(int type, int value) override
    {
        note("osc " + std::to_string(type) + " " + std::to_string(value));
    }
    void shortcutPathsChanged(int type, const qn::ShortcutPathChanges& changes) override
    {
        std::string text;
        for (const auto& [path, s] : changes)
            text += " " + path.getPath() + ">" + (s ? s->getInputPath().getPath() : "");
        note("paths " + std::to_string(type) + text);
    }
    void shortcutSubtargetsChanged(int type, const qn::ShortcutSubtargetChanges& changes) override
    {
        note("subtargets " + std::to_string(type) + " " + std::to_string(changes.size()));
    }
};

// Runs the engine's message-thread tasks on JUCE's loop, which nothing else pumps here.
class EngineMessagePump : private juce::Timer
{
public:
    EngineMessagePump()
    {
        zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
        startTimer(5);
    }
    ~EngineMessagePump() override
    {
        stopTimer();
        zk::Thread::setMessageThreadID(0);
    }

private:
    void timerCallback() override
    {
        if (zk::TaskManager* tasks = zk::TaskManager::InstanceNoCreate())
            tasks->executeTasks(zk::TTM_MESSAGE, 0.0);
    }
};

class ManagerTest : public InputRootTest
{
protected:
    void SetUp() override
    {
        InputRootTest::SetUp();
        pump = std::make_unique<EngineMessagePump>();
        setMidi = std::make_unique<qn::MidiController>(std::make_shared<FakeMidiSystem>());
        set = std::make_unique<qn::ShortcutManagerSet>(*setMidi);
        set->getBroadcaster()->addListener(&notes);
    }
    void TearDown() override
    {
        managers.clear();
        set.reset();
        setMidi.reset();
        pump.reset();
        InputRootTest::TearDown();
    }

    TestManager& manager(int type, qn::OutputShortcutManager* output = nullptr)
    {
        managers.push_back(std::make_unique<TestManager>(set.get(), type, output));
        return *managers.back();
    }
    qn::ShortcutMappingInfo& info() { return *set->getMappingInfo(); }

    // A keyboard shortcut on the path and key, named for the notes.
    std::shared_ptr<qn::Shortcut> keyShortcut(const std::string& name, const std::string& path, int keyCode,
                                              zk::Subtarget subtarget = zk::Subtarget())
    {
        auto s = std::make_shared<qn::KeyboardShortcut>(
            qn::Path(path, -1), qn::RawInputMessage(juce::KeyPress(keyCode), 1.0, kEventTime), subtarget, "");
        notes.names[s.get()] = name;
        return s;
    }
    // Delivers what was posted so far.
    std::vector<std::string> delivered()
    {
        flushMessages();
        return notes.take();
    }

    std::unique_ptr<EngineMessagePump> pump;
    // The set's controller: no ports, and it outlives the set.
    std::unique_ptr<qn::MidiController> setMidi;
    std::unique_ptr<qn::ShortcutManagerSet> set;
    std::vector<std::unique_ptr<TestManager>> managers;
    Notes notes;
};

} // namespace qntest
