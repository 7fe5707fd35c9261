// Shutting down with capture running: DeckLink, AJA and camera inputs open on their fake devices
// through the root's own enumerators, rendered on a thread of their own while the devices' threads
// deliver; one device is pulled (or pulled and plugged back over and over while the root goes),
// then the root is released and shut down. Each cycle runs under a watchdog that prints every
// thread's stack and aborts when the cycle outlives 60 s.

#include "core/tasks/ZKTask.h"
#include "core/tests/FakeDeviceSources.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "video/sources/capture/ZKCaptureDeviceVideoSource.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkInput.h"
#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVFInput.h"
#include "video/tests/AJATestSupport.h"
#include "video/tests/AVFCameraFixtures.h"
#include "video/tests/HangWatchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zk::fake;
using namespace std::chrono_literals;

// Counts frames per source and lets the test wait for them.
class FrameCounts
{
public:
    explicit FrameCounts(size_t n) : counts(n, 0) {}
    void add(size_t i)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counts[i];
        }
        changed.notify_all();
    }
    int get(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return counts[i];
    }
    // Until source i has at least n frames, within a generous deadline.
    bool waitFor(size_t i, int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return counts[i] >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> counts;
};

enum class Pulled
{
    deckLink,
    aja,
    camera,
};

enum Kind : size_t
{
    DECKLINK = 0,
    AJA = 1,
    CAMERA = 2,
    KINDS = 3,
};

// Until the manager no longer lists the input, within a generous deadline.
bool waitUntilUnlisted(zk::CaptureDeviceManager& manager, const std::string& id)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!manager.getDeviceInput(id).expired())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// One cycle: fakes of all three kinds, the root over them, a source per input rendered on its own
// thread, one device pulled while frames flow, then the root released and shut down while the
// remaining devices' threads still deliver. With the release racing the hot-plug, a thread brings
// the pulled device back and takes it away again, through the same notices, until the root has
// been released.
void runCycle(Pulled pulled, bool sourcesOutliveTheRelease, bool raceTheRelease)
{
    zk::ScopedFakeDeviceSources fakes;

    FakeDeckLinkDriver deckLink;
    zk::ScopedDeckLinkAPI deckLinkAPI(&deckLink);
    deckLink.log().setRecording(false);
    DeckLinkCardConfig deckLinkConfig;
    deckLinkConfig.displayName = "DeckLink Shutdown";
    deckLinkConfig.duplex = decklink::duplexFull;
    // Standard-definition pictures: drawing them stays cheap on a busy machine.
    deckLinkConfig.modes = { DeckLinkFourCC("ntsc") };
    FakeDeckLinkCard& deckLinkCard = deckLink.addCard(deckLinkConfig);
    deckLinkCard.input().setPacing(FakeDeckLinkCapture::Pacing::modeRate);
    deckLinkCard.output().setRecordContent(false);
    ASSERT_TRUE(deckLink.waitForNotifications());

    FakeNTV2System ntv2;
    ScopedNTV2Driver ntv2Driver(&ntv2);
    ntv2.log().setRecording(false);
    FakeNTV2Card& ajaCard = zktest::addAJACard(ntv2, {}, 4242);
    ajaCard.setClock(FakeNTV2Card::Clock::steady, std::chrono::microseconds(5000));
    ajaCard.setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2_FORMAT_NTSC);

    zktest::PluggedCameras cameras;
    const auto camera = cameras.plug(zktest::cameraDescription("shutdown-cam"));

    zk::Zenkit* root = zk::Zenkit::create(zk::Zenkit::CAPTURE_DEVICES_BIT | zk::Zenkit::DEVICE_DETECTION_BIT |
                                          zk::Zenkit::RENDER_PASSES_BIT);
    ASSERT_TRUE(root->setup());
    const auto dropRoot = [] {
        if (zk::Zenkit* r = zk::Zenkit::getInstanceWithoutCreating())
        {
            r->release();
            r->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    };
    if (!root->init(nullptr))
    {
        dropRoot();
        GTEST_SKIP() << "no OpenGL context from EGL's surfaceless platform";
    }
    zk::CaptureDeviceManager& manager = *root->getCaptureDeviceManager();

    // The first input of each kind, as the manager lists them.
    std::array<std::string, KINDS> ids;
    for (size_t i = 0; i < manager.getNumInputDevices(); ++i)
    {
        const auto input = manager.getDeviceInput(i).lock();
        if (!input)
            continue;
        Kind kind = KINDS;
        if (dynamic_cast<zk::CaptureDeviceDeckLinkInput*>(input.get()))
            kind = DECKLINK;
        else if (dynamic_cast<zk::CaptureDeviceAJAInputBase*>(input.get()))
            kind = AJA;
        else if (dynamic_cast<zk::CaptureDeviceAVFInput*>(input.get()))
            kind = CAMERA;
        if (kind != KINDS && ids[kind].empty())
            ids[kind] = input->getUniqueId();
    }
    std::vector<std::unique_ptr<zk::VideoSource>> sources;
    for (size_t kind = 0; kind < KINDS; ++kind)
    {
        EXPECT_FALSE(ids[kind].empty()) << "an input of kind " << kind << " is listed";
        sources.emplace_back(ids[kind].empty() ? nullptr : manager.createSource(ids[kind]));
        EXPECT_NE(sources.back(), nullptr) << "a source opens on input " << ids[kind];
    }
    if (::testing::Test::HasFailure())
    {
        sources.clear();
        dropRoot();
        return;
    }
    ASSERT_TRUE(camera->startDelivering(60.0));

    FrameCounts frames(KINDS);
    std::atomic<bool> rendering{ true };
    std::thread renderThread([&] {
        zk::ScopedContextSelector selector(root->getContextManager()->getPrimaryContext());
        zk::Renderer& renderer = *root->getPrimaryRenderer();
        renderer.bindDefaultVAO();
        zk::TimeInfo tick(1.0);
        while (rendering)
        {
            tick.increment(2.0);
            for (size_t i = 0; i < KINDS; ++i)
            {
                static_cast<zk::CaptureDeviceVideoSource*>(sources[i].get())->update(tick, zk::Positions());
                if (sources[i]->produceFrame(renderer))
                    frames.add(i);
            }
            root->executeRenderTask();
            std::this_thread::yield();
        }
        // Left to the root when it goes first: the quit that skips tearing the sources down.
        if (!sourcesOutliveTheRelease)
            for (auto& source : sources)
                source->release();
        root->executeRenderTask();
    });
    const auto stopRendering = [&] {
        rendering = false;
        renderThread.join();
    };

    for (size_t i = 0; i < KINDS; ++i)
        EXPECT_TRUE(frames.waitFor(i, 3)) << "frames of kind " << i << " reach the render thread";

    // The pull, through each kind's own notice: the DeckLink driver's notification thread, the
    // bus notices that make the manager rescan for AJA cards and cameras.
    Kind gone = DECKLINK;
    switch (pulled)
    {
    case Pulled::deckLink:
        deckLink.unplug(deckLinkCard);
        EXPECT_TRUE(deckLink.waitForNotifications());
        gone = DECKLINK;
        break;
    case Pulled::aja:
        ntv2.removeCard(ajaCard);
        zk::FakeHotplug::detector->pciDeviceRemoved();
        gone = AJA;
        break;
    case Pulled::camera:
        camera->unplug();
        zk::FakeHotplug::detector->usbDeviceRemoved();
        gone = CAMERA;
        break;
    }
    EXPECT_TRUE(waitUntilUnlisted(manager, ids[gone])) << "the pulled input leaves the manager's list";
    // The others keep running.
    for (size_t i = 0; i < KINDS; ++i)
    {
        if (i != size_t(gone))
        {
            EXPECT_TRUE(frames.waitFor(i, frames.get(i) + 3)) << "kind " << i << " after the pull";
        }
    }

    std::atomic<bool> plugging{ raceTheRelease };
    std::atomic<int> flips{ 0 };
    std::thread hotplug;
    if (raceTheRelease)
    {
        hotplug = std::thread([&] {
            while (plugging)
            {
                switch (pulled)
                {
                case Pulled::deckLink:
                    deckLink.plug(deckLinkCard);
                    deckLink.unplug(deckLinkCard);
                    break;
                case Pulled::aja:
                    zk::FakeHotplug::detector->pciDeviceAdded();
                    zk::FakeHotplug::detector->pciDeviceRemoved();
                    break;
                case Pulled::camera:
                    camera->plug();
                    zk::FakeHotplug::detector->usbDeviceAdded();
                    camera->unplug();
                    zk::FakeHotplug::detector->usbDeviceRemoved();
                    break;
                }
                ++flips;
            }
        });
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (flips < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_GE(flips.load(), 3) << "the hot-plug thread runs";
    }

    stopRendering();
    if (sourcesOutliveTheRelease)
    {
        // The root goes while the sources still hold their inputs open.
        root->release();
        sources.clear();
    }
    else
    {
        sources.clear();
        root->release();
    }
    plugging = false;
    if (hotplug.joinable())
        hotplug.join();
    EXPECT_TRUE(deckLink.waitForNotifications());
    root->shutdown();
    zk::Zenkit::deleteInstance();
    zk::TaskManager::DeleteInstance();
    camera->stopDelivering();
}

TEST(CaptureShutdown, PulledDeviceThenTheRootReleasedWithInputsOfEveryKindOpen)
{
    const struct
    {
        const char* name;
        Pulled pulled;
        bool sourcesOutliveTheRelease;
        bool raceTheRelease;
    } cases[] = {
        { "DeckLink pulled, sources dropped first", Pulled::deckLink, false, false },
        { "AJA pulled, sources dropped first", Pulled::aja, false, false },
        { "camera pulled, sources dropped first", Pulled::camera, false, false },
        { "DeckLink pulled, root released before the sources", Pulled::deckLink, true, false },
        { "AJA pulled, root released before the sources", Pulled::aja, true, false },
        { "camera pulled, root released before the sources", Pulled::camera, true, false },
        { "DeckLink plugged and pulled while the root is released", Pulled::deckLink, false, true },
        { "AJA notices while the root is released", Pulled::aja, false, true },
        { "camera plugged and pulled while the root is released", Pulled::camera, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const zktest::HangWatchdog watchdog(60s, std::string("capture shutdown cycle \"") + c.name + "\"");
        runCycle(c.pulled, c.sourcesOutliveTheRelease, c.raceTheRelease);
        if (HasFatalFailure() || IsSkipped())
            return;
    }
}

} // namespace
