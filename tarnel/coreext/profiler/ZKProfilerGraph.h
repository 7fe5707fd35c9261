#pragma once

#include "tarnel/coreext/ZKParamChoiceString.h"
#include "tarnel/coreext/profiler/ZKProfilerNodePool.h"
#include "math/ZKRect.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct ImGuiContext;
struct ImGuiIO;
struct ImDrawData;

namespace zk {

class Renderer;

// What a thread row names: the record's address is the thread id, its second field the name.
struct ProfilerThread
{
    uint64_t nativeHandle = 0;
    std::string name;
};

struct ProfilerEntry
{
    uint64_t start = 0;
    // 0 while the entry is open.
    uint64_t end = 0;
    std::string name;
    // Nesting level within its thread, 0 for the outermost.
    uint64_t depth = 0;
    // Severity 0 to 3: white, yellow, red, dark red.
    int32_t colourIndex = 0;
};

struct ProfilerMarker
{
    uint64_t time = 0;
    std::string name;
    uint64_t threadId = 0;
};

struct ProfilerFlow
{
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t sourceThreadId = 0;
    uint64_t destinationThreadId = 0;
};

struct ProfilerThreadTrack
{
    const ProfilerThread* thread = nullptr;
    // Owned by whoever times the scope; they stay valid until the entry is finished.
    std::vector<ProfilerEntry*> openEntries;
    std::vector<ProfilerEntry> entries;
};

// The profiler's "Thread Activity" page: the trace of what each thread did (entries per thread
// row, markers, flows between threads), the range queries drawing needs, and the drawing itself
// with a Dear ImGui "Outline" window holding the view's controls and, while paused, a table of
// where the time went. All times are nanoseconds of one monotonic clock.
//
// Everything runs on the thread that renders the page with its GL context current, except
// pause, resume, isPaused and the queued mouse input, which the component's event handlers may
// call from the message thread: the input is applied to the ImGui IO block at the start of the
// next draw. ImGui keeps its current context in one process-wide pointer, which each entry point
// sets to the graph's and puts back: graphs draw on one render thread.
class ProfilerGraph
{
public:
    static constexpr uint64_t kRetention = 300000000000ull;
    // The smallest span the view keeps between its edges (a frame at 30 Hz).
    static constexpr uint64_t kMinimumSpan = 33334000ull;
    // Mouse events kept for the next draw at most.
    static constexpr size_t kMaxQueuedInput = 64;

    struct Areas
    {
        std::optional<RectT<float>> list;
        std::optional<RectT<float>> graph;
        std::optional<RectT<float>> outline;
    };

    // One line of the statistics table.
    struct Statistic
    {
        std::string name;
        uint64_t total = 0;
        int count = 0;
        int32_t colourIndex = 0;
    };

    ProfilerGraph();
    ~ProfilerGraph();

    ProfilerGraph(const ProfilerGraph&) = delete;
    ProfilerGraph& operator=(const ProfilerGraph&) = delete;

    // The trace. A producer adds rows, entries, markers and flows, then loads the range.
    // A new row (the last); gives the row's thread id. The index knows it after the next loadRange.
    uint64_t addThread(const std::string& name, uint64_t nativeHandle = 0);
    uint64_t getThreadId(size_t row) const { return reinterpret_cast<uintptr_t>(threads[row].thread); }
    ProfilerThreadTrack& getThreadTrack(size_t row) { return threads[row]; }
    const ProfilerThreadTrack& getThreadTrack(size_t row) const { return threads[row]; }
    void addMarker(const ProfilerMarker& marker) { markers.push_back(std::make_unique<ProfilerMarker>(marker)); }
    void addFlow(const ProfilerFlow& flow) { flows.push_back(std::make_unique<ProfilerFlow>(flow)); }
    size_t getNumMarkers() const { return markers.size(); }
    size_t getNumFlows() const { return flows.size(); }

    // Stores the range, drops the markers and flows older than its end minus the retention and
    // rebuilds the thread index.
    void loadRange(uint64_t rangeStart, uint64_t rangeEnd);
    uint64_t getRangeStart() const { return rangeStart; }
    uint64_t getRangeEnd() const { return rangeEnd; }
    size_t getNumThreads() const { return threads.size(); }
    // -1 when the thread has no row.
    int64_t getThreadRow(uint64_t threadId) const;
    std::vector<ProfilerEntry*> getOpenEntries(size_t row, bool sortByDepth, uint64_t timeLimit) const;
    std::vector<const ProfilerEntry*> getEntries(size_t row, bool sortByDepth, uint64_t windowStart,
                                                 uint64_t windowEnd) const;
    std::vector<const ProfilerMarker*> getMarkers(uint64_t windowStart, uint64_t windowEnd) const;
    std::vector<const ProfilerFlow*> getFlows(uint64_t windowStart, uint64_t windowEnd) const;
    // Nodes of the thread index that did not fit the graph's own pool.
    size_t getThreadIndexHeapNodes() const { return nodePool.getHeapNodes(); }

    // GL and ImGui set-up with the context current; false (and no GL objects kept) when the
    // ImGui version check or its context fails, or the shaders do not build.
    bool initGraphics();
    void releaseGraphics();
    bool hasGraphics() const { return imgui != nullptr; }
    // The GL names made by initGraphics (0 before and after): program, shaders, buffers, font
    // texture, vertex array.
    std::vector<uint32_t> getGLObjectNames() const;

    // One frame of the page into (x, y, width, height) of the renderer's pixel space.
    void draw(Renderer& renderer, float x, float y, float width, float height);
    Areas computeAreas(float x, float y, float width, float height) const;

    bool isPaused() const { return paused.load(std::memory_order_acquire); }
    void pause() { paused.store(true, std::memory_order_release); }
    void resume() { paused.store(false, std::memory_order_release); }
    void reset() { resume(); }
    bool isRecording() const { return record; }
    bool isMarkerSyncOn() const { return markerSync; }

    // While paused, the window follows the visible edges back from the current instant.
    void updatePausedWindow();
    void setCurrentInstant(uint64_t instant) { currentInstant = instant; }
    uint64_t getCurrentInstant() const { return currentInstant; }
    void setWindow(uint64_t start, uint64_t end);
    uint64_t getWindowStart() const { return windowStart; }
    uint64_t getWindowEnd() const { return windowEnd; }
    uint64_t getVisibleStart() const { return visibleStart; }
    uint64_t getVisibleEnd() const { return visibleEnd; }
    // Both edges within 0..retention and at least the minimum span apart.
    void setVisibleRange(uint64_t start, uint64_t end);

    // The view between the fractions a < b of the graph's width.
    void zoomToRange(double a, double b);
    // Positive amounts zoom in around the position (a fraction of the graph's width).
    void zoomAround(double wheelAmount, double position);

    // The sliders' phase of an edge, and what moving either slider does.
    static double edgeToPhase(uint64_t edge);
    static uint64_t phaseToEdge(double phase);
    void setVisibleStartPhase(double phase);
    void setVisibleEndPhase(double phase);

    // The IO block of the graph's context, on the render thread; null without graphics.
    ImGuiIO* getImGuiIO() const;
    // From any thread: applied to the IO block when the next draw starts, also with no rows to
    // draw.
    void queueMousePosition(float x, float y);
    void queueMouseButton(bool down);

    // Times below 1000 ns as a whole number of " nS"; larger ones in uS, mS or S with the
    // decimals given, the number right-aligned in 7 characters.
    static std::string timeToString(uint64_t nanoseconds, int decimals = 3);
    // Seconds, milliseconds and microseconds of the time, each modulo 1000, joined by points.
    static std::string instantToString(uint64_t nanoseconds);

    // What the statistics table shows: overlaps of finished entries with the window, by name,
    // largest total first.
    std::vector<Statistic> computeStatistics() const;

    const std::map<std::string, bool>& getEnabledMarkers() const { return enabledMarkers; }
    void setMarkerEnabled(const std::string& name, bool enabled);
    ParamChoice<std::string>& getMarkerChoice() { return markerChoice; }

private:
    using ThreadIndex =
        std::map<uint64_t, int64_t, std::less<uint64_t>, ProfilerNodeAllocator<std::pair<const uint64_t, int64_t>>>;

    struct MouseEvent
    {
        bool isButton;
        bool down;
        float x;
        float y;
    };

    void applyQueuedInput();
    // With the input lock held.
    void trimQueuedInput();
    double xOf(uint64_t time, float graphRight, double pixelsPerNs) const;
    void drawThreadNames(Renderer& renderer, const RectT<float>& list, float rowHeight);
    void drawTimeline(Renderer& renderer, const RectT<float>& graph, float rowHeight);
    void drawOutline(Renderer& renderer, const RectT<float>& outline);
    void drawEntriesUnderCursor(Renderer& renderer, const RectT<float>& graph, float rowHeight);
    void noteMarkerName(const std::string& name);
    void renderDrawData(Renderer& renderer, const ImDrawData& data);
    void keepMinimumSpan(bool raiseStart);
    // Edges already within 0..retention.
    void placeVisible(int64_t start, int64_t end);
    void scissor(Renderer& renderer, const RectT<float>& area) const;

    // The trace.
    uint64_t retention = kRetention;
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = 0;
    std::vector<ProfilerThreadTrack> threads;
    std::vector<std::unique_ptr<ProfilerThread>> threadRecords;
    ProfilerNodePool nodePool;
    ThreadIndex threadIndex;
    std::vector<std::unique_ptr<ProfilerMarker>> markers;
    std::vector<std::unique_ptr<ProfilerFlow>> flows;
    std::map<std::string, bool> enabledMarkers;
    ParamChoice<std::string> markerChoice;

    // The view.
    uint64_t visibleStart = 500000000ull;
    uint64_t visibleEnd = 0;
    std::atomic<bool> paused{ false };
    bool record = false;
    uint64_t windowStart = 0;
    uint64_t windowEnd = 0;
    uint64_t currentInstant = 0;
    bool markerSync = false;

    ImGuiContext* imgui = nullptr;
    uint32_t program = 0;
    uint32_t vertexShader = 0;
    uint32_t fragmentShader = 0;
    int32_t textureLocation = -1;
    int32_t projectionLocation = -1;
    int32_t positionLocation = -1;
    int32_t uvLocation = -1;
    int32_t colourLocation = -1;
    uint32_t vertexBuffer = 0;
    uint32_t indexBuffer = 0;
    uint32_t fontTexture = 0;
    uint32_t vertexArray = 0;

    std::mutex inputLock;
    std::vector<MouseEvent> queuedInput;
};

} // namespace zk
