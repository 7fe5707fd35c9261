#pragma once

// Device-notice sources that tests drive by hand, so that no test depends on the machine's
// hardware. One ScopedFakeDeviceSources at a time installs them (and resets their state).

#include "core/devices/ZKDeviceChange.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace zk {

// Stands in for the kernel's hot-plug notices: the test calls the hub the detectors subscribed.
class FakeHotplug : public HotplugSource
{
public:
    bool subscribe(IOKitServiceDetector& d) override
    {
        detector = &d;
        ++subscriptions;
        return true;
    }
    static inline IOKitServiceDetector* detector = nullptr;
    static inline int subscriptions = 0;
};

// Displays: the test calls the reconfiguration callback and sets the count (or makes it fail).
class FakeDisplays : public DisplaySource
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

struct ScopedFakeDeviceSources
{
    ScopedFakeDeviceSources()
    {
        FakeHotplug::detector = nullptr;
        FakeHotplug::subscriptions = 0;
        FakeDisplays::callback = nullptr;
        FakeDisplays::displays = 3;
        FakeDisplays::failCount = false;
        IOKitServiceDetector::setSourceFactory([] { return std::make_unique<FakeHotplug>(); });
        DisplayChangeDetector::setSourceFactory([] { return std::make_unique<FakeDisplays>(); });
    }
    ~ScopedFakeDeviceSources()
    {
        IOKitServiceDetector::setSourceFactory(nullptr);
        DisplayChangeDetector::setSourceFactory(nullptr);
    }
    ScopedFakeDeviceSources(const ScopedFakeDeviceSources&) = delete;
    ScopedFakeDeviceSources& operator=(const ScopedFakeDeviceSources&) = delete;
};

} // namespace zk
