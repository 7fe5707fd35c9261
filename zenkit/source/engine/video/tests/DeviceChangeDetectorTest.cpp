/*
 * Checks how a DeviceChangeDetector passes hot-plug notices and the events of added broadcasters
 * to its listeners, on a clock the tests move by hand. A test picks the update factory, builds a
 * detector, feeds it acts at chosen times and compares what a Recorder heard, times included. With
 * the manual updater, USB and FireWire notices come out 2500 ms after the last one of a burst,
 * while PCI and capture events come out at once. The clock, the update factory and the fake
 * hot-plug pointer are static state shared by the tests, so the factory is set before a detector
 * is built and put back after each test.
 */
#include "core/signals/ZKAsyncUpdatable.h"
#include "core/devices/ZKDeviceChange.h"
#include "core/tests/FakeDeviceSources.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "video/tests/ManualUpdater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using zk::DeviceCategory;

using zk::FakeHotplug;

using zktest::ManualUpdater;

// What the detector's listeners hear, with the time on the test's clock.
class Recorder : public zk::DeviceChangeListener
{
public:
    // Events become short texts so that whole sequences compare as values: a sign for connected
    // (+), disconnected (-) or changed (~), then the category number and, where one is given, a
    // name after a colon, as in "+1:Deck 1".
    void DeviceGotConnected(DeviceCategory c) override { add("+" + std::to_string(c)); }
    void DeviceGotDisconnected(DeviceCategory c) override { add("-" + std::to_string(c)); }
    void DeviceChanged(DeviceCategory c) override { add("~" + std::to_string(c)); }
    void DeviceGotConnected(DeviceCategory c, const std::wstring& n) override
    {
        // Each wide character is narrowed on its own, which keeps ASCII names such as the one used
        // here intact and no others.
        add("+" + std::to_string(c) + ":" + std::string(n.begin(), n.end()));
    }
    void DeviceGotDisconnected(DeviceCategory c, const std::wstring& n) override
    {
        add("-" + std::to_string(c) + ":" + std::string(n.begin(), n.end()));
    }
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The stamp is the clock at the moment of hearing, not of the cause, so a gathered event
        // shows its delay: a notice at 0 is recorded at 2500.
        events.emplace_back(ManualUpdater::nowMs, e);
    }
    std::vector<std::pair<double, std::string>> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The list is emptied as it is handed over, so a second call returns just what was heard
        // since the first.
        return std::exchange(events, {});
    }
    std::mutex mutex;
    // Milliseconds and text, in the order heard; guarded by the mutex.
    std::vector<std::pair<double, std::string>> events;
};

using Events = std::vector<std::pair<double, std::string>>;

// What happens at a moment: a hot-plug notice of the kernel or an event of the capture-device
// manager (category 1, through a broadcaster added to the detector).
enum class Act
{
    UsbIn,
    UsbOut,
    PciIn,
    PciOut,
    FirewireIn,
    FirewireOut,
    CaptureIn,
    CaptureOut,
    CaptureInNamed,
    CaptureChanged,
};

struct Step
{
    // Absolute time on the test's clock, not the distance from the step before. The steps of a
    // case are listed in rising order.
    double atMs;
    Act act;
};

class DeviceChangeDetectorTest : public ::testing::Test
{
protected:
    // The clock is static and would otherwise start where the previous test left it.
    void SetUp() override { ManualUpdater::nowMs = 0; }
    void TearDown() override
    {
        // The factory is static too; without this the next test would begin with the manual
        // updater.
        zk::AsyncUpdatableImpl::creationFunc = &zk::createDummy;
        // By now the test body's detectors are destroyed, so the shared hot-plug detector must be
        // gone and no updater may be left registered.
        EXPECT_EQ(zk::IOKitServiceDetector::getInstance(), nullptr);
        EXPECT_TRUE(ManualUpdater::all().empty());
    }
    // As a fixture member it outlives the detectors that are local to a test body.
    zk::ScopedFakeDeviceSources fakes;

    // Turns an act into a call: the USB, PCI and FireWire acts go to the hot-plug detector, the
    // capture acts go out through the given broadcaster to whoever listens to it.
    static void perform(Act act, zk::DeviceChangeBroadcaster& capture)
    {
        using One = void (zk::DeviceChangeListener::*)(DeviceCategory);
        using Named = void (zk::DeviceChangeListener::*)(DeviceCategory, const std::wstring&);
        zk::IOKitServiceDetector& hub = *FakeHotplug::detector;
        switch (act)
        {
        case Act::UsbIn: hub.usbDeviceAdded(); break;
        case Act::UsbOut: hub.usbDeviceRemoved(); break;
        case Act::PciIn: hub.pciDeviceAdded(); break;
        case Act::PciOut: hub.pciDeviceRemoved(); break;
        case Act::FirewireIn: hub.firewireDeviceAdded(); break;
        case Act::FirewireOut: hub.firewireDeviceRemoved(); break;
        case Act::CaptureIn:
            // DeviceGotConnected and DeviceGotDisconnected are overloaded with and without a name,
            // so the cast has to choose one. DeviceChanged below has one form and needs no cast.
            capture.callListeners(static_cast<One>(&zk::DeviceChangeListener::DeviceGotConnected), zk::DEVICE_CAPTURE,
                                  zk::CallType::standard);
            break;
        case Act::CaptureOut:
            capture.callListeners(static_cast<One>(&zk::DeviceChangeListener::DeviceGotDisconnected),
                                  zk::DEVICE_CAPTURE, zk::CallType::standard);
            break;
        case Act::CaptureInNamed:
            capture.callListeners(static_cast<Named>(&zk::DeviceChangeListener::DeviceGotConnected),
                                  zk::DEVICE_CAPTURE, std::wstring(L"Deck 1"), zk::CallType::standard);
            break;
        case Act::CaptureChanged:
            capture.callListeners(&zk::DeviceChangeListener::DeviceChanged, zk::DEVICE_CAPTURE,
                                  zk::CallType::standard);
            break;
        }
    }
};

TEST_F(DeviceChangeDetectorTest, BurstsOfUsbAndFirewireAreGatheredOthersPassAtOnce)
{
    // The expected times come from the last gathered notice plus 2500 ms. FireWire notices at 0,
    // 2000 and 2100 give 4600: the later ones restart the wait, otherwise the first would have
    // been delivered at 2500. One delivery reports a category once per direction, lower category
    // first and connected before disconnected, whatever order the notices had.
    const struct
    {
        const char* name;
        bool hostUpdater; // false: the default update, which runs at once
        std::vector<Step> steps;
        // Compared as a whole, so an extra, missing or reordered event fails the case.
        Events heard;
    } cases[] = {
        { "three USB arrivals 100 ms apart",
          true,
          { { 0, Act::UsbIn }, { 100, Act::UsbIn }, { 200, Act::UsbIn } },
          { { 2700, "+2" } } },
        { "a USB arrival, then a removal",
          true,
          { { 0, Act::UsbIn }, { 1000, Act::UsbOut } },
          { { 3500, "+2" }, { 3500, "-2" } } },
        { "a removal, then an arrival: connected still first",
          true,
          { { 0, Act::UsbOut }, { 100, Act::UsbIn } },
          { { 2600, "+2" }, { 2600, "-2" } } },
        { "two bursts far apart", true, { { 0, Act::UsbIn }, { 5000, Act::UsbIn } }, { { 2500, "+2" }, { 7500, "+2" } } },
        { "FireWire is gathered like USB",
          true,
          { { 0, Act::FirewireIn }, { 2000, Act::FirewireIn }, { 2100, Act::FirewireOut } },
          { { 4600, "+6" }, { 4600, "-6" } } },
        { "USB and FireWire in one delivery, by category",
          true,
          { { 0, Act::FirewireOut }, { 100, Act::UsbIn } },
          { { 2600, "+2" }, { 2600, "-6" } } },
        { "PCI passes at once", true, { { 50, Act::PciIn }, { 60, Act::PciOut } }, { { 50, "+3" }, { 60, "-3" } } },
        { "PCI inside a USB burst",
          true,
          { { 0, Act::UsbIn }, { 100, Act::PciIn } },
          { { 100, "+3" }, { 2500, "+2" } } },
        { "capture devices pass at once",
          true,
          { { 10, Act::CaptureIn }, { 20, Act::CaptureOut }, { 30, Act::CaptureInNamed }, { 40, Act::CaptureChanged } },
          { { 10, "+1" }, { 20, "-1" }, { 30, "+1:Deck 1" }, { 40, "~1" } } },
        { "without a host's updates USB passes at once",
          false,
          { { 0, Act::UsbIn }, { 100, Act::UsbIn }, { 200, Act::UsbOut } },
          { { 0, "+2" }, { 100, "+2" }, { 200, "-2" } } },
    };
    for (const auto& c : cases)
    {
        // Set before the detector is built below, so that the updates it creates come from the
        // factory this case asks for.
        zk::AsyncUpdatableImpl::creationFunc = c.hostUpdater ? &ManualUpdater::create : &zk::createDummy;
        ManualUpdater::nowMs = 0;
        // Declared outside the inner block so that it outlives the detector that calls it.
        Recorder recorder;
        {
            zk::DeviceChangeDetector detector;
            auto capture = std::make_shared<zk::DeviceChangeBroadcaster>();
            detector.addDetector(capture);
            detector.addListener(recorder, false);
            // Building the detector must have brought up the hot-plug detector, through which the
            // steps are sent.
            ASSERT_NE(FakeHotplug::detector, nullptr) << c.name;
            for (const Step& step : c.steps)
            {
                // Deliveries that fall due on the way run at their own time before the step does.
                // In the case of two bursts, moving to 5000 passes 2500, where the first "+2" is
                // heard.
                ManualUpdater::advanceTo(step.atMs);
                perform(step.act, *capture);
            }
            // Far beyond the latest expected delivery at 7500, so a late or repeated one would be
            // recorded too.
            ManualUpdater::advanceTo(20000);
            EXPECT_EQ(recorder.take(), c.heard) << c.name;
            detector.removeListener(recorder);
            detector.removeDetector(capture);
        }
        // Checked after the block, when the detector's destructor has given back its reference to
        // the shared hot-plug detector.
        EXPECT_EQ(zk::IOKitServiceDetector::getReferenceCount(), 0) << c.name;
    }
}

TEST_F(DeviceChangeDetectorTest, OnlyAddedSourcesAreHeardAndAnUnknownRemovalChangesNothing)
{
    zk::AsyncUpdatableImpl::creationFunc = &ManualUpdater::create;
    Recorder recorder;
    zk::DeviceChangeDetector detector;
    detector.addListener(recorder, false);
    auto capture = std::make_shared<zk::DeviceChangeBroadcaster>();
    auto stranger = std::make_shared<zk::DeviceChangeBroadcaster>();
    detector.addDetector(capture);
    detector.addDetector(capture); // twice: still heard once
    // A null source is ignored, both when added and when removed below.
    detector.addDetector(nullptr);

    // Removing a broadcaster that was never added must leave the added one in place.
    detector.removeDetector(stranger);
    detector.removeDetector(nullptr);
    perform(Act::CaptureIn, *capture);
    perform(Act::CaptureIn, *stranger);
    FakeHotplug::detector->pciDeviceAdded(); // the platform detectors are still heard
    FakeHotplug::detector->usbDeviceAdded();
    ManualUpdater::advanceTo(3000);
    // The stranger's event is missing and the twice-added source is heard once. USB, raised after
    // PCI at time 0, arrives 2500 ms later because it is gathered.
    EXPECT_EQ(recorder.take(), (Events{ { 0, "+1" }, { 0, "+3" }, { 2500, "+2" } }));

    detector.removeDetector(capture);
    // One removal undoes both additions, and the second one finds nothing to do.
    detector.removeDetector(capture);
    perform(Act::CaptureIn, *capture);
    FakeHotplug::detector->pciDeviceRemoved();
    // The clock still stands at 3000. The removed source stays silent while the platform's PCI
    // notice gets through.
    EXPECT_EQ(recorder.take(), (Events{ { 3000, "-3" } }));
    detector.removeListener(recorder);
}

TEST_F(DeviceChangeDetectorTest, DestroyingTheDetectorDropsAPendingDelivery)
{
    zk::AsyncUpdatableImpl::creationFunc = &ManualUpdater::create;
    Recorder recorder;
    // Lives outside the block so that it outlasts the detector and can still send events
    // afterwards.
    auto capture = std::make_shared<zk::DeviceChangeBroadcaster>();
    {
        zk::DeviceChangeDetector detector;
        detector.addDetector(capture);
        detector.addListener(recorder, false);
        FakeHotplug::detector->usbDeviceAdded();
        // The USB delivery is due at 2500, so the detector is destroyed at 100 with it still
        // pending. Moving on to 5000 would bring it out if it had survived.
        ManualUpdater::advanceTo(100);
        // Not removed by its owner: the detector stops listening to it all the same.
    }
    ManualUpdater::advanceTo(5000);
    perform(Act::CaptureIn, *capture);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(zk::IOKitServiceDetector::getReferenceCount(), 0);
}

} // namespace
