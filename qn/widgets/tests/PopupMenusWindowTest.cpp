// Popup menus as a user meets them on the test display: the base look's menu window found by
// its pixels, factory entries chosen and hovered with XTest through a real input controller, the
// label entry typed into, and the popup combo box hovered and opened.
#include "qn/widgets/tests/InputRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/control/QNKeyboardShortcutManager.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"
#include "params/parameters/ZKParamContainer.h"
#include "qn/widgets/QNLabelPopupComponent.h"
#include "qn/widgets/QNPopupComboBox.h"
#include "qn/widgets/QNPopupMenuFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::InputRecorder;
using qntest::runLoopUntil;
using Kinds = std::vector<std::string>;

int distance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(int(a.getRed()) - int(b.getRed())), std::abs(int(a.getGreen()) - int(b.getGreen())),
                      std::abs(int(a.getBlue()) - int(b.getBlue())) });
}

class PopupMenusWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        ASSERT_TRUE(recorder.isReady()) << "no root with an input controller";
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 400, 200));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        backdrop.setBounds(0, 0, 400, 200);
        window->content().addAndMakeVisible(backdrop);
        window->content().setLookAndFeel(&look);
        // Away from where the menus open, so no entry opens highlighted.
        input->moveTo({ 1900, 1070 });
        mode = container->addParamChoice("Mode", 2, { "Add", "Screen", "Multiply", "Lighten" }, false);
        mode->setPath("/layer1/mode", false);
        weak = std::shared_ptr<zk::GenericParamChoice>(mode);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        qntest::flushMessages();
        if (window)
            window->content().setLookAndFeel(nullptr);
        window.reset();
        input.reset();
    }

    // The showing menu windows, in the order they opened.
    std::vector<juce::Component*> menuWindows() const { return qntest::windowsBeside(*window); }

    bool waitForMenus(size_t count)
    {
        const bool reached = runLoopUntil([&] { return menuWindows().size() == count; });
        if (!reached)
            for (auto* w : menuWindows())
                ADD_FAILURE() << "showing: " << w->getName() << " " << w->getScreenBounds().toString()
                              << " modal " << w->isCurrentlyModal(false) << " children " << w->getNumChildComponents();
        return reached;
    }

    // A menu window's entries from top to bottom.
    static std::vector<juce::Component*> entriesOf(juce::Component& menuWindow)
    {
        std::vector<juce::Component*> entries(menuWindow.getChildren().begin(), menuWindow.getChildren().end());
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->getScreenY() < b->getScreenY(); });
        return entries;
    }

    void show(juce::PopupMenu& menu)
    {
        menu.setLookAndFeel(&look);
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({ 150, 120, 1, 1 }));
    }

    void click(juce::Point<int> at)
    {
        input->moveTo(at);
        input->button(1, true);
        input->button(1, false);
    }

    // Chooses a menu entry as a user does, minus the click: the pointer moves onto it by XTest
    // until the menu highlights it, then the entry's press action (what a click or Return does)
    // chooses it. Under this Xvfb a JUCE menu window never receives the release of an XTest
    // click, nor XTest keys, so the press is made through the entry's accessibility handler.
    void choose(juce::Component& entry)
    {
        input->moveTo(entry.getScreenBounds().getCentre());
        auto* handler = entry.getAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        ASSERT_TRUE(runLoopUntil([&] { return handler->getCurrentState().isSelected(); }))
            << "the entry is not highlighted";
        ASSERT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
    }


    void dropParameter()
    {
        recorder.setProbe({});
        mode.reset();
        container.reset();
        ASSERT_TRUE(runLoopUntil([&] { return weak.expired(); })) << "the parameter is still held";
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    qntest::Backdrop backdrop{ juce::Colour(0xff202020u) };
    qn::KestrovaLookAndFeelInstance look;
    InputRecorder recorder;
    qn::KeyboardShortcutManager shortcuts{ nullptr };
    std::unique_ptr<zk::ParamContainer> container = std::make_unique<zk::ParamContainer>("Layer", false);
    std::shared_ptr<zk::ParamChoice<int>> mode;
    std::weak_ptr<zk::GenericParamChoice> weak;
};

TEST_F(PopupMenusWindowTest, BaseLookMenuShowsTheTickCircleItsImageHas)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Plain entry");
    menu.addItem(2, "Ticked entry", true, true);
    menu.addSeparator();
    menu.addItem(3, "Last entry");
    show(menu);
    ASSERT_TRUE(waitForMenus(1)) << "the menu did not open";
    auto* menuWindow = menuWindows().front();
    const auto entries = entriesOf(*menuWindow);
    ASSERT_EQ(entries.size(), 4u);
    const auto ticked = entries[1]->getScreenBounds();
    ASSERT_GT(ticked.getWidth(), 25);

    // The entry as the look draws it on the menu's background.
    juce::Image expected(juce::Image::RGB, ticked.getWidth(), ticked.getHeight(), true);
    {
        juce::Graphics g(expected);
        g.fillAll(look.findColour(juce::PopupMenu::backgroundColourId));
        look.drawPopupMenuItem(g, expected.getBounds(), false, true, false, true, false, "Ticked entry", "", nullptr,
                               nullptr);
    }
    const int iconWidth = ticked.getHeight() * 5 / 4;
    // Row by row, the same pixels near the accent, and each within a little of the image's: the
    // screen's copy rounds the circle's edge pixels a few steps differently.
    const auto tickColumnsAgree = [&](const juce::Image& shot) {
        for (int y = 0; y < ticked.getHeight(); ++y)
            for (int x = 0; x < iconWidth; ++x)
            {
                const auto onScreen = shot.getPixelAt(ticked.getX() + x, ticked.getY() + y);
                const auto drawn = expected.getPixelAt(x, y);
                if ((distance(onScreen, qn::colours::accent) <= 30) != (distance(drawn, qn::colours::accent) <= 30)
                    || distance(onScreen, drawn) > 32)
                    return false;
            }
        return true;
    };
    const auto shot = qntest::takeScreenshotWhen("widgets", "base-look-menu", tickColumnsAgree);
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_TRUE(tickColumnsAgree(shot)) << "the tick on the screen is not the one the look draws";
    // The accent shows on the screen only in the ticked row.
    int accentPixels = 0;
    const auto area = menuWindow->getScreenBounds();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getX() + iconWidth + 4; ++x)
            if (distance(shot.getPixelAt(x, y), qn::colours::accent) <= 30)
            {
                ++accentPixels;
                EXPECT_TRUE(ticked.contains(x, y)) << x << ", " << y;
            }
    EXPECT_GT(accentPixels, 40);
}

TEST_F(PopupMenusWindowTest, ChoosingAndHoveringEntries)
{
    recorder.setProbe([p = mode.get()] { return std::to_string(p->getCurrentChoiceIndex()); });
    int runs = 0, highlights = 0;
    qn::popup::ItemList items{ qn::popup::Button("Hover me", [&] { ++runs; }, [&] { ++highlights; }),
                               qn::popup::ChoicesExpanded(weak) };
    auto menu = qn::PopupMenuFactory::fillMenu(items);
    show(menu);
    ASSERT_TRUE(waitForMenus(1)) << "the menu did not open";
    auto entries = entriesOf(*menuWindows().front());
    ASSERT_EQ(entries.size(), 5u);

    // Each arrival on the entry runs its highlight action once.
    for (int arrival = 1; arrival <= 2; ++arrival)
    {
        input->moveTo(entries[0]->getScreenBounds().getCentre());
        ASSERT_TRUE(runLoopUntil([&] { return highlights == arrival; })) << "arrival " << arrival;
        input->moveTo(entries[0]->getScreenBounds().getCentre() + juce::Point<int>(3, 1));
        input->moveTo(entries[2]->getScreenBounds().getCentre());
        ASSERT_TRUE(qntest::flushMessages());
    }
    EXPECT_EQ(highlights, 2);
    EXPECT_EQ(runs, 0);

    // Choosing "Lighten" is one edit.
    choose(*entries[4]);
    ASSERT_TRUE(waitForMenus(0)) << "the menu stayed open";
    const auto heard = recorder.drain();
    ASSERT_EQ(InputRecorder::kinds(heard), (Kinds{ "begin", "choice 3", "end" }));
    for (const auto& h : heard)
    {
        EXPECT_EQ(int(h.source), 22) << h.what;
        EXPECT_EQ(h.group, zk::MessageGroup::Single) << h.what;
    }
    EXPECT_EQ(heard[1].after, "3");
}

TEST_F(PopupMenusWindowTest, ChoicesOfAParameterGoneSinceTheMenuWasBuiltSendNothing)
{
    qn::popup::ItemList items{ qn::popup::ChoicesExpanded(weak), qn::popup::ChoicesSubmenu(weak, true) };
    auto menu = qn::PopupMenuFactory::fillMenu(items);
    dropParameter();

    // The inline form.
    show(menu);
    ASSERT_TRUE(waitForMenus(1)) << "the menu did not open";
    auto entries = entriesOf(*menuWindows().front());
    ASSERT_EQ(entries.size(), 5u);
    choose(*entries[1]);
    ASSERT_TRUE(waitForMenus(0)) << "the menu stayed open";
    EXPECT_TRUE(recorder.drain().empty());

    // The submenu's flat-id form.
    show(menu);
    ASSERT_TRUE(waitForMenus(1)) << "the menu did not open";
    entries = entriesOf(*menuWindows().front());
    input->moveTo(entries.back()->getScreenBounds().getCentre());
    ASSERT_TRUE(waitForMenus(2)) << "the submenu did not open";
    const auto inner = entriesOf(*menuWindows().back());
    ASSERT_EQ(inner.size(), 4u);
    // Along the row first, so the pointer stays on the submenu's entry until it reaches the submenu.
    input->moveTo({ inner[2]->getScreenX() + 5, entries.back()->getScreenBounds().getCentreY() });
    choose(*inner[2]);
    ASSERT_TRUE(waitForMenus(0)) << "the menus stayed open";
    EXPECT_TRUE(recorder.drain().empty());
}

TEST_F(PopupMenusWindowTest, LabelEntryReturnsTheTypedTextAndEscapeNothing)
{
    std::vector<std::string> calls;
    qn::popup::ItemList items{ qn::popup::Button("Above"),
                               qn::popup::Label("Initial", "", [&](const std::string& t) { calls.push_back(t); }) };
    auto menu = qn::PopupMenuFactory::fillMenu(items);
    qn::LabelPopupComponent* entry = nullptr;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (auto* label = dynamic_cast<qn::LabelPopupComponent*>(it.getItem().customComponent.get()))
            entry = label;
    ASSERT_NE(entry, nullptr);
    auto& editor = entry->getEditor();

    // Return in an empty editor (the editor's listener call: XTest keys do not reach a menu
    // window here) calls back with "" and closes the menu as a choice.
    show(menu);
    ASSERT_TRUE(waitForMenus(1)) << "the menu did not open";
    ASSERT_TRUE(editor.isShowing());
    EXPECT_EQ(editor.getScreenBounds().getWidth(), entry->getWidth() - 30);
    editor.setText("", false);
    entry->textEditorReturnKeyPressed(editor);
    ASSERT_TRUE(waitForMenus(0)) << "Return left the menu open";
    EXPECT_EQ(calls, (std::vector<std::string>{ "" }));
    EXPECT_EQ(editor.getText(), "Initial");

    // Escape in the editor leaves the menu to close by itself and calls nothing.
    show(menu);
    ASSERT_TRUE(waitForMenus(1)) << "the menu did not open";
    editor.setText("typed", false);
    entry->textEditorEscapeKeyPressed(editor);
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(menuWindows().size(), 1u);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(waitForMenus(0));
    EXPECT_EQ(calls.size(), 1u) << "Escape called back";
}

TEST_F(PopupMenusWindowTest, ComboBoxHoverOpenAndClose)
{
    qn::PopupComboBox box("box");
    box.setBounds(20, 20, 200, 24);
    box.setText("Shown text");
    window->content().addAndMakeVisible(box);
    ASSERT_TRUE(qntest::repaintAndWait(box));
    const auto hoverColour = juce::Colour(0xff803040u);
    box.style["Primary Hover Color"] = zk::StyleValue(std::in_place_type<zk::Color>, qn::toZkColor(hoverColour));
    const auto centre = box.getScreenBounds().getCentre();

    // Hovered: any primary colour but the accent gives way to the hover colour.
    const struct
    {
        juce::Colour primary, hovered;
    } hovers[] = { { qn::colours::accent, qn::colours::accent }, { qn::colours::control, hoverColour } };
    for (const auto& h : hovers)
    {
        SCOPED_TRACE(h.primary.toDisplayString(true).toStdString());
        box.style["Primary Color"] = zk::StyleValue(std::in_place_type<zk::Color>, qn::toZkColor(h.primary));
        input->moveTo(centre);
        ASSERT_TRUE(runLoopUntil([&] { return box.getComboBox().isMouseOver(true); })) << "the pointer never came";
        EXPECT_EQ(box.createComponentSnapshot(box.getLocalBounds()).getPixelAt(4, 12), h.hovered);
        input->moveTo({ 1900, 1070 });
        ASSERT_TRUE(runLoopUntil([&] { return !box.getComboBox().isMouseOver(true); }));
        EXPECT_EQ(box.createComponentSnapshot(box.getLocalBounds()).getPixelAt(4, 12), h.primary);
    }

    // Without a strategy the box never opens.
    qntest::MouseEventCounter events;
    box.getComboBox().addMouseListener(&events, true);
    click(centre);
    ASSERT_TRUE(runLoopUntil([&] { return events.ups == 1 && !box.getComboBox().isPopupActive(); }));
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_TRUE(menuWindows().empty());

    int built = 0, closed = 0;
    box.popupMenu = [&](qn::PopupComboBox& owner) {
        EXPECT_EQ(&owner, &box);
        ++built;
        juce::PopupMenu menu;
        menu.addItem(1, "First choice");
        menu.addItem(2, "Second choice");
        return menu;
    };
    box.menuClosed = [&](qn::PopupComboBox& owner) {
        EXPECT_EQ(&owner, &box);
        ++closed;
    };
    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE(opening);
        click(centre);
        ASSERT_TRUE(waitForMenus(1)) << "the box did not open";
        EXPECT_EQ(built, opening);
        EXPECT_GE(menuWindows().front()->getWidth(), box.getWidth());
        if (opening == 1)
        {
            const auto area = menuWindows().front()->getScreenBounds();
            const auto shot = qntest::takeScreenshotWhen("widgets", "popup-combo", [&](const juce::Image& s) {
                return distance(s.getPixelAt(area.getX() + 6, area.getCentreY()),
                                box.getComboLook().findColour(juce::PopupMenu::backgroundColourId)) <= 2;
            });
            EXPECT_TRUE(shot.isValid()) << "import gave no screenshot";
        }
        // Closed without a choice, as Escape closes it (XTest keys do not reach a menu window here).
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(waitForMenus(0)) << "the menu stayed open";
        ASSERT_TRUE(runLoopUntil([&] { return closed == opening; })) << "the closed strategy did not run";
        EXPECT_TRUE(box.hasKeyboardFocus(false)) << "the box did not take the focus";
        EXPECT_FALSE(box.getComboBox().isPopupActive());
    }
    box.getComboBox().removeMouseListener(&events);
}

} // namespace
