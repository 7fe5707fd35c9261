// A camera plugged in and unplugged, from end to end: its USB notice through the core's hot-plug
// hub, the device-change detector's gathering (2500 ms, on an updater the test moves by hand), the
// capture-device manager's rescan and announcement, and a capture source restored from saved
// state that binds to the camera's input when it arrives and keeps its state while it is away.

#include "animation/behaviour/ZKPositions.h"
#include "core/signals/ZKAsyncUpdatable.h"
#include "core/devices/ZKDeviceChange.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "core/tests/FakeDeviceSources.h"
#include "core/tests/LogCapture.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "video/formats/avfoundation/media/ZKCaptureHotplug.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "video/sources/capture/ZKCaptureDeviceVideoSource.h"
#include "video/tests/AVFCameraFixtures.h"
#include "video/tests/ManualUpdater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using zktest::ManualUpdater;

// What the detector's listeners hear, with the time on the test's clock.
class Heard : public zk::DeviceChangeListener
{
public:
    void DeviceGotConnected(zk::DeviceCategory c) override { events.emplace_back(ManualUpdater::nowMs, "+" + std::to_string(c)); }
    void DeviceGotDisconnected(zk::DeviceCategory c) override
    {
        events.emplace_back(ManualUpdater::nowMs, "-" + std::to_string(c));
    }
    using zk::DeviceChangeListener::DeviceGotConnected;
    using zk::DeviceChangeListener::DeviceGotDisconnected;
    // In order of time and text: the manager announces from inside the detector's delivery.
    std::vector<std::pair<double, std::string>> take()
    {
        std::sort(events.begin(), events.end());
        return std::exchange(events, {});
    }

private:
    std::vector<std::pair<double, std::string>> events;
};

using Events = std::vector<std::pair<double, std::string>>;

class AVFHotplugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ManualUpdater::nowMs = 0;
        zk::AsyncUpdatableImpl::creationFunc = &ManualUpdater::create;
        // Hot-plug notices come from the cameras themselves.
        zk::IOKitServiceDetector::setSourceFactory(&zk::avl::CaptureHotplugSource::make);
        root = zk::Zenkit::create(zk::Zenkit::CAPTURE_DEVICES_BIT | zk::Zenkit::DEVICE_DETECTION_BIT);
        ASSERT_TRUE(root->setup());
        manager = root->getCaptureDeviceManager();
        ASSERT_NE(manager, nullptr);
        root->getDeviceChangeDetector()->addListener(heard, false);
    }

    void TearDown() override
    {
        if (root->getDeviceChangeDetector())
            root->getDeviceChangeDetector()->removeListener(heard);
        sources.clear();
        root->release();
        root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::AsyncUpdatableImpl::creationFunc = &zk::createDummy;
        EXPECT_TRUE(ManualUpdater::all().empty());
    }

    zk::CaptureDeviceVideoSource* keep(zk::VideoSource* source)
    {
        if (source)
            sources.emplace_back(source);
        return dynamic_cast<zk::CaptureDeviceVideoSource*>(source);
    }

    std::shared_ptr<zk::CaptureDeviceAVFInput> liveInput() const
    {
        return std::dynamic_pointer_cast<zk::CaptureDeviceAVFInput>(manager->getDeviceInput(inputId).lock());
    }

    // The "CaptureStream" child of the source's state as written; empty when there is none.
    static std::string streamStateOf(zk::VideoSource& source)
    {
        zk::XmlDocument document;
        zk::XmlNode* state = source.writeState(document, true);
        zk::XmlNode* stream = state ? state->first_node("CaptureStream") : nullptr;
        return stream ? zk::XmlUtils::nodeToString(stream) : std::string();
    }

    // Plugged in and unplugged by the test: unplugged when the test ends, after the root is gone.
    zktest::PluggedCameras cameras;
    zk::ScopedFakeDeviceSources fakes;
    zk::Zenkit* root = nullptr;
    zk::CaptureDeviceManager* manager = nullptr;
    Heard heard;
    std::vector<std::unique_ptr<zk::VideoSource>> sources;
    const std::string inputId = "CaptureAVFoundation_usb-cam_input";
};

TEST_F(AVFHotplugTest, APluggedCameraBindsARestoredSourceWhichKeepsItsStateWhileTheCameraIsAway)
{
    auto camera = cameras.plug(zktest::cameraDescription(
        "usb-cam", { zktest::cameraFormat(640, 480, { 30 }), zktest::cameraFormat(1280, 720, { 25 }) }));
    ManualUpdater::advanceTo(2499);
    EXPECT_TRUE(heard.take().empty()) << "the burst is still being gathered";
    ManualUpdater::advanceTo(2500);
    EXPECT_EQ(heard.take(), (Events{ { 2500, "+1" }, { 2500, "+2" } }));

    // A source of the camera with the second format chosen, saved, then the camera taken away.
    zk::XmlDocument document;
    zk::XmlNode* saved = nullptr;
    {
        std::unique_ptr<zk::VideoSource> original(manager->createSource(inputId));
        ASSERT_NE(original, nullptr);
        liveInput()->getFormat()->setValue(1, zk::ValueChangeInfo());
        saved = original->writeState(document, true);
    }
    camera->unplug();
    ManualUpdater::advanceTo(5000);
    EXPECT_EQ(heard.take(), (Events{ { 5000, "-1" }, { 5000, "-2" } }));
    EXPECT_EQ(liveInput(), nullptr);

    // Restored while the camera is absent: it waits, unbound.
    auto* source = keep(manager->createSourceFromXML(saved));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getDeviceId(), inputId);
    const std::string state = streamStateOf(*source);
    ASSERT_NE(state.find("Format"), std::string::npos) << state;

    double now = 10000;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "first plug" : "plugged back");
        ManualUpdater::advanceTo(now);
        camera->plug();
        ManualUpdater::advanceTo(now + 2500);
        EXPECT_EQ(heard.take(), (Events{ { now + 2500, "+1" }, { now + 2500, "+2" } }));

        zktest::LogCapture log;
        source->update(zk::TimeInfo(now + 2500), zk::Positions());
        EXPECT_TRUE(log.contains("   INFO: CaptureVideoSource opened device!"));
        auto input = liveInput();
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->getStreamOpenCount(), 1);
        EXPECT_EQ(input->getFormat()->getValue(), 1u) << "the saved \"Format\"";
        input->waitForQueue();
        EXPECT_EQ(camera->activeFormatIndex(), 1);
        EXPECT_TRUE(input->getSession()->isRunning());
        EXPECT_TRUE(camera->deliverFrame()) << "capturing";
        input->waitForQueue();
        EXPECT_EQ(input->getSize(), std::make_pair(1280u, 720u));
        EXPECT_EQ(streamStateOf(*source), state);
        input.reset();

        camera->unplug();
        ManualUpdater::advanceTo(now + 5000);
        EXPECT_EQ(heard.take(), (Events{ { now + 5000, "-1" }, { now + 5000, "-2" } }));
        EXPECT_EQ(liveInput(), nullptr);
        log.clear();
        source->update(zk::TimeInfo(now + 5000), zk::Positions());
        EXPECT_FALSE(log.containsText("opened device"));
        EXPECT_EQ(source->getDeviceId(), inputId) << "unbound, still naming its input";
        EXPECT_EQ(source->getSettings(), nullptr);
        EXPECT_EQ(streamStateOf(*source), state) << "its state kept while the camera is away";
        now += 10000;
    }
}

} // namespace
