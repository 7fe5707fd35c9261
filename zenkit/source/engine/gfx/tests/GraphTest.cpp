/*
 * Draws a Graph into an offscreen canvas and judges it by the pixels, counts and ranges that come
 * back. Two clocks set by hand drive it: nowMs stamps entries and decides which have left the time
 * window, while the frame clock sets how far one draw moves the displayed range. A test therefore
 * sets nowMs before it adds an entry, sets both clocks before it draws, and reads the range or the
 * entry count after the draw. Styles with some parts transparent tie the remaining pixels to a
 * known part of the graph. The last test applies the same pixel checks to TaskProfiler.
 */
#include "animation/ZKTime.h"
#include "core/tasks/ZKTaskProfiler.h"
#include "gfx/ZKGraph.h"
#include "gfx/tests/CanvasTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Points = std::set<std::pair<int, int>>;
using zk::Color;
using zk::Graph;
using zk::GraphStyle;

// The channels are 0 or 1, so an opaque part lands in the 8-bit image as exactly 0 or 255 and can
// be found by an exact match. The last one has zero alpha and hides the part it is given to.
const Color blue(0, 0, 1, 1), magenta(1, 0, 1, 1), green(0, 1, 0, 1), red(1, 0, 0, 1), white(1, 1, 1, 1),
    yellow(1, 1, 0, 1), none(0, 0, 0, 0);

// Every part in its own opaque colour, so each shows where it was drawn.
GraphStyle distinctStyle()
{
    GraphStyle style;
    style.setBGColor(blue);
    style.setLineColor(magenta);
    style.setPointColor(green);
    style.setOutlineColor(red);
    style.setTextColor(white);
    style.setMarkerColor(yellow);
    return style;
}

// Hides every part but the markers. Tests pass the transparent colour to hide the markers too,
// then switch on the single part they want to see, so that a lit pixel can only come from that
// part.
GraphStyle only(const Color& marker)
{
    GraphStyle style;
    style.setBGColor(none);
    style.setLineColor(none);
    style.setPointColor(none);
    style.setOutlineColor(none);
    style.setTextColor(none);
    style.setMarkerColor(marker);
    return style;
}

class GraphTest : public zktest::FontRendererFixture
{
protected:
    // A graph on the test's clock (milliseconds) and frame clock.
    std::unique_ptr<Graph> graph(float windowSeconds)
    {
        // The graph borrows both clocks: the lambda reads nowMs anew at each call, and the frame
        // clock is passed by address. Assigning nowMs later therefore affects graphs that already
        // exist, and a graph must not outlive the fixture.
        return std::make_unique<Graph>(windowSeconds, [this] { return nowMs; }, &frames);
    }
    void setFrameDelta(double seconds)
    {
        // The first call puts the clock at zero and the second moves it on, so the delta is
        // exactly the requested one whatever the clock showed before. For 0.25 seconds the times
        // are 0 and 250 milliseconds.
        frames.updateTime(0.0);
        frames.updateTime(seconds * 1000.0);
    }
    static bool contains(const Points& points, const Points& part)
    {
        // std::includes needs both ranges sorted by the same order, which std::set guarantees.
        return std::includes(points.begin(), points.end(), part.begin(), part.end());
    }

    // Moves only when a test assigns it, so ages are exact and no test has to wait.
    double nowMs = 1000000.0;
    zk::FrameClock frames;
};

TEST_F(GraphTest, EachPartIsDrawnOnlyWhenItHasDataAndAVisibleColour)
{
    zktest::Canvas canvas(renderer(), 256, 128);
    ASSERT_TRUE(canvas.ok());
    const int X = 20, Y = 20, W = 200, H = 90;
    // The corners are inclusive, hence the -1: with X = 20 and W = 200 the border runs from column
    // 20 to column 219, and the inside from 21 to 218.
    const Points border = outline(X, Y, X + W - 1, Y + H - 1);
    Points inside = filled(X + 1, Y + 1, X + W - 2, Y + H - 2);

    // Leaves only the background and the outline visible, so even a graph with three entries and a
    // label must look like an empty frame.
    GraphStyle frameOnly = only(none);
    frameOnly.setBGColor(blue);
    frameOnly.setOutlineColor(red);
    const struct
    {
        const char* name;
        GraphStyle style;
        std::vector<const char*> labels; // one entry each, 1 s apart, the last now
        std::vector<Color> shown;
        std::vector<Color> absent;
    } cases[] = {
        { "no entries: the unset limits as text", distinctStyle(), {}, { blue, red, white }, { magenta, green, yellow } },
        { "one entry: still only the limits", distinctStyle(), { "spike" }, { blue, red, white },
          { magenta, green, yellow } },
        { "two entries", distinctStyle(), { nullptr, "spike" }, { blue, red, white, magenta, green, yellow }, {} },
        { "transparent line, points, text and markers", frameOnly, { nullptr, "spike", nullptr }, { blue, red },
          { white, magenta, green, yellow } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto g = graph(10.0f);
        g->setStyle(c.style);
        for (size_t i = 0; i < c.labels.size(); ++i)
        {
            // Entries are stamped in ascending order and the clock is left at the last one, so the
            // draw sees it at age 0. Three entries have ages 2, 1 and 0 seconds, all within the 10
            // second window.
            nowMs = 1000000.0 + double(i) * 1000.0;
            g->addEntry(float(i * 10), c.labels[i]);
        }
        const Bytes image = canvas.draw([&] { g->draw(renderer(), X, Y, W, H); });
        for (const Color& colour : c.shown)
            EXPECT_FALSE(canvas.where(image, zktest::Canvas::is(colour)).empty())
                << colour.r << " " << colour.g << " " << colour.b;
        for (const Color& colour : c.absent)
            EXPECT_TRUE(canvas.where(image, zktest::Canvas::is(colour)).empty())
                << colour.r << " " << colour.g << " " << colour.b;
        // The outline is drawn last, on the rectangle's inner pixels.
        EXPECT_EQ(canvas.where(image, zktest::Canvas::is(red)), border);
        // Only the frame-only case lists two colours. Nothing is drawn over its background, so
        // blue must fill the inside exactly; in the other cases text or lines cover part of it.
        if (c.shown.size() == 2)
        {
            EXPECT_EQ(canvas.where(image, zktest::Canvas::is(blue)), inside);
        }
        expectCleanState();
    }

    // With fewer than two entries the text is the fixed limits, whatever the entry's value.
    auto limitsOnly = [&](std::vector<float> values, float minimum, float maximum) {
        // Each call builds a new graph, so two images differ only through the values and limits
        // passed in.
        auto g = graph(10.0f);
        g->setStyle(distinctStyle());
        g->setMinMax(minimum, maximum);
        for (float v : values)
            g->addEntry(v);
        return canvas.draw([&] { g->draw(renderer(), X, Y, W, H); });
    };
    // The first check shows that a single entry leaves no trace in the picture. The other two are
    // its counterparts: a changed maximum changes the text, and a second entry brings in the line
    // and points, so equal images are not just the result of nothing being drawn.
    EXPECT_EQ(limitsOnly({ 7.0f }, 0.0f, 50.0f), limitsOnly({}, 0.0f, 50.0f));
    EXPECT_NE(limitsOnly({}, 0.0f, 50.0f), limitsOnly({}, 0.0f, 60.0f));
    EXPECT_NE(limitsOnly({ 7.0f, 8.0f }, 0.0f, 50.0f), limitsOnly({}, 0.0f, 50.0f));
}

TEST_F(GraphTest, ValuesRunFromTheRightEdgeBackInTimeAndUpWithTheirSize)
{
    zktest::Canvas canvas(renderer(), 128, 96);
    ASSERT_TRUE(canvas.ok());
    const int X = 10, Y = 10, W = 103, H = 63; // (W - 3) and (H - 3) are 100 and 60 units
    // With the points alone visible, each entry should light one pixel.
    GraphStyle points = only(none);
    points.setPointColor(green);
    auto g = graph(10.0f);
    g->setStyle(points);
    const struct
    {
        double ageSeconds;
        float value;
    } entries[] = { { 9.9, 0.0f }, { 5.0, 30.0f }, { 2.5, 60.0f }, { 0.0, 15.0f } };
    // The draw time lies 10 seconds ahead, so the clock only runs forward while entries are added:
    // the oldest is stamped 0.1 seconds after the start and the newest at the draw itself.
    const double drawnAt = nowMs + 10000.0;
    for (const auto& e : entries)
    {
        nowMs = drawnAt - e.ageSeconds * 1000.0;
        g->addEntry(e.value);
    }
    nowMs = drawnAt;
    const Points lit = canvas.lit(canvas.draw([&] { g->draw(renderer(), X, Y, W, H); }));
    ASSERT_EQ(lit.size(), 4u);
    auto it = lit.begin(); // ordered by x first
    // x = X + W - 2 - (W - 3) x age / window; y = Y + H - 2 - value / 60 x (H - 3).
    const std::vector<std::pair<int, int>> expected = { { 12, 71 }, { 61, 41 }, { 86, 11 }, { 111, 56 } };
    // For the entry of age 2.5 and value 60, x = 10 + 103 - 2 - 100 x 0.25 = 86 and y = 10 + 63 -
    // 2 - 60 = 11. The oldest entry is leftmost, so the sorted pixels and the expected list run in
    // step. One pixel of tolerance absorbs rasteriser rounding.
    for (const auto& [x, y] : expected)
    {
        ASSERT_NE(it, lit.end());
        EXPECT_NEAR(it->first, x, 1) << x << ", " << y;
        EXPECT_NEAR(it->second, y, 1) << x << ", " << y;
        ++it;
    }
    // Without fixed limits the range is the largest value minus the smallest, here 60 - 0.
    EXPECT_FLOAT_EQ(g->getDisplayedRange(), 60.0f);
}

TEST_F(GraphTest, TextShowsTheLimitsAndTheCentreValueInSixSignificantDigits)
{
    zktest::Canvas canvas(renderer(), 320, 128);
    ASSERT_TRUE(canvas.ok());
    const float X = 10, Y = 20, W = 300, H = 100;
    GraphStyle textOnly = only(none);
    textOnly.setTextColor(white);
    // The rows cover both ways to choose the centre value and both notations. The average of 1/3
    // and 5 is 2.66667, and from a million upwards six digits force an exponent, so 1234567 is
    // shown as 1.23457e+06.
    const struct
    {
        std::vector<float> values;
        Graph::CenterValueType type;
        const char* centre;
    } cases[] = {
        { { 1.0f / 3.0f, 5.0f }, Graph::CVT_LAST_VALUE, "5" },
        { { 1.0f / 3.0f, 5.0f }, Graph::CVT_AVERAGE, "2.66667" },
        { { 5.0f, 1.0f / 3.0f }, Graph::CVT_LAST_VALUE, "0.333333" },
        { { 1e7f, 1e7f, 0.0f }, Graph::CVT_AVERAGE, "6.66667e+06" },
        { { 0.1f, 1234567.0f }, Graph::CVT_LAST_VALUE, "1.23457e+06" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.centre);
        auto g = graph(10.0f);
        g->setStyle(textOnly);
        // Fixed limits keep the two corner texts the same in each case, even where a value such as
        // 1234567 lies far outside them.
        g->setMinMax(-2.5f, 100.0f);
        g->setCenterValueType(c.type);
        for (float v : c.values)
            g->addEntry(v);
        const Bytes drawn = canvas.draw([&] { g->draw(renderer(), X, Y, W, H); });
        zk::Font& big = zk::Fonts::big32;
        // Builds the reference by drawing the three strings straight through the renderer.
        // Comparing whole images checks spelling, font, colour and position at once, so moving a
        // text in the graph means changing these offsets too.
        const Bytes expected = canvas.draw([&] {
            renderer().drawText(big, X + 5, Y + H - 10, white, std::string("-2.5"));
            renderer().drawText(big, X + 5, Y + big.getSize(), white, std::string("100"));
            // Half the string's width is taken off the middle, x = 10 + 150 = 160, so the text
            // stays centred whatever its length.
            renderer().drawText(big, X + W / 2 - big.getStringSize(c.centre) / 2, Y + H / 2 + 8, white,
                                std::string(c.centre));
        });
        EXPECT_EQ(drawn, expected);
        expectCleanState();
    }
}

TEST_F(GraphTest, EntriesExpireWhenDrawnNotWhenAdded)
{
    zktest::Canvas canvas(renderer(), 64, 64);
    ASSERT_TRUE(canvas.ok());
    const struct
    {
        const char* name;
        // Listed from oldest to newest, so the clock runs forward while the entries are added.
        std::vector<double> agesSeconds; // at the draw
        size_t kept;
    } cases[] = {
        { "all inside", { 9.0, 5.0, 0.0 }, 3 },
        { "just inside the window", { 9.99, 1.0 }, 2 },
        { "older ones go", { 30.0, 10.5, 4.0, 0.0 }, 2 },
        { "all too old", { 12.0, 11.0 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto g = graph(10.0f);
        const double drawnAt = 5000000.0;
        for (double age : c.agesSeconds)
        {
            nowMs = drawnAt - age * 1000.0;
            g->addEntry(1.0f);
        }
        nowMs = drawnAt;
        g->addEntry(1.0f); // adding at the draw's time drops nothing
        // The extra one is the entry just added at the draw's time. In the third case all five
        // entries are still counted here, although two are already older than the window.
        EXPECT_EQ(g->getNumEntries(), c.agesSeconds.size() + 1);
        // Drawing is what drops the old entries. In the third case those aged 30 and 10.5 seconds
        // go, leaving two of the listed ones and the extra entry; in the last case only the extra
        // one remains.
        canvas.draw([&] { g->draw(renderer(), 0, 0, 64, 64); });
        EXPECT_EQ(g->getNumEntries(), c.kept + 1);
    }
}

TEST_F(GraphTest, LabelsKeepTheirFirstThirtyOneCharacters)
{
    zktest::Canvas canvas(renderer(), 400, 48);
    ASSERT_TRUE(canvas.ok());
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // The marker's label at (right edge, 10), with only the marker colour visible.
    auto withLabel = [&](const std::string& label) {
        auto g = graph(10.0f);
        g->setStyle(only(yellow));
        g->addEntry(1.0f);
        // The label goes on the second entry because a graph with a single entry draws no markers.
        // Both share one time stamp, so the marker sits at the right edge, x = 0 + 10.
        g->addEntry(2.0f, label.c_str());
        return canvas.draw([&] { g->draw(renderer(), 0, 20, 10, 20); });
    };
    const Bytes kept = withLabel(forty.substr(0, 31));
    // Forty characters must give the same picture as the first 31, and 30 must give another one.
    // Together they pin the cut: the 31st character is drawn and the 32nd is not.
    EXPECT_EQ(withLabel(forty), kept);
    EXPECT_NE(withLabel(forty.substr(0, 30)), kept);
    // The text itself, at y = 10 of the drawing space.
    const Bytes text = canvas.draw([&] { renderer().drawText(zk::Fonts::small14, 10, 10, yellow, forty.substr(0, 31)); });
    const Points textPixels = canvas.lit(text);
    // The marker may light pixels of its own, so the label's pixels only have to be among those
    // lit.
    EXPECT_TRUE(contains(canvas.lit(kept), textPixels));
}

TEST_F(GraphTest, ANarrowerRangeIsApproachedByTheFrameDeltaAWiderOneTakenAtOnce)
{
    zktest::Canvas canvas(renderer(), 64, 64);
    ASSERT_TRUE(canvas.ok());
    auto g = graph(1.0f);
    const double start = nowMs;
    // The steps share one graph and depend on their order, since each starts from the range the
    // previous draw left. A draw covers a share of the gap equal to the frame delta in seconds, at
    // most all of it: 100 - 90 x 0.25 = 77.5, then 77.5 - 67.5 x 0.25 = 60.625, then 60.625 -
    // 50.625 x 0.5 = 35.3125.
    const struct
    {
        const char* name;
        double atSeconds;
        std::vector<float> add;
        double frameSeconds;
        float displayed;
    } steps[] = {
        { "one entry: no range yet", 0.0, { 0.0f }, 0.25, -1.0f },
        { "a spike, taken at once", 0.1, { 100.0f }, 0.25, 100.0f },
        { "the spike expired: a quarter of the way", 1.5, { 0.0f, 10.0f }, 0.25, 77.5f },
        { "another quarter", 1.5, {}, 0.25, 60.625f },
        { "half", 1.5, {}, 0.5, 35.3125f },
        { "a frame of no time keeps it", 1.5, {}, 0.0, 35.3125f },
        { "so does a clock gone back", 1.5, {}, -3.0, 35.3125f },
        { "and one that is not a number", 1.5, {}, std::nan(""), 35.3125f },
        { "a stall longer than a second lands on it", 1.5, {}, 5.0, 10.0f },
        { "a new spike widens at once", 1.6, { 200.0f }, 0.25, 200.0f },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // The window is 1 second, so at 1.5 the entries from 0.0 and 0.1 have expired and the
        // data's own range falls from 100 to 10.
        nowMs = start + s.atSeconds * 1000.0;
        for (float v : s.add)
            g->addEntry(v);
        // Must come before the draw, because the range moves during the draw and by this delta.
        setFrameDelta(s.frameSeconds);
        canvas.draw([&] { g->draw(renderer(), 0, 0, 64, 64); });
        EXPECT_FLOAT_EQ(g->getDisplayedRange(), s.displayed);
    }

    // Fixed limits set the range whatever the values.
    auto fixed = graph(1.0f);
    // The range is 50 - (-5) = 55, although 400 lies far above the maximum.
    fixed->setMinMax(-5.0f, 50.0f);
    fixed->addEntry(3.0f);
    fixed->addEntry(400.0f);
    canvas.draw([&] { fixed->draw(renderer(), 0, 0, 64, 64); });
    EXPECT_FLOAT_EQ(fixed->getDisplayedRange(), 55.0f);
}

TEST_F(GraphTest, TheDisplayedRangeScalesThePoints)
{
    // After a spike the newest value of 10 is drawn on the shrinking range, not on the data's.
    zktest::Canvas canvas(renderer(), 64, 96);
    ASSERT_TRUE(canvas.ok());
    GraphStyle points = only(none);
    points.setPointColor(green);
    auto g = graph(1.0f);
    g->setStyle(points);
    const double start = nowMs;
    g->addEntry(0.0f);
    g->addEntry(78.0f);
    // The frame clock is not touched again, so both draws use a delta of 0.5. The first takes the
    // range of 78 at once; the second goes halfway from 78 to 10.
    setFrameDelta(0.5);
    canvas.draw([&] { g->draw(renderer(), 0, 0, 50, 81); });
    // Two seconds exceed the 1 second window, so the second draw no longer sees the first two
    // entries.
    nowMs = start + 2000.0;
    g->addEntry(0.0f);
    // The gap in time puts the two new points in different columns, so the newest can be told
    // apart by its x.
    nowMs += 300.0;
    g->addEntry(10.0f);
    const Points lit = canvas.lit(canvas.draw([&] { g->draw(renderer(), 0, 0, 50, 81); }));
    ASSERT_FLOAT_EQ(g->getDisplayedRange(), 44.0f); // (10 - 78) / 2 + 78
    // 81 - 2 - 10 / 44 x 78 = 61.3 for the newest; the oldest on the bottom row, 79.
    const auto newest = *std::max_element(lit.begin(), lit.end());
    // Pairs compare by x first, so the maximum is a pixel of the rightmost point. Scaled by the
    // data's own range of 10 it would sit near row 81 - 2 - 78 = 1 instead.
    EXPECT_NEAR(newest.second, 61.3, 1.0);
    EXPECT_TRUE(std::any_of(lit.begin(), lit.end(), [](auto p) { return std::abs(p.second - 79) <= 1; }));
}

TEST_F(GraphTest, ThreadsAddWhileTheRenderThreadDrawsAndClears)
{
    zktest::Canvas canvas(renderer(), 64, 64);
    ASSERT_TRUE(canvas.ok());
    auto g = graph(10.0f); // the clock stands still: nothing expires
    g->setStyle(distinctStyle());
    constexpr int kThreads = 4, kEach = 2000;
    // Counts the threads still adding. Each lowers it after its last entry, so once it reads 0
    // every entry is in.
    std::atomic<int> running{ kThreads };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread adds its own block of values, thread 1 for example 2000 to 3999, so
            // together they cover 0 to 7999 without repeats.
            for (int i = 0; i < kEach; ++i)
                g->addEntry(float(t * kEach + i), i % 7 == 0 ? "mark" : nullptr);
            running.fetch_sub(1);
        });
    size_t seen = 0;
    while (running.load() > 0)
    {
        // Drawing stays on the test's own thread, where the GL context is current; the other
        // threads touch only the graph.
        canvas.draw([&] { g->draw(renderer(), 0, 0, 64, 64); });
        float lowest = 0, highest = 0;
        // Entries may arrive between this call and the next, so the limits are not compared with
        // the count; the call only has to work alongside the writers.
        g->getMinMaxEntryValues(lowest, highest);
        const size_t now = g->getNumEntries();
        EXPECT_GE(now, seen); // entries only arrive
        seen = now;
    }
    for (std::thread& thread : threads)
        thread.join();
    // Checked after the joins, when the count is final: 4 x 2000 = 8000, and any lost entry would
    // show. The largest value, 7999, is held exactly by a float.
    EXPECT_EQ(g->getNumEntries(), size_t(kThreads * kEach));
    float lowest = 0, highest = 0;
    g->getMinMaxEntryValues(lowest, highest);
    EXPECT_EQ(lowest, 0.0f);
    EXPECT_EQ(highest, float(kThreads * kEach - 1));
    canvas.draw([&] { g->draw(renderer(), 0, 0, 64, 64); });
    g->clear();
    EXPECT_EQ(g->getNumEntries(), 0u);
    expectCleanState();
}

// Pixels of that colour at half strength or more over black: the antialiased glyphs of small
// text lie over the graph's translucent background.
std::function<bool(const zktest::Canvas::Pixel&)> tinted(const Color& c)
{
    // The colour is captured by value, so the predicate stays valid after the argument is gone.
    return [c](const zktest::Canvas::Pixel& p) {
        // The brightest channel serves as the strength, which works only for colours whose own
        // brightest channel is close to 1. For yellow, a pixel of 200, 200, 0 gives k = 0.78 and
        // matches; 200, 100, 0 misses in green by 100, far over the tolerance of 4.
        const float k = float(std::max({ p[0], p[1], p[2] })) / 255.0f;
        const float want[3] = { c.r * k * 255.0f, c.g * k * 255.0f, c.b * k * 255.0f };
        for (int i = 0; i < 3; ++i)
            if (std::fabs(float(p[size_t(i)]) - want[i]) > 4.0f)
                return false;
        return k >= 0.5f;
    };
}

TEST_F(GraphTest, TheProfilerDrawsItsQueuesAndALegendInTheirColours)
{
    zktest::Canvas canvas(renderer(), 400, 160);
    ASSERT_TRUE(canvas.ok());
    zk::TaskProfiler profiler(0, [this] { return nowMs; });
    for (uint32_t mode = 0; mode < zk::kNumTaskQueues; ++mode)
        profiler.taskQueued(zk::TaskThreadMode(mode), 0, 1 + mode, 1);
    // A line needs two points in time, so two snapshots are taken half a second apart.
    profiler.makeSnapshot();
    nowMs += 500.0;
    profiler.makeSnapshot();
    const int X = 10, Y = 10, W = 380, H = 140;
    const Bytes image = canvas.draw([&] { profiler.render(renderer(), X, Y, W, H); });
    // Takes the same position and width as the render call, so the boxes searched below are where
    // the names were drawn.
    const auto legend = zk::TaskProfiler::layoutLegend(X, Y, W);
    for (uint32_t i = 0; i < zk::kNumTaskQueues; ++i)
    {
        SCOPED_TRACE(zk::QUEUE_NAMES[i]);
        const float width = zk::Fonts::small14.getStringSize(zk::QUEUE_NAMES[i]);
        const Points coloured = canvas.where(image, tinted(zk::QUEUE_COLORS[i]));
        // The name on its legend line, and the queue's line in the graph below the legend.
        const bool named = std::any_of(coloured.begin(), coloured.end(), [&](auto p) {
            // The box is as wide as the name and reaches one line height up from the entry's y.
            return p.first >= legend[i].x && p.first <= legend[i].x + width && p.second <= legend[i].y &&
                   p.second > legend[i].y - zk::TaskProfiler::kLegendLineHeight;
        });
        const bool plotted = std::any_of(coloured.begin(), coloured.end(), [&](auto p) {
            // Looks in the right half and more than 20 rows below the top, here x > 200 and y >
            // 30, to find the queue's line away from the top of the drawing.
            return p.first > X + W / 2 && p.second > Y + 20;
        });
        EXPECT_TRUE(named);
        EXPECT_TRUE(plotted);
    }
    expectCleanState();
}

} // namespace
