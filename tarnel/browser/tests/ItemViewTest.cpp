/*
 * Tests the media row widget and the drop overlay by calling their handlers directly and looking
 * at sizes, visibility and rendered pixels. Painting is checked through component snapshots, so
 * the components need not be placed in a window. Signals are counted by delegates attached with
 * zk::TTM_IMMEDIATE, whose counters are read right after the action. The button's click is the
 * exception: it arrives by message and needs the queue flushed first.
 */
#include "tarnel/browser/tests/BrowserTestSupport.h"

#include "tarnel/browser/TNMediaItemView.h"

namespace {

juce::Colour pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}

TEST(ItemViewTest, DesiredSizeWithAndWithoutInnerList)
{
    MediaItemView view;
    int emitted = 0;
    zk::Delegate<> counter([&] { ++emitted; }, zk::TTM_IMMEDIATE);
    view.desiredSizeChanged.attachDelegate(&counter);
    view.updateDesiredSize();
    EXPECT_EQ(view.desiredSize.get(), (style::ViewSize{ 250, 100 }));
    EXPECT_EQ(emitted, 1);

    // A list without a size yet counts nothing; one row of 80 gives 180.
    auto& list = view.getInnerList();
    // The zero size stands until a row is added; that addition alone must make the item view
    // measure itself again.
    list.desiredSize = style::ViewSize{ 0, 0 };
    auto row = std::make_shared<qn::View>();
    row->desiredSize = style::ViewSize{ 200, 80 };
    list.addView(row, true);
    // The base height of 100 plus the row's 80 gives 180. The width stays 250 because the row is
    // only 200 wide.
    EXPECT_EQ(view.desiredSize.get(), (style::ViewSize{ 250, 180 }));
    // A lower bound, as adding a row may report the size more than once.
    EXPECT_GE(emitted, 2);
    view.clearSubViews();
    EXPECT_EQ(view.desiredSize.get(), (style::ViewSize{ 250, 100 }));
}

TEST(ItemViewTest, OverlayRefusesWithoutHookAndShowsOnlyWhileDraggedOver)
{
    qn::DragTargetOverlay overlay;
    overlay.indicatorStyle = 2;
    overlay.setBounds(0, 0, 40, 30);
    juce::Component source;
    const qn::DragTargetOverlay::Details details(juce::var("rows"), &source, { 3, 3 });
    // With no isInterested hook set, a drag is refused rather than accepted by default.
    EXPECT_FALSE(overlay.isInterestedInDragSource(details));

    bool accept = false;
    int drops = 0;
    // Captures accept by reference, so flipping it below changes the answer without setting a new
    // hook.
    overlay.isInterested = [&](const qn::DragTargetOverlay::Details& d) { return accept && d.description == "rows"; };
    overlay.onDropped = [&](const qn::DragTargetOverlay::Details&) { ++drops; };
    EXPECT_FALSE(overlay.isInterestedInDragSource(details));
    accept = true;
    EXPECT_TRUE(overlay.isInterestedInDragSource(details));

    // Renders anew on each call, so it shows the overlay's present state. The sampled pixel lies
    // at the left edge, halfway down the 30 pixels, where style 2 paints.
    const auto shown = [&] { return pixel(overlay.createComponentSnapshot(overlay.getLocalBounds()), 1, 15); };
    const juce::Colour indicator(0xff5ad9ec);
    EXPECT_NE(shown(), indicator);
    overlay.itemDragEnter(details);
    EXPECT_EQ(shown(), indicator);
    // Switching active off hides the indicator even though the drag has not left.
    overlay.active = false;
    EXPECT_NE(shown(), indicator);
    overlay.active = true;
    overlay.itemDragExit(details);
    EXPECT_NE(shown(), indicator);
    overlay.itemDragEnter(details);
    // JUCE sends no itemDragExit after a drop, so itemDropped has to end the dragged-over state
    // itself. Otherwise the indicator would stay on screen.
    overlay.itemDropped(details);
    EXPECT_EQ(drops, 1);
    EXPECT_NE(shown(), indicator);
    EXPECT_FALSE(overlay.isDragOver());

    // Styles 0 and 1 draw lines.
    overlay.itemDragEnter(details);
    // In a height of 30, style 0 is expected at row 14, near the middle, and style 1 at row 26,
    // near the bottom. Each check also samples a row where the line must not be.
    overlay.indicatorStyle = 0;
    auto image = overlay.createComponentSnapshot(overlay.getLocalBounds());
    EXPECT_EQ(pixel(image, 20, 14), indicator);
    EXPECT_NE(pixel(image, 20, 2), indicator);
    overlay.indicatorStyle = 1;
    image = overlay.createComponentSnapshot(overlay.getLocalBounds());
    EXPECT_EQ(pixel(image, 20, 26), indicator);
    EXPECT_NE(pixel(image, 20, 14), indicator);
}

TEST(ItemViewTest, MarkerByStateAndHeight)
{
    const juce::Colour accent(0xff5ad9ec);
    struct Case
    {
        uint64_t state;
        int kind;
        int height;
        juce::Colour at0; // the pixel at (0, 2)
        juce::Colour at2; // (2, 2), inside the extra marker
    };
    const juce::Colour red(0xffff0000);
    // State 0 marks both columns, state 1 only the one at x 2, and state 2 neither. Failed turns
    // the marker red, and a height of 6 is too low for one. An empty colour means that neither
    // marker colour may show there.
    const Case cases[] = {
        { 0, MediaItemView::Picture, 100, accent, accent },
        { 1, MediaItemView::Picture, 100, juce::Colour(), accent },
        { 2, MediaItemView::Picture, 100, juce::Colour(), juce::Colour() },
        { 0, MediaItemView::Failed, 100, red, red },
        { 0, MediaItemView::Picture, 6, juce::Colour(), juce::Colour() },
    };
    for (const auto& c : cases)
    {
        MediaItemView view;
        view.setBounds(0, 0, 250, c.height);
        view.setKind(c.kind);
        view.setSelectionState(c.state);
        const auto image = view.createComponentSnapshot(view.getLocalBounds());
        const int y = std::min(2, c.height - 1);
        const auto check = [&](int x, juce::Colour expected) {
            // The background colour is not fixed by the test, so an unmarked pixel is only
            // required to differ from both marker colours.
            if (expected == juce::Colour())
            {
                EXPECT_NE(pixel(image, x, y), accent) << c.state << " " << c.height << " x " << x;
                EXPECT_NE(pixel(image, x, y), red) << c.state << " " << c.height << " x " << x;
            }
            else
            {
                EXPECT_EQ(pixel(image, x, y), expected) << c.state << " " << c.height << " x " << x;
            }
        };
        check(0, c.at0);
        check(2, c.at2);
        // The marker is 5 pixels wide for the current row.
        if (c.state == 0 && c.height > 6)
        {
            // Columns 0 to 4 carry the marker and column 5 is the first without it. Row 50 exists
            // only in the tall views, hence the condition on the height.
            EXPECT_EQ(pixel(image, 4, 50), c.at0);
            EXPECT_NE(pixel(image, 5, 50), c.at0);
        }
    }
}

TEST(ItemViewTest, RemoveButtonShowsUnderTheMouseAndStaysWhenLeftAcrossIt)
{
    MediaItemView view;
    view.setBounds(0, 0, 250, 100);
    EXPECT_FALSE(view.removeButton.isVisible());
    // Positions are relative to the view, which is passed both as the event's component and as the
    // original one.
    const auto event = [&](juce::Point<float> at) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(), 0.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, &view, &view, now, at, now, 0, false);
    };
    view.mouseEnter(event({ 100, 50 }));
    EXPECT_TRUE(view.removeButton.isVisible());
    // 250 less a margin of 6 and a width of 15 puts the left edge at 229, so the button covers x
    // 229 to 243 and y 10 to 24.
    EXPECT_EQ(view.removeButton.getBounds(), juce::Rectangle<int>(250 - 6 - 15, 10, 15, 15));
    // Moving onto a child component makes the parent receive an exit. Point (236, 15) lies within
    // the button, and hiding it then would take it away from under the mouse.
    view.mouseExit(event({ 236, 15 })); // onto the button
    EXPECT_TRUE(view.removeButton.isVisible());
    view.mouseExit(event({ 260, 50 }));
    EXPECT_FALSE(view.removeButton.isVisible());

    int removes = 0;
    zk::Delegate<> counter([&] { ++removes; }, zk::TTM_IMMEDIATE);
    view.removeClicked.attachDelegate(&counter);
    // triggerClick posts a message instead of clicking at once, so the count is right only after
    // the flush.
    view.removeButton.triggerClick();
    qntest::flushMessages();
    EXPECT_EQ(removes, 1);
    // The overlay takes the bottom 30 of the 100 pixels.
    EXPECT_EQ(view.overlay.getBounds(), juce::Rectangle<int>(0, 70, 250, 30));
}

} // namespace
