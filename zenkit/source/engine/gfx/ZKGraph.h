#pragma once

#include "core/ZKGraphStyle.h"
#include "core/ZKPoolAllocator.h"
#include "core/ZKSpinLock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace zk {

class Renderer;

// A small on-screen plot of a value over the last few seconds (queue lengths, frame times): any
// thread adds time-stamped values, optionally with a short label shown as a marker; the render
// thread draws the graph into a rectangle.
//
// The entries are guarded by a spin lock (addEntry, clear, getMinMaxEntryValues, draw).
// setMinMax, setCenterValueType and setStyle take no lock: call them while setting up, or on the
// thread that draws.
//
// This holds the data side: entries, their expiry (done when drawing, not when adding) and the
// value range. The pixels (background, line strip, points, limits, centre value, markers) come
// with the renderer's primitive and text drawing; until then draw() only expires entries.
class Graph
{
public:
    enum CenterValueType : int32_t
    {
        CVT_LAST_VALUE = 0,
        CVT_AVERAGE = 1,
    };

    // Milliseconds of a monotonic clock. Empty: the tick clock.
    using Clock = std::function<double()>;

    // The limits while not fixed, and what getMinMaxEntryValues gives for no entries.
    static constexpr float kUnsetMinimum = 3.4028235e38f;
    static constexpr float kUnsetMaximum = 1.17549435e-38f;
    // Labels keep at most this many characters.
    static constexpr uint32_t kLabelBytes = 32;

    explicit Graph(float timeWindowSeconds, Clock clockMs = {});
    ~Graph();

    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Appends a value stamped with the current time; label null or empty for none.
    void addEntry(float value, const char* label = nullptr);
    void clear();

    void setMinMax(float minimum, float maximum);
    // The fixed limits (kUnsetMinimum / kUnsetMaximum when not fixed).
    void getMinMax(float& minimum, float& maximum) const;
    void setCenterValueType(CenterValueType type) { centerValueType = type; }
    CenterValueType getCenterValueType() const { return centerValueType; }
    void setStyle(const GraphStyle& newStyle) { style = newStyle; }
    const GraphStyle& getStyle() const { return style; }
    float getTimeWindow() const { return timeWindow; }

    // The smallest and largest stored value; kUnsetMinimum and kUnsetMaximum when empty.
    void getMinMaxEntryValues(float& minimum, float& maximum) const;
    size_t getNumEntries() const;

    void draw(Renderer& renderer, float x, float y, float width, float height);
    // Drops the entries older than the time window (the first step of drawing).
    void removeExpired();

private:
    struct Entry
    {
        // Seconds of the clock. Kept as a double: after months of uptime a float no longer tells
        // 20 ms samples apart.
        double time;
        float value;
        PoolString<1024, kLabelBytes> label;
    };

    double nowSeconds() const;
    void removeExpiredLocked(double now);

    const float timeWindow;
    const Clock clock;
    std::deque<Entry> entries;
    mutable SpinLock lock{ false, "Graph::lock" };
    float fixedMinimum = kUnsetMinimum;
    float fixedMaximum = kUnsetMaximum;
    CenterValueType centerValueType = CVT_LAST_VALUE;
    GraphStyle style;
};

} // namespace zk
