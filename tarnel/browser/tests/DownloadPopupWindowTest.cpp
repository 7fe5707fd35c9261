/*
 * Checks the download dialog in three stages, from bare component to real window. The first test
 * compares fixed bounds and counts the button signals, the second paints the close button's look
 * into images and counts pixels, and neither opens a window. The last one fills the dialog through
 * its controller from a loopback server, shows it modally, compares a screenshot with the expected
 * colours and then clicks beside it. That test skips itself when the display, the simulated input,
 * the window or the server is not to be had.
 */
#include "tarnel/browser/tests/FootageServerSupport.h"

#include "tarnel/browser/TNDownloadPopupController.h"

#include "tarnel/browser/TNDownloadPopup.h"
#include "tarnel/shell/TNIconFont.h"

#include "qn/look/QNButtonLooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

// The picture is served by tests/data/footage_server.py (ZK_TEST_DATA_DIR).

namespace {

// No window is needed: setBounds() lays the children out at once, and their bounds are relative to
// the dialog's top left corner. The window test below uses the same numbers to find its pixels,
// for instance 328, 8 for the close button and 31, 51 for the picture, so a change of layout has
// to be made in both places.
TEST(DownloadPopupTest, LayoutAtItsSize)
{
    tarnel::DownloadPopup popup;
    const auto size = popup.desiredSize.get();
    ASSERT_TRUE(size);
    popup.setBounds(0, 0, size->width, size->height);
    EXPECT_EQ(popup.getBounds(), juce::Rectangle<int>(0, 0, 350, 574));
    EXPECT_EQ(popup.downloadButton.getBounds(), juce::Rectangle<int>(55, 505, 240, 36));
    EXPECT_EQ(popup.closeButton.getBounds(), juce::Rectangle<int>(328, 8, 12, 12));
    EXPECT_EQ(popup.picture.getBounds(), juce::Rectangle<int>(31, 51, 288, 177));
    EXPECT_EQ(popup.title.getBounds(), juce::Rectangle<int>(31, 17, 288, 17));
    EXPECT_EQ(popup.folderBox.getBounds(), juce::Rectangle<int>(55, 433, 240, 24));

    // A record without options leaves both boxes empty at id 0.
    std::vector<std::pair<std::string, int>> chosen;
    zk::Delegate<int> resolution([&](int id) { chosen.emplace_back("resolution", id); }, zk::TTM_IMMEDIATE);
    zk::Delegate<int> format([&](int id) { chosen.emplace_back("format", id); }, zk::TTM_IMMEDIATE);
    popup.onResolutionChosen.attachDelegate(&resolution);
    popup.onFormatChosen.attachDelegate(&format);
    tarnel::FootageData empty;
    popup.setFootageData(empty);
    qntest::flushMessages();
    EXPECT_EQ(popup.title.getText(), "Download ");
    EXPECT_EQ(popup.resolutionBox.getNumItems(), 0);
    EXPECT_EQ(popup.resolutionBox.getSelectedId(), 0);
    EXPECT_EQ(popup.formatBox.getSelectedId(), 0);
    // Unlike the other two boxes, the folder box has a selection even when the record is empty.
    EXPECT_EQ(popup.folderBox.getSelectedId(), 1);

    // Buttons emit their signals.
    int closes = 0, downloads = 0;
    zk::Delegate<> closed([&] { ++closes; }, zk::TTM_IMMEDIATE);
    zk::Delegate<> download([&] { ++downloads; }, zk::TTM_IMMEDIATE);
    popup.onClose.attachDelegate(&closed);
    popup.onDownload.attachDelegate(&download);
    // triggerClick() only posts a message. The click itself happens while the queue is flushed, so
    // the counters are read after that.
    popup.closeButton.triggerClick();
    popup.downloadButton.triggerClick();
    qntest::flushMessages();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(downloads, 1);
}

// The close button is the icon font's "X" in the glyph look: no face, the glyph in the look's
// off colour, lighter while the pointer is over it; "Download" keeps the plain button.
TEST(DownloadPopupTest, CloseButtonDrawsTheIconFontGlyph)
{
    tarnel::DownloadPopup popup;
    popup.setBounds(0, 0, 350, 574);
    auto* look = dynamic_cast<qn::ABCButtonLookAndFeel*>(&popup.closeButton.getLookAndFeel());
    ASSERT_NE(look, nullptr) << "the close button keeps the plain look";
    EXPECT_EQ(look->font.getTypefaceName(), tarnel::getIconFont().getTypefaceName());
    // The failed cast shows that the glyph look sits on the close button itself and not on the
    // dialog, from which this button would inherit it.
    EXPECT_EQ(dynamic_cast<qn::ABCButtonLookAndFeel*>(&popup.downloadButton.getLookAndFeel()), nullptr);

    struct Case
    {
        const char* name;
        bool over;
        juce::Colour ink;
    };
    const Case cases[] = {
        { "at rest", false, juce::Colour(0xff236372) },
        { "under the pointer", true, juce::Colour(0xff236372).brighter(0.2f) },
    };
    juce::Image drawn[2];
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Painted by hand at 48 px so the glyph has pixels to count; the button is 12 px.
        juce::TextButton probe("X");
        probe.setLookAndFeel(look);
        probe.setSize(48, 48);
        juce::Image image(juce::Image::ARGB, 48, 48, true);
        {
            juce::Graphics g(image);
            // Red is passed as the face colour on purpose: a look that did paint a face would
            // leave opaque red pixels, and these would be counted in "other" below.
            look->drawButtonBackground(g, probe, juce::Colours::red, c.over, false);
            look->drawButtonText(g, probe, c.over, false);
        }
        // The probe only borrows the look. JUCE wants components to let go of a look before it is
        // destroyed, so the link is cut here.
        probe.setLookAndFeel(nullptr);
        int inked = 0, other = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
            {
                const auto p = image.getPixelAt(x, y);
                // Only fully opaque pixels are judged. The smoothed edge of the glyph has partial
                // alpha, where stored colours are rounded and would not match the ink exactly.
                if (p.getAlpha() == 255)
                    (p.withAlpha(1.0f) == c.ink ? inked : other) += 1;
            }
        EXPECT_GT(inked, 20) << "the glyph in the look's colour";
        EXPECT_EQ(other, 0) << "no face, no other colour";
        drawn[i] = image;
    }
    // The icon font's X is not the plain font's letter.
    juce::Image plain(juce::Image::ARGB, 48, 48, true);
    {
        juce::Graphics g(plain);
        g.setColour(juce::Colour(0xff236372));
        // The plain letter gets the same nominal height as the glyph. With another height the two
        // would differ by size alone and the count below would prove nothing about the font.
        g.setFont(juce::Font(48.0f * look->glyphScale));
        g.drawText("X", 0, -8, 48, 48, juce::Justification::centred, false);
    }
    int differ = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            differ += (plain.getPixelAt(x, y).getAlpha() > 128) != (drawn[0].getPixelAt(x, y).getAlpha() > 128);
    EXPECT_GT(differ, 20) << "the glyph looks like the plain letter";
}

// Black behind the dialog, as the main view is.
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

TEST(DownloadPopupWindowTest, ModalClickOutsideClosesAndScreenshot)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY: the window needs an X server (the test script starts Xvfb)";
    qntest::ignoreXErrors();
    auto input = qntest::XTestInput::open();
    if (!input)
        GTEST_SKIP() << "no XTest on this display: " << qntest::XTestInput::error();
    qntest::TestWindow window({ 200, 100, 600, 700 });
    if (!window.shown())
        GTEST_SKIP() << "the window did not show on this display";
    Backdrop backdrop;
    backdrop.setBounds(0, 0, 600, 700);
    window.content().addAndMakeVisible(backdrop);

    // The dialog filled through a link, its picture the centre crop of what the server sent.
    juce::Image source(juce::Image::RGB, 600, 400, false);
    // Red grows with x and green with y, so a pixel's colour tells where it came from and a crop
    // taken at the wrong place shows.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            source.setPixelAt(x, y, juce::Colour::fromRGB(juce::uint8(x * 255 / 600), juce::uint8(y * 255 / 400), 90));
    juce::MemoryOutputStream png;
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(source, png));
    const juce::File served = juce::File::createTempFile(".png");
    served.replaceWithData(png.getData(), png.getDataSize());
    // The picture's path contains the supplier and the name from the first answer, "s" and
    // "Clouds", so the three have to be changed together.
    footagetest::FootageServer server(
        { { "/api.php?endpoint=footage&f_id=12",
            footagetest::body(R"([{"supplier": "s", "name": "Clouds", "ffo_id": 7, "format_short": "HD", "encoding": "MOV", "ffi_id": 1},
                                  {"ffo_id": 3, "format_short": "SD", "encoding": "MP4", "ffi_id": 2}])") },
          { "/gfx/footage/s/Clouds/368/Clouds.jpg", footagetest::answer({ { "body_file", served.getFullPathName() } }) },
          { "*", footagetest::body("[]") } });
    if (!server.ready())
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    const std::string base = server.base();
    tarnel::setFootageEndpoints({ base + "/api.php?endpoint=footage", base + "/api.php?endpoint=filenames",
                                  base + "/gfx/footage/", base + "/shop/download.php" });
    tarnel::DownloadPopup popup;
    tarnel::DownloadPopupController controller(popup);
    ASSERT_TRUE(controller.handleDownloadLink("kestrova:download?f_id=12&ffo_id=7&php_sessid=abc"));
    // The link has been dealt with when the call returns, picture included. The endpoints are
    // shared by the whole process and are cleared at once, and the served file is no longer
    // needed.
    tarnel::setFootageEndpoints({});
    served.deleteFile();
    const juce::Image picture = controller.getFootageData().image;
    ASSERT_EQ(picture.getWidth(), 288);
    ASSERT_EQ(picture.getHeight(), 177);
    // The crop starts at (600 - 288) / 2 = 156 and (400 - 177) / 2 = 111, rounded down.
    EXPECT_EQ(picture.getPixelAt(0, 0), source.getPixelAt(156, 111));
    // Centred on the backdrop: (600 - 350) / 2 = 125 and (700 - 574) / 2 = 63.
    popup.setBounds(125, 63, 350, 574);
    backdrop.addAndMakeVisible(popup);
    int closes = 0;
    zk::Delegate<> closed([&] { ++closes; }, zk::TTM_IMMEDIATE);
    popup.onClose.attachDelegate(&closed);
    // While the dialog is modal, JUCE blocks clicks on the backdrop and tells the dialog about the
    // attempt. The click at the end of this test depends on that.
    popup.enterModalState(true);
    qntest::flushMessages();
    // The condition never holds, so this simply runs the loop for 300 ms to let the window paint
    // before the screenshot. The result is of no interest.
    qntest::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));

    const juce::Image shot = qntest::takeScreenshot("browser", "download-popup");
    ASSERT_TRUE(shot.isValid()) << "import -window root failed";
    // Turns a point of the dialog into one of the screen by adding the window's and the dialog's
    // origin: the close button at 328, 8 is found at 653, 171.
    const auto at = [&](int x, int y) { return shot.getPixelAt(200 + 125 + x, 100 + 63 + y); };
    // The background at 0.98 over black.
    const juce::Colour expected = juce::Colours::black.overlaidWith(juce::Colour(0xff273838).withAlpha(0.98f));
    // The three points lie clear of the title, the picture, the folder box and both buttons, so
    // only the background shows there.
    for (const auto& p : { juce::Point<int>(10, 300), juce::Point<int>(340, 560), juce::Point<int>(5, 40) })
    {
        const auto c = at(p.x, p.y);
        EXPECT_NEAR(c.getRed(), expected.getRed(), 2) << p.toString();
        EXPECT_NEAR(c.getGreen(), expected.getGreen(), 2) << p.toString();
        EXPECT_NEAR(c.getBlue(), expected.getBlue(), 2) << p.toString();
    }
    // Title text in its colour.
    int titlePixels = 0;
    // Scans the title's bounds, 31, 17, 288 by 17. Smoothed edges fail the exact comparison, so a
    // small number of hits is enough.
    for (int y = 17; y < 34; ++y)
        for (int x = 31; x < 319; ++x)
            titlePixels += at(x, y) == juce::Colour(0xff53d9ee) ? 1 : 0;
    EXPECT_GT(titlePixels, 10);
    // The picture pixel for pixel.
    int different = 0;
    // Every seventh pixel in both directions gives 26 rows of 42 samples, enough to notice a
    // shifted or scaled picture.
    for (int y = 0; y < 177; y += 7)
        for (int x = 0; x < 288; x += 7)
        {
            const auto a = at(31 + x, 51 + y);
            const auto b = picture.getPixelAt(x, y);
            different += (std::abs(a.getRed() - b.getRed()) > 1 || std::abs(a.getGreen() - b.getGreen()) > 1 ||
                          std::abs(a.getBlue() - b.getBlue()) > 1)
                             ? 1
                             : 0;
        }
    EXPECT_EQ(different, 0);
    // The close button's glyph on the screen as the button paints it, over the dialog.
    ASSERT_TRUE(popup.closeButton.isShowing());
    const juce::Image button = popup.closeButton.createComponentSnapshot(popup.closeButton.getLocalBounds(), false);
    int closeInk = 0, closeMismatch = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
        {
            // The snapshot keeps the button's transparency, so it is laid over the background
            // colour to get what the screen should show.
            const auto want = expected.overlaidWith(button.getPixelAt(x, y));
            const auto got = at(328 + x, 8 + y);
            closeInk += button.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
            closeMismatch += (std::abs(want.getRed() - got.getRed()) > 3 || std::abs(want.getGreen() - got.getGreen()) > 3 ||
                              std::abs(want.getBlue() - got.getBlue()) > 3)
                                 ? 1
                                 : 0;
        }
    // Needed beside the comparison: a button that paints nothing would match the bare background
    // perfectly.
    EXPECT_GT(closeInk, 3) << "the close button draws no glyph";
    EXPECT_EQ(closeMismatch, 0) << "the screen differs from the close button's painting";

    // A click outside the modal dialog closes it.
    input->moveTo({ 200 + 40, 100 + 40 });
    // The pointer is at 40, 40 in the window, on the backdrop and outside the dialog, which starts
    // at 125, 63. The events travel through the X server, so the loop has to run until the signal
    // arrives.
    input->button(1, true);
    input->button(1, false);
    EXPECT_TRUE(qntest::runLoopUntil([&] { return closes > 0; }));
    // The modal state ends and the backdrop gives up its child while both components still exist.
    popup.exitModalState(0);
    backdrop.removeAllChildren();
}

} // namespace
