/*
 * Drives the device change detectors without hardware: fake hotplug and display sources deliver
 * the notices, and a hand-ticked timer collection decides when the display count is compared. A
 * recorder turns each announcement into a sign and a category number, which the cases compare as
 * lists of strings. PCI and FireWire detectors share one reference-counted hub, and the fixture
 * checks after each case that it is gone. The last case is separate and feeds raw bytes to the
 * uevent parser.
 */
#include "animation/ZKOverrideableTimer.h"
#include "core/devices/ZKDeviceChange.h"
#include "core/devices/ZKUeventMonitor.h"
#include "core/tests/FakeDeviceSources.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using zk::DeviceCategory;

using zk::FakeDisplays;
using zk::FakeHotplug;

// A timer collection the test ticks by hand.
class ManualTimers : public zk::OverrideableTimer::Collection
{
public:
    void timerAdded(zk::OverrideableTimer*) override {}
    // Also serves timerStopped, so it must accept a timer that is not in the list; erasing an
    // empty range changes nothing.
    void timerRemoved(zk::OverrideableTimer* t) override { running.erase(std::remove(running.begin(), running.end(), t), running.end()); }
    void timerStarted(zk::OverrideableTimer* t, int) override
    {
        // Starting a timer that already runs must not list it twice, or one tick would call it
        // twice.
        if (std::find(running.begin(), running.end(), t) == running.end())
            running.push_back(t);
    }
    void timerStopped(zk::OverrideableTimer* t) override { timerRemoved(t); }
    void tick()
    {
        // Walks a copy, because a callback may stop its own timer and so erase from running during
        // the loop.
        auto now = running;
        for (auto* t : now)
            t->timerCallback();
    }
    std::vector<zk::OverrideableTimer*> running;
};

// Writes "+" for connected, "-" for disconnected and "~" for changed, followed by the category
// number. The mutex allows announcements to arrive on a thread other than the one that calls
// take().
class Recorder : public zk::DeviceChangeListener
{
public:
    void DeviceGotConnected(DeviceCategory c) override { add("+" + std::to_string(c)); }
    void DeviceGotDisconnected(DeviceCategory c) override { add("-" + std::to_string(c)); }
    void DeviceChanged(DeviceCategory c) override { add("~" + std::to_string(c)); }
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Hands over the events and leaves the list empty, so each call returns only what came
        // since the last one.
        return std::exchange(events, {});
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class DeviceChangeTest : public ::testing::Test
{
protected:
    void SetUp() override { zk::OverrideableTimer::Collection::install(timers); }
    // Runs after the case's local detectors are destroyed, so a hub that still exists here means a
    // reference was not given back.
    void TearDown() override
    {
        zk::OverrideableTimer::Collection::install(nullptr);
        EXPECT_EQ(zk::IOKitServiceDetector::getInstance(), nullptr);
    }
    zk::ScopedFakeDeviceSources fakes;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
};

TEST_F(DeviceChangeTest, PlatformDetectorsAnnounceTheirCategories)
{
    Recorder recorder;
    {
        std::unique_ptr<zk::PCIChangeDetector> pci(zk::PCIChangeDetector::Create());
        std::unique_ptr<zk::FirewireChangeDetector> firewire(zk::FirewireChangeDetector::Create());
        std::unique_ptr<zk::DisplayChangeDetector> displays(zk::DisplayChangeDetector::Create());
        // The casts give the three pointers one common type, which the braced list needs.
        for (zk::DeviceChangeBroadcaster* d : { static_cast<zk::DeviceChangeBroadcaster*>(pci.get()),
                                                static_cast<zk::DeviceChangeBroadcaster*>(firewire.get()),
                                                static_cast<zk::DeviceChangeBroadcaster*>(displays.get()) })
            d->addListener(recorder, false);
        ASSERT_NE(FakeHotplug::detector, nullptr);
        EXPECT_EQ(FakeHotplug::subscriptions, 1); // one hub for the PCI and FireWire detectors

        FakeHotplug::detector->pciDeviceAdded();
        FakeHotplug::detector->pciDeviceRemoved();
        FakeHotplug::detector->firewireDeviceAdded();
        FakeHotplug::detector->firewireDeviceRemoved();
        FakeHotplug::detector->usbDeviceAdded(); // no USB detector here
        EXPECT_EQ(recorder.take(), (std::vector<std::string>{ "+3", "-3", "+6", "-6" }));

        // Displays: a reconfiguration that only begins starts nothing; one that adds does.
        FakeDisplays::callback(1, 1);
        EXPECT_TRUE(timers->running.empty());
        FakeDisplays::callback(1, 0x11);
        EXPECT_EQ(timers->running.size(), 1u);
        // Changed after the notice but before the tick: the detector reads the count when the
        // timer fires, not when the notice arrives.
        FakeDisplays::displays = 2;
        FakeDisplays::callback(1, 0x20); // a second notice before the tick: one comparison
        timers->tick();
        EXPECT_TRUE(timers->running.empty());
        FakeDisplays::callback(1, 0x8); // mode change, same count
        timers->tick();
        // The count rises before the ignored move. Had the move been acted on, its tick would
        // announce the rise and the next notice would add another "~0".
        FakeDisplays::displays = 4;
        FakeDisplays::callback(1, 0x4); // a move alone is ignored
        timers->tick();
        FakeDisplays::callback(1, 0x1000);
        timers->tick();
        FakeDisplays::failCount = true;
        FakeDisplays::callback(1, 0x10);
        timers->tick(); // count fails: nothing announced
        // The drop to 2 gives "-0", the mode change at 2 gives "~0", and the rise from 2 to 4
        // gives "+0" only with the notice after the move.
        EXPECT_EQ(recorder.take(), (std::vector<std::string>{ "-0", "~0", "+0" }));

        // Listeners are taken off while the detectors still exist; these are destroyed at the end
        // of this scope, which brings the hub's reference count to zero.
        for (zk::DeviceChangeBroadcaster* d : { static_cast<zk::DeviceChangeBroadcaster*>(pci.get()),
                                                static_cast<zk::DeviceChangeBroadcaster*>(firewire.get()),
                                                static_cast<zk::DeviceChangeBroadcaster*>(displays.get()) })
            d->removeListener(recorder);
    }
    EXPECT_EQ(zk::IOKitServiceDetector::getReferenceCount(), 0);
}

TEST_F(DeviceChangeTest, HubLivesWhileAnyListenerDoes)
{
    std::unique_ptr<zk::PCIChangeDetector> a(zk::PCIChangeDetector::Create());
    std::unique_ptr<zk::PCIChangeDetector> b(zk::PCIChangeDetector::Create());
    zk::IOKitServiceDetector* hub = zk::IOKitServiceDetector::getInstance();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(zk::IOKitServiceDetector::getReferenceCount(), 2);
    Recorder recorder;
    b->addListener(recorder, false);
    // Takes the count from 2 to 1. The raw hub pointer stays valid because b still holds a
    // reference, and notices sent through it still reach b's listener.
    a.reset();
    EXPECT_EQ(zk::IOKitServiceDetector::getInstance(), hub);
    hub->pciDeviceAdded();
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{ "+3" }));
    b->removeListener(recorder);
    b.reset();
    EXPECT_EQ(zk::IOKitServiceDetector::getInstance(), nullptr);
}

TEST(UeventMonitor, ParsesBoundedNotices)
{
    const char raw[] = "add@/devices/pci0000:00/usb1\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0=x\0NOEQ\0SEQNUM=12";
    // Leaves out the terminator the compiler adds to the literal, so the last field ends at the
    // given length and not at a zero byte.
    const auto notice = zk::UeventMonitor::parse(raw, sizeof raw - 1);
    EXPECT_EQ(notice.at("ACTION"), "add");
    EXPECT_EQ(notice.at("SUBSYSTEM"), "usb");
    EXPECT_EQ(notice.at("DEVTYPE"), "usb_device");
    EXPECT_EQ(notice.at("SEQNUM"), "12"); // unterminated last field stays inside the bytes
    // Of seven fields, three are dropped: the leading path and NOEQ have no equals sign, and "=x"
    // has an empty key.
    EXPECT_EQ(notice.size(), 4u);
    EXPECT_TRUE(zk::UeventMonitor::parse(raw, 0).empty());
}

} // namespace
