#include "gfx/ZKDisplayCollection.h"

#include "core/text/ZKHash.h"
#include "core/ZKLogger.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"

#include <cmath>
#include <limits>

namespace zk {

namespace {

// Truncated towards zero and kept inside the 32-bit range (NaN: 0).
int32_t truncated(double value)
{
    if (!(value == value))
        return 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

bool DisplayCollectionItem::captureDisplay()
{
    return displayId != 0 && source && source->captureDisplay(displayId);
}

bool DisplayCollectionItem::releaseDisplay()
{
    return displayId != 0 && source && source->releaseDisplay(displayId);
}

std::string DisplayCollectionItem::getNameIncludingResolution() const
{
    return name + " (" + std::to_string(pixelWidth) + "x" + std::to_string(pixelHeight) + ")";
}

DisplayCollection::DisplayCollection(DeviceChangeDetector& d, std::shared_ptr<DisplayInfoSource> s)
    : detector(d), source(std::move(s))
{
    ScopedLog log(INFO, "Creating DisplayCollection");
    detector.addListener(*this, false);
    enumerateDisplays();
    const DisplayCollectionItem* primary = getPrimaryDisplayItem();
    systemScale = primary ? static_cast<float>(primary->horizontalScale) : 1.0f;
    log.EndScope(INFO, "Created DisplayCollection");
}

DisplayCollection::~DisplayCollection()
{
    detector.removeListener(*this);
}

void DisplayCollection::enumerateDisplays()
{
    if (!stale.exchange(false))
        return;
    items.clear();
    if (!source)
        return;
    std::vector<uint32_t> ids;
    if (!source->getOnlineDisplays(MAX_DISPLAYS, ids) || ids.empty())
        return;
    const uint32_t mainId = source->getMainDisplay();
    for (size_t i = 0; i < ids.size() && i < MAX_DISPLAYS; ++i)
    {
        const uint32_t id = ids[i];
        auto item = std::make_unique<DisplayCollectionItem>();
        item->source = source;
        item->model = source->getModel(id);
        item->productName = getMonitorName(id, *source);
        item->displayId = id;
        item->label = item->identifier = item->name = "Display " + std::to_string(i + 1);
        item->hashedIdentifier = hashFromString(item->identifier);
        item->valid = true;
        item->index = i;
        const double scale = DisplayUtils::findDisplayScalingFactor(id, *source);
        item->horizontalScale = item->verticalScale = scale;
        item->main = id == mainId;
        DisplayInfoSource::Bounds b;
        if (source->getBounds(id, b))
        {
            const int32_t x = truncated(b.x), y = truncated(b.y), w = truncated(b.width), h = truncated(b.height);
            item->bounds = RectT<int32_t>(x, y, truncated(double(x) + w), truncated(double(y) + h));
            item->pixelWidth = truncated(w * scale);
            item->pixelHeight = truncated(h * scale);
        }
        items.push_back(std::move(item));
    }
}

DisplayCollectionItem* DisplayCollection::getPrimaryDisplayItem() const
{
    for (const auto& item : items)
        if (item->main)
            return item.get();
    return nullptr;
}

DisplayCollectionItem* DisplayCollection::getFirstSecondaryDisplayItem() const
{
    for (const auto& item : items)
        if (!item->main)
            return item.get();
    return nullptr;
}

DisplayCollectionItem* DisplayCollection::getDisplayItemByIndex(uint32_t index) const
{
    return index < items.size() ? items[index].get() : nullptr;
}

DisplayCollectionItem* DisplayCollection::getDisplayItemById(const std::string& identifier) const
{
    for (const auto& item : items)
        if (item->identifier == identifier)
            return item.get();
    return nullptr;
}

DisplayCollectionItem* DisplayCollection::getDisplayItemByHashedId(uint64_t hashed) const
{
    for (const auto& item : items)
        if (item->hashedIdentifier == hashed)
            return item.get();
    return nullptr;
}

DisplayCollectionItem* DisplayCollection::getDisplayContaining(const TVec2<float>& point) const
{
    const int32_t px = truncated(point.x), py = truncated(point.y);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        const RectT<int32_t>& b = (*it)->bounds;
        if (b.left < px && px < b.right && b.top < py && py < b.bottom)
            return it->get();
    }
    DisplayCollectionItem* nearest = nullptr;
    float best = std::numeric_limits<float>::infinity();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        const RectT<int32_t>& b = (*it)->bounds;
        const float cx = (float(b.left) + float(b.right)) / 2.0f, cy = (float(b.top) + float(b.bottom)) / 2.0f;
        const float distance = std::hypot(cx - point.x, cy - point.y);
        if (!nearest || distance < best)
        {
            nearest = it->get();
            best = distance;
        }
    }
    return nearest;
}

void DisplayCollection::markStale(DeviceCategory category)
{
    if (category == DEVICE_DISPLAY)
        stale = true;
}

void DisplayCollection::DeviceGotConnected(DeviceCategory category)
{
    markStale(category);
}

void DisplayCollection::DeviceGotDisconnected(DeviceCategory category)
{
    markStale(category);
}

void DisplayCollection::DeviceChanged(DeviceCategory category)
{
    markStale(category);
}

std::string getMonitorName(uint32_t displayId, DisplayInfoSource& source)
{
    return source.getProductName(displayId);
}

std::string getMonitorName(uint32_t displayId)
{
    return getMonitorName(displayId, *DisplayInfoSource::standard());
}

namespace DisplayUtils {

float findDisplayScalingFactor(uint32_t displayId, DisplayInfoSource& source)
{
    const double scale = source.getScale(displayId);
    return scale > 0.0 && std::isfinite(scale) ? static_cast<float>(scale) : 1.0f;
}

float findDisplayScalingFactor(uint32_t displayId)
{
    return findDisplayScalingFactor(displayId, *DisplayInfoSource::standard());
}

} // namespace DisplayUtils

} // namespace zk
