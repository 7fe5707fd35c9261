#include "animation/ZKOverrideableTimer.h"
#include "core/ZKDeviceChange.h"
#include "core/ZKUeventMonitor.h"
#include "video/ZKDeviceChangeDetector.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using zk::DeviceCategory;

// Stands in for the kernel: the test fires notices by hand.
class FakeHotplug : public zk::HotplugSource
{
public:
    bool subscribe(zk::IOKitServiceDetector& d) override
    {
        detector = &d;
        ++subscriptions;
        return true;
    }
    static inline zk::IOKitServiceDetector* detector = nullptr;
    static inline int subscriptions = 0;
};

class FakeDisplays : public zk::DisplaySource
{
public:
    void setReconfigurationCallback(Callback cb) override { callback = std::move(cb); }
    bool countOnlineDisplays(uint32_t& count) override
    {
        if (failCount)
            return false;
        count = displays;
        return true;
    }
    static inline Callback callback;
    static inline uint32_t displays = 3;
    static inline bool failCount = false;
};

// A timer collection the test ticks by hand.
class ManualTimers : public zk::OverrideableTimer::Collection
{
public:
    void timerAdded(zk::OverrideableTimer*) override {}
    void timerRemoved(zk::OverrideableTimer* t) override { running.erase(std::remove(running.begin(), running.end(), t), running.end()); }
    void timerStarted(zk::OverrideableTimer* t, int) override
    {
        if (std::find(running.begin(), running.end(), t) == running.end())
            running.push_back(t);
    }
    void timerStopped(zk::OverrideableTimer* t) override { timerRemoved(t); }
    void tick()
    {
        auto now = running;
        for (auto* t : now)
            t->timerCallback();
    }
    std::vector<zk::OverrideableTimer*> running;
};

class Recorder : public zk::DeviceChangeListener
{
public:
    void DeviceGotConnected(DeviceCategory c) override { add("+" + std::to_string(c)); }
    void DeviceGotDisconnected(DeviceCategory c) override { add("-" + std::to_string(c)); }
    void DeviceChanged(DeviceCategory c) override { add("~" + std::to_string(c)); }
    void DeviceGotConnected(DeviceCategory c, const std::wstring& n) override
    {
        add("+" + std::to_string(c) + ":" + std::string(n.begin(), n.end()));
    }
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class DeviceChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zk::IOKitServiceDetector::setSourceFactory([] { return std::make_unique<FakeHotplug>(); });
        zk::DisplayChangeDetector::setSourceFactory([] { return std::make_unique<FakeDisplays>(); });
        zk::OverrideableTimer::Collection::install(timers);
        FakeHotplug::detector = nullptr;
        FakeHotplug::subscriptions = 0;
        FakeDisplays::displays = 3;
        FakeDisplays::failCount = false;
    }
    void TearDown() override
    {
        zk::OverrideableTimer::Collection::install(nullptr);
        zk::IOKitServiceDetector::setSourceFactory(nullptr);
        zk::DisplayChangeDetector::setSourceFactory(nullptr);
        EXPECT_EQ(zk::IOKitServiceDetector::getInstance(), nullptr);
    }
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
};

TEST_F(DeviceChangeTest, FakeSourceReachesListenersOfTheDetector)
{
    Recorder recorder;
    {
        zk::DeviceChangeDetector detector;
        detector.addListener(recorder, false);
        ASSERT_NE(FakeHotplug::detector, nullptr);
        EXPECT_EQ(FakeHotplug::subscriptions, 1); // one hub for the USB, PCI and FireWire detectors

        FakeHotplug::detector->pciDeviceAdded();
        FakeHotplug::detector->pciDeviceRemoved();
        // USB and FireWire go through the asynchronous update; without a host's update
        // implementation it runs at once.
        FakeHotplug::detector->usbDeviceAdded();
        FakeHotplug::detector->firewireDeviceRemoved();
        EXPECT_EQ(recorder.take(), (std::vector<std::string>{ "+3", "-3", "+2", "-6" }));

        // Displays: a reconfiguration that only begins starts nothing; one that adds does.
        FakeDisplays::callback(1, 1);
        EXPECT_TRUE(timers->running.empty());
        FakeDisplays::callback(1, 0x11);
        EXPECT_EQ(timers->running.size(), 1u);
        FakeDisplays::displays = 2;
        FakeDisplays::callback(1, 0x20); // a second notice before the tick: one comparison
        timers->tick();
        EXPECT_TRUE(timers->running.empty());
        FakeDisplays::callback(1, 0x8); // mode change, same count
        timers->tick();
        FakeDisplays::displays = 4;
        FakeDisplays::callback(1, 0x4); // a move alone is ignored
        timers->tick();
        FakeDisplays::callback(1, 0x1000);
        timers->tick();
        FakeDisplays::failCount = true;
        FakeDisplays::callback(1, 0x10);
        timers->tick(); // count fails: nothing announced
        EXPECT_EQ(recorder.take(), (std::vector<std::string>{ "-0", "~0", "+0" }));

        // Other sources added to the detector are forwarded too, until removed.
        auto extra = std::make_shared<zk::DeviceChangeBroadcaster>();
        detector.addDetector(extra);
        extra->callListeners(static_cast<void (zk::DeviceChangeListener::*)(DeviceCategory, const std::wstring&)>(
                                 &zk::DeviceChangeListener::DeviceGotConnected),
                             zk::DEVICE_USB, std::wstring(L"Deck"), zk::CallType::standard);
        detector.removeDetector(extra);
        extra->callListeners(static_cast<void (zk::DeviceChangeListener::*)(DeviceCategory)>(
                                 &zk::DeviceChangeListener::DeviceGotConnected),
                             zk::DEVICE_PCI, zk::CallType::standard);
        EXPECT_EQ(recorder.take(), (std::vector<std::string>{ "+2:Deck" }));
        detector.removeListener(recorder);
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
    const auto notice = zk::UeventMonitor::parse(raw, sizeof raw - 1);
    EXPECT_EQ(notice.at("ACTION"), "add");
    EXPECT_EQ(notice.at("SUBSYSTEM"), "usb");
    EXPECT_EQ(notice.at("DEVTYPE"), "usb_device");
    EXPECT_EQ(notice.at("SEQNUM"), "12"); // unterminated last field stays inside the bytes
    EXPECT_EQ(notice.size(), 4u);
    EXPECT_TRUE(zk::UeventMonitor::parse(raw, 0).empty());
}

} // namespace
