/*
 * Drives a profiler graph through its public calls and pins down what happens exactly on the
 * bounds. Threads, markers, flows and entries go in, loadRange indexes the threads and ages out
 * old records, and the window queries are compared with lists worked out by hand. The view test
 * works on the visible start and end instead, which grow towards the left edge, so the start is
 * the larger number. Each test builds its own graphs, so no state passes between them.
 */
#include "tarnel/coreext/profiler/ZKProfilerGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using zk::ProfilerEntry;
using zk::ProfilerGraph;

constexpr uint64_t kSecond = 1000000000ull;

std::vector<uint64_t> markerTimes(const std::vector<const zk::ProfilerMarker*>& markers)
{
    std::vector<uint64_t> times;
    for (const auto* m : markers)
        times.push_back(m->time);
    return times;
}

TEST(ProfilerTraceTest, RangeQueriesAndAgeingFollowTheirBounds)
{
    ProfilerGraph graph;
    EXPECT_EQ(graph.getNumThreads(), 0u);
    EXPECT_EQ(graph.getThreadRow(12345), -1);
    EXPECT_TRUE(graph.getMarkers(0, UINT64_MAX).empty());

    const uint64_t a = graph.addThread("Audio");
    const uint64_t b = graph.addThread("Render");
    // Rows are known to the index once the range is loaded.
    EXPECT_EQ(graph.getThreadRow(a), -1);
    graph.loadRange(0, 10 * kSecond);
    EXPECT_EQ(graph.getNumThreads(), 2u);
    EXPECT_EQ(graph.getThreadRow(a), 0);
    EXPECT_EQ(graph.getThreadRow(b), 1);
    EXPECT_EQ(graph.getThreadRow(a + b), -1);
    EXPECT_EQ(graph.getThreadRow(0), -1);

    for (uint64_t t : { 10ull, 20ull, 30ull })
        graph.addMarker({ t * kSecond, "m" + std::to_string(t), a });
    // The window holds its start and not its end.
    const struct
    {
        uint64_t start, end;
        std::vector<uint64_t> expected;
    } windows[] = {
        { 10 * kSecond, 30 * kSecond, { 10 * kSecond, 20 * kSecond } },
        { 10 * kSecond + 1, 30 * kSecond + 1, { 20 * kSecond, 30 * kSecond } },
        { 20 * kSecond, 20 * kSecond, {} },
        { 0, 10 * kSecond, {} },
    };
    // Moving the 10 s to 30 s window by one nanosecond drops the marker at 10 s and brings in the
    // one at 30 s. Equal bounds hold nothing, even with a marker on them.
    for (const auto& w : windows)
        EXPECT_EQ(markerTimes(graph.getMarkers(w.start, w.end)), w.expected) << w.start << ".." << w.end;

    // Flows overlap a window when they start before its end and end no earlier than its start.
    graph.addFlow({ 5 * kSecond, 8 * kSecond, a, b });
    const struct
    {
        uint64_t start, end;
        size_t count;
    } overlaps[] = { { 8 * kSecond, 9 * kSecond, 1 }, { 8 * kSecond + 1, 9 * kSecond, 0 },
                     { 1 * kSecond, 5 * kSecond, 0 }, { 1 * kSecond, 5 * kSecond + 1, 1 },
                     { 6 * kSecond, 7 * kSecond, 1 }, { 0, UINT64_MAX, 1 } };
    // The flow runs from 5 s to 8 s. A window starting at 8 s still catches it, one starting a
    // nanosecond later does not; a window ending at 5 s misses it.
    for (const auto& o : overlaps)
        EXPECT_EQ(graph.getFlows(o.start, o.end).size(), o.count) << o.start << ".." << o.end;

    // Ageing: everything older than the range end minus 300 s goes, keeping the order.
    graph.addMarker({ 99 * kSecond, "old", a });
    graph.addMarker({ 100 * kSecond, "edge", b });
    graph.addMarker({ 150 * kSecond, "new", b });
    // Starts before the last load's cutoff of 100 s and ends after it, which shows that a flow
    // ages by its end.
    graph.addFlow({ 90 * kSecond, 101 * kSecond, b, a });
    // The range end of 200 s is less than the 300 s kept. A plain unsigned subtraction would wrap
    // to a huge cutoff and drop everything.
    graph.loadRange(150 * kSecond, 200 * kSecond);
    EXPECT_EQ(graph.getNumMarkers(), 6u) << "nothing is old enough yet";
    EXPECT_EQ(graph.getNumFlows(), 2u);
    // The cutoff is now 400 s - 300 s = 100 s. Markers at 10, 20, 30 and 99 s go, the one exactly
    // at 100 s stays, and the flow that ended at 8 s goes.
    graph.loadRange(300 * kSecond, 400 * kSecond);
    EXPECT_EQ(markerTimes(graph.getMarkers(0, UINT64_MAX)), (std::vector<uint64_t>{ 100 * kSecond, 150 * kSecond }));
    ASSERT_EQ(graph.getNumFlows(), 1u);
    EXPECT_EQ(graph.getFlows(0, UINT64_MAX).front()->start, 90 * kSecond);
    EXPECT_EQ(graph.getRangeStart(), 300 * kSecond);
    EXPECT_EQ(graph.getRangeEnd(), 400 * kSecond);
}

TEST(ProfilerTraceTest, EntriesComeByWindowAndSortByDepthOnRequest)
{
    ProfilerGraph graph;
    graph.addThread("Worker");
    graph.loadRange(0, kSecond);
    zk::ProfilerThreadTrack& track = graph.getThreadTrack(0);
    track.entries = { { 100, 200, "inner", 2, 0 },
                      { 50, 400, "outer", 0, 1 },
                      { 120, 150, "middle", 1, 2 },
                      { 500, 600, "later", 0, 0 } };
    // Open entries carry 0 as their end. The track keeps pointers into this array, so it must stay
    // alive while the queries run.
    ProfilerEntry open[3] = { { 700, 0, "open inner", 2, 0 },
                              { 300, 0, "open outer", 0, 0 },
                              { 900, 0, "late", 1, 0 } };
    for (ProfilerEntry& e : open)
        track.openEntries.push_back(&e);

    const auto names = [](const auto& entries) {
        std::vector<std::string> out;
        for (const auto* e : entries)
            out.push_back(e->name);
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(graph.getEntries(0, false, 0, 450)), (Names{ "inner", "outer", "middle" }));
    EXPECT_EQ(names(graph.getEntries(0, true, 0, 450)), (Names{ "outer", "middle", "inner" }));
    // Both bounds are just touched: inner ends at 200 and later starts at 500. outer and later
    // share depth 0 and keep their stored order, which here is also their start order.
    EXPECT_EQ(names(graph.getEntries(0, true, 200, 501)), (Names{ "outer", "later", "inner" }));
    EXPECT_EQ(names(graph.getEntries(0, true, 401, 500)), Names{});
    EXPECT_EQ(names(graph.getOpenEntries(0, false, 900)), (Names{ "open inner", "open outer" }));
    EXPECT_EQ(names(graph.getOpenEntries(0, true, 901)), (Names{ "open outer", "late", "open inner" }));
    EXPECT_EQ(names(graph.getOpenEntries(0, true, 300)), Names{});
    // A row that does not exist has no entries.
    EXPECT_TRUE(graph.getEntries(1, true, 0, UINT64_MAX).empty());
    EXPECT_TRUE(graph.getOpenEntries(7, true, UINT64_MAX).empty());
}

TEST(ProfilerTraceTest, ThreadIndexKeepsItsNodesInsideUpTo128Threads)
{
    for (const size_t count : { size_t(1), size_t(128), size_t(129), size_t(200) })
    {
        ProfilerGraph graph;
        std::vector<uint64_t> ids;
        for (size_t i = 0; i < count; ++i)
            ids.push_back(graph.addThread("thread " + std::to_string(i)));
        // Rebuilt twice: the nodes of the first index go back to the pool.
        graph.loadRange(0, kSecond);
        // The pool holds 128 nodes and the heap takes the rest, so 200 threads need 72 heap nodes.
        // With 128 threads, a rebuild that still held the first index's nodes would find the pool
        // used up and report heap nodes instead of 0.
        graph.loadRange(0, 2 * kSecond);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(graph.getThreadRow(ids[i]), static_cast<int64_t>(i)) << count;
        EXPECT_EQ(graph.getThreadIndexHeapNodes(), count > 128 ? count - 128 : 0) << count;
    }
}

TEST(ProfilerViewTest, ZoomSlidersAndTimeTexts)
{
    constexpr uint64_t gap = ProfilerGraph::kMinimumSpan;
    constexpr uint64_t limit = ProfilerGraph::kRetention;
    const struct
    {
        const char* what;
        uint64_t start, end;
        // By the expected values, one wheel step takes half the span around the instant under the
        // mouse. At 0.5 that instant is 250 ms, so a 500 ms span becomes 375 to 125. Step -1
        // widens it to 750 ms, giving 625 and -125, which is held at 0.
        std::function<void(ProfilerGraph&)> act;
        uint64_t expectedStart, expectedEnd;
    } cases[] = {
        { "wheel 1 at the middle", 500000000, 0, [](ProfilerGraph& g) { g.zoomAround(1.0, 0.5); }, 375000000,
          125000000 },
        { "drag 25 % to 75 %", 500000000, 0, [](ProfilerGraph& g) { g.zoomToRange(0.25, 0.75); }, 375000000,
          125000000 },
        { "drag given backwards", 500000000, 0, [](ProfilerGraph& g) { g.zoomToRange(0.75, 0.25); }, 375000000,
          125000000 },
        { "start phase 1", 500000000, 0, [](ProfilerGraph& g) { g.setVisibleStartPhase(1.0); }, gap, 0 },
        { "start phase 1 above an end", 900000000, 400000000, [](ProfilerGraph& g) { g.setVisibleStartPhase(1.0); },
          400000000 + gap, 400000000 },
        { "end phase 0 lowers the end", 500000000, 0, [](ProfilerGraph& g) { g.setVisibleEndPhase(0.0); }, 500000000,
          500000000 - gap },
        { "negative wheel", 500000000, 0, [](ProfilerGraph& g) { g.zoomAround(-1.0, 0.5); }, 625000000, 0 },
        { "large negative wheel", 500000000, 0, [](ProfilerGraph& g) { g.zoomAround(-1e9, 0.3); }, limit, 0 },
        { "huge negative wheel", 200000000000, 100000000, [](ProfilerGraph& g) { g.zoomAround(-1e300, 0.5); }, limit,
          0 },
        { "huge wheel keeps the instant under the mouse", 500000000, 0,
          [](ProfilerGraph& g) { g.zoomAround(1e12, 0.5); }, 250000000 + gap / 2, 250000000 - gap / 2 },
        { "huge wheel at the right edge", 500000000, 0, [](ProfilerGraph& g) { g.zoomAround(1e12, 1.0); }, gap, 0 },
        { "wheel of 4 crosses the edges", 500000000, 0, [](ProfilerGraph& g) { g.zoomAround(4.0, 0.0); }, 500000000,
          500000000 - gap },
        { "a position outside the graph", 500000000, 0, [](ProfilerGraph& g) { g.zoomAround(1.0, 7.0); }, 250000000,
          0 },
    };
    // A wheel of 4 would turn the span negative, so it stops at the minimum span. With 1e300 the
    // new edge no longer fits a uint64_t, so it has to be bounded before it is converted.
    for (const auto& c : cases)
    {
        ProfilerGraph graph;
        graph.setVisibleRange(c.start, c.end);
        c.act(graph);
        EXPECT_EQ(graph.getVisibleStart(), c.expectedStart) << c.what;
        EXPECT_EQ(graph.getVisibleEnd(), c.expectedEnd) << c.what;
        EXPECT_LE(graph.getVisibleStart(), limit) << c.what;
        // Written as a sum because the unsigned difference of start and end would wrap, and pass,
        // if the edges had crossed.
        EXPECT_GE(graph.getVisibleStart(), graph.getVisibleEnd() + gap) << c.what;
    }

    ProfilerGraph fresh;
    EXPECT_EQ(fresh.getVisibleStart(), 500000000u);
    EXPECT_EQ(fresh.getVisibleEnd(), 0u);
    EXPECT_NEAR(ProfilerGraph::edgeToPhase(500000000), 0.846, 0.0005);
    EXPECT_EQ(ProfilerGraph::edgeToPhase(0), 1.0);
    EXPECT_EQ(ProfilerGraph::edgeToPhase(limit), 0.0);
    // The slider's round trip lands within a microsecond.
    EXPECT_NEAR(static_cast<double>(ProfilerGraph::phaseToEdge(ProfilerGraph::edgeToPhase(500000000))), 500000000.0,
                1000.0);

    const struct
    {
        uint64_t ns;
        int decimals;
        const char* text;
    } texts[] = { { 1500, 3, "  1.500 uS" },     { 2500000000, 3, "  2.500 S" },
                  { 999, 3, "999 nS" },          { 0, 3, "0 nS" },
                  { 1000, 3, "  1.000 uS" },     { 999999, 3, "999.999 uS" },
                  { 1000000, 3, "  1.000 mS" },  { 1000000000, 3, "  1.000 S" },
                  { 12345678, 2, "  12.35 mS" }, { UINT64_MAX, 3, "18446744073.710 S" } };
    // Numbers are padded to seven characters and longer ones are not cut. Below 1000 ns the value
    // is printed whole, without padding or decimals. 999999 ns stays in uS, as the unit changes
    // exactly at 1000.
    for (const auto& t : texts)
        EXPECT_EQ(ProfilerGraph::timeToString(t.ns, t.decimals), t.text) << t.ns;
    EXPECT_EQ(ProfilerGraph::instantToString(12 * kSecond + 34000000 + 56789), "12.34.56");
    // The seconds do not run on: 1001 s shows as 1. The parts have no leading zeros, and the line
    // above shows that they are cut, not rounded.
    EXPECT_EQ(ProfilerGraph::instantToString(1001 * kSecond + 5000), "1.0.5");
}

} // namespace
