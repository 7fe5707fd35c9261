// The main view off screen: its four layouts, the conversion panel's coming and going, the
// columns, the drop badges painted into an image, and the empty state's logo and button.

#include "tarnel/conversion/TNConversionPanel.h"
#include "tarnel/player/TNPlayerView.h"
#include "tarnel/shell/window/TNMainView.h"
#include "tarnel/shell/window/TNNoFileComponent.h"

#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tarnel::CollectionID;
using tarnel::MainView;

// Drives the main view without a window: a test changes its layout, playlist, panel or size, then
// reads the visibility, bounds or painted pixels of its children. The fixture builds a fresh view
// of 1000 by 600 for each test and shares the playlist parameter with it, so a test can change the
// setting from outside the view. Tabs may settle on a later message, so checks on them run the
// message loop, while most others read the result at once. NoFileComponent, which needs no main
// view, has a test of its own at the end.
struct MainViewTest : ::testing::Test
{
    MainViewTest()
    {
        view = std::make_unique<MainView>(showPlaylist);
        view->setSize(1000, 600);
    }

    // Writes the shared parameter and not the view, so whatever changes on screen comes from the
    // view following the parameter.
    void setPlaylist(bool on) { showPlaylist->setValue(on, zk::ValueChangeInfo()); }

    // The tab a layout selects may switch on a later message.
    bool tabBecomes(CollectionID id)
    {
        return qntest::runLoopUntil([&] { return view->mediaBrowserView.getCurrentCollection() == id; },
                                    std::chrono::seconds(5));
    }

    // Declared before view, so it exists when the constructor hands it over and outlives the view
    // on the way down.
    std::shared_ptr<zk::Param<bool>> showPlaylist = std::make_shared<zk::Param<bool>>("Show Playlist", true);
    std::unique_ptr<MainView> view;
};

const char* nameOf(MainView::LayoutMode mode)
{
    switch (mode)
    {
        case MainView::Empty: return "Empty";
        case MainView::Queue: return "Queue";
        case MainView::Player: return "Player";
        case MainView::Fullscreen: return "Fullscreen";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new mode lacks its name.
    return "?";
}

TEST_F(MainViewTest, EachLayoutShowsItsChildrenAndSelectsItsTab)
{
    // Steps in order: each starts from the state the one before left.
    struct Step
    {
        MainView::LayoutMode mode;
        bool playlist;
        bool player, browser, empty;
        // Left empty where a layout is not held to a tab; the same goes for the button below.
        std::optional<CollectionID> tab;
        std::optional<bool> playlistButton;
    };
    // The order of the rows is part of the test. Queue shows the browser whether the playlist is
    // on or off, but the player is hidden in step 0, reached from Empty, and visible in step 5,
    // reached from Player.
    const std::vector<Step> steps{
        { MainView::Queue, true, false, true, false, CollectionID::Queue, std::nullopt },
        { MainView::Player, true, true, true, false, CollectionID::Queue, true },
        { MainView::Fullscreen, true, true, false, false, std::nullopt, false },
        { MainView::Empty, true, false, false, true, CollectionID::View, std::nullopt },
        { MainView::Player, false, true, false, false, std::nullopt, true },
        { MainView::Queue, false, true, true, false, CollectionID::Queue, true },
        { MainView::Empty, false, false, false, true, CollectionID::View, std::nullopt },
    };

    // A new view is already in the empty layout before any call to setLayout.
    EXPECT_EQ(view->getLayout(), MainView::Empty);
    EXPECT_TRUE(view->emptyStateView.isVisible());
    EXPECT_FALSE(view->playerView.isVisible());
    EXPECT_FALSE(view->mediaBrowserView.isVisible());
    EXPECT_FALSE(view->captionLabel.isVisible());
    EXPECT_FALSE(view->downloadPopup.isVisible());

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + nameOf(s.mode));
        // The parameter is set before the layout, so setLayout finds the playlist state the row
        // asks for.
        setPlaylist(s.playlist);
        view->setLayout(s.mode);
        EXPECT_EQ(view->getLayout(), s.mode);
        EXPECT_EQ(view->playerView.isVisible(), s.player);
        EXPECT_EQ(view->mediaBrowserView.isVisible(), s.browser);
        EXPECT_EQ(view->emptyStateView.isVisible(), s.empty);
        EXPECT_FALSE(view->downloadPopup.isVisible());
        if (s.tab)
        {
            EXPECT_TRUE(tabBecomes(*s.tab)) << "tab " << int(view->mediaBrowserView.getCurrentCollection());
        }
        if (s.playlistButton)
        {
            EXPECT_EQ(view->playerView.getPlaylistToggle().isVisible(), *s.playlistButton);
        }
        if (s.mode == MainView::Empty)
        {
            EXPECT_FALSE(view->captionLabel.isVisible());
            EXPECT_TRUE(view->captionLabel.getText().isEmpty());
            EXPECT_EQ(view->emptyStateView.getBounds(), view->getLocalBounds()) << "the empty state covers the view";
        }
    }
}

TEST_F(MainViewTest, QueueHidesAShownDownloadPopup)
{
    view->setLayout(MainView::Player);
    view->setDownloadPopupVisible(true);
    EXPECT_TRUE(view->downloadPopup.isVisible());
    // Modality is checked along with visibility each way, because a hidden popup that stayed modal
    // would keep the mouse and keys from the rest of the view.
    EXPECT_TRUE(view->downloadPopup.isCurrentlyModal());
    view->setDownloadPopupVisible(false);
    EXPECT_FALSE(view->downloadPopup.isVisible());
    EXPECT_FALSE(view->downloadPopup.isCurrentlyModal());

    view->setDownloadPopupVisible(true);
    // The layout changes while the popup is still up and modal, so hiding it has to be the work of
    // setLayout.
    view->setLayout(MainView::Queue);
    EXPECT_FALSE(view->downloadPopup.isVisible());
    // The popup's own close button dismisses it through its signal.
    view->setDownloadPopupVisible(true);
    view->downloadPopup.onClose();
    EXPECT_FALSE(view->downloadPopup.isVisible());
    EXPECT_FALSE(view->downloadPopup.isCurrentlyModal());
}

// Makes stand-alone panel content of a known size. Each call returns a new object, so no two
// panels in these tests share their content.
std::shared_ptr<qn::View> settingsView()
{
    auto content = std::make_shared<qn::View>();
    content->desiredSize = style::ViewSize{ 300, 200 };
    return content;
}

TEST_F(MainViewTest, AConversionPanelComesWithTheConvertSelectionAndGoesWithTheOtherCollections)
{
    view->showConversionPanel(settingsView());
    EXPECT_EQ(view->getConversionPanel(), nullptr) << "no panel in the empty state";

    view->setLayout(MainView::Player);
    view->showConversionPanel(settingsView());
    // A SafePointer turns null when its component is deleted. A plain pointer would dangle, and
    // the check that the second panel deletes the first could not be made.
    juce::Component::SafePointer<juce::Component> first(view->getConversionPanel());
    ASSERT_NE(first.getComponent(), nullptr);
    EXPECT_EQ(view->getIndexOfChildComponent(first), 1);
    EXPECT_TRUE(first->isVisible());

    view->showConversionPanel(settingsView());
    EXPECT_EQ(first.getComponent(), nullptr) << "the second panel deletes the first";
    ASSERT_NE(view->getConversionPanel(), nullptr);
    EXPECT_EQ(view->getIndexOfChildComponent(view->getConversionPanel()), 1);
    // The player, browser, empty state, caption and popup make five, and the panel is the sixth. A
    // first panel left behind would make seven.
    EXPECT_EQ(view->getNumChildComponents(), 6) << "the panel replaces, it does not pile up";

    // A switch of the browser's collection: the panel stays only for Convert.
    struct Case
    {
        CollectionID to;
        bool keeps;
    };
    for (const Case& c : { Case{ CollectionID::Convert, true }, Case{ CollectionID::View, false },
                           Case{ CollectionID::Queue, false } })
    {
        SCOPED_TRACE("collection " + std::to_string(int(c.to)));
        // Starts from a different collection than the one under test, so that the switch below is
        // a real change.
        view->mediaBrowserView.setCurrentCollection(c.to == CollectionID::Convert ? CollectionID::View
                                                                                 : CollectionID::Convert);
        // Shown only after the starting collection is set, since that switch could itself take the
        // panel away.
        view->showConversionPanel(settingsView());
        ASSERT_NE(view->getConversionPanel(), nullptr);
        view->mediaBrowserView.setCurrentCollection(c.to);
        EXPECT_EQ(view->getConversionPanel() != nullptr, c.keeps);
    }

    view->showConversionPanel(settingsView());
    view->clearConversionPanel();
    EXPECT_EQ(view->getConversionPanel(), nullptr);
    view->showConversionPanel(settingsView());
    // The layout is still Player up to here, so the panel existed and its removal is the work of
    // this call.
    view->setLayout(MainView::Empty);
    EXPECT_EQ(view->getConversionPanel(), nullptr) << "the empty state deletes the panel";
}

TEST_F(MainViewTest, ColumnsRunLeftToRightInsideTheMarginsAboveAFreeStrip)
{
    struct Case
    {
        const char* what;
        int width;
        bool playlist;
        bool panel;
        juce::Rectangle<int> browser; // empty when hidden
        juce::Rectangle<int> panelBounds;
        juce::Rectangle<int> player;
    };
    // The panel content wants 300 x 200; the panel itself asks for 350 across.
    const std::vector<Case> cases{
        { "playlist hidden", 1000, false, false, {}, {}, { 2, 0, 996, 596 } },
        { "playlist shown", 1000, true, false, { 2, 0, 350, 600 }, {}, { 356, 0, 642, 596 } },
        { "narrower than the playlist", 300, true, false, { 2, 0, 296, 600 }, {}, { 298, 0, 0, 596 } },
        { "playlist and panel", 1200, true, true, { 2, 0, 350, 600 }, { 356, 0, 350, 596 }, { 710, 0, 488, 596 } },
        // Hiding the playlist hides the panel with it.
        { "panel with the playlist hidden", 1000, false, true, {}, {}, { 2, 0, 996, 596 } },
    };
    view->setLayout(MainView::Player);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts without the panel of the one before; the playlist and width are then
        // set in full, so the rows do not depend on each other.
        view->clearConversionPanel();
        if (c.panel)
            view->showConversionPanel(settingsView());
        view->setPlaylistVisible(c.playlist, false);
        view->setSize(c.width, 600);
        // JUCE calls resized only when the size really changes. The first two cases are both 1000
        // wide, so the layout is asked for directly.
        view->resized();
        // A hidden browser's bounds are not checked, only its visibility.
        if (!c.browser.isEmpty())
        {
            EXPECT_EQ(view->mediaBrowserView.getBounds(), c.browser);
        }
        EXPECT_EQ(view->mediaBrowserView.isVisible(), c.playlist);
        if (c.panel)
        {
            // Checked even where the panel should not be seen: hiding the playlist hides the panel
            // but must not delete it.
            ASSERT_NE(view->getConversionPanel(), nullptr);
            EXPECT_EQ(view->getConversionPanel()->isVisible(), !c.panelBounds.isEmpty());
            if (!c.panelBounds.isEmpty())
            {
                EXPECT_EQ(view->getConversionPanel()->getBounds(), c.panelBounds);
            }
        }
        EXPECT_EQ(view->playerView.getBounds(), c.player);
    }
    // The last case left a hidden panel behind, so showing the playlist has to bring that one back
    // without a new call to showConversionPanel.
    view->setPlaylistVisible(true, true);
    EXPECT_TRUE(view->getConversionPanel()->isVisible());
}

TEST_F(MainViewTest, ConversionControlsAndInternalDragsReachTheBrowser)
{
    view->setLayout(MainView::Player);
    for (bool visible : { false, true })
    {
        SCOPED_TRACE(visible ? "shown" : "hidden");
        // Both rounds begin on Convert with a panel up, so the return to View and the loss of the
        // panel are real changes each time.
        view->mediaBrowserView.setCurrentCollection(CollectionID::Convert);
        view->showConversionPanel(settingsView());
        view->setConversionControlsVisible(visible);
        EXPECT_EQ(view->mediaBrowserView.convertTabButton->isVisible(), visible);
        EXPECT_EQ(view->mediaBrowserView.queueButton->isVisible(), visible);
        // Either way the browser goes back to View, and the Convert selection's panel with it.
        EXPECT_TRUE(tabBecomes(CollectionID::View));
        EXPECT_EQ(view->getConversionPanel(), nullptr);
    }

    // While a drag of the view's own items runs, the browser's drop overlays take the mouse.
    const juce::DragAndDropTarget::SourceDetails details(juce::var("items"), nullptr, {});
    for (bool started : { true, false })
    {
        SCOPED_TRACE(started ? "drag started" : "drag ended");
        if (started)
            view->dragOperationStarted(details);
        else
            view->dragOperationEnded(details);
        for (qn::DragTargetOverlay* overlay : { view->mediaBrowserView.viewOverlay.get(),
                                                view->mediaBrowserView.convertOverlay.get(),
                                                view->mediaBrowserView.queueOverlay.get() })
        {
            // Starts as the opposite of what is expected, so the check cannot pass on a value that
            // was never written.
            bool self = !started, children = true;
            overlay->getInterceptsMouseClicks(self, children);
            EXPECT_EQ(self, started);
        }
    }
}

TEST_F(MainViewTest, TheDownloadPopupIsCentredUnlessItDoesNotFit)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> expected;
    };
    // The popup asks for 350 x 574.
    const std::vector<Case> cases{
        { 1000, 600, { 325, 13, 350, 574 } },
        { 1000, 574, { 325, 0, 350, 574 } },
        { 1000, 500, { 325, 0, 350, 574 } },
        { 300, 700, { -25, 0, 350, 574 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        view->setSize(c.width, c.height);
        EXPECT_EQ(view->downloadPopup.getBounds(), c.expected);
    }
}

// The view painted with its children into an opaque image of one colour.
juce::Image paintView(MainView& view, juce::Colour under)
{
    juce::Image image(juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g(image);
    // An opaque ground keeps every pixel's alpha full, so translucent drawing ends up as a plain
    // colour that can be compared.
    g.fillAll(under);
    // Paints the children too and needs no window; false keeps any transparency set on the
    // component itself.
    view.paintEntireComponent(g, false);
    return image;
}

juce::Colour blend(juce::Colour below, juce::Colour above, float alpha)
{
    // Moves each channel from below towards above by alpha. A red of 32 under the badge's 69 at
    // 0.85 gives 32 + 37 * 0.85 = 63.45, stored as 63. The bytes are promoted to int, so a darker
    // colour on top gives a proper negative difference.
    auto mix = [&](juce::uint8 b, juce::uint8 a) { return juce::uint8(std::lround(b + (a - b) * alpha)); };
    return juce::Colour(mix(below.getRed(), above.getRed()), mix(below.getGreen(), above.getGreen()),
                        mix(below.getBlue(), above.getBlue()));
}

bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    // Two levels a channel leave room for the renderer's rounding. Alpha is not compared.
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

TEST_F(MainViewTest, BadgesAreDrawnOverTheirViewExceptInTheEmptyState)
{
    const juce::Colour under(0xff204060);
    const juce::Colour badge(0xff455256);
    struct Case
    {
        const char* what;
        MainView::LayoutMode mode;
        MainView::FileActionType action;
        bool drawn;
        bool overBrowser;
    };
    const std::vector<Case> cases{
        { "Replace over the player", MainView::Player, MainView::Replace, true, false },
        { "Add over the browser", MainView::Player, MainView::Add, true, true },
        { "Replace in full screen", MainView::Fullscreen, MainView::Replace, true, false },
        { "None", MainView::Player, MainView::None, false, false },
        { "Replace in the empty state", MainView::Empty, MainView::Replace, false, false },
        { "Add in the empty state", MainView::Empty, MainView::Add, false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        view->setLayout(c.mode);
        // The picture before is taken in the same layout with no badge, so the badge is the only
        // thing meant to differ between the two images.
        view->setFileAction(MainView::None);
        const juce::Image before = paintView(*view, under);
        view->setFileAction(c.action);
        const juce::Image after = paintView(*view, under);

        const juce::Rectangle<int> target =
            c.overBrowser ? view->mediaBrowserView.getBounds() : view->playerView.getBounds();
        // The badge is 80 x 30 in the middle of its view. For the player at 356, 0 with 642 x 596,
        // that puts it at 356 + 281 = 637 across and 283 down.
        const int left = target.getX() + (target.getWidth() - 80) / 2;
        const int top = target.getY() + (target.getHeight() - 30) / 2;
        // Inside the badge, clear of the corners and the word; and just beside it.
        const juce::Point<int> inside[] = { { left + 3, top + 15 }, { left + 76, top + 15 }, { left + 40, top + 2 } };
        for (juce::Point<int> p : inside)
        {
            const juce::Colour was = before.getPixelAt(p.x, p.y);
            const juce::Colour is = after.getPixelAt(p.x, p.y);
            if (c.drawn)
            {
                // Blended over the pixel found there before, so the test need not know what the
                // view paints underneath.
                EXPECT_TRUE(near(is, blend(was, badge, 0.85f)))
                    << p.toString() << ": " << is.toDisplayString(false) << " over " << was.toDisplayString(false);
            }
            else
            {
                EXPECT_EQ(is, was) << p.toString();
            }
        }
        // The badge covers left to left + 79 and top to top + 29, so these four points are the
        // first pixels outside each edge.
        for (juce::Point<int> p : { juce::Point<int>(left - 1, top + 15), juce::Point<int>(left + 80, top + 15),
                                    juce::Point<int>(left + 40, top - 1), juce::Point<int>(left + 40, top + 30) })
            EXPECT_EQ(after.getPixelAt(p.x, p.y), before.getPixelAt(p.x, p.y)) << "beside the badge at " << p.toString();
        if (c.drawn)
        {
            // The word: white pixels in the badge's middle.
            int white = 0;
            // Looks only at the inner 60 x 20. The blended badge stays well below a brightness of
            // 0.9, so only the lettering can count.
            for (int y = top + 5; y < top + 25; ++y)
                for (int x = left + 10; x < left + 70; ++x)
                    white += after.getPixelAt(x, y).getBrightness() > 0.9f ? 1 : 0;
            EXPECT_GT(white, 10) << "the word is written";
        }
    }
    // The browser's drag signals set and clear the Add badge.
    view->setLayout(MainView::Player);
    // The signals are called directly, standing in for a file drag that a test without a window
    // cannot make.
    view->mediaBrowserView.fileDragEnteredSignal();
    EXPECT_EQ(view->getFileAction(), MainView::Add);
    view->mediaBrowserView.fileDragExitedSignal();
    EXPECT_EQ(view->getFileAction(), MainView::None);
}

struct OpenCounter
{
    int opened = 0;
    zk::Observer<OpenCounter> connections{ this };
};

TEST(NoFileComponentTest, TheLogoFollowsTheDateAndTheButtonTheSize)
{
    struct Day
    {
        int year, month, day; // month 1 to 12
        bool seasonal;
    };
    // The season runs from 7 to 31 December, with the days just outside it as counterexamples. 7
    // November catches a mix-up between months counted from 0 and from 1.
    const std::vector<Day> days{
        { 2026, 12, 7, true },  { 2026, 12, 31, true },  { 2026, 12, 6, false },
        { 2027, 1, 1, false },  { 2026, 11, 7, false },  { 2026, 6, 15, false },
    };
    for (const Day& d : days)
    {
        SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day));
        // juce::Time counts months from 0, hence the minus one: December goes in as 11. Noon keeps
        // the time well away from either midnight.
        const juce::Time when(d.year, d.month - 1, d.day, 12, 0);
        // The date is handed in, so the result does not depend on the day the test runs.
        NoFileComponent empty(when);
        EXPECT_EQ(NoFileComponent::isSeasonal(when), d.seasonal);
        EXPECT_FLOAT_EQ(empty.getLogoLift(), d.seasonal ? 76.0f : 40.0f);
        const juce::Rectangle<float> logo = empty.getLogoBounds();
        EXPECT_NEAR(logo.getWidth(), d.seasonal ? 308.0f : 249.4f, 0.01f);
        EXPECT_NEAR(logo.getHeight(), d.seasonal ? 319.0f : 244.2f, 0.01f);
    }

    // Made without a date, which is fine here: the checks below do not look at the logo.
    NoFileComponent empty;
    EXPECT_EQ(empty.getWidth(), 600);
    EXPECT_EQ(empty.getHeight(), 400);
    juce::TextButton& button = empty.getOpenFileButton();
    EXPECT_EQ(button.getName(), "openFileButton");
    EXPECT_EQ(button.getButtonText(), "Open...");
    EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId), juce::Colour(0xff3a3a39));
    EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), juce::Colour(90, 90, 90));
    EXPECT_EQ(button.findColour(0x1000ba5e), juce::Colour(90, 90, 90));
    for (const juce::Rectangle<int> size : { juce::Rectangle<int>(0, 0, 600, 400), juce::Rectangle<int>(0, 0, 1277, 715),
                                             juce::Rectangle<int>(0, 0, 851, 478) })
    {
        empty.setBounds(size);
        // The halves are whole numbers, rounded down: 1277 x 715 gives 638 - 66 = 572 and 357 +
        // 123 = 480. The button keeps its size and moves with the centre.
        EXPECT_EQ(button.getBounds(),
                  juce::Rectangle<int>(size.getWidth() / 2 - 66, size.getHeight() / 2 + 123, 122, 27));
    }

    OpenCounter counter;
    counter.connections.when(empty.openRequestedSignal).call([&] { ++counter.opened; });
    // triggerClick posts the click as a message, so the count changes only once the loop runs.
    button.triggerClick();
    EXPECT_TRUE(qntest::runLoopUntil([&] { return counter.opened == 1; }));
}

} // namespace
