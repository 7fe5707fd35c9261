// A column of conversion rows in their states above the queue's progress bar, on the screen: the
// fill and the row background are read back from the screenshot; the rest is kept for review.
#include "qn/widgets/tests/WindowKit.h"

#include "qn/conversion/QNConversionDestinationView.h"
#include "qn/shell/QNProgressBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr juce::uint32 backdropColour = 0xff000000;
constexpr juce::uint32 fillColour = 0xff5ad9ec;
constexpr juce::uint32 rowBackground = 0xff151f1f;
constexpr int rowWidth = 400;
constexpr int rowHeight = 48;
constexpr int barHeight = 20;

// The backdrop is 420 x 290: a margin of 10 around five rows of 48, a gap of 10 and the bar of 20.
// A sixth row or another height has to change the base's size and the bar's y together.
class DestinationRowsWindowTest : public qntest::BackdropWindowTest
{
protected:
    DestinationRowsWindowTest()
        : BackdropWindowTest({ 200, 150, rowWidth + 20, 5 * rowHeight + barHeight + 30 }, juce::Colour(backdropColour))
    {
    }
};

// A landscape picture in two halves, so the crop and stretch show in the screenshot.
juce::Image footageStill()
{
    juce::Image image(juce::Image::RGB, 1920, 1080, false);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff3a6ea5));
    g.setColour(juce::Colour(0xffe0a030));
    g.fillRect(0, 540, 1920, 540);
    return image;
}

TEST_F(DestinationRowsWindowTest, RowsAndQueueProgressScreenshot)
{
    using Row = qn::ConversionDestinationView;
    std::vector<std::unique_ptr<Row>> rows;
    // The y comes from the number of rows before the new one is stored, so the first row is at 10
    // and the third at 10 + 2 * 48 = 106. The vector owns the rows through pointers, so a returned
    // reference such as done stays valid while later calls make the vector grow.
    const auto addRow = [&](const std::string& title) -> Row& {
        auto row = std::make_unique<Row>(title);
        row->setBounds(10, 10 + int(rows.size()) * rowHeight, rowWidth, rowHeight);
        backdrop.addAndMakeVisible(*row);
        rows.push_back(std::move(row));
        return *rows.back();
    };
    addRow("interview_take1.mov").showProgress("Pending", 0.0);
    addRow("interview_take2.mov").showProgress("Converting", 0.4);
    Row& done = addRow("interview_take3.mov");
    done.showDescription("Tarnel movie, 1920 x 1080", std::string("Done"));
    done.setHighlighted(true);
    addRow("broken_clip.mp4").showDescription("Tarnel movie, 1280 x 720", std::string("Aborted"),
                                               juce::Colour(0xffd9534f));
    Row& footage = addRow("city_night.mp4");
    footage.setThumbnail(footageStill());
    footage.showDescription("Footage, 1920 x 1080", std::string("Done"));

    qn::ProgressBar queue("Queue");
    const juce::Rectangle<int> barBounds(10, 10 + 5 * rowHeight + 10, rowWidth, barHeight);
    queue.setBounds(barBounds);
    backdrop.addAndMakeVisible(queue);
    queue.setProgress(0.4f);
    ASSERT_TRUE(qntest::repaintAndWait(backdrop));

    const auto origin = backdrop.getScreenPosition();
    const juce::Rectangle<int> bar = barBounds + origin;
    // Above the centred percentage text, clear of the rounded corners' ends.
    const int probeY = bar.getY() + 2;
    // With the bar 400 wide the fill ends 0.4 * 400 = 160 pixels from its left edge.
    const int fillEnd = bar.getX() + int(0.4f * float(bar.getWidth()));
    const auto fillRun = [&](const juce::Image& shot) {
        // Starts two pixels inside the bar and stops at the first pixel that is not exactly the
        // fill colour. An unfilled bar gives 2 instead of 160, far outside the tolerance of 2.
        int x = bar.getX() + 2;
        while (x < bar.getRight() && shot.getPixelAt(x, probeY) == juce::Colour(fillColour))
            ++x;
        return x;
    };
    const auto rowPoint = origin + juce::Point<int>(10 + rowWidth - 3, 10 + rowHeight - 3);
    // The condition looks at the bar and the first row. The other rows are compared on the
    // returned shot, where a mismatch is reported with its row number.
    const juce::Image shot = qntest::takeScreenshotWhen("shell", "destination-rows", [&](const juce::Image& s) {
        return std::abs(fillRun(s) - fillEnd) <= 2 && s.getPixelAt(rowPoint.x, rowPoint.y) == juce::Colour(rowBackground);
    });
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";

    EXPECT_NEAR(fillRun(shot), fillEnd, 2) << "the fill covers 40 % of the bar";
    EXPECT_NE(shot.getPixelAt(fillEnd + 10, probeY), juce::Colour(fillColour));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The probe is three pixels in from the row's bottom right corner. The highlighted row and
        // the one with a thumbnail must show the plain background there too.
        const auto p = rows[i]->getScreenPosition() + juce::Point<int>(rowWidth - 3, rowHeight - 3);
        EXPECT_EQ(shot.getPixelAt(p.x, p.y), juce::Colour(rowBackground)) << "row " << i;
    }
}

} // namespace
