#pragma once

#include "core/devices/ZKDeviceChange.h"
#include "gfx/ZKDisplayInfoSource.h"
#include "math/ZKRect.h"
#include "math/ZKVector.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class DeviceChangeDetector;

// One display: "Display N" by position, its names, bounds in the global desktop space (points),
// pixel size and backing scale.
class DisplayCollectionItem
{
public:
    DisplayCollectionItem() = default;

    // Exclusive use of the display; false without a display id or where the platform refuses.
    bool captureDisplay();
    bool releaseDisplay();
    // name + " (" + pixel width + "x" + pixel height + ")".
    std::string getNameIncludingResolution() const;

    bool valid = false;
    bool main = false;
    std::string label;
    std::string identifier;
    std::string name;
    uint64_t index = 0;
    uint64_t hashedIdentifier = 0;
    std::string productName;
    std::string model;
    RectT<int32_t> bounds;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    double horizontalScale = 1.0;
    double verticalScale = 1.0;
    uint32_t displayId = 0;
    std::shared_ptr<DisplayInfoSource> source;
};

// The library root's list of connected displays (configuration bit 0x40). It listens to the
// device-change detector and marks itself stale when a display comes, goes or changes; the next
// enumerateDisplays rebuilds the list, and items handed out before are gone then. The listener
// slots may run on the detector's threads (they only set the flag); enumeration and lookups
// belong to one thread.
class DisplayCollection : public DeviceChangeListener
{
public:
    static constexpr uint32_t MAX_DISPLAYS = 8;

    explicit DisplayCollection(DeviceChangeDetector& detector,
                               std::shared_ptr<DisplayInfoSource> source = DisplayInfoSource::standard());
    virtual ~DisplayCollection();

    DisplayCollection(const DisplayCollection&) = delete;
    DisplayCollection& operator=(const DisplayCollection&) = delete;

    // Rebuilds the list when it is stale.
    void enumerateDisplays();

    DisplayCollectionItem* getPrimaryDisplayItem() const;
    DisplayCollectionItem* getFirstSecondaryDisplayItem() const;
    DisplayCollectionItem* getDisplayItemByIndex(uint32_t index) const;
    DisplayCollectionItem* getDisplayItemById(const std::string& identifier) const;
    DisplayCollectionItem* getDisplayItemByHashedId(uint64_t hashedIdentifier) const;
    // The last display strictly containing the point, else the one whose centre is nearest;
    // null without displays.
    DisplayCollectionItem* getDisplayContaining(const TVec2<float>& point) const;
    float getSystemScale() const { return systemScale; }
    size_t getNumDisplays() const { return items.size(); }
    bool needsEnumeration() const { return stale.load(); }

    void DeviceGotConnected(DeviceCategory category) override;
    void DeviceGotDisconnected(DeviceCategory category) override;
    void DeviceChanged(DeviceCategory category) override;

private:
    void markStale(DeviceCategory category);

    DeviceChangeDetector& detector;
    std::shared_ptr<DisplayInfoSource> source;
    std::vector<std::unique_ptr<DisplayCollectionItem>> items;
    std::atomic<bool> stale{ true };
    float systemScale = 1.0f;
};

// The display's product name; empty when it has none.
std::string getMonitorName(uint32_t displayId, DisplayInfoSource& source);
std::string getMonitorName(uint32_t displayId);

namespace DisplayUtils {
// The display's backing scale, 1.0 when unknown.
float findDisplayScalingFactor(uint32_t displayId, DisplayInfoSource& source);
float findDisplayScalingFactor(uint32_t displayId);
} // namespace DisplayUtils

} // namespace zk
