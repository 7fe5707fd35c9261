// The popup menu factory without a display: the entries it builds, read back with JUCE's menu
// iterator, and what their callbacks send through a real input controller.
#include "qn/widgets/tests/InputRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/control/QNKeyboardShortcutManager.h"
#include "params/parameters/ZKParamContainer.h"
#include "qn/widgets/QNLabelPopupComponent.h"
#include "qn/widgets/QNPopupMenuFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::InputRecorder;
using Kinds = std::vector<std::string>;

// Reads one level of a menu: the iterator does not enter submenus unless told to, so nested
// entries need a second call on subMenu. The items are copies that share their reference-counted
// callbacks, so they can still be triggered after the menu itself is gone.
std::vector<juce::PopupMenu::Item> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        entries.push_back(it.getItem());
    return entries;
}

// A mode parameter with four choices, the second disabled, at choice 2, and a keyboard manager
// (the process's while it lives) with ctrl+K on choice 3.
class PopupMenuFactoryTest : public ::testing::Test
{
protected:
    // The container and the manager already exist through their member initialisers. This adds
    // what they need: the parameter, its path, and a shortcut stored under that same path.
    void SetUp() override
    {
        ASSERT_TRUE(recorder.isReady()) << "no root with an input controller";
        mode = container->addParamChoice("Mode", 2, { "Add", "Screen", "Multiply", "Lighten" }, false);
        mode->setPath("/layer1/mode", false);
        // With choice 1 off, a list of the enabled choices has three rows: row 0 is choice 0, row
        // 1 is choice 2 and row 2 is choice 3. The gap lets the tests tell a row number from a
        // choice index.
        mode->getChoiceByIndex(1)->enabled = false;
        auto shortcut = std::make_shared<qn::KeyboardShortcut>(
            qn::Path("/layer1/mode", -1),
            qn::RawInputMessage(juce::KeyPress('k', juce::ModifierKeys::ctrlModifier, 0), 1.0, 0.0),
            zk::Subtarget::createOption(3), "Mode");
        shortcut->setOutputPath(qn::Path("/layer1/mode", -1));
        manager->getShortcutCollection().add(shortcut, false, false);
        weak = std::shared_ptr<zk::GenericParamChoice>(mode);
    }

    // Drops the parameter and waits until nothing holds it any more (applied messages go a little
    // after they are reported).
    void dropParameter()
    {
        // A probe may hold a raw pointer to the parameter, so it is cleared before the two owners
        // are dropped.
        recorder.setProbe({});
        mode.reset();
        container.reset();
        ASSERT_TRUE(qntest::runLoopUntil([&] { return weak.expired(); })) << "the parameter is still held";
    }

    // Declared first and so destroyed last, after the manager, the parameter and the container.
    InputRecorder recorder;
    std::unique_ptr<zk::ParamContainer> container = std::make_unique<zk::ParamContainer>("Layer", false);
    std::shared_ptr<zk::ParamChoice<int>> mode;
    std::weak_ptr<zk::GenericParamChoice> weak;
    std::unique_ptr<qn::KeyboardShortcutManager> manager = std::make_unique<qn::KeyboardShortcutManager>(nullptr);
};

// Compares six hand-built items with a table of what JUCE should hold for them, then calls the
// callbacks directly, since no menu is ever shown.
TEST_F(PopupMenuFactoryTest, ItemKindsTakeIdsAndCommonData)
{
    int runs = 0, highlights = 0;
    qn::popup::Button coloured("Coloured", [&] { ++runs; }, [&] { ++highlights; });
    coloured.data.colour = juce::Colours::red;
    coloured.data.shortcutText = "ctrl + S";
    coloured.data.image = juce::Image(juce::Image::ARGB, 4, 4, true);
    coloured.ticked(true).enabled(false);
    qn::popup::Button highlightOnly("Highlight only");
    // A highlight action alone does not give the entry a callback: its row in the table expects
    // none. This lambda therefore never runs, and the two highlights counted below both come from
    // the coloured entry.
    highlightOnly.data.onHighlight = [&] { ++highlights; };
    qn::popup::Button nullImage("Null image", [] {});
    // The optional is set but the image in it is null. The table expects no picture for this
    // entry, so having a value in the optional is not enough.
    nullImage.data.image = juce::Image();

    const qn::popup::ItemList items{ qn::popup::Heading("Head"), qn::popup::Button("Plain"), qn::popup::Separator(),
                                     coloured, highlightOnly, nullImage };
    const auto entries = entriesOf(qn::PopupMenuFactory::fillMenu(items));
    ASSERT_EQ(entries.size(), 6u);
    // Ids count up from 1 in menu order. A heading takes one although it cannot be chosen, but a
    // separator gets 0 and uses none up: "Plain" is 2, the separator 0 and "Coloured" 3.
    const struct
    {
        const char* text;
        int id;
        bool header, separator, callback, enabled, ticked, image;
    } expected[] = {
        { "Head", 1, true, false, false, true, false, false },
        { "Plain", 2, false, false, false, true, false, false },
        { "", 0, false, true, false, true, false, false },
        { "Coloured", 3, false, false, true, false, true, true },
        { "Highlight only", 4, false, false, false, true, false, false },
        { "Null image", 5, false, false, true, true, false, false },
    };
    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE(expected[i].text);
        const auto& e = entries[i];
        EXPECT_EQ(e.text, expected[i].text);
        EXPECT_EQ(e.itemID, expected[i].id);
        EXPECT_EQ(e.isSectionHeader, expected[i].header);
        EXPECT_EQ(e.isSeparator, expected[i].separator);
        // "Plain" was built without an action, so it has no callback object at all, while a
        // disabled entry with an action keeps its own.
        EXPECT_EQ(e.customCallback != nullptr, expected[i].callback);
        EXPECT_EQ(e.isEnabled, expected[i].enabled);
        EXPECT_EQ(e.isTicked, expected[i].ticked);
        EXPECT_EQ(e.image != nullptr, expected[i].image);
    }
    EXPECT_EQ(entries[3].colour, juce::Colours::red);
    EXPECT_EQ(entries[3].shortcutKeyDescription, "ctrl + S");

    // The callback runs the action when chosen, the highlight action when highlighted.
    EXPECT_TRUE(entries[3].customCallback->menuItemTriggered());
    entries[3].customCallback->menuItemHighlighted();
    entries[3].customCallback->menuItemHighlighted();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(highlights, 2);
    entries[5].customCallback->menuItemHighlighted(); // no highlight action: nothing

    // A nested submenu and the label entry.
    auto nested = std::make_shared<qn::popup::ItemList>(qn::popup::ItemList{ qn::popup::Button("Inner") });
    juce::PopupMenu menu;
    qn::popup::Button("First").addTo(menu);
    // The id follows from what the menu already holds: "First" is 1, so this submenu gets 2 and
    // the label after it 3. Choice submenus differ, as their own entry has id 0.
    qn::popup::SubMenu("More", nested).addTo(menu);
    qn::popup::Label("Name", "second", [](const std::string&) {}).enabled(false).addTo(menu);
    const auto withSub = entriesOf(menu);
    ASSERT_EQ(withSub.size(), 3u);
    EXPECT_EQ(withSub[1].text, "More");
    EXPECT_EQ(withSub[1].itemID, 2);
    ASSERT_NE(withSub[1].subMenu, nullptr);
    ASSERT_EQ(entriesOf(*withSub[1].subMenu).size(), 1u);
    EXPECT_EQ(entriesOf(*withSub[1].subMenu)[0].text, "Inner");
    EXPECT_EQ(withSub[2].itemID, 3);
    EXPECT_FALSE(withSub[2].isEnabled);
    // The item holds its component through a base pointer, so the cast is what shows that the
    // label entry gets the component with the text editor.
    EXPECT_NE(dynamic_cast<qn::LabelPopupComponent*>(withSub[2].customComponent.get()), nullptr);
}

// Covers the choices placed straight into a menu: their rows and ids, a disabled parameter, and
// the two situations in which nothing is added.
TEST_F(PopupMenuFactoryTest, ExpandedChoicesAreConsecutiveWithTicksAndHints)
{
    juce::PopupMenu menu;
    qn::popup::Button("Before").addTo(menu);
    // No manager is passed here, so the "ctrl + K" hint expected below has to come through the
    // process's manager, which is the fixture's.
    qn::popup::ChoicesExpanded(weak).addTo(menu);
    auto entries = entriesOf(menu);
    ASSERT_EQ(entries.size(), 4u);
    // Ids follow the rows and not the choice indices: "Before" has 1, so "Add" is 2, "Multiply" is
    // 3 and "Lighten" is 4. As the disabled "Screen" is left out without a gap, an id cannot be
    // turned back into a choice index by a fixed offset: "Add" is choice 0, but "Multiply" is
    // choice 2.
    const struct
    {
        const char* text;
        int id;
        bool ticked;
        const char* hint;
    } expected[] = { { "Add", 2, false, "" }, { "Multiply", 3, true, "" }, { "Lighten", 4, false, "ctrl + K" } };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(expected[i].text);
        const auto& e = entries[i + 1];
        EXPECT_EQ(e.text, expected[i].text);
        EXPECT_EQ(e.itemID, expected[i].id);
        EXPECT_EQ(e.isTicked, expected[i].ticked);
        EXPECT_TRUE(e.isEnabled);
        EXPECT_EQ(e.shortcutKeyDescription, expected[i].hint);
        EXPECT_NE(e.customCallback, nullptr);
    }

    // A disabled parameter: the entries stay, greyed.
    mode->setEnabled(false);
    juce::PopupMenu greyed;
    // This form is given its manager and does not depend on there being one for the process.
    qn::popup::ChoicesExpanded(weak).addTo(greyed, *manager);
    entries = entriesOf(greyed);
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries)
        EXPECT_FALSE(e.isEnabled) << e.text;

    // Without a process manager, or once the parameter is gone: nothing.
    manager.reset();
    juce::PopupMenu none;
    qn::popup::ChoicesExpanded(weak).addTo(none);
    EXPECT_EQ(none.getNumItems(), 0);
    // A manager has to exist again before the parameter is dropped. Otherwise the second empty
    // menu would only repeat the missing-manager case and say nothing about the missing parameter.
    manager = std::make_unique<qn::KeyboardShortcutManager>(nullptr);
    dropParameter();
    qn::popup::ChoicesExpanded(weak).addTo(none);
    EXPECT_EQ(none.getNumItems(), 0);
}

// Here the choices go into a submenu named after the parameter, and the table varies the tick
// flag, the parameter's enabled state and that of its choices.
TEST_F(PopupMenuFactoryTest, ChoicesSubmenuSharesOneIdAndFollowsTheFlags)
{
    struct Case
    {
        const char* name;
        bool showCurrent, paramEnabled, choicesEnabled;
        bool entryEnabled;
        size_t choices;
        int ticked; // the ticked choice's row, -1 none
    };
    // The ticked column is a row in the submenu: choice 2 is current but sits at row 1, because
    // choice 1 is left out. When every choice is disabled the submenu is empty, and its entry is
    // disabled although the parameter itself is enabled.
    const Case cases[] = {
        { "tick flag off", false, true, true, true, 3, -1 },
        { "tick flag on", true, true, true, true, 3, 1 },
        { "disabled parameter", true, false, true, false, 3, 1 },
        { "all choices disabled", true, true, false, false, 0, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's parameter, so each sets both kinds of flag afresh and
        // nothing is left over from the case before. Choice 1 is not in the loop and stays
        // disabled from SetUp.
        mode->setEnabled(c.paramEnabled);
        for (size_t i : { 0u, 2u, 3u })
            mode->getChoiceByIndex(i)->enabled = c.choicesEnabled;

        juce::PopupMenu menu;
        qn::popup::Heading("Head").addTo(menu);
        qn::popup::Button("Other").addTo(menu);
        qn::popup::ChoicesSubmenu(weak, c.showCurrent).addTo(menu);
        const auto entries = entriesOf(menu);
        ASSERT_EQ(entries.size(), 3u);
        const auto& entry = entries[2];
        EXPECT_EQ(entry.text, "Mode");
        EXPECT_EQ(entry.itemID, 0);
        EXPECT_EQ(entry.isEnabled, c.entryEnabled);
        ASSERT_NE(entry.subMenu, nullptr);
        const auto choices = entriesOf(*entry.subMenu);
        ASSERT_EQ(choices.size(), c.choices);
        for (size_t i = 0; i < choices.size(); ++i)
        {
            // "Head" and "Other" make two items, so every choice gets 2 + 1 = 3. A result of 3
            // therefore says that some choice was taken, but not which one.
            EXPECT_EQ(choices[i].itemID, 3) << "the outer count + 1";
            EXPECT_EQ(choices[i].isTicked, int(i) == c.ticked) << choices[i].text;
            EXPECT_EQ(choices[i].isEnabled, c.paramEnabled) << choices[i].text;
            // Choice 3 does have ctrl+K in the process's manager, yet no hint appears here, unlike
            // in the expanded form.
            EXPECT_TRUE(choices[i].shortcutKeyDescription.isEmpty());
        }
    }

    dropParameter();
    juce::PopupMenu none;
    qn::popup::ChoicesSubmenu(weak, true).addTo(none);
    EXPECT_EQ(none.getNumItems(), 0);
}

// The tick needs both flags, so of the four combinations only enabled and ticked shows one. A
// plain button follows another rule: the "Coloured" entry above is disabled and keeps its tick.
TEST_F(PopupMenuFactoryTest, AddSubMenuNeverTicksADisabledEntry)
{
    juce::PopupMenu inner;
    inner.addItem(7, "Inner");
    const struct
    {
        bool enabled, ticked, shownTicked;
    } cases[] = { { false, true, false }, { true, true, true }, { true, false, false }, { false, false, false } };
    for (const auto& c : cases)
    {
        juce::PopupMenu menu;
        qn::PopupMenuFactory::addSubMenu(menu, "Sub", inner, c.enabled, c.ticked);
        const auto entries = entriesOf(menu);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].text, "Sub");
        EXPECT_EQ(entries[0].itemID, 0);
        EXPECT_EQ(entries[0].isEnabled, c.enabled);
        EXPECT_EQ(entries[0].isTicked, c.shownTicked) << c.enabled << " " << c.ticked;
        ASSERT_NE(entries[0].subMenu, nullptr);
        EXPECT_EQ(entries[0].subMenu->getNumItems(), 1);
    }
}

// Builds one entry through each of the two choice functions, sends from both, then triggers the
// same entries again after the parameter has been destroyed.
TEST_F(PopupMenuFactoryTest, ChoiceActionsSendOneEditAndNothingOnceTheParameterIsGone)
{
    recorder.setProbe([p = mode.get()] { return std::to_string(p->getCurrentChoiceIndex()); });
    juce::PopupMenu menu;
    int highlights = 0;
    // This form takes the next free id, 1 in an empty menu, while the flat form below uses the id
    // it is given, 42.
    qn::PopupMenuFactory::addParamChoice(menu, weak, 3, *manager, [&] { ++highlights; });
    qn::PopupMenuFactory::addParamChoiceWithFlatID(menu, weak, 0, 42, true);
    const auto entries = entriesOf(menu);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].itemID, 1);
    EXPECT_EQ(entries[1].itemID, 42);
    // Choice 2 is current when the menu is built, so the entry for choice 0 shows no tick.
    EXPECT_FALSE(entries[1].isTicked);
    entries[0].customCallback->menuItemHighlighted();
    EXPECT_EQ(highlights, 1);

    // The parameter goes from 2 to 3 and then to 0, so each send is a real change and neither
    // reading could be left over from the one before.
    const struct
    {
        size_t entry;
        const char* choice;
        const char* after;
    } sends[] = { { 0, "choice 3", "3" }, { 1, "choice 0", "0" } };
    for (const auto& s : sends)
    {
        SCOPED_TRACE(s.choice);
        // Returning true from the callback lets JUCE go on to report the item's id as the menu's
        // result.
        EXPECT_TRUE(entries[s.entry].customCallback->menuItemTriggered());
        const auto heard = recorder.drain();
        ASSERT_EQ(InputRecorder::kinds(heard), (Kinds{ "begin", s.choice, "end" }));
        for (const auto& h : heard)
        {
            EXPECT_EQ(int(h.source), 22) << h.what;
            EXPECT_EQ(h.group, zk::MessageGroup::Single) << h.what;
        }
        EXPECT_EQ(heard[1].after, s.after);
    }

    // Gone since the menu was built: both forms send nothing.
    dropParameter();
    // The callbacks still return true when there is nothing left to send to, so the return value
    // does not tell whether an edit was made.
    for (const auto& e : entries)
        EXPECT_TRUE(e.customCallback->menuItemTriggered());
    EXPECT_TRUE(recorder.drain().empty());

    // Gone before: blank entries with id 0 the menu cannot choose, still with a callback.
    juce::PopupMenu blank;
    qn::PopupMenuFactory::addParamChoice(blank, weak, 1, *manager, {});
    qn::PopupMenuFactory::addParamChoiceWithFlatID(blank, weak, 1, 9, true);
    for (const auto& e : entriesOf(blank))
    {
        // The id 9 asked for above gives way to 0 as well: without a parameter, the flat form does
        // not keep the caller's id.
        EXPECT_EQ(e.itemID, 0);
        EXPECT_TRUE(e.text.isEmpty());
        EXPECT_NE(e.customCallback, nullptr);
    }
}

// Needs neither a menu nor a controller: the component is laid out directly and its key handlers
// are called as the text editor would call them.
TEST(LabelPopupComponentTest, ReturnCallsBackAndRestoresTheText)
{
    std::vector<std::string> calls;
    qn::LabelPopupComponent entry("Initial", "second", [&](const std::string& t) { calls.push_back(t); });
    int w = 0, h = 0;
    entry.getIdealSize(w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 20);

    // The editor keeps 15 pixels free on each side, so its width is the component's less 30, but
    // never below zero: 200 gives 170, 31 gives 1, and 10 gives 0 instead of -20. The left edge
    // stays at 15 even when there is no room.
    const struct
    {
        int width, editorX, editorWidth;
    } sizes[] = { { 200, 15, 170 }, { 31, 15, 1 }, { 30, 15, 0 }, { 10, 15, 0 } };
    for (const auto& s : sizes)
    {
        // JUCE lays a component out again only when its size really changes. Every width in the
        // table differs from the one before, so the bounds read next are always fresh.
        entry.setSize(s.width, 20);
        EXPECT_EQ(entry.getEditor().getBounds(), juce::Rectangle<int>(s.editorX, 0, s.editorWidth, 20)) << s.width;
    }

    auto& editor = entry.getEditor();
    EXPECT_EQ(editor.getText(), "Initial");
    // The empty string comes first to show that it is passed on like any other text and not
    // treated as a cancelled edit.
    for (const char* typed : { "", "Renamed" })
    {
        // Passing false keeps setText from sending a change message, so the call counted below can
        // only come from the return key handler.
        editor.setText(typed, false);
        entry.textEditorReturnKeyPressed(editor);
        EXPECT_EQ(calls.back(), typed);
        // The typed text went to the callback, and the editor is back at its initial text, so the
        // next round starts from the same state.
        EXPECT_EQ(editor.getText(), "Initial");
    }
    EXPECT_EQ(calls.size(), 2u);
    entry.textEditorEscapeKeyPressed(editor);
    // Escape adds no call: the count stays at the two made by the return key.
    EXPECT_EQ(calls.size(), 2u);
}

} // namespace
