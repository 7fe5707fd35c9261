// Preset rows on the screen, driven by XTest: the buttons a hovered row shows in each form and
// where they are drawn, the click signals of the left and right button, silence while the name
// is being edited, and the selected fill, each read from a screenshot.

#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/widgets/QNPresetListItemComponent.h"

#include <gtest/gtest.h>

#include <X11/X.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::runLoopUntil;

const juce::Colour backdropColour(0xff102030);

// Pixels in the square of the screenshot that differ from the backdrop: a glyph's ink.
int inkIn(const juce::Image& shot, juce::Rectangle<int> square)
{
    int ink = 0;
    for (int y = square.getY(); y < square.getBottom(); ++y)
        for (int x = square.getX(); x < square.getRight(); ++x)
            if (shot.getPixelAt(x, y) != backdropColour)
                ++ink;
    return ink;
}

class PresetRowWindowTest : public qntest::BackdropWindowTest
{
protected:
    PresetRowWindowTest() : BackdropWindowTest({ 200, 200, 300, 200 }, backdropColour) {}

    // Rows 100 wide, one above the other, with their signals recorded.
    qn::PresetListItemComponent& addRow(const std::string& name, bool bothButtons)
    {
        rows.push_back(std::make_unique<qn::PresetListItemComponent>(name, nullptr, bothButtons));
        qn::PresetListItemComponent& row = *rows.back();
        row.setBounds(20, 20 + 50 * int(rows.size() - 1), 100, 25);
        backdrop.addAndMakeVisible(row);
        observer.when(row.clicked).call([this, name] { events.push_back(name + " clicked"); });
        observer.when(row.rightClicked).call([this, name] { events.push_back(name + " rightClicked"); });
        return row;
    }

    void pointAt(const qn::PresetListItemComponent& row, juce::Point<int> local)
    {
        input->moveTo(row.getScreenPosition() + local);
    }

    void click(int xButton)
    {
        input->button(xButton, true);
        input->button(xButton, false);
    }

    struct Owner
    {
    } owner;
    std::vector<std::unique_ptr<qn::PresetListItemComponent>> rows;
    std::vector<std::string> events;
    zk::Observer<Owner> observer{ &owner };
};

TEST_F(PresetRowWindowTest, HoveredRowsShowTheirButtonsWhereTheLayoutPutsThem)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    struct Case
    {
        const char* name;
        bool bothButtons;
        int mode;
        std::vector<int> inkedSquares;  // x of 25-pixel squares that show a glyph
        std::vector<int> emptySquares;
    };
    const std::vector<Case> cases = {
        { "both buttons", true, 2, { 45, 70 }, {} },
        { "edit only", false, 1, { 70 }, { 45 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::PresetListItemComponent& row = addRow("", c.bothButtons);
        pointAt(row, { 5, 12 });
        ASSERT_TRUE(runLoopUntil([&] { return row.getButtonMode() == c.mode; }));
        const auto origin = row.getScreenPosition();
        const juce::Image shot = qntest::takeScreenshotWhen("widgets", std::string("preset-row-") + (c.bothButtons ? "both" : "edit"),
                                                            [&](const juce::Image& image) {
                                                                for (int x : c.inkedSquares)
                                                                    if (inkIn(image, { origin.x + x, origin.y, 25, 25 }) == 0)
                                                                        return false;
                                                                return true;
                                                            });
        ASSERT_TRUE(shot.isValid());
        for (int x : c.inkedSquares)
            EXPECT_GT(inkIn(shot, { origin.x + x, origin.y, 25, 25 }), 0) << "a glyph at x " << x;
        for (int x : c.emptySquares)
            EXPECT_EQ(inkIn(shot, { origin.x + x, origin.y, 25, 25 }), 0) << "nothing at x " << x;
        // Nothing right of the buttons: the strip keeps 5 pixels free.
        EXPECT_EQ(inkIn(shot, { origin.x + 96, origin.y, 4, 25 }), 0);

        // Away from the row the buttons go.
        input->moveTo(bounds.getBottomRight() - juce::Point<int>(5, 5));
        ASSERT_TRUE(runLoopUntil([&] { return row.getButtonMode() == 0; }));
        backdrop.removeChildComponent(&row);
    }
}

TEST_F(PresetRowWindowTest, ClicksEmitInOrderExceptWhileTheNameIsEdited)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    qn::PresetListItemComponent& row = addRow("Name", true);
    struct Case
    {
        const char* name;
        int xButton;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        { "left", Button1, { "Name clicked" } },
        { "right", Button3, { "Name clicked", "Name rightClicked" } },
    };
    pointAt(row, { 10, 12 });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        events.clear();
        click(c.xButton);
        ASSERT_TRUE(runLoopUntil([&] { return events.size() >= c.events.size(); }));
        EXPECT_EQ(events, c.events);
        // A menu of the right click would be the owner's; nothing else opened.
        ASSERT_TRUE(qntest::flushMessages());
    }

    // A double click opens the editor: no buttons, and clicks on the row emit nothing.
    input->button(Button1, true);
    input->button(Button1, false);
    input->button(Button1, true);
    input->button(Button1, false);
    ASSERT_TRUE(runLoopUntil([&] { return row.isEditing(); }));
    EXPECT_EQ(row.getButtonMode(), 0);
    events.clear();
    // (A right click would open the text editor's own menu.)
    click(Button1);
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_TRUE(events.empty()) << events.front();

    // Return closes the editor with the typed text; the row answers clicks again.
    input->typeText("x");
    input->key("Return", true);
    input->key("Return", false);
    ASSERT_TRUE(runLoopUntil([&] { return !row.isEditing(); }));
    EXPECT_EQ(row.getName(), "x");
    events.clear();
    click(Button1);
    ASSERT_TRUE(runLoopUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{ "Name clicked" }));
}

TEST_F(PresetRowWindowTest, SelectedRowFillsGreyOnScreen)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    qn::PresetListItemComponent& selected = addRow("", true);
    qn::PresetListItemComponent& other = addRow("", true);
    selected.style[style::selected::id] = 0LL;
    other.style[style::selected::id] = 2LL;
    const auto a = selected.getScreenPosition() + juce::Point<int>(20, 12);
    const auto b = other.getScreenPosition() + juce::Point<int>(20, 12);
    const juce::Image shot = qntest::takeScreenshotWhen("widgets", "preset-row-selected", [&](const juce::Image& image) {
        return image.getPixelAt(a.x, a.y) == juce::Colour(55, 55, 55);
    });
    ASSERT_TRUE(shot.isValid());
    EXPECT_EQ(shot.getPixelAt(a.x, a.y), juce::Colour(55, 55, 55));
    EXPECT_EQ(shot.getPixelAt(b.x, b.y), backdropColour) << "an unselected row is transparent";
}

} // namespace
