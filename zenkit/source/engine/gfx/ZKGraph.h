#pragma once

#include "core/ZKGraphStyle.h"
#include "core/memory/ZKPoolAllocator.h"
#include "core/threads/ZKSpinLock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace zk {

class FrameClock;
class Renderer;

// A small on-screen plot of a value over the last few seconds (queue lengths, frame times): any
// thread adds time-stamped values, optionally with a short label shown as a marker; the render
// thread draws the graph into a rectangle.
//
// The entries are guarded by a spin lock (addEntry, clear, getMinMaxEntryValues, draw).
// setMinMax, setCenterValueType and setStyle take no lock: call them while setting up, or on the
// thread that draws.
//
// Entries expire when drawing, not when adding. The displayed value range follows the data (or the
// fixed limits): a wider range is taken at once, a narrower one is approached by the frame delta's
// fraction of the difference per draw.
class Graph
{
public:
    enum CenterValueType : int32_t
    {
        CVT_LAST_VALUE = 0,
        CVT_AVERAGE = 1,
    };

    // How draw lays the graph out. Statistics: the values inset by two pixels, the limits and the
    // centre value in the big font, labelled markers only, the frame and limits even without
    // entries. Timing: the values over the whole rectangle, the limits and the last value in the
    // small font, a marker at every entry (unlabelled ones in their own colour), labels in the
    // default font, and nothing at all with fewer than two entries.
    enum Layout : int32_t
    {
        LAYOUT_STATISTICS = 0,
        LAYOUT_TIMING = 1,
    };

    // Milliseconds of a monotonic clock. Empty: the tick clock.
    using Clock = std::function<double()>;

    // The limits while not fixed, and what getMinMaxEntryValues gives for no entries.
    static constexpr float kUnsetMinimum = 3.4028235e38f;
    static constexpr float kUnsetMaximum = 1.17549435e-38f;
    // Labels keep at most this many characters.
    static constexpr uint32_t kLabelBytes = 32;

    // frameClock gives the frame delta that shrinks the displayed range (null: the process's).
    explicit Graph(float timeWindowSeconds, Clock clockMs = {}, const FrameClock* frameClock = nullptr);
    ~Graph();

    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Appends a value stamped with the current time; label null or empty for none.
    void addEntry(float value, const char* label = nullptr);
    // The same at a given time in seconds of the clock.
    void addEntryAt(double timeSeconds, float value, const char* label = nullptr);
    void clear();

    void setMinMax(float minimum, float maximum);
    // The fixed limits (kUnsetMinimum / kUnsetMaximum when not fixed).
    void getMinMax(float& minimum, float& maximum) const;
    void setCenterValueType(CenterValueType type) { centerValueType = type; }
    CenterValueType getCenterValueType() const { return centerValueType; }
    void setLayout(Layout newLayout) { layout = newLayout; }
    Layout getLayout() const { return layout; }
    // Labels longer than kLabelBytes are kept whole (on the heap) instead of cut.
    void setKeepsLongLabels(bool keep) { keepLongLabels = keep; }
    void setStyle(const GraphStyle& newStyle) { style = newStyle; }
    const GraphStyle& getStyle() const { return style; }
    float getTimeWindow() const { return timeWindow; }

    // The smallest and largest stored value; kUnsetMinimum and kUnsetMaximum when empty.
    void getMinMaxEntryValues(float& minimum, float& maximum) const;
    size_t getNumEntries() const;
    // The number of entries and the mean of their values; 0 and 0 without entries.
    std::pair<size_t, float> getAverage() const;

    // Background, the values as a line strip and points, the limits, the centre value and the
    // labelled markers, into the rectangle, in the renderer's current (pixel) space. Render thread.
    void draw(Renderer& renderer, float x, float y, float width, float height);
    // The same window as one tick per distinct entry time, with the mean interval between
    // consecutive entries (seconds) at the top left. Render thread.
    void drawIntervals(Renderer& renderer, float x, float y, float width, float height);
    // Drops the entries older than the time window (the first step of drawing).
    void removeExpired();
    // The height of the value range the last draw showed; -1 before the first draw with two
    // entries.
    float getDisplayedRange() const;

private:
    struct Entry
    {
        // Seconds of the clock. Kept as a double: after months of uptime a float no longer tells
        // 20 ms samples apart.
        double time;
        float value;
        PoolString<1024, kLabelBytes> label;
        // The whole label when it is longer and long labels are kept; else empty.
        std::string longLabel;

        const char* text() const { return longLabel.empty() ? label.c_str() : longLabel.c_str(); }
    };

    double nowSeconds() const;
    void removeExpiredLocked(double now);
    // The steps of draw, with the lock held.
    void drawMeasurements(Renderer& renderer, float x, float y, float width, float height);
    void drawMinMax(Renderer& renderer, float x, float y, float height, float minimum, float maximum);
    void drawTiming(Renderer& renderer, float x, float y, float width, float height);
    // The displayed range after this draw: a wider one at once, a narrower one by the frame
    // delta's fraction of the way.
    float followRange(float range);
    Entry makeEntry(float value, const char* label) const;
    // The entries' smallest and largest value, each replaced by its fixed limit when that is set.
    void resolveMinMax(float& minimum, float& maximum) const;

    const float timeWindow;
    const Clock clock;
    const FrameClock* const frameClock;
    std::deque<Entry> entries;
    float displayedRange = -1.0f;
    mutable SpinLock lock{ false, "Graph::lock" };
    float fixedMinimum = kUnsetMinimum;
    float fixedMaximum = kUnsetMaximum;
    CenterValueType centerValueType = CVT_LAST_VALUE;
    Layout layout = LAYOUT_STATISTICS;
    bool keepLongLabels = false;
    GraphStyle style;
};

} // namespace zk
