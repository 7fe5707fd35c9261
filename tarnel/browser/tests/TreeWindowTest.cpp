/*
 * Shows two MediaTreeViews in a real window and checks the pixels of a screenshot: one tree is
 * filled through a MediaTreeHandler with a video, a sound and a file that fails to load, the other
 * stays empty. Items and thumbnail are ready before the window opens; the handler then turns the
 * collection into rows, and the loop is pumped until they have views. Most checks count pixels of
 * a colour inside one row's area, so small shifts in text don't matter. Without a display the test
 * is skipped.
 */
#include "tarnel/browser/tests/BrowserTestSupport.h"
#include "tarnel/media/tests/MediaRootTestSupport.h"

#include "tarnel/browser/TNMediaTreeHandler.h"
#include "qn/widgets/tests/WindowKit.h"

#include <atomic>
#include <cstdlib>

namespace {

// Black behind both trees, as the browser view is.
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

// Loose bounds, because the edges of text blend with what is behind: (200, 30, 30) counts, a
// half-covered (100, 15, 15) doesn't.
bool isRed(juce::Colour c)
{
    return c.getRed() > 180 && c.getGreen() < 70 && c.getBlue() < 70;
}

class TreeWindowTest : public mediatest::MediaRootTest
{
};

TEST_F(TreeWindowTest, RowsAndPlaceholderOnScreen)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY: the window needs an X server (the test script starts Xvfb)";
    qntest::ignoreXErrors();
    browsertest::MediaFiles files;
    const juce::File clip = files.clip("shore.mov");
    const juce::File tone = files.clip("tone.wav");
    const juce::File broken = files.folder.getChildFile("broken.mov");
    // Plain text under a .mov name: loading still yields an item, but one of type Failed.
    broken.replaceWithText("no movie");
    ASSERT_TRUE(clip.existsAsFile() && tone.existsAsFile());

    auto video = browsertest::loadedItem(clip, root->getVideoSourceManager());
    juce::Image thumbnail(juce::Image::RGB, 160, 90, true);
    {
        // The block ends the Graphics context, and with it the drawing, before the image is used.
        juce::Graphics g(thumbnail);
        g.setGradientFill(juce::ColourGradient(juce::Colours::darkgreen, 0, 0, juce::Colours::orange, 160, 90, false));
        g.fillAll();
    }
    ASSERT_TRUE(video);
    // Atomic because an immediate delegate runs on the thread that emits, which may not be the one
    // polling here.
    std::atomic<bool> thumbnailMade{ false };
    zk::Delegate<const juce::Image&> made([&](const juce::Image&) { thumbnailMade = true; }, zk::TTM_IMMEDIATE);
    // Attached before the load starts, so the signal can't be missed.
    video->fullThumbnailChanged.attachDelegate(&made);
    video->loadFullThumbnail([thumbnail] { return thumbnail; }, zk::TaskPriority());
    ASSERT_TRUE(browsertest::pumpUntil([&] { return thumbnailMade.load(); }));
    auto audio = browsertest::loadedItem(tone, root->getVideoSourceManager());
    auto failed = browsertest::loadedItem(broken, root->getVideoSourceManager());
    ASSERT_TRUE(audio && failed);
    ASSERT_EQ(failed->getType(), media::Item::Failed);

    qntest::TestWindow window({ 100, 100, 600, 600 });
    if (!window.shown())
        GTEST_SKIP() << "the window did not show on this display";
    Backdrop backdrop;
    backdrop.setBounds(0, 0, 600, 600);
    window.content().addAndMakeVisible(backdrop);

    media::Collection collection(-10);
    MediaTreeView tree(std::string("Drop media files here"));
    MediaTreeView empty(std::string("Drop media files here"));
    tarnel::MediaTreeHandler handler(tree, collection);
    // Side by side: x below 300 is the filled tree, from 300 on the empty one. The pixel ranges
    // below depend on it.
    tree.setBounds(0, 0, 300, 600);
    empty.setBounds(300, 0, 300, 600);
    backdrop.addAndMakeVisible(tree);
    backdrop.addAndMakeVisible(empty);

    const auto ids = collection.add({ video, audio, failed });
    browsertest::pump();
    handler.setActive(true);
    handler.selectIds({ ids[0] }, ids[0]);
    ASSERT_EQ(tree.getNumItems(), 3);
    // An item can exist before its view does, so wait for the last row's view.
    EXPECT_TRUE(browsertest::pumpUntil([&] { return tree.getItem(2)->getView() != nullptr; }));
    window.content().repaint();
    // The condition never holds, so this pumps for the full 300 ms to let the repaint reach the
    // screen; the false result is expected.
    browsertest::pumpUntil([] { return false; }, std::chrono::milliseconds(300));

    const juce::Image shot = qntest::takeScreenshot("browser", "tree-rows");
    ASSERT_TRUE(shot.isValid()) << "import -window root failed";
    // The shot covers the whole screen and the window's content starts at (100, 100), so at(2,
    // 140) reads pixel (102, 240).
    const auto at = [&](int x, int y) { return shot.getPixelAt(100 + x, 100 + y); };

    // The current row's marker: 5 pixels wide in the accent colour.
    const juce::Colour accent(0xff5ad9ec);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(at(x, 40), accent) << x;
    EXPECT_NE(at(5, 40), accent);
    // The other rows have none.
    EXPECT_NE(at(2, 140), accent);

    // The failed row (the third, 100 pixels each) has red text.
    int red = 0;
    // x starts at 8 to stay clear of the marker's strip.
    for (int y = 200; y < 300; ++y)
        for (int x = 8; x < 300; ++x)
            red += isRed(at(x, y)) ? 1 : 0;
    EXPECT_GT(red, 20);
    // The audio row draws its waveform in the dark accent, seen through the row's shade.
    int wave = 0;
    for (int y = 100; y < 194; ++y)
        for (int x = 200; x < 300; ++x)
        {
            const auto c = at(x, y);
            // The shade shifts the exact colour, so channels are compared: blue more than 20 and
            // green more than 10 above red. Greys and black, with equal channels, don't count.
            wave += (c.getBlue() > c.getRed() + 20 && c.getGreen() > c.getRed() + 10) ? 1 : 0;
        }
    EXPECT_GT(wave, 50);

    // The empty tree's placeholder, in its grey.
    int grey = 0;
    for (int y = 270; y < 330; ++y)
        for (int x = 300; x < 600; ++x)
            grey += at(x, y) == juce::Colour(0xff3f3f3f) ? 1 : 0;
    EXPECT_GT(grey, 10);
    // The full tree shows none.
    int greyLeft = 0;
    // The same band in the filled tree: the foot of the third row and the bare space under it.
    for (int y = 270; y < 330; ++y)
        for (int x = 0; x < 300; ++x)
            greyLeft += at(x, y) == juce::Colour(0xff3f3f3f) ? 1 : 0;
    EXPECT_EQ(greyLeft, 0);
    // Detaches both trees while they and the backdrop are still alive.
    backdrop.removeAllChildren();
}

} // namespace
