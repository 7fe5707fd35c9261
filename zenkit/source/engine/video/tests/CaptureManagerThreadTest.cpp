// A capture video source rendered on its own thread while the input's thread pushes frames and
// another thread takes the device away through the manager and brings it back: the source unbinds
// when the input goes, binds again on the manager's announcement, and never leaks an open. And the
// root released while enumerators announce changes from threads of their own.
#include "core/ZKZenkit.h"
#include "core/tests/FakeDeviceSources.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "video/sources/capture/ZKCaptureDeviceVideoSource.h"
#include "video/tests/CaptureTestDevices.h"
#include "video/tests/HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zktest::TestCaptureDevice;
using zktest::TestCaptureEnumerator;
using zktest::TestCaptureInput;

std::shared_ptr<TestCaptureDevice> card()
{
    return TestCaptureDevice::make("t", "Card", { { "t.in", "Card In", 64, 32 } }, {}, true);
}

std::shared_ptr<TestCaptureInput> feed(zk::CaptureDeviceManager& manager)
{
    auto input = std::static_pointer_cast<TestCaptureInput>(manager.getDeviceInput(std::string("t.in")).lock());
    if (input)
        input->startFeed(500.0);
    return input;
}

TEST(CaptureManagerThreads, FramesFlowWhileTheDeviceIsRemovedAndAddedBack)
{
    zk::ScopedFakeDeviceSources fakes;
    zk::Zenkit* root = zk::Zenkit::create(zk::Zenkit::CAPTURE_DEVICES_BIT | zk::Zenkit::DEVICE_DETECTION_BIT);
    ASSERT_TRUE(root->setup());
    if (!root->init(nullptr))
    {
        root->shutdown();
        zk::Zenkit::deleteInstance();
        GTEST_SKIP() << "no graphics context";
    }
    zk::CaptureDeviceManager& manager = *root->getCaptureDeviceManager();
    auto enumerator = std::make_shared<TestCaptureEnumerator>();
    manager.addEnumerator(enumerator);
    enumerator->addDevice(card());

    std::unique_ptr<zk::VideoSource> source(manager.createSource("t.in"));
    ASSERT_NE(source, nullptr);
    auto* capture = static_cast<zk::CaptureDeviceVideoSource*>(source.get());
    std::weak_ptr<TestCaptureInput> firstInput = feed(manager);

    std::atomic<bool> rendering{ true };
    std::atomic<int> frames{ 0 };
    std::thread renderThread([&] {
        zk::ScopedContextSelector selector(root->getContextManager()->getPrimaryContext());
        zk::Renderer& renderer = *root->getPrimaryRenderer();
        renderer.bindDefaultVAO();
        zk::TimeInfo tick(1.0);
        while (rendering)
        {
            tick.increment(2.0);
            capture->update(tick, zk::Positions());
            if (source->produceFrame(renderer))
                ++frames;
            root->executeRenderTask();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        source->release();
        root->executeRenderTask();
    });

    const auto waitForFrames = [&](int n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (frames < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return frames >= n;
    };

    EXPECT_TRUE(waitForFrames(10)) << "frames reach the render thread";
    // Taken away and brought back, twice, by the enumerator's own thread (this one).
    for (int round = 0; round < 2; ++round)
    {
        enumerator->removeDevice("t");
        EXPECT_TRUE(manager.getDeviceInput(std::string("t.in")).expired());
        enumerator->addDevice(card());
        std::weak_ptr<TestCaptureInput> input = feed(manager);
        const int before = frames;
        EXPECT_TRUE(waitForFrames(before + 10)) << "round " << round;
        if (auto held = input.lock())
        {
            EXPECT_EQ(held->getStreamOpenCount(), 1) << "round " << round;
        }
    }
    rendering = false;
    renderThread.join();
    EXPECT_TRUE(firstInput.expired());

    const std::weak_ptr<zk::CaptureDeviceInput> last = manager.getDeviceInput(std::string("t.in"));
    source.reset();
    if (auto held = last.lock())
    {
        EXPECT_EQ(held->getStreamOpenCount(), 0);
        std::static_pointer_cast<TestCaptureInput>(held)->stopFeed();
    }
    root->release();
    enumerator.reset();
    root->shutdown();
    zk::Zenkit::deleteInstance();
}

// A notice in progress waits for the manager's lock to rescan, and the release waits for the
// notices in progress to end: it must not hold that lock while it waits. Enumerators announcing
// from threads of their own keep notices waiting for the lock at every moment of the release.
// Under a watchdog, so that a hang prints every thread's stack and fails.
TEST(CaptureManagerThreads, ReleaseWhileEnumeratorsAnnounceFromOtherThreads)
{
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        const zktest::HangWatchdog watchdog(std::chrono::seconds(60), "release round " + std::to_string(round));
        zk::ScopedFakeDeviceSources fakes;
        zk::Zenkit* root = zk::Zenkit::create(zk::Zenkit::CAPTURE_DEVICES_BIT | zk::Zenkit::DEVICE_DETECTION_BIT);
        ASSERT_TRUE(root->setup());
        zk::CaptureDeviceManager& manager = *root->getCaptureDeviceManager();
        std::vector<std::shared_ptr<TestCaptureEnumerator>> enumerators;
        for (int i = 0; i < 4; ++i)
        {
            enumerators.push_back(std::make_shared<TestCaptureEnumerator>());
            manager.addEnumerator(enumerators.back());
        }
        std::atomic<bool> announcing{ true };
        std::atomic<int> notices{ 0 };
        std::vector<std::thread> threads;
        for (const auto& enumerator : enumerators)
            threads.emplace_back([&announcing, &notices, enumerator] {
                while (announcing)
                {
                    enumerator->removeDevice("absent");
                    ++notices;
                }
            });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (notices < 16 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_GE(notices.load(), 16) << "the enumerators announce";

        root->release();
        EXPECT_EQ(manager.getNumInputDevices(), 0u);
        announcing = false;
        for (std::thread& thread : threads)
            thread.join();
        enumerators.clear();
        root->shutdown();
        zk::Zenkit::deleteInstance();
    }
}

} // namespace
