// The camera capture kind over the media layer's fake cameras, without GL: the "Format" and
// "Connection" parameters and what choosing them does to the camera, the enumerator's list, a
// device input the camera refuses, and the order in which session work runs on the input's queue.

#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"
#include "video/tests/AVFCameraFixtures.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVFEnumerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using zk::avl::CaptureFormat;
using zk::avl::FakeCamera;
using zktest::cameraDescription;
using zktest::cameraFormat;

using Choices = std::vector<std::pair<std::string, unsigned long>>;

// Flattens the choices into name and value pairs in the parameter's own order, so one comparison
// covers names, values and order.
Choices choicesOf(const zk::ParamChoice<unsigned long>& param)
{
    Choices out;
    for (const auto& choice : param.getChoices())
        out.emplace_back(choice.getName(), choice.value);
    return out;
}

// Holds the queue until released, so that tests see what is waiting behind it. The block keeps
// its own share of the state: it may run after the gate has gone.
class QueueGate
{
public:
    // The block copies the shared pointer and then waits on the promise, so nothing behind it on
    // the serial queue can start before release().
    explicit QueueGate(zk::avl::SerialQueue& queue)
    {
        queue.async([state = state] {
            state->opened.get_future().wait();
            // Set after the wait and before the queue goes on to its next block, so work that runs
            // behind the gate finds this already true.
            state->ran = true;
        });
    }
    // Releasing here means that leaving a scope early, as a failed ASSERT does, cannot leave the
    // queue blocked for good. Tests that wait for the queue after the gate's scope rely on it too.
    ~QueueGate() { release(); }
    void release()
    {
        // A second set_value on the same promise throws. The exchange lets the first caller
        // through, so an explicit release() followed by the destructor is harmless.
        if (!state->released.exchange(true))
            state->opened.set_value();
    }
    bool ran() const { return state->ran.load(); }

private:
    struct State
    {
        std::promise<void> opened;
        std::atomic<bool> released{ false };
        std::atomic<bool> ran{ false };
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

// Brings the root up and down around each test. The plugged cameras are a member and so outlive
// TearDown, while the devices and inputs are locals of the test bodies and are gone before the
// root shuts down.
class AVFCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = zk::Zenkit::create(0);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(root->setup());
    }
    void TearDown() override
    {
        root->release();
        root->shutdown();
        zk::Zenkit::deleteInstance();
    }

    // The camera's device and its one input; the input pointer must go before the device.
    struct Made
    {
        std::shared_ptr<FakeCamera> camera;
        std::shared_ptr<zk::CaptureDeviceAVF> device;
        std::shared_ptr<zk::CaptureDeviceAVFInput> input;
        // Resetting pointers that a test has already reset does nothing, so a test may destroy the
        // input and device itself. The camera goes last and can still be inspected after both.
        ~Made()
        {
            input.reset();
            device.reset();
        }
    };
    Made make(zk::avl::CaptureDeviceDescription description)
    {
        Made m;
        m.camera = cameras.plug(std::move(description));
        m.device = zktest::cameraDevice(m.camera);
        m.input = m.device->getAVFInput();
        return m;
    }

    zk::Zenkit* root = nullptr;
    zktest::PluggedCameras cameras;
};

TEST_F(AVFCaptureTest, FormatsGiveOneChoicePerSizeThatSelectsAFormatOfThatSize)
{
    // A choice's value is the format's index in the camera's own list, not its place among the
    // choices. In the second case 1280 x 720 is offered at index 0 with 25 and at index 2 with 50,
    // so its choice has value 2, yet it is listed after 640 x 480, whose value is 1.
    const struct
    {
        const char* name;
        std::vector<CaptureFormat> formats;
        Choices choices;
    } cases[] = {
        { "one width, two heights",
          { cameraFormat(1920, 1080, { 25, 30 }), cameraFormat(1920, 1200, { 60 }) },
          { { "1920 x 1080 @30.00", 0 }, { "1920 x 1200 @60.00", 1 } } },
        { "a size offered twice keeps the format of its best rate, sizes ascending",
          { cameraFormat(1280, 720, { 25 }), cameraFormat(640, 480, { 30 }), cameraFormat(1280, 720, { 50 }),
            cameraFormat(1280, 960, { 15 }) },
          { { "640 x 480 @30.00", 1 }, { "1280 x 720 @50.00", 2 }, { "1280 x 960 @15.00", 3 } } },
        { "an equal rate keeps the first", { cameraFormat(800, 600), cameraFormat(800, 600) }, { { "800 x 600 @30.00", 0 } } },
        { "no rate ranges", { cameraFormat(640, 480, {}) }, { { "640 x 480 @0.00", 0 } } },
        { "a fractional rate", { cameraFormat(320, 240, { 29.97 }) }, { { "320 x 240 @29.97", 0 } } },
        { "no formats", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Made m = make(cameraDescription("cam", c.formats));
        const auto& format = m.input->getFormat();
        EXPECT_EQ(choicesOf(*format), c.choices);
        const zk::ParamView* view = m.input->getParams()->getViewForParam(*format);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->get<style::control_type>(), style::ControlType(2));
        // The view's visibility is 1 when there is nothing to choose and 0 otherwise, and
        // Connection follows the same rule.
        EXPECT_EQ(view->get<style::visibility>(), style::Visibility(c.choices.empty() ? 1 : 0));

        // Each choice, picked while capturing, makes the camera use a format of the size it names.
        ASSERT_TRUE(m.input->open());
        // With no formats this loop has no turns, and the case shows that such a camera still
        // opens and closes.
        for (const auto& [name, value] : c.choices)
        {
            format->setValue(value, zk::ValueChangeInfo());
            // The change is applied on the input's queue, so the camera and the output can be
            // checked only after this wait.
            m.input->waitForQueue();
            const auto active = m.camera->activeFormat();
            ASSERT_TRUE(active);
            // Cuts the name at the rate, so "1280 x 720 @50.00" is compared as "1280 x 720".
            EXPECT_EQ(std::to_string(active->width) + " x " + std::to_string(active->height),
                      name.substr(0, name.find(" @")))
                << name;
            // The size alone cannot tell two formats of equal size apart. For 1280 x 720 at
            // indices 0 and 2, this check shows that the better one was taken.
            EXPECT_EQ(m.camera->activeFormatIndex(), int(value)) << name;
            const zk::avl::VideoSettings settings = m.input->getOutput()->videoSettings();
            EXPECT_EQ(settings.width, active->width) << name;
            EXPECT_EQ(settings.height, active->height) << name;
            EXPECT_EQ(settings.pixelFormat, zk::avl::PixelFormat::BGRA32) << name;
            EXPECT_TRUE(m.input->getSession()->isRunning()) << name;
        }
        m.input->close();
    }
}

TEST_F(AVFCaptureTest, MatchSizeSelectsTheFirstNearestFormatWhateverTheRate)
{
    // The first row asks for 25 and still gets the 1280 x 720 format, which runs at 60. In the
    // last row 960 x 600 is 320 and 120 away from both 640 x 480 and 1280 x 720, and the tie goes
    // to the lower index.
    const struct
    {
        int width, height;
        double rate;
        unsigned long selected;
    } cases[] = {
        { 1280, 720, 25, 1 },  { 1300, 700, 60, 1 }, { 0, 0, 30, 0 },
        { 4096, 2160, 30, 2 }, { 960, 600, 30, 0 }, // as near to the first as to the second
    };
    Made m = make(cameraDescription(
        "cam", { cameraFormat(640, 480, { 30 }), cameraFormat(1280, 720, { 60 }), cameraFormat(1920, 1080, { 24 }) }));
    EXPECT_TRUE(m.input->canMatchSize());
    for (const auto& c : cases)
    {
        // The first two rows both expect 1, so without this a matchSize that did nothing would
        // pass the second row on the value left by the first.
        m.input->getFormat()->setValue(7, zk::ValueChangeInfo()); // away from every answer
        // Works on the parameter on the calling thread: the input is never opened here, and the
        // value is read back without waiting for the queue.
        m.input->matchSize(c.width, c.height, c.rate);
        EXPECT_EQ(m.input->getFormat()->getValue(), c.selected) << c.width << "x" << c.height;
    }
}

TEST_F(AVFCaptureTest, ConnectionListsTheSourcesAndSwitchesThemOnTheQueue)
{
    {
        SCOPED_TRACE("no input sources");
        Made m = make(cameraDescription("bare"));
        EXPECT_TRUE(choicesOf(*m.input->getConnection()).empty());
        const zk::ParamView* view = m.input->getParams()->getViewForParam(*m.input->getConnection());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->get<style::visibility>(), style::Visibility(1));
    }

    auto description = cameraDescription("switch");
    description.inputSources = { { "src-a", "Composite" }, { "src-b", "S-Video" }, { "src-c", "HDMI" } };
    description.activeInputSource = 1;
    Made m = make(description);
    const auto& connection = m.input->getConnection();
    EXPECT_EQ(choicesOf(*connection), (Choices{ { "Composite", 0 }, { "S-Video", 1 }, { "HDMI", 2 } }));
    EXPECT_EQ(connection->getValue(), 1u) << "the active source is selected";
    const zk::ParamView* view = m.input->getParams()->getViewForParam(*connection);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->get<style::visibility>(), style::Visibility(0));

    // The steps build on each other: the second and third expect "src-c" because the first one put
    // it there and neither of them may move it.
    const struct
    {
        const char* name;
        bool refuseLock;
        unsigned long value;
        const char* active;
    } steps[] = {
        { "to the third source", false, 2, "src-c" },
        { "a refused configuration lock keeps the source", true, 0, "src-c" },
        { "an index past the list is skipped", false, 7, "src-c" },
        { "back to the first", false, 0, "src-a" },
    };
    ASSERT_TRUE(m.input->open());
    m.input->waitForQueue();
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // Must come before setValue, because the queue may try to take the lock as soon as the
        // change is queued.
        m.camera->setRefusesConfigurationLock(s.refuseLock);
        connection->setValue(s.value, zk::ValueChangeInfo());
        m.input->waitForQueue();
        EXPECT_EQ(m.camera->activeInputSource()->inputSourceID, s.active);
        // Whatever became of the change, capture runs again.
        EXPECT_TRUE(m.input->getSession()->isRunning());
        // A frame is taken only by a session that is there to receive it, so this checks delivery
        // as well as the running flag.
        EXPECT_TRUE(m.camera->deliverFrame());
        EXPECT_FALSE(m.camera->isLockedForConfiguration()) << "every lock taken is given back";
    }
    m.camera->setRefusesConfigurationLock(false);
    m.input->close();
}

TEST_F(AVFCaptureTest, EnumerationListsVideoCamerasNotMadeByBlackmagic)
{
    auto muxed = cameraDescription("cam-m");
    muxed.mediaTypes = { zk::avl::MediaType::Muxed };
    auto audio = cameraDescription("mic");
    audio.mediaTypes = { zk::avl::MediaType::Audio };
    auto deck = cameraDescription("bmd");
    // This description is given no media types of its own here, so the manufacturer is what the
    // test sets to keep it off the list.
    deck.manufacturer = "Blackmagic Design";
    auto video = cameraDescription("cam-v");
    // Video comes second on purpose for the check: a camera is listed if video is among its media
    // types, not just when it comes first.
    video.mediaTypes = { zk::avl::MediaType::Audio, zk::avl::MediaType::Video };

    auto enumerator = zk::CaptureDeviceAVFEnumerator::create();
    EXPECT_EQ(enumerator->getName(), "AV Foundation");
    std::vector<std::shared_ptr<zk::CaptureDevice>> devices;
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& d : devices)
            out.push_back(d->getUniqueId());
        return out;
    };
    // The steps capture these by reference. The second step fills them and later ones unplug
    // through them, so the order of the steps matters.
    std::shared_ptr<FakeCamera> camV, camM;
    const struct
    {
        const char* name;
        std::function<void()> act;
        bool changed;
        std::vector<std::string> listed;
    } steps[] = {
        { "nothing plugged", [] {}, false, {} },
        { "four plugged, two listed",
          [&] {
              camV = cameras.plug(video);
              cameras.plug(audio);
              camM = cameras.plug(muxed);
              cameras.plug(deck);
          },
          true,
          { "cam-v", "cam-m" } },
        { "an unchanged pass", [] {}, false, { "cam-v", "cam-m" } },
        { "a camera removed", [&] { camV->unplug(); }, true, { "cam-m" } },
        { "a new camera under a known id", [&] {
             camM->unplug();
             camM = cameras.plug(muxed);
         },
          true, { "cam-m" } },
        { "an audio device removed", [&] { cameras.cameras[1]->unplug(); }, false, { "cam-m" } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // Holds shared pointers, so the comparison below is by object and not by id. It also keeps
        // dropped devices alive until the end of the step.
        const std::vector<std::shared_ptr<zk::CaptureDevice>> before = devices;
        s.act();
        EXPECT_EQ(enumerator->updateDeviceList(devices), s.changed);
        EXPECT_EQ(ids(), s.listed);
        if (!s.changed)
        {
            EXPECT_EQ(devices, before) << "devices still there keep their objects";
        }
    }

    ASSERT_EQ(devices.size(), 1u);
    const auto& device = *devices[0];
    EXPECT_EQ(device.getBrand(), "AVFoundation");
    EXPECT_EQ(device.getName(), "");
    ASSERT_EQ(device.getNumInputs(), 1u);
    EXPECT_EQ(device.getNumOutputs(), 0u);
    auto input = device.getInput(0).lock();
    EXPECT_EQ(input->getUniqueId(), "CaptureAVFoundation_cam-m_input");
    EXPECT_EQ(input->getDisplayName(), "Camera cam-m");
    // Since the step that replugged "cam-m", camM is the new camera. The device must wrap that
    // one, which shows that an equal id is not enough for the old device to be kept.
    EXPECT_EQ(static_cast<const zk::CaptureDeviceAVF&>(device).getAVCaptureDevice(), camM);
    // The locked pointer shares ownership of the input, so it has to be given up before the list
    // drops the device.
    input.reset();
    devices.clear();
}

TEST_F(AVFCaptureTest, ACameraThatGivesNoInputFailsTheOpenAndLeavesTheStreamClosed)
{
    const struct
    {
        const char* name;
        std::function<void(FakeCamera&)> refuse;
        std::function<void(FakeCamera&)> allow;
        const char* logged;
    } cases[] = {
        { "in use elsewhere",
          [](FakeCamera& c) {
              c.setInputCreationError(zk::avl::Error::make(zk::avl::Error::DeviceInUse, "capture", "held by another"));
          },
          [](FakeCamera& c) { c.setInputCreationError(std::nullopt); },
          "Error opening AVFoundation input: capture error 11: held by another" },
        { "unplugged", [](FakeCamera& c) { c.unplug(); }, [](FakeCamera& c) { c.plug(); },
          "Error opening AVFoundation input: capture error 10: device cam is not connected" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Made m = make(cameraDescription("cam"));
        // The refusal starts after the device and input have been made, so it is open() that meets
        // it.
        c.refuse(*m.camera);
        zktest::LogCapture log;
        EXPECT_FALSE(m.input->open());
        EXPECT_TRUE(log.containsText(c.logged)) << testing::PrintToString(log.lines());
        // A failed open is not counted, and the session and output are already null on return,
        // without waiting for the queue.
        EXPECT_EQ(m.input->getStreamOpenCount(), 0);
        EXPECT_EQ(m.input->getSession(), nullptr);
        EXPECT_EQ(m.input->getOutput(), nullptr);

        // Nothing was left half made: once the camera gives its input, the stream opens.
        c.allow(*m.camera);
        ASSERT_TRUE(m.input->open());
        m.input->waitForQueue();
        EXPECT_TRUE(m.input->getSession()->isRunning());
        m.input->close();
    }
}

TEST_F(AVFCaptureTest, SessionWorkRunsOnTheQueueInOrder)
{
    const auto formats = std::vector<CaptureFormat>{ cameraFormat(64, 32), cameraFormat(128, 64) };
    {
        SCOPED_TRACE("a Format change while open queues a stop, then the update");
        Made m = make(cameraDescription("cam", formats));
        ASSERT_TRUE(m.input->open());
        m.input->waitForQueue();
        {
            // The queue was emptied just before, so the count below covers the format change
            // alone. The gate's own block goes straight to the queue and is not part of that
            // count.
            QueueGate gate(m.input->getQueue());
            m.input->getFormat()->setValue(1, zk::ValueChangeInfo());
            EXPECT_EQ(m.input->getPendingWork(), 2) << "a stop and the update, both waiting";
            EXPECT_EQ(m.camera->activeFormatIndex(), 0) << "nothing done on the calling thread";
            EXPECT_TRUE(m.input->getSession()->isRunning());
        }
        // Stays outside the gate's scope: waiting while the gate is held would never return.
        m.input->waitForQueue();
        EXPECT_EQ(m.input->getPendingWork(), 0);
        EXPECT_EQ(m.camera->activeFormatIndex(), 1);
        // Run the other way round, the stop would come last and leave the session stopped.
        EXPECT_TRUE(m.input->getSession()->isRunning()) << "the update ran after the stop";
        m.input->close();
    }
    {
        SCOPED_TRACE("openStream waits for the work queued before it");
        Made m = make(cameraDescription("cam", formats));
        std::atomic<bool> gateRanAtReturn{ false };
        {
            QueueGate gate(m.input->getQueue());
            m.input->getFormat()->setValue(1, zk::ValueChangeInfo()); // while closed
            // open() blocks until the gate is released, so it needs a thread of its own; called
            // from this one, it would never return.
            std::thread opener([&] {
                EXPECT_TRUE(m.input->open());
                gateRanAtReturn = gate.ran();
            });
            // Gives the opener time to reach open(). If it is late, the gate has already run and
            // the check still passes, so a slow machine weakens the test but cannot fail it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.release();
            opener.join();
        }
        EXPECT_TRUE(gateRanAtReturn);
        m.input->waitForQueue();
        EXPECT_EQ(m.camera->activeFormatIndex(), 1);
        m.input->close();
    }
    {
        SCOPED_TRACE("closeStream tears the session down on the queue");
        Made m = make(cameraDescription("cam", formats));
        ASSERT_TRUE(m.input->open());
        m.input->waitForQueue();
        // Keeps the output past the teardown, so its delegate can still be checked once
        // getOutput() returns null.
        const auto output = m.input->getOutput();
        {
            QueueGate gate(m.input->getQueue());
            EXPECT_TRUE(m.input->close());
            // The count drops on the calling thread at once, while the session and the delegate
            // stay until the two queued pieces of work have run.
            EXPECT_EQ(m.input->getStreamOpenCount(), 0);
            EXPECT_NE(m.input->getSession(), nullptr) << "still there until the queue gets to it";
            EXPECT_NE(output->sampleBufferDelegate(), nullptr);
            EXPECT_EQ(m.input->getPendingWork(), 2);
        }
        m.input->waitForQueue();
        EXPECT_EQ(m.input->getSession(), nullptr);
        EXPECT_EQ(m.input->getOutput(), nullptr);
        EXPECT_EQ(output->sampleBufferDelegate(), nullptr);
        EXPECT_FALSE(m.camera->deliverFrame()) << "no session takes frames";
    }
    {
        SCOPED_TRACE("destruction drains the queue");
        Made m = make(cameraDescription("cam", formats));
        ASSERT_TRUE(m.input->open());
        m.input->waitForQueue();
        std::atomic<bool> lastRan{ false };
        // Kept on the heap so that it can be let go by hand at the end, after the input and its
        // queue have been given up.
        auto gate = std::make_unique<QueueGate>(m.input->getQueue());
        m.input->getFormat()->setValue(1, zk::ValueChangeInfo());
        // Queued last, behind the gate and the format change, so it shows that the queue was
        // drained to its end and not just past the first block.
        m.input->getQueue().async([&] { lastRan = true; });
        std::atomic<bool> destroyed{ false };
        // Destroying the input waits for the blocked queue, so it runs on another thread while
        // this one keeps the means to release the gate. The input goes before the device, as
        // elsewhere.
        std::thread destroyer([&] {
            m.input.reset();
            m.device.reset();
            destroyed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Fails only if destruction finished with the gate still shut; a destroyer that starts
        // late passes as well.
        EXPECT_FALSE(destroyed) << "waits for the queue";
        gate->release();
        destroyer.join();
        EXPECT_TRUE(lastRan);
        EXPECT_EQ(m.camera->activeFormatIndex(), 1) << "the queued change ran before the input went";
        // The gate was released above, so its destructor does nothing to the promise, and the
        // state it shares with the block does not depend on the queue.
        gate.reset();
    }
}

} // namespace
