// The Queue tab on the screen while a record downloads: its item view's progress bar is filled
// in the accent colour up to the task's progress, the rest of the track dark.
// The support header finds the loopback server through ZK_SOURCE_DIR.
#include "tarnel/browser/controller/tests/FootageDownloadsTestSupport.h"
#include "tarnel/browser/controller/tests/BrowserWindowFixture.h"

#include "qn/widgets/tests/WindowKit.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace footagebrowsertest;
using browsertest::mouse;
using downloadtest::fileAnswer;
using downloadtest::redirect;
using qn::MouseAction;

const juce::Colour accent(0xff5ad9ec);
const juce::Colour track(0xff236372);

bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
               std::abs(a.getBlue() - b.getBlue()) <
           30;
}

// The longest horizontal run of bar pixels (fill or track, with gaps of up to two blended
// pixels) in the area, as its fill and track pixel counts.
struct Bar
{
    int filled = 0;
    int empty = 0;
    int length() const { return filled + empty; }
    double fraction() const { return length() > 0 ? static_cast<double>(filled) / length() : -1.0; }
};

Bar findBar(const juce::Image& shot, juce::Rectangle<int> area)
{
    Bar best;
    area = area.getIntersection(shot.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        Bar run;
        int gap = 0;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const juce::Colour c = shot.getPixelAt(x, y);
            const bool fill = near(c, accent);
            const bool rest = near(c, track);
            if (fill || rest)
            {
                run.filled += fill;
                run.empty += rest;
                gap = 0;
            }
            else if (run.length() > 0 && ++gap > 2)
            {
                if (run.length() > best.length())
                    best = run;
                run = Bar();
                gap = 0;
            }
        }
        if (run.length() > best.length())
            best = run;
    }
    return best;
}

using FootageDownloadsWindowTest = browsertest::InWindow<FootageDownloadsTest>;

TEST_F(FootageDownloadsWindowTest, QueueTabShowsTheProgressBarFilledUpToTheProgressBrowserScreenshot)
{
    if (!serve({ { shopTarget(7, 0), redirect("/files/long.zip") }, { "/files/long.zip", trickle(600, 30) } }))
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    view().setCurrentCollection(CollectionID::Queue);
    const long long id = add(record(7, "Clouds", 2));
    MediaItemView* itemView = shownView(id);
    ASSERT_NE(itemView, nullptr);
    // Partly there: the progress reaches the view on the core library's message tasks, which
    // only this test's waits run, so it holds still while the screenshots are taken.
    ASSERT_TRUE(until([&] {
        return itemView->isShowing() && itemView->isProgressBadgeShown() && itemView->getProgress() > 0.2f &&
               itemView->getProgress() < 0.7f;
    }, std::chrono::seconds(90)))
        << itemView->getProgress();
    EXPECT_EQ(itemView->getStatusText(), "Downloading");
    EXPECT_FALSE(itemView->isStatusTextShown());
    const double progress = itemView->getProgress();
    ASSERT_TRUE(qntest::repaintAndWait(view()));

    // The item's own lines, above its file rows (whose bars are drawn alike).
    ASSERT_NE(itemView->findInnerList(), nullptr);
    const juce::Rectangle<int> area = itemView->getScreenBounds().withHeight(itemView->findInnerList()->getY());
    const juce::Image shot = qntest::takeScreenshotWhen("browser", "browser_queue_tab_download_progress",
                                                        [&](const juce::Image& s) {
                                                            const Bar bar = findBar(s, area);
                                                            return s.isValid() && bar.length() > 60 &&
                                                                   std::abs(bar.fraction() - progress) < 0.05;
                                                        });
    ASSERT_TRUE(shot.isValid()) << "no screenshot";
    EXPECT_EQ(itemView->getProgress(), progress);
    const Bar bar = findBar(shot, area);
    EXPECT_GT(bar.length(), 60);
    EXPECT_GT(bar.filled, 10);
    EXPECT_GT(bar.empty, 10);
    EXPECT_NEAR(bar.fraction(), progress, 0.05);
    EXPECT_EQ(view().queueTabButton->getButtonText(), "Queue (1/1)");
}

// A popup click on a finished file's row opens its menu at the mouse and reports no item; a
// plain click reports it.
TEST_F(FootageDownloadsWindowTest, PopupClickOnAFinishedFileRowOpensItsMenuOnly)
{
    const juce::File a = zipTexts("a.zip", { { "clip0.mov", "frames" } });
    if (!serve({ { shopTarget(7, 0), redirect("/files/a.zip") }, { "/files/a.zip", fileAnswer(a) } }))
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    view().setCurrentCollection(CollectionID::Queue);
    const long long id = add(record(7, "Clouds", 1));
    MediaItemView* itemView = shownView(id);
    ASSERT_NE(itemView, nullptr);
    const auto stored = bin->getDownloadCollection()->get(id);
    ASSERT_TRUE(until([&] { return stored->items.size() == 1 && rowsOf(*itemView).size() == 1; }, std::chrono::seconds(90)));
    qn::ConversionDestinationView& row = *rowsOf(*itemView)[0];
    ASSERT_TRUE(row.highlighted);

    int reported = 0;
    zk::Delegate<std::shared_ptr<media::Item>> onItem([&](std::shared_ptr<media::Item>) { ++reported; },
                                                      zk::TTM_IMMEDIATE);
    browser->footageItemSelected.attachDelegate(&onItem);
    const size_t before = qntest::windowsBeside(*window).size();
    row.mouseActions(mouse(MouseAction::Down, MouseAction::RightButton, 0));
    EXPECT_TRUE(qntest::runLoopUntil([&] { return qntest::windowsBeside(*window).size() > before; }))
        << "no menu opened";
    EXPECT_EQ(reported, 0);
    // The menu on the screen: its one entry's text drawn on it.
    const auto menus = qntest::windowsBeside(*window);
    ASSERT_GT(menus.size(), before);
    const juce::Rectangle<int> menuArea = menus.back()->getScreenBounds();
    const auto textPixels = [menuArea](const juce::Image& shot) {
        const juce::Rectangle<int> area = menuArea.getIntersection(shot.getBounds());
        const juce::Colour corner = shot.getPixelAt(area.getX() + 2, area.getY() + 2);
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += std::abs(shot.getPixelAt(x, y).getBrightness() - corner.getBrightness()) > 0.4f;
        return count;
    };
    const juce::Image shot = qntest::takeScreenshotWhen("browser", "browser_footage_file_menu",
                                                        [&](const juce::Image& s) { return s.isValid() && textPixels(s) > 30; });
    ASSERT_TRUE(shot.isValid()) << "no screenshot";
    EXPECT_GT(textPixels(shot), 30);
    EXPECT_GT(menuArea.getHeight(), 10);
    juce::PopupMenu::dismissAllActiveMenus();
    qntest::runLoopUntil([&] { return qntest::windowsBeside(*window).size() == before; });
    row.mouseActions(mouse(MouseAction::Down, 0, 0));
    EXPECT_EQ(reported, 1);
    browser->footageItemSelected.detachDelegate(&onItem);
}

} // namespace
