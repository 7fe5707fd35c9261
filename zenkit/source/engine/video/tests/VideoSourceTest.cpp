// The source base on a real root (its chain needs the render-pass manager) and graphics, and the
// data driver: once-per-tick updates, sizing, the "VideoSource" state, affect and produceFrame,
// the source's own clock, direction flags, and the driver's registry and shutdown.

#include "SourceTestSupport.h"

#include "ZKRenderPassChain.h"

#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "animation/time/ZKTimeUnit.h"
#include "params/xml/ZKXmlTools.h"
#include "video/sources/ZKPositionableVideoSource.h"
#include "video/sources/ZKVideoSourceDataDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sourcetest;

// A source of a solid colour whose duration, resizability and output tests choose.
class TestSource : public zk::PositionableVideoSource
{
public:
    TestSource() : zk::PositionableVideoSource("TestSource") {}

    double getDuration() const override { return duration; }
    void resized(int w, int h) override { resizes.push_back({ w, h }); }
    zk::TextureRef render(zk::Renderer& renderer) override
    {
        ++renders;
        if (!produce)
            return {};
        std::vector<uint8_t> rgba(size_t(getWidth()) * size_t(getHeight()) * 4);
        for (size_t i = 0; i < rgba.size(); i += 4)
        {
            rgba[i] = 10;
            rgba[i + 1] = 200;
            rgba[i + 2] = 30;
            rgba[i + 3] = 255;
        }
        return renderer.getTextureManager().textureFromData(rgba.data(), uint64_t(getWidth()), uint64_t(getHeight()), 4);
    }
    void setPlaybackDirection(zk::ParamPlayDirection d) override { directions.push_back(int(d)); }
    void setPlaybackSpeed(double s) override { speed = s; }
    void allowResize(bool allow) { setResizable(allow); }

    double duration = 1000.0;
    bool produce = true;
    int renders = 0;
    double speed = 0.0;
    std::vector<std::pair<int, int>> resizes;
    std::vector<int> directions;
};

using SourcePtr = std::unique_ptr<TestSource, zk::GfxObjectDeleter>;

class VideoSourceTest : public SourceRootTest
{
protected:
    SourcePtr makeSource()
    {
        SourcePtr source(new TestSource());
        source->addListener(recorder, false);
        return source;
    }
    Recorder recorder;
};

TEST_F(VideoSourceTest, UpdatesOncePerTickCounter)
{
    SourcePtr source = makeSource();
    zk::Positions first = zk::Positions::fromPhase(0.25);
    zk::Positions second = zk::Positions::fromPhase(0.75);
    source->update(tick(100.0, 7), first);
    EXPECT_DOUBLE_EQ(source->getPositions().first().value, 0.25);
    EXPECT_NEAR(source->getPosition(), 250.0, 1e-9);
    // The same counter again (another layer sharing the source): nothing changes.
    EXPECT_FALSE(source->update(tick(150.0, 7), second));
    EXPECT_DOUBLE_EQ(source->getPositions().first().value, 0.25);
    source->update(tick(150.0, 8), second);
    EXPECT_DOUBLE_EQ(source->getPositions().first().value, 0.75);
}

TEST_F(VideoSourceTest, SizeChangesReachChainAndListenersOnlyWhenAllowedAndDifferent)
{
    SourcePtr source = makeSource();
    EXPECT_EQ(source->getWidth(), 0);
    EXPECT_TRUE(source->isResizable());
    source->setSize(320, 240);
    EXPECT_EQ(source->getWidth(), 320);
    EXPECT_EQ(source->getRenderChain()->getWidth(), 320);
    EXPECT_EQ(source->getRenderChain()->getHeight(), 240);
    EXPECT_EQ(recorder.count("resized"), 1u);

    // The same size again: no notification, no resized call.
    source->setSizeInternal(320, 240);
    EXPECT_EQ(recorder.count("resized"), 1u);
    EXPECT_EQ(source->resizes.size(), 1u);

    source->allowResize(false);
    source->setSize(100, 100);
    EXPECT_EQ(source->getWidth(), 320);
    EXPECT_EQ(recorder.count("resized"), 1u);
    // The internal path still applies (the media rules the size).
    source->setSizeInternal(100, 50);
    EXPECT_EQ(source->getHeight(), 50);
    EXPECT_EQ(recorder.count("resized"), 2u);
}

TEST_F(VideoSourceTest, StateWritesSizeTypeAndChainAndReadsSizeOnlyWhenComplete)
{
    SourcePtr source = makeSource();
    source->setSize(64, 48);
    zk::XmlPool pool;
    zk::XmlNode* element = source->writeState(pool, true);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(std::string(element->name()), "VideoSource");
    EXPECT_EQ(zk::readFirstAttribute(element, "name").value_or(""), "VideoSource");
    EXPECT_EQ(zk::readFirstAttribute(element, "width").value_or(""), "64");
    EXPECT_EQ(zk::readFirstAttribute(element, "height").value_or(""), "48");
    EXPECT_EQ(zk::readFirstAttribute(element, "type").value_or(""), "TestSource");
    ASSERT_NE(zk::findChildNodeWithAttributeValue(element, "baseType", "RenderPassChain"), nullptr);

    const struct
    {
        const char* name;
        const char* xml;
        int width, height;
    } cases[] = {
        { "width 0", "<VideoSource name=\"VideoSource\" width=\"0\" height=\"90\"/>", 64, 48 },
        { "no height", "<VideoSource name=\"VideoSource\" width=\"120\"/>", 64, 48 },
        { "height 0", "<VideoSource name=\"VideoSource\" width=\"120\" height=\"0\"/>", 64, 48 },
        { "unreadable width", "<VideoSource name=\"VideoSource\" width=\"wide\" height=\"90\"/>", 64, 48 },
        { "both", "<VideoSource name=\"VideoSource\" width=\"120\" height=\"90\"/>", 120, 90 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        source->setSizeInternal(64, 48);
        zk::XmlDocumentPtr doc = zk::XmlUtils::loadXmlFromString(c.xml, true);
        ASSERT_TRUE(doc);
        source->readState(doc->first_node(), false);
        EXPECT_EQ(source->getWidth(), c.width);
        EXPECT_EQ(source->getHeight(), c.height);
    }
}

TEST_F(VideoSourceTest, AffectNeedsGraphicsAndAddsOnlyAFrame)
{
    SourcePtr source = makeSource();
    source->setSize(8, 4);
    zk::AffectorContext bare;
    zk::AffectableGroup group;
    EXPECT_FALSE(source->affect(bare, group));
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in affect(142): Cannot affect without a GFX context."));
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(source->renders, 0);

    zk::AffectorContext context;
    context.addExtension(std::make_unique<zk::ContextExtensionGFX>(*renderer));
    source->produce = false;
    EXPECT_FALSE(source->affect(context, group));
    EXPECT_TRUE(group.empty());
    EXPECT_TRUE(source->isOutputRetained());

    source->produce = true;
    const zk::TextureRef frame = source->produceFrame(*renderer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getWidth(), 8u);
    EXPECT_EQ(text(pixelOf(frame, 3, 2)), text({ 10, 200, 30, 255 }));
}

// After start, the first tick gives phase 0 at its time; later ticks advance by the elapsed time
// over the duration, wrapped into [0, 1). Without a positive duration the phase stays 0.
TEST_F(VideoSourceTest, AutonomousClockAdvancesByElapsedOverDurationAndWraps)
{
    const struct
    {
        const char* name;
        double duration;
        std::vector<double> times;
        std::vector<double> phases;
    } cases[] = {
        { "one second", 1000.0, { 500.0, 750.0, 1500.0, 1750.0, 4000.0 }, { 0.0, 0.25, 0.0, 0.25, 0.5 } },
        { "tiny steps", 3.0, { 10.0, 11.0, 12.0, 13.5 }, { 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 / 6.0 } },
        { "zero duration", 0.0, { 10.0, 20.0, 40.0 }, { 0.0, 0.0, 0.0 } },
        { "negative duration", -5.0, { 10.0, 20.0 }, { 0.0, 0.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SourcePtr source = makeSource();
        source->duration = c.duration;
        source->start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
        // From 2: a new source counts as having seen a snapshot's first counter (1).
        uint64_t counter = 2;
        for (size_t i = 0; i < c.times.size(); ++i)
        {
            source->updateAutonomous(tick(c.times[i], counter++));
            const double phase = source->getPositions().first().value;
            EXPECT_TRUE(std::isfinite(phase)) << "tick " << i;
            EXPECT_GE(phase, 0.0);
            EXPECT_LT(phase, 1.0);
            EXPECT_NEAR(phase, c.phases[i], 1e-9) << "tick " << i;
        }
        // A repeated counter neither advances nor updates.
        const double before = source->getPositions().first().value;
        EXPECT_FALSE(source->updateAutonomous(tick(c.times.back() + 300.0, counter - 1)));
        EXPECT_DOUBLE_EQ(source->getPositions().first().value, before);
    }
}

TEST_F(VideoSourceTest, DirectionFlagsFirstMatchWinsAndEndIsAnnounced)
{
    const struct
    {
        uint32_t flags;
        std::vector<int> directions;
        size_t ends;
    } cases[] = {
        { 0x18, { 2 }, 0 }, { 0x30, { 0 }, 0 }, { 0x20, { 1 }, 0 }, { 0x00, {}, 0 }, { 0x88, { 2 }, 1 }, { 0x80, {}, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        recorder.clear();
        SourcePtr source = makeSource();
        zk::Positions positions = zk::Positions::fromPhase(0.5);
        positions[0].flags = c.flags;
        zk::TimeInfo info = tick(10.0, 3);
        info.speedInfo.speed = 1.5;
        source->update(info, positions);
        EXPECT_EQ(source->directions, c.directions);
        EXPECT_EQ(recorder.count("end"), c.ends);
        EXPECT_DOUBLE_EQ(source->speed, 1.5);
    }
}

TEST_F(VideoSourceTest, ReleaseInitialisesAgainOnTheNextRender)
{
    SourcePtr source = makeSource();
    source->setSize(4, 4);
    ASSERT_TRUE(source->begin(*renderer));
    EXPECT_TRUE(source->isInitialized());
    source->release();
    EXPECT_FALSE(source->isInitialized());
    EXPECT_TRUE(source->begin(*renderer));
}

// The driver: a registry of addresses it never follows, and a thread that stops on request.
TEST(VideoSourceDataDriverTest, RegistryCountsEachSourceOnceAndShutdownLeavesSourcesAlone)
{
    auto driver = std::make_unique<zk::VideoSourceDataDriver>();
    EXPECT_EQ(driver->getThreadName(), "DataDriver");
    EXPECT_TRUE(driver->isThreadRunning());
    EXPECT_FALSE(driver->updateVideo());

    // Addresses of freed memory: the driver must never follow them (ASan would see it).
    auto* a = reinterpret_cast<zk::VideoSource*>(new char[64]);
    auto* b = reinterpret_cast<zk::VideoSource*>(new char[64]);
    driver->addSource(a);
    driver->addSource(a);
    EXPECT_TRUE(driver->updateVideo());
    driver->removeSource(a);
    EXPECT_FALSE(driver->updateVideo());
    driver->removeSource(a);
    driver->addSource(b);
    driver->addSource(a);
    delete[] reinterpret_cast<char*>(a);
    delete[] reinterpret_cast<char*>(b);
    EXPECT_TRUE(driver->updateVideo());
    driver.reset();
}

// The threads of this process of that name, by their task id.
std::set<std::string> threadsNamed(const std::string& name)
{
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName == name)
            ids.insert(task.path().filename().string());
    }
    return ids;
}

// A thread's voluntary context switches (its sleeps); -1 once it has gone.
long contextSwitchesOf(const std::string& taskId)
{
    std::ifstream status("/proc/self/task/" + taskId + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

bool within30s(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return done();
}

// Whether the thread is blocked in a futex wait without a time-out (the kernel's view of its
// system call: number 202 on x86-64, the fourth argument the time-out's address).
bool waitsWithoutTimeOut(const std::string& taskId)
{
    std::ifstream syscall("/proc/self/task/" + taskId + "/syscall");
    std::string number, address, operation, value, timeout;
    return syscall >> number >> address >> operation >> value >> timeout && number == "202" && timeout == "0x0";
}

// With nothing registered the thread sleeps until woken (an idle program must not wake 200 times
// a second), and a first registration wakes it into its 5 ms round.
TEST(VideoSourceDataDriverTest, SleepsWhileNothingIsRegistered)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "reads the futex call's arguments as x86-64 numbers them";
#endif
    const std::set<std::string> others = threadsNamed("DataDriver");
    auto driver = std::make_unique<zk::VideoSourceDataDriver>();
    std::string id;
    ASSERT_TRUE(within30s([&] {
        for (const std::string& each : threadsNamed("DataDriver"))
            if (!others.count(each))
                id = each;
        return !id.empty();
    }));
    if (!std::ifstream("/proc/self/task/" + id + "/syscall"))
        GTEST_SKIP() << "this kernel does not show a thread's system call";
    // A thread on a 5 ms round waits with a time-out every time; this one comes to a wait without.
    EXPECT_TRUE(within30s([&] { return waitsWithoutTimeOut(id); }));

    auto* a = reinterpret_cast<zk::VideoSource*>(new char[64]);
    driver->addSource(a);
    const long registered = contextSwitchesOf(id);
    EXPECT_TRUE(within30s([&] { return contextSwitchesOf(id) >= registered + 3; }));
    driver.reset();
    delete[] reinterpret_cast<char*>(a);
}

} // namespace
