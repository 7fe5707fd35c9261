// The highlight overlay on the screen: which changes repaint it, and its drop-target labels in a
// screenshot.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/widgets/QNHighLightComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using qntest::runLoopUntil;

const juce::Colour backdropColour(0xff000000);

struct CountingOverlay : qn::HighLightComponent
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        qn::HighLightComponent::paint(g);
    }
    int paints = 0;
};

struct CountingMarker : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::darkgrey);
    }
    int paints = 0;
};

class SmallViewsWindowTest : public qntest::BackdropWindowTest
{
protected:
    SmallViewsWindowTest() : BackdropWindowTest({ 100, 100, 600, 300 }, backdropColour) {}
};

TEST_F(SmallViewsWindowTest, HighlightColourRepaintsOnlyWhileHighlighted)
{
    CountingOverlay overlay;
    CountingMarker marker;
    // Nothing asks the witness to repaint: when it paints, the window was exposed from outside
    // (another program's window came or went over it) and the round shows nothing.
    CountingMarker witness;
    overlay.setBounds(10, 10, 100, 100);
    marker.setBounds(300, 10, 20, 20);
    witness.setBounds(450, 200, 20, 20);
    backdrop.addAndMakeVisible(overlay);
    backdrop.addAndMakeVisible(marker);
    backdrop.addAndMakeVisible(witness);
    ASSERT_TRUE(runLoopUntil([&] { return overlay.paints > 0 && marker.paints > 0 && witness.paints > 0; }));

    // The peer paints every region asked for before the marker's in one pass: once the marker
    // has painted, an overlay that asked would have too.
    struct Round
    {
        int overlayPaints;
        bool exposed;
    };
    const auto round = [&](const std::function<void()>& change) {
        overlay.paints = 0;
        marker.paints = 0;
        witness.paints = 0;
        change();
        marker.repaint();
        EXPECT_TRUE(runLoopUntil([&] { return marker.paints > 0; }));
        return Round{ overlay.paints, witness.paints > 0 };
    };
    const auto paintsAfter = [&](const std::function<void()>& change) { return round(change).overlayPaints; };
    // A change that must not repaint: a round an exposure reached is made again, with a change of
    // its own (the attempt's number picks it).
    const auto paintsAfterUnexposed = [&](const std::function<void(int)>& change) {
        for (int attempt = 0; attempt < 20; ++attempt)
            if (const auto r = round([&] { change(attempt); }); !r.exposed)
                return r.overlayPaints;
        ADD_FAILURE() << "every round was exposed";
        return -1;
    };
    // A freshly mapped window may still get exposures that repaint it whole: start from a round
    // in which only the marker painted.
    bool quiet = false;
    for (int attempt = 0; attempt < 50 && !quiet; ++attempt)
    {
        const auto r = round([] {});
        quiet = !r.exposed && r.overlayPaints == 0;
    }
    ASSERT_TRUE(quiet) << "the window never stopped repainting";
    const auto hue = [](juce::Colour c, int attempt) { return c.withRotatedHue(0.03f * float(attempt)); };
    EXPECT_EQ(paintsAfterUnexposed([&](int i) { overlay.setHighlightColour(hue(juce::Colours::red, i)); }), 0);
    EXPECT_EQ(paintsAfterUnexposed([&](int i) { overlay.setActiveColour(hue(juce::Colours::green, i)); }), 0);
    EXPECT_EQ(paintsAfterUnexposed([&](int) { overlay.setHighlighted(false); }), 0) << "unchanged";
    EXPECT_GT(paintsAfter([&] { overlay.setHighlighted(true); }), 0);
    EXPECT_GT(paintsAfter([&] { overlay.setHighlightColour(juce::Colours::yellow); }), 0);
    EXPECT_GT(paintsAfter([&] { overlay.setMode(0); }), 0) << "the mode repaints also when unchanged";

    const auto shot = qntest::takeScreenshot("widgets", "highlight-colour");
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    const auto origin = overlay.getScreenPosition();
    EXPECT_EQ(shot.getPixelAt(origin.x, origin.y + 50), juce::Colours::yellow);
    EXPECT_EQ(shot.getPixelAt(origin.x + 50, origin.y + 50), backdropColour);
}

TEST_F(SmallViewsWindowTest, DropTargetLabelsScreenshot)
{
    std::vector<std::unique_ptr<CountingOverlay>> overlays;
    for (int mode = 1; mode <= 4; ++mode)
    {
        auto overlay = std::make_unique<CountingOverlay>();
        overlay->setBounds(10 + (mode - 1) * 140, 10, 130, 60);
        overlay->setDragOverColour(juce::Colours::white);
        overlay->setMode(mode);
        overlay->setDragOver(true);
        backdrop.addAndMakeVisible(*overlay);
        overlays.push_back(std::move(overlay));
    }
    ASSERT_TRUE(runLoopUntil([&] {
        for (auto& o : overlays)
            if (o->paints == 0)
                return false;
        return true;
    }));
    // The timer goes on repainting the drop targets.
    for (auto& o : overlays)
        o->paints = 0;
    EXPECT_TRUE(runLoopUntil([&] { return overlays[0]->paints >= 2 && overlays[3]->paints >= 2; }));

    const auto shot = qntest::takeScreenshot("widgets", "highlight-drop-target");
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    // The ink of the label: inside the overlay from (5, 5), clear of the corner marks.
    std::vector<juce::Rectangle<int>> labels;
    for (auto& o : overlays)
    {
        const auto origin = o->getScreenPosition();
        int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1;
        for (int y = 3; y < 40; ++y)
            for (int x = 3; x < 120; ++x)
                if (shot.getPixelAt(origin.x + x, origin.y + y).getBrightness() > 0.5f)
                {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        labels.push_back(x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
        // The corner marks are there in every mode.
        EXPECT_EQ(shot.getPixelAt(origin.x, origin.y), juce::Colours::white);
        EXPECT_EQ(shot.getPixelAt(origin.x + 129, origin.y + 59), juce::Colours::white);
    }
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(testing::Message() << "mode " << i + 1);
        ASSERT_FALSE(labels[size_t(i)].isEmpty());
        EXPECT_GE(labels[size_t(i)].getX(), 5);
        EXPECT_LE(labels[size_t(i)].getX(), 7);
        EXPECT_GE(labels[size_t(i)].getY(), 5);
        EXPECT_LE(labels[size_t(i)].getBottom(), 5 + 14);
    }
    // "Copy" is narrower than "Merge", which is narrower than "Copy & Merge".
    EXPECT_LT(labels[1].getWidth(), labels[0].getWidth());
    EXPECT_LT(labels[0].getWidth(), labels[2].getWidth());
    EXPECT_TRUE(labels[3].isEmpty()) << "mode 4 has no label";
    for (auto& o : overlays)
        o->setDragOver(false);
}

} // namespace
