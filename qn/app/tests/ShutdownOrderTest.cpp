// The application base's shutdown takes things down in a fixed order: the DMX world and the output
// devices before the core library is released, the asynchronous scheduler between the release and
// the core's shutdown, the timer collection last. Each of its log lines records what is still up.

#include "qn/app/QNJuceZenkitApp.h"
#include "qn/dmx/QNDalgridCollection.h"
#include "qn/dmx/QNDmxController.h"
#include "qn/dmx/QNFixtureLibrary.h"

#include "animation/ZKOverrideableTimer.h"
#include "core/ZKZenkit.h"
#include "core/tasks/ZKTaskHandle.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

class App : public qn::JuceZenkitApp
{
public:
    App() : qn::JuceZenkitApp(0xFFFFFFF7u) { setFontFolders({}); }
    juce::Component* getMainComponent() override { return nullptr; }
};

// What is up at a moment of the shutdown.
struct State
{
    bool devices, dmx, scheduler, root, timers;
    bool operator==(const State& o) const
    {
        return devices == o.devices && dmx == o.dmx && scheduler == o.scheduler && root == o.root && timers == o.timers;
    }
};

std::string describe(const State& s)
{
    return std::string("devices ") + (s.devices ? "up" : "gone") + ", DMX " + (s.dmx ? "up" : "gone") + ", scheduler " +
           (s.scheduler ? "up" : "gone") + ", root " + (s.root ? "up" : "gone") + ", timers " + (s.timers ? "up" : "gone");
}

class Recorder : public juce::Logger
{
public:
    explicit Recorder(App& app) : app(app) { juce::Logger::setCurrentLogger(this); }
    ~Recorder() override { juce::Logger::setCurrentLogger(nullptr); }

    State now() const
    {
        return { app.getOutputDeviceManager() != nullptr,
                 qn::DalgridCollection::getInstanceWithoutCreating() || qn::DmxController::getInstanceWithoutCreating() ||
                     qn::FixtureLibrary::getInstanceWithoutCreating(),
                 zk::AsyncScheduler::asyncScheduler.load() != nullptr, zk::Zenkit::getInstanceWithoutCreating() != nullptr,
                 zk::OverrideableTimer::Collection::instance() != nullptr };
    }

    std::vector<std::pair<std::string, State>> lines;

protected:
    void logMessage(const juce::String& message) override
    {
        for (const char* watched : { "Release ZenKit", "Shutdown ZenKit" })
            if (message.endsWith(watched))
                lines.emplace_back(watched, now());
    }

private:
    App& app;
};

TEST(ShutdownOrder, EachLogLineOfTheShutdownFindsTheStepsBeforeItDone)
{
    App app;
    ASSERT_TRUE(app.init("", false, false));
    // The DMX world exists when the application used it.
    qn::DalgridCollection::getInstance();
    qn::DmxController::getInstance();
    qn::FixtureLibrary::getInstance();

    Recorder recorder(app);
    ASSERT_EQ(recorder.now(), (State{ true, true, true, true, true }));
    app.shutdown();

    const struct
    {
        const char* line;
        State state;
    } expected[] = {
        { "Release ZenKit", { false, false, true, true, true } },
        { "Shutdown ZenKit", { false, false, false, true, true } },
    };
    ASSERT_EQ(recorder.lines.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(expected[i].line);
        EXPECT_EQ(recorder.lines[i].first, expected[i].line);
        EXPECT_EQ(recorder.lines[i].second, expected[i].state)
            << describe(recorder.lines[i].second) << " instead of " << describe(expected[i].state);
    }
    EXPECT_EQ(recorder.now(), (State{ false, false, false, false, false })) << describe(recorder.now());
}

} // namespace
