// A camera input under its threads (run under ThreadSanitizer too): the camera delivers frames on
// a thread of its own into the input's queue, the render thread takes textures through affect
// and reads the stream's geometry, and a hot-plug thread unplugs the camera mid-stream and lets
// the enumerator drop its device while the render thread still holds the input now and then.

#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/formats/avfoundation/media/ZKFakeCamera.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVF.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVFEnumerator.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVFInput.h"
#include "video/tests/CaptureRootTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace avl = zk::avl;
using Clock = std::chrono::steady_clock;

class AVFCaptureThreadsTest : public zktest::CaptureRootTest
{
protected:
    void SetUp() override { bringUp(0); }

    static std::shared_ptr<avl::FakeCamera> camera(const char* id)
    {
        avl::CaptureDeviceDescription description;
        description.uniqueID = id;
        description.manufacturer = "Threads";
        description.localizedName = "Threads Camera";
        description.formats = { { 320, 180, avl::fourCC("BGRA"), { { 1, 60 } } },
                                { 160, 90, avl::fourCC("BGRA"), { { 1, 30 } } } };
        return avl::FakeCamera::create(description);
    }
};

TEST_F(AVFCaptureThreadsTest, FramesOnTheQueueAgainstTheRenderThreadAndAnUnplugMidStream)
{
    const struct
    {
        const char* name;
        avl::PixelFormat delivery;
        bool changeFormat; // the host thread also switches "Format" while frames flow
    } cases[] = {
        { "BGRA", avl::PixelFormat::BGRA32, false },
        { "RGBA with format changes", avl::PixelFormat::RGBA32, true },
        { "planar", avl::PixelFormat::YUV420BiPlanar, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto cam = camera("threads-camera");
        cam->setDeliveryFormat(c.delivery);
        cam->plug();
        auto enumerator = zk::CaptureDeviceAVFEnumerator::create();
        std::vector<std::shared_ptr<zk::CaptureDevice>> devices;
        ASSERT_TRUE(enumerator->updateDeviceList(devices));
        ASSERT_EQ(devices.size(), 1u);
        std::weak_ptr<zk::CaptureDeviceInput> weak = devices[0]->getInput(0);
        {
            auto input = std::dynamic_pointer_cast<zk::CaptureDeviceAVFInput>(weak.lock());
            ASSERT_TRUE(input);
            ASSERT_TRUE(input->open());
            input->waitForQueue();
        }

        // The camera at full speed on its own thread.
        std::atomic<bool> stop{ false };
        std::atomic<uint64_t> offered{ 0 };
        std::thread producer([&] {
            while (!stop.load())
            {
                cam->deliverFrame();
                offered.fetch_add(1);
            }
        });

        // The hot-plug thread: unplugs once frames flow and the render thread has taken some, then
        // the enumerator's rescan drops the device there (its deleter force-closes the input).
        const bool planar = c.delivery == avl::PixelFormat::YUV420BiPlanar;
        std::atomic<uint64_t> textures{ 0 };
        std::atomic<bool> unplugged{ false };
        std::thread hotplug([&] {
            // Generous: under a sanitizer on a busy machine the first ten textures can take long.
            const auto until = Clock::now() + std::chrono::seconds(60);
            while ((cam->framesDelivered() < 60 || (!planar && textures.load() < 10)) && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cam->unplug();
            unplugged = true;
            enumerator->updateDeviceList(devices);
        });

        zk::AffectorContext context;
        context.addExtension(std::make_unique<zk::ContextExtensionGFX>(renderer()));
        zk::TimeInfo time;
        uint64_t checks = 0, afterUnplug = 0;
        // Past the hot-plug thread's own deadline, so the render side never stops first.
        const auto until = Clock::now() + std::chrono::seconds(90);
        while (Clock::now() < until)
        {
            // As a capture source does: the input only while its device lives.
            auto input = std::dynamic_pointer_cast<zk::CaptureDeviceAVFInput>(weak.lock());
            if (!input)
                break;
            time.setTime(time.getTime() + 1.0);
            input->update(time);
            const bool fresh = !input->getFrameBuffer().isTaken();
            zk::AffectableGroup group;
            input->affect(context, group);
            if (fresh && input->getFrameBuffer().isTaken())
                textures.fetch_add(1);
            if (unplugged.load())
                ++afterUnplug;
            checks += input->getWidth() + input->getHeight() + uint64_t(input->getStreamOpenCount());
            if (c.changeFormat && !unplugged.load() && (checks & 7) == 0)
                input->getFormat()->setValue((input->getFormat()->getValue() + 1) % 2, zk::ValueChangeInfo());
        }
        hotplug.join();
        stop = true;
        producer.join();

        EXPECT_TRUE(weak.expired()) << "the rescan dropped the device and its input";
        EXPECT_TRUE(devices.empty());
        EXPECT_GT(offered.load(), 0u);
        EXPECT_GT(checks, 0u);
        EXPECT_GE(cam->framesDelivered(), 60u);
        if (planar)
            EXPECT_EQ(textures.load(), 0u) << "planar frames upload nothing";
        else
            EXPECT_GE(textures.load(), 10u);
        EXPECT_FALSE(cam->isConnected());
    }
}

} // namespace
