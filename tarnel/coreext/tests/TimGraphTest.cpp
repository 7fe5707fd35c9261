#include "tarnel/coreext/ZKTimGraph.h"

#include "animation/ZKTime.h"
#include "gfx/tests/CanvasTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using zk::Color;
using zk::GraphStyle;
using zk::TimGraph;
using Points = std::set<std::pair<int, int>>;

const Color none(0, 0, 0, 0), green(0, 1, 0, 1), red(1, 0, 0, 1), magenta(1, 0, 1, 1);

// Only the parts given a colour show.
GraphStyle only(const Color& line, const Color& points, const Color& labelled = none, const Color& unlabelled = none)
{
    GraphStyle style;
    style.setBGColor(none);
    style.setOutlineColor(none);
    style.setTextColor(none);
    style.setLineColor(line);
    style.setPointColor(points);
    style.setMarkerColor(labelled);
    style.setUnlabelledMarkerColor(unlabelled);
    return style;
}

class TimGraphTest : public zktest::FontRendererFixture
{
protected:
    static constexpr int X = 20, Y = 10, W = 160, H = 80;

    std::unique_ptr<TimGraph> graph(float windowSeconds = 1.0f)
    {
        return std::make_unique<TimGraph>(windowSeconds, [this] { return nowMs; }, &frames);
    }
    void setFrameDelta(double seconds)
    {
        frames.updateTime(0.0);
        frames.updateTime(seconds * 1000.0);
    }
    double now() const { return nowMs * 0.001; }
    std::vector<uint8_t> render(zktest::Canvas& canvas, TimGraph& g)
    {
        return canvas.draw([&] { g.render(renderer(), X, Y, W, H); });
    }

    double nowMs = 500000.0;
    zk::FrameClock frames;
};

TEST_F(TimGraphTest, SamplesExpireOnRenderAndFewerThanTwoDrawNothing)
{
    zktest::Canvas canvas(renderer(), 200, 100);
    ASSERT_TRUE(canvas.ok());
    auto g = graph(1.0f);
    EXPECT_EQ(g->getAverage(), (std::pair<size_t, float>{ 0, 0.0f }));
    EXPECT_TRUE(canvas.lit(render(canvas, *g)).empty());

    g->addSample("old", 10.0f, now() - 0.9);
    g->addSample(nullptr, 20.0f, now() - 0.5);
    g->addSample("", 60.0f);
    EXPECT_EQ(g->getAverage(), (std::pair<size_t, float>{ 3, 30.0f }));
    EXPECT_FALSE(canvas.lit(render(canvas, *g)).empty());
    EXPECT_EQ(g->getGraph().getNumEntries(), 3u);

    // 0.3 s on, nothing added: the oldest is gone at the next render, not before.
    nowMs += 300.0;
    EXPECT_EQ(g->getGraph().getNumEntries(), 3u);
    render(canvas, *g);
    EXPECT_EQ(g->getGraph().getNumEntries(), 2u);
    EXPECT_EQ(g->getAverage(), (std::pair<size_t, float>{ 2, 40.0f }));

    // One sample left: not even the backdrop.
    nowMs += 300.0;
    EXPECT_TRUE(canvas.lit(render(canvas, *g)).empty());
    EXPECT_EQ(g->getGraph().getNumEntries(), 1u);
    nowMs += 2000.0;
    EXPECT_TRUE(canvas.lit(render(canvas, *g)).empty());
    EXPECT_EQ(g->getGraph().getNumEntries(), 0u);
    expectCleanState();
}

TEST_F(TimGraphTest, PointsRunOverTheWholeRectangleAndAFixedRangePlacesThem)
{
    zktest::Canvas canvas(renderer(), 200, 100);
    ASSERT_TRUE(canvas.ok());
    const struct
    {
        const char* name;
        bool fixed;
        std::vector<std::pair<double, float>> samples; // age in seconds, value
        std::vector<std::pair<int, int>> expected;     // x = X + W - age / window x W, y = Y + H - ...
    } cases[] = {
        // 0..100 fixed: 50 at mid-height, whatever the others are.
        { "fixed, others high", true, { { 0.5, 50.0f }, { 0.25, 90.0f }, { 0.0, 50.0f } },
          { { 100, 50 }, { 140, 18 }, { 180, 50 } } },
        { "fixed, others low", true, { { 0.75, 50.0f }, { 0.0, 5.0f } }, { { 60, 50 }, { 180, 86 } } },
        // The samples' own spread: lo on the bottom edge, hi on the top.
        { "free", false, { { 0.5, 20.0f }, { 0.25, 40.0f }, { 0.0, 30.0f } },
          { { 100, 90 }, { 140, 10 }, { 180, 50 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto g = graph(1.0f);
        g->getGraph().setStyle(only(none, green));
        if (c.fixed)
            g->setRange(0.0f, 100.0f);
        for (const auto& [age, value] : c.samples)
            g->addSample(nullptr, value, now() - age);
        const Points lit = canvas.lit(render(canvas, *g));
        ASSERT_EQ(lit.size(), c.expected.size());
        auto it = lit.begin();
        for (const auto& [x, y] : c.expected)
        {
            EXPECT_NEAR(it->first, x, 1) << x << ", " << y;
            EXPECT_NEAR(it->second, y, 1) << x << ", " << y;
            ++it;
        }
    }
}

TEST_F(TimGraphTest, ANarrowerSpreadIsApproachedByTheFrameDeltaEqualSamplesLieFlat)
{
    zktest::Canvas canvas(renderer(), 200, 100);
    ASSERT_TRUE(canvas.ok());
    auto g = graph(1.0f);
    g->getGraph().setStyle(only(none, green));
    setFrameDelta(1.0 / 60.0);
    g->addSample(nullptr, 0.0f, now() - 0.99);
    g->addSample(nullptr, 100.0f, now() - 0.97);
    g->addSample(nullptr, 0.0f, now() - 0.1);
    g->addSample(nullptr, 10.0f, now());
    render(canvas, *g);
    EXPECT_FLOAT_EQ(g->getGraph().getDisplayedRange(), 100.0f);

    // The 100 expires: the spread is 10, the drawn span moves a sixtieth of the way per frame.
    nowMs += 60.0;
    float span = 100.0f;
    for (int frame = 0; frame < 3; ++frame)
    {
        const std::vector<uint8_t> image = render(canvas, *g);
        span += (10.0f - span) / 60.0f;
        EXPECT_NEAR(g->getGraph().getDisplayedRange(), span, 1e-3) << frame;
        // The latest sample (10 above lo) is drawn at that span.
        const Points lit = canvas.lit(image);
        ASSERT_FALSE(lit.empty());
        const int wantY = int(std::lround(Y + H - 10.0f / span * H));
        EXPECT_NEAR(lit.rbegin()->second, wantY, 1) << frame;
    }
    // A wider spread is taken at once.
    g->addSample(nullptr, 500.0f);
    render(canvas, *g);
    EXPECT_FLOAT_EQ(g->getGraph().getDisplayedRange(), 500.0f);

    // Equal samples without a fixed range: one flat line with finite vertices, on the bottom.
    auto flat = graph(1.0f);
    flat->getGraph().setStyle(only(magenta, none));
    for (const double age : { 0.8, 0.5, 0.2, 0.0 })
        flat->addSample(nullptr, 7.0f, now() - age);
    const Points line = canvas.lit(render(canvas, *flat));
    std::set<int> rows;
    for (const auto& p : line)
        rows.insert(p.second);
    EXPECT_EQ(rows, (std::set<int>{ Y + H })) << line.size();
    EXPECT_GE(line.size(), size_t(W * 8 / 10 - 2));
    EXPECT_FLOAT_EQ(flat->getGraph().getDisplayedRange(), 0.0f);
}

TEST_F(TimGraphTest, EverySampleHasAMarkerAndLabelsAreKeptWhole)
{
    // Wide enough for a long label from x = 140.
    zktest::Canvas canvas(renderer(), 400, 100);
    ASSERT_TRUE(canvas.ok());
    auto markers = [&](const char* label) {
        auto g = graph(1.0f);
        g->getGraph().setStyle(only(none, none, green, red));
        g->addSample(nullptr, 1.0f, now() - 0.5);
        g->addSample(label, 2.0f, now() - 0.25);
        return render(canvas, *g);
    };
    const std::vector<uint8_t> image = markers("mark");
    // The unlabelled sample's line in red at x = 100, the labelled one's in green at x = 140, its
    // label in green from y = 10 on.
    const Points reds = canvas.where(image, zktest::Canvas::is(red));
    const Points greens = canvas.where(image, zktest::Canvas::is(green));
    ASSERT_FALSE(reds.empty());
    for (const auto& p : reds)
        EXPECT_NEAR(p.first, 100, 1);
    EXPECT_GE(reds.size(), size_t(H - 1));
    int lineLength = 0;
    for (const auto& p : greens)
    {
        EXPECT_NEAR(p.first, 140, 1);
        lineLength += 1;
    }
    EXPECT_GE(lineLength, H - 1);
    // The text's edges blend: any green-only pixel right of the line.
    const Points text = canvas.where(image, [](const zktest::Canvas::Pixel& p) { return p[1] > 0 && p[0] == 0; });
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](const auto& p) { return p.first > 142 && p.second <= 12; }));

    // A label longer than the statistics graph keeps is drawn whole.
    const std::string cut(zk::Graph::kLabelBytes - 1, 'x');
    EXPECT_NE(markers((cut + "WWWW").c_str()), markers(cut.c_str()));
}

TEST_F(TimGraphTest, IntervalsDrawOneTickPerDistinctTime)
{
    zktest::Canvas canvas(renderer(), 200, 100);
    ASSERT_TRUE(canvas.ok());
    auto g = graph(1.0f);
    g->getGraph().setStyle(only(magenta, none));
    for (const double age : { 0.5, 0.5, 0.25, 0.0 })
        g->addSample(nullptr, 1.0f, now() - age);
    const Points lit =
        canvas.lit(canvas.draw([&] { g->renderIntervals(renderer(), X, Y, W, H); }));
    std::set<int> columns;
    for (const auto& p : lit)
        columns.insert(p.first);
    ASSERT_EQ(columns.size(), 3u);
    auto it = columns.begin();
    for (const int x : { 100, 140, 180 })
        EXPECT_NEAR(*it++, x, 1);
    expectCleanState();
}

} // namespace
