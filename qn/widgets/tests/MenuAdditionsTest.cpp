// The menu additions of the patched JUCE modules without a display: the look a popup menu owns
// and every copy or move of it, the menu bar's reset, the virtual model change, the main menu's
// tags and key equivalents, and the numeric label's focus traverser.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/QNMainMenuTags.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// A look that tells whether it is still alive.
struct TrackedLook : juce::LookAndFeel_V4
{
    explicit TrackedLook(std::shared_ptr<int> alive) : alive(std::move(alive)) { ++*this->alive; }
    ~TrackedLook() override { --*alive; }
    std::shared_ptr<int> alive;
};

// Two locals, so the return cannot be elided and the caller's menu is move-constructed.
juce::PopupMenu returnedByValue(juce::PopupMenu& source, bool first)
{
    juce::PopupMenu a(std::move(source)), b;
    if (first)
        return a;
    return b;
}

TEST(MenuAdditionsTest, OwnedLookLivesAsLongAsAMenuThatDrawsWithIt)
{
    using Make = std::function<juce::PopupMenu(juce::PopupMenu&)>;
    const struct
    {
        const char* name;
        Make make;
        bool sourceKeepsIt;
    } cases[] = {
        { "copy constructed", [](juce::PopupMenu& s) { return juce::PopupMenu(s); }, true },
        { "copy assigned",
          [](juce::PopupMenu& s) {
              juce::PopupMenu m;
              m.addItem(9, "before");
              m = s;
              return m;
          },
          true },
        { "move constructed", [](juce::PopupMenu& s) { return juce::PopupMenu(std::move(s)); }, false },
        { "move assigned",
          [](juce::PopupMenu& s) {
              juce::PopupMenu m;
              m = std::move(s);
              return m;
          },
          false },
        { "returned by value", [](juce::PopupMenu& s) { return returnedByValue(s, true); }, false },
        { "kept by a parent as a submenu",
          [](juce::PopupMenu& s) {
              juce::PopupMenu parent;
              parent.addSubMenu("Sub", s);
              return parent;
          },
          true },
    };
    for (const auto& c : cases)
    {
        for (const bool sourceGoesFirst : { true, false })
        {
            SCOPED_TRACE(std::string(c.name) + (sourceGoesFirst ? ", source destroyed first" : ", copy destroyed first"));
            auto alive = std::make_shared<int>(0);
            auto source = std::make_unique<juce::PopupMenu>();
            source->addItem(1, "One");
            source->setLookAndFeel(std::make_unique<TrackedLook>(alive));
            auto target = std::make_unique<juce::PopupMenu>(c.make(*source));
            ASSERT_EQ(*alive, 1);
            if (sourceGoesFirst)
            {
                source.reset();
                EXPECT_EQ(*alive, 1) << "the look went with the first menu";
                target.reset();
                EXPECT_EQ(*alive, 0) << "the look outlived every menu";
            }
            else
            {
                target.reset();
                EXPECT_EQ(*alive, c.sourceKeepsIt ? 1 : 0) << (c.sourceKeepsIt ? "the copy took the look from its source"
                                                                               : "a moved-from menu kept the look");
                source.reset();
                EXPECT_EQ(*alive, 0);
            }
        }
    }

    // A second look replaces the first one; a raw look leaves the owned one alone.
    auto first = std::make_shared<int>(0), second = std::make_shared<int>(0);
    juce::PopupMenu menu;
    menu.setLookAndFeel(std::make_unique<TrackedLook>(first));
    menu.setLookAndFeel(std::make_unique<TrackedLook>(second));
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(*second, 1);
    juce::LookAndFeel_V4 plain;
    menu.setLookAndFeel(&plain);
    EXPECT_EQ(*second, 1);
}

// A bar model with fixed names that counts its change requests.
struct NamedModel : juce::MenuBarModel
{
    juce::StringArray getMenuBarNames() override { return { "File", "Edit" }; }
    juce::PopupMenu getMenuForIndex(int, const juce::String&) override
    {
        juce::PopupMenu m;
        m.addItem(1, "Entry");
        return m;
    }
    void menuItemSelected(int, int) override {}
    void menuItemsChanged() override
    {
        ++changes;
        juce::MenuBarModel::menuItemsChanged();
    }
    int changes = 0;
};

struct ResetListener : juce::MenuBarModel::Listener
{
    void menuBarItemsChanged(juce::MenuBarModel*) override {}
    void menuCommandInvoked(juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}
    void menuBarReset() override { ++resets; }
    int resets = 0;
};

juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), false);
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST(MenuAdditionsTest, ResetReachesEveryListenerAndEmptiesTheBar)
{
    NamedModel model;
    juce::MenuBarComponent empty, bar(&model);
    empty.setBounds(0, 0, 300, 24);
    bar.setBounds(0, 0, 300, 24);
    ResetListener first, second;
    model.addListener(&first);
    model.addListener(&second);
    ASSERT_TRUE(qntest::flushMessages());
    ASSERT_EQ(bar.getNumChildComponents(), 2) << "one item per menu name";
    ASSERT_FALSE(samePixels(snapshot(bar), snapshot(empty))) << "the bar draws its names";

    model.resetMenuBar();
    EXPECT_EQ(first.resets, 1);
    EXPECT_EQ(second.resets, 1);
    EXPECT_EQ(bar.getModel(), nullptr);
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(bar.getNumChildComponents(), 0);
    EXPECT_TRUE(samePixels(snapshot(bar), snapshot(empty))) << "the bar still shows menus";

    // The bar is no longer a listener: a second reset reaches the others only.
    model.resetMenuBar();
    EXPECT_EQ(first.resets, 2);
    model.removeListener(&first);
    model.removeListener(&second);
}

TEST(MenuAdditionsTest, ModelChangeIsVirtual)
{
    NamedModel model;
    juce::MenuBarModel& base = model;
    base.menuItemsChanged();
    EXPECT_EQ(model.changes, 1);
    // A watched command manager's change reaches the override through JUCE's own code.
    juce::ApplicationCommandManager commands;
    model.setApplicationCommandManagerToWatch(&commands);
    commands.commandStatusChanged();
    ASSERT_TRUE(qntest::runLoopUntil([&] { return model.changes == 2; })) << model.changes;
    model.setApplicationCommandManagerToWatch(nullptr);
}

// A callback that counts its highlights.
struct CountingCallback : juce::PopupMenu::CustomCallback
{
    bool menuItemTriggered() override { return true; }
    void menuItemHighlighted() override { ++highlights; }
    int highlights = 0;
};

juce::PopupMenu::Item entry(const char* text, juce::PopupMenu::CustomCallback* callback = nullptr)
{
    juce::PopupMenu::Item item(text);
    item.itemID = 100; // item ids play no part in the tags
    item.customCallback = callback;
    return item;
}

TEST(MenuAdditionsTest, MainMenuTagsCountFromTheMenuIndex)
{
    juce::ReferenceCountedObjectPtr<CountingCallback> nested(new CountingCallback);
    auto menuTwo = [&] {
        juce::PopupMenu sub, empty, m;
        sub.addItem(entry("Nested", nested.get()));
        m.addItem(entry("First"));
        m.addSeparator();
        m.addSectionHeader("Header");
        m.addSubMenu("Empty", empty);
        m.addSubMenu("Sub", sub);
        m.addItem(entry("Last"));
        return m;
    }();

    const int heldElsewhere = nested->getReferenceCount();
    qn::MainMenuTags tags;
    EXPECT_EQ(tags.addMenu(0, [] {
        juce::PopupMenu m;
        m.addItem(entry("Zero"));
        return m;
    }()),
              (std::vector<int> { 0 }));
    EXPECT_EQ(tags.addMenu(2, menuTwo), (std::vector<int> { 20000, 20001, 20002 }))
        << "ordinary entries in adding order, the submenu's included";
    EXPECT_EQ(tags.addEntry(qn::MainMenuTags::applicationMenu, nullptr), -10000);
    EXPECT_EQ(tags.addEntry(qn::MainMenuTags::applicationMenu, nullptr), -9999);

    // Opening the menu again clears its records first: the same tags, the same callbacks.
    tags.clearMenu(2);
    EXPECT_EQ(tags.addMenu(2, menuTwo), (std::vector<int> { 20000, 20001, 20002 }));
    EXPECT_EQ(tags.find(20001), nested.get());
    EXPECT_EQ(tags.find(20000), nullptr);
    EXPECT_EQ(tags.find(20003), nullptr);
    tags.highlight(20001);
    tags.highlight(20002);
    EXPECT_EQ(nested->highlights, 1);
    EXPECT_EQ(tags.find(0), nullptr) << "menu 0's entry has no callback";

    tags.clear();
    EXPECT_EQ(tags.find(20001), nullptr);
    EXPECT_EQ(nested->getReferenceCount(), heldElsewhere) << "the table kept the callback";
}

TEST(MenuAdditionsTest, KeyEquivalents)
{
    // JUCE's command bit on macOS; elsewhere "command" in a description reads as ctrl.
    constexpr int command = 8;
    using Keys = juce::ModifierKeys;
    const struct
    {
        const char* name;
        juce::KeyPress key;
        std::optional<qn::MenuKeyEquivalent> expected;
    } cases[] = {
        { "shift+command with !", juce::KeyPress('!', Keys(Keys::shiftModifier | command), 0), qn::MenuKeyEquivalent { '1', 0x120000 } },
        { "shifted digit *", juce::KeyPress('*', Keys(Keys::shiftModifier), 0), qn::MenuKeyEquivalent { '8', 0x20000 } },
        { "capital letter", juce::KeyPress('A', Keys(Keys::ctrlModifier), 0), qn::MenuKeyEquivalent { 'a', 0x40000 } },
        { "text character first", juce::KeyPress('q', Keys(Keys::altModifier), 'Q'), qn::MenuKeyEquivalent { 'q', 0x80000 } },
        { "function key as it is", juce::KeyPress(juce::KeyPress::F5Key, Keys(command), 0),
          qn::MenuKeyEquivalent { juce::juce_wchar(juce::KeyPress::F5Key), 0x100000 } },
        { "delete alone", juce::KeyPress(juce::KeyPress::deleteKey), std::nullopt },
        { "backspace alone", juce::KeyPress(juce::KeyPress::backspaceKey), std::nullopt },
        { "delete with command", juce::KeyPress(juce::KeyPress::deleteKey, Keys(command), 0),
          qn::MenuKeyEquivalent { juce::juce_wchar(juce::KeyPress::deleteKey), 0x100000 } },
        { "backspace with shift", juce::KeyPress(juce::KeyPress::backspaceKey, Keys(Keys::shiftModifier), 0),
          qn::MenuKeyEquivalent { juce::juce_wchar(juce::KeyPress::backspaceKey), 0x20000 } },
        { "no key", juce::KeyPress(), std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto got = qn::menuKeyEquivalent(c.key);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got)
        {
            EXPECT_EQ(int(got->key), int(c.expected->key));
            EXPECT_EQ(got->modifierMask, c.expected->modifierMask);
        }
    }

    // Shortcut texts are key descriptions.
    const struct
    {
        const char* text;
        std::optional<qn::MenuKeyEquivalent> expected;
    } texts[] = {
        { "shift + ctrl + !", qn::MenuKeyEquivalent { '1', 0x60000 } },
        { "ctrl + S", qn::MenuKeyEquivalent { 's', 0x40000 } },
        { "delete", std::nullopt },
        { "backspace", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(qn::menuKeyEquivalent(juce::String(t.text)), t.expected);
    }
}

// A focusable sibling.
struct Focusable : juce::Component
{
    Focusable() { setWantsKeyboardFocus(true); }
};

TEST(MenuAdditionsTest, NumericLabelEditorStepsToTheLabelsSiblings)
{
    juce::Component parent;
    parent.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    parent.setBounds(0, 0, 300, 100);
    Focusable before, after;
    juce::NumericLabel label("n", "");
    label.setEditable(true);
    // The editor lies over the label, so by position it would sort between them either way;
    // "after" is placed left of the label to tell the label's order from the position's.
    before.setBounds(0, 0, 50, 20);
    label.setBounds(100, 40, 100, 20);
    after.setBounds(0, 60, 50, 20);
    for (auto* c : { static_cast<juce::Component*>(&before), static_cast<juce::Component*>(&label),
                     static_cast<juce::Component*>(&after) })
        parent.addAndMakeVisible(c);
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);

    // Tab in the editor asks the editor for a traverser, which its parent, the label, gives.
    const auto traverser = editor->createKeyboardFocusTraverser();
    ASSERT_NE(traverser, nullptr);
    EXPECT_EQ(traverser->getNextComponent(editor), &after);
    EXPECT_EQ(traverser->getPreviousComponent(editor), &before);
    label.hideEditor(true);
}

} // namespace
