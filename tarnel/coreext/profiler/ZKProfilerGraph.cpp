/*
 * Keeps the trace of thread activity, answers range queries on it and does the arithmetic of the
 * visible view. The view's edges are distances back from the current instant, so the start is the
 * larger number and the end the smaller. While paused, updatePausedWindow turns them into the
 * absolute window that computeStatistics sums over. Zooming and the sliders change only the edges,
 * so the window follows at the next paused update. Mouse events wait in a queue under their own
 * lock.
 */
#include "tarnel/coreext/profiler/ZKProfilerGraph.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <unordered_map>

namespace zk {

namespace {

// The view's edges are times before the current instant, within the retention.
constexpr double kRetentionNs = static_cast<double>(ProfilerGraph::kRetention);

// Limits the value before the cast, since converting a double outside the integer's range is
// undefined. Infinities end at 0 or at the retention.
int64_t clampToRetention(double edge)
{
    if (!(edge > 0.0)) // NaN as well
        return 0;
    if (edge > kRetentionNs)
        return static_cast<int64_t>(ProfilerGraph::kRetention);
    return static_cast<int64_t>(std::llround(edge));
}

// The sort is stable, so entries of equal depth keep the order in which they were stored.
template <typename Entry>
void sortByDepth(std::vector<Entry*>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry* a, const Entry* b) { return a->depth < b->depth; });
}

} // namespace

// The index allocates from nodePool, which the class declares first so that it is built before the
// index and destroyed after it.
ProfilerGraph::ProfilerGraph()
    : threadIndex(ThreadIndex::allocator_type(nodePool)),
      markerChoice("Marker clamp", "", "")
{
}

ProfilerGraph::~ProfilerGraph()
{
    releaseGraphics();
}

uint64_t ProfilerGraph::addThread(const std::string& name, uint64_t nativeHandle)
{
    // Each record has its own heap allocation, so its address, which serves as the thread id,
    // stays the same when the vector grows.
    threadRecords.push_back(std::make_unique<ProfilerThread>(ProfilerThread{ nativeHandle, name }));
    ProfilerThreadTrack track;
    track.thread = threadRecords.back().get();
    threads.push_back(std::move(track));
    return getThreadId(threads.size() - 1);
}

void ProfilerGraph::loadRange(uint64_t start, uint64_t end)
{
    rangeStart = start;
    rangeEnd = end;
    // The subtraction stops at 0 instead of wrapping: with an end of 100 s and a retention of 300
    // s nothing is dropped. Items lying exactly on the limit stay.
    const uint64_t oldest = end - std::min(end, retention);
    std::erase_if(markers, [oldest](const std::unique_ptr<ProfilerMarker>& m) { return m->time < oldest; });
    std::erase_if(flows, [oldest](const std::unique_ptr<ProfilerFlow>& f) { return f->end < oldest; });
    threadIndex.clear();
    for (size_t row = 0; row < threads.size(); ++row)
        threadIndex.emplace(getThreadId(row), static_cast<int64_t>(row));
}

int64_t ProfilerGraph::getThreadRow(uint64_t threadId) const
{
    const auto found = threadIndex.find(threadId);
    return found == threadIndex.end() ? -1 : found->second;
}

std::vector<ProfilerEntry*> ProfilerGraph::getOpenEntries(size_t row, bool sortFlag, uint64_t timeLimit) const
{
    std::vector<ProfilerEntry*> found;
    if (row >= threads.size())
        return found;
    for (ProfilerEntry* entry : threads[row].openEntries)
        if (entry->start < timeLimit)
            found.push_back(entry);
    if (sortFlag)
        sortByDepth(found);
    return found;
}

// The pointers lead into the row's own vector, so adding entries to that row can invalidate them.
// For a window of 100 to 200, an entry of 50 to 100 is included but one of 200 to 250 is not.
std::vector<const ProfilerEntry*> ProfilerGraph::getEntries(size_t row, bool sortFlag, uint64_t start,
                                                            uint64_t end) const
{
    std::vector<const ProfilerEntry*> found;
    if (row >= threads.size())
        return found;
    for (const ProfilerEntry& entry : threads[row].entries)
        if (entry.start < end && entry.end >= start)
            found.push_back(&entry);
    if (sortFlag)
        sortByDepth(found);
    return found;
}

// The end is exclusive, so a marker on the border of two adjoining windows is found in just one of
// them.
std::vector<const ProfilerMarker*> ProfilerGraph::getMarkers(uint64_t start, uint64_t end) const
{
    std::vector<const ProfilerMarker*> found;
    for (const auto& marker : markers)
        if (marker->time >= start && marker->time < end)
            found.push_back(marker.get());
    return found;
}

std::vector<const ProfilerFlow*> ProfilerGraph::getFlows(uint64_t start, uint64_t end) const
{
    std::vector<const ProfilerFlow*> found;
    for (const auto& flow : flows)
        if (flow->start < end && flow->end >= start)
            found.push_back(flow.get());
    return found;
}

void ProfilerGraph::updatePausedWindow()
{
    if (!isPaused())
        return;
    // At an instant of 10 s, edges of 500 ms and 0 give a window from 9.5 s to 10 s. The min keeps
    // an instant smaller than the edge from wrapping below zero.
    windowStart = currentInstant - std::min(currentInstant, visibleStart);
    windowEnd = currentInstant - std::min(currentInstant, visibleEnd);
}

void ProfilerGraph::setWindow(uint64_t start, uint64_t end)
{
    windowStart = start;
    windowEnd = end;
}

void ProfilerGraph::setVisibleRange(uint64_t start, uint64_t end)
{
    visibleStart = std::min(start, kRetention);
    visibleEnd = std::min(end, kRetention);
    keepMinimumSpan(true);
}

// The flag picks the edge that gives way when the two are too close; the other moves only if a
// limit leaves no room.
void ProfilerGraph::keepMinimumSpan(bool raiseStart)
{
    if (visibleStart >= visibleEnd + kMinimumSpan)
        return;
    if (raiseStart)
    {
        visibleStart = visibleEnd + kMinimumSpan;
        if (visibleStart > kRetention)
        {
            visibleStart = kRetention;
            visibleEnd = kRetention - kMinimumSpan;
        }
    }
    else
    {
        // A start of 10 ms leaves no room below it, so the end becomes 0 and the start is raised
        // to the minimum span.
        visibleEnd = visibleStart - std::min(visibleStart, kMinimumSpan);
        if (visibleStart < kMinimumSpan)
            visibleStart = kMinimumSpan;
    }
}

void ProfilerGraph::placeVisible(int64_t start, int64_t end)
{
    constexpr auto gap = static_cast<int64_t>(kMinimumSpan);
    constexpr auto limit = static_cast<int64_t>(kRetention);
    // Closer than the minimum span: as wide as that around the middle, inside the limits.
    if (start < end + gap)
    {
        const int64_t centre = start / 2 + end / 2;
        // Clamping the start to at least the gap keeps the end from going negative. Edges of 20 ms
        // and 10 ms have their middle at 15 ms, which would put the start near 31.7 ms; it is
        // raised to 33.334 ms and the end becomes 0.
        start = std::clamp<int64_t>(centre + gap / 2, gap, limit);
        end = start - gap;
    }
    visibleStart = static_cast<uint64_t>(start);
    visibleEnd = static_cast<uint64_t>(end);
}

// Fractions count from the left, where the start edge lies. In a view from 500 ms to 0, fractions
// 0.2 and 0.6 give 400 ms and 200 ms. A NaN stands for the outer edge on its side.
void ProfilerGraph::zoomToRange(double a, double b)
{
    a = std::clamp(std::isnan(a) ? 0.0 : a, 0.0, 1.0);
    b = std::clamp(std::isnan(b) ? 1.0 : b, 0.0, 1.0);
    if (a > b)
        std::swap(a, b);
    // Signed: the edges of a view the maths leaves crossed or beyond the limits are clamped, not
    // wrapped.
    const double span = static_cast<double>(static_cast<int64_t>(visibleStart) - static_cast<int64_t>(visibleEnd));
    placeVisible(clampToRetention(static_cast<double>(visibleStart) - a * span),
                 clampToRetention(static_cast<double>(visibleEnd) + (1.0 - b) * span));
}

void ProfilerGraph::zoomAround(double wheelAmount, double position)
{
    if (!std::isfinite(wheelAmount))
        return;
    const double p = std::clamp(std::isnan(position) ? 0.5 : position, 0.0, 1.0);
    const double span = static_cast<double>(static_cast<int64_t>(visibleStart) - static_cast<int64_t>(visibleEnd));
    double start = static_cast<double>(visibleStart) - 0.5 * wheelAmount * p * span;
    double end = static_cast<double>(visibleEnd) + 0.5 * wheelAmount * (1.0 - p) * span;
    const auto gap = static_cast<double>(kMinimumSpan);
    if (start < end + gap)
    {
        // Zoomed in past the minimum span: the instant under the mouse stays where it is.
        const double under = static_cast<double>(visibleStart) - p * span;
        start = under + p * gap;
        end = start - gap;
    }
    placeVisible(clampToRetention(start), clampToRetention(end));
}

// The high power gives recent times most of the slider's travel: edge 0 is phase 1, the full
// retention is phase 0, and phase 0.5 is only about 2.07 s back.
double ProfilerGraph::edgeToPhase(uint64_t edge)
{
    const double fraction = 1.0 - static_cast<double>(std::min(edge, kRetention)) / kRetentionNs;
    return std::pow(fraction, 100.0);
}

// Inverse of edgeToPhase, its exponent 0.01 undoing the power of 100. A NaN phase gives the oldest
// edge.
uint64_t ProfilerGraph::phaseToEdge(double phase)
{
    const double p = std::clamp(std::isnan(phase) ? 0.0 : phase, 0.0, 1.0);
    return static_cast<uint64_t>(clampToRetention(kRetentionNs - std::pow(p, 0.01) * kRetentionNs));
}

void ProfilerGraph::setVisibleStartPhase(double phase)
{
    visibleStart = phaseToEdge(phase);
    keepMinimumSpan(true);
}

void ProfilerGraph::setVisibleEndPhase(double phase)
{
    visibleEnd = phaseToEdge(phase);
    // The end edge itself is pushed back, so dragging this slider towards the start never moves
    // the start.
    keepMinimumSpan(false);
}

void ProfilerGraph::queueMousePosition(float x, float y)
{
    std::lock_guard<std::mutex> guard(inputLock);
    // Moves between two button changes only need the last position.
    if (!queuedInput.empty() && !queuedInput.back().isButton)
        queuedInput.back() = { false, false, x, y };
    else
        queuedInput.push_back({ false, false, x, y });
    trimQueuedInput();
}

void ProfilerGraph::queueMouseButton(bool down)
{
    std::lock_guard<std::mutex> guard(inputLock);
    // Button events are never merged, so a press and its release stay apart, and a later move
    // cannot overwrite the position queued before them.
    queuedInput.push_back({ true, down, 0.0f, 0.0f });
    trimQueuedInput();
}

void ProfilerGraph::trimQueuedInput()
{
    // Nobody draws (a hidden page): the oldest events go, so the queue stays small.
    if (queuedInput.size() > kMaxQueuedInput)
        queuedInput.erase(queuedInput.begin(),
                          queuedInput.begin() + static_cast<ptrdiff_t>(queuedInput.size() - kMaxQueuedInput));
}

// The unit is chosen before rounding, so 999999 with no decimals reads as 1000 uS, not as 1 mS.
// With three decimals, 1500 gives 1.500 uS after two spaces of padding.
std::string ProfilerGraph::timeToString(uint64_t t, int decimals)
{
    // The unit from the number of digits: a logarithm has no answer for 0 and rounds near the
    // powers of 1000.
    char text[64];
    if (t < 1000ull)
        std::snprintf(text, sizeof(text), "%llu nS", static_cast<unsigned long long>(t));
    else if (t < 1000000ull)
        std::snprintf(text, sizeof(text), "%7.*f uS", decimals, static_cast<double>(t) * 0.001);
    else if (t < 1000000000ull)
        std::snprintf(text, sizeof(text), "%7.*f mS", decimals, static_cast<double>(t) * 1e-6);
    else
        std::snprintf(text, sizeof(text), "%7.*f S", decimals, static_cast<double>(t) * 1e-9);
    return text;
}

// The parts are not padded with zeros: 61002003000 ns reads 61.2.3.
std::string ProfilerGraph::instantToString(uint64_t t)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%llu.%llu.%llu", static_cast<unsigned long long>(t / 1000000000ull % 1000ull),
                  static_cast<unsigned long long>(t / 1000000ull % 1000ull),
                  static_cast<unsigned long long>(t / 1000ull % 1000ull));
    return text;
}

std::vector<ProfilerGraph::Statistic> ProfilerGraph::computeStatistics() const
{
    std::vector<Statistic> groups;
    std::unordered_map<std::string, size_t> byName;
    for (size_t row = 0; row < threads.size(); ++row)
        for (const ProfilerEntry* entry : getEntries(row, false, windowStart, windowEnd))
        {
            // Only the part inside the window counts: an entry of 50 to 150 in a window of 100 to
            // 200 adds 50.
            const uint64_t from = std::max(entry->start, windowStart);
            const uint64_t to = std::min(entry->end, windowEnd);
            // getEntries also returns entries that end exactly at the window's start; they overlap
            // by nothing and must not raise the count.
            if (to <= from)
                continue;
            // The index offered is the one the new group gets from the push_back below; for a
            // known name, emplace leaves the stored index alone.
            const auto [where, added] = byName.emplace(entry->name, groups.size());
            if (added)
                groups.push_back({ entry->name, 0, 0, entry->colourIndex });
            Statistic& group = groups[where->second];
            // Nested entries each add their full overlap, so the totals together can exceed the
            // window's length.
            group.total += to - from;
            ++group.count;
            // The group shows the highest severity among its entries.
            group.colourIndex = std::max(group.colourIndex, entry->colourIndex);
        }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Statistic& a, const Statistic& b) { return a.total > b.total; });
    return groups;
}

// Names not noted before are ignored, so this adds no switch that the marker choice lacks.
void ProfilerGraph::setMarkerEnabled(const std::string& name, bool enabled)
{
    const auto found = enabledMarkers.find(name);
    if (found != enabledMarkers.end())
        found->second = enabled;
}

void ProfilerGraph::noteMarkerName(const std::string& name)
{
    // emplace leaves a known name's flag as it is, so a marker that was switched off stays off
    // when its name turns up again, and the choice gets no duplicate.
    if (!enabledMarkers.emplace(name, true).second)
        return;
    markerChoice.addChoice(name, name);
    // The first name becomes the selection, so the choice has a value as soon as it has an option.
    if (markerChoice.getNumChoices() == 1)
        markerChoice.setValueByIndex(0, ValueChangeInfo());
}

} // namespace zk
