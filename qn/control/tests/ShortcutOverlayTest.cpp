// The shortcut overlays of parameter widgets, their buttons and the controller, on widget holders
// with real parameters of the root collection and managers of the tests' own kind.
#include "qn/control/tests/ManagerSupport.h"
#include "qn/control/QNMultipleShortcutComponent.h"
#include "qn/control/QNOSCOutputShortcutManager.h"
#include "qn/control/QNParamShortcutComponent.h"
#include "qn/control/QNShortcutManagers.h"
#include "qn/look/QNColourIds.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamContainer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A bare widget: it is the component and also the container of the parameter, so it hands itself
// over as the component to work on.
class Holder : public juce::Component, public qn::ParamContainer
{
public:
    Holder() { setComponent(this); }
};

class ShortcutOverlayTest : public qntest::ManagerTest
{
protected:
    // The controller has to exist before a test makes its first holder, because a widget registers
    // with the one present when it is made. The base set-up comes first, as info() depends on it.
    void SetUp() override
    {
        qntest::ManagerTest::SetUp();
        controller = qn::ParamShortcutComponentController::getInstance(&info());
    }
    // The menu runner is shared by all overlays and may hold a closure over locals of the finished
    // test, so it is cleared first. The widgets go while the controller still exists, and the
    // fixture gives up its own reference before deleteInstance.
    void TearDown() override
    {
        qn::ParamShortcutComponent::setMenuRunner({});
        holders.clear();
        controller.reset();
        qn::ParamShortcutComponentController::deleteInstance();
        qntest::ManagerTest::TearDown();
    }

    std::shared_ptr<zk::ParamRange> param(const std::string& path)
    {
        return publish(std::make_shared<zk::ParamRange>("P", 0.5, zk::ValueRange<double>(0.0, 1.0)), path);
    }
    // types is a bit mask of manager types: 2 takes mode 2 alone, while 15 is 1 + 2 + 4 + 8 and
    // takes all four. The size is set before the parameter, so an overlay starts with its final
    // area unless the test resizes the widget.
    Holder& holder(const std::shared_ptr<zk::ParamBase>& p, int types, zk::Subtarget sub = zk::Subtarget(),
                   int width = 100, int height = 20)
    {
        holders.push_back(std::make_unique<Holder>());
        auto& h = *holders.back();
        h.setBounds(0, 0, width, height);
        h.setShortcutTypes(types);
        h.setParam(p, sub);
        return h;
    }
    // The mode as the user sets it, delivered as the broadcaster would.
    void mode(int m)
    {
        // The controller is called directly, so overlays can be checked right after this returns,
        // without running the message loop.
        info().setMappingModeQuietly(m);
        controller->mappingModeChanged(m);
    }
    // The manager passed in decides the type of the shortcut, not the input: the tests give note
    // messages to the DMX manager too. Note 60 on channel 1 is labelled "1/C4".
    std::shared_ptr<qn::Shortcut> midi(qntest::TestManager& m, const std::string& path, int note,
                                       zk::Subtarget sub = zk::Subtarget())
    {
        return m.createAndAddShortcut(qn::Path(path, -1),
                                      qn::RawInputMessage(juce::MidiMessage::noteOn(1, note, (juce::uint8)127)), sub,
                                      false);
    }
    std::vector<std::string> labels(qn::ParamShortcutComponent& o)
    {
        std::vector<std::string> out;
        for (auto* b : o.getMultipleShortcutComponent().getButtons())
            out.push_back(b->getButtonText().toStdString());
        return out;
    }
    // Gives entries of the form "1000 Clear Shortcut", the item's number before its text, so a
    // test checks both at once.
    std::vector<std::string> menuItems(qn::ParamShortcutComponent& o)
    {
        std::vector<std::string> out;
        // The iterator refers to the menu, so the menu needs a name that outlives the loop.
        const juce::PopupMenu menu = o.buildContextMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator)
                out.push_back(std::to_string(it.getItem().itemID) + " " + it.getItem().text.toStdString());
        return out;
    }

    std::shared_ptr<qn::ParamShortcutComponentController> controller;
    // Held by pointer, so a reference returned by holder() stays valid when later widgets make the
    // vector grow.
    std::vector<std::unique_ptr<Holder>> holders;
};

TEST_F(ShortcutOverlayTest, ShowsForItsModeInItsColourOverTheInsetArea)
{
    manager(2);
    auto& h = holder(param("/o/a"), 2);
    // Disabled beforehand, to show that the overlay enables the widget while visible and puts the
    // former state back afterwards.
    h.setEnabled(false);
    h.setBorderInsets(4, 2, 4, 2);
    mode(1);
    // The overlay exists as soon as a mode is set, even one the widget does not take.
    auto* o = h.getShortcutComponent();
    ASSERT_NE(o, nullptr);
    // The colour changes when the overlay is shown and is kept when it is hidden: mode 0 still
    // reports the colour of mode 2.
    const struct
    {
        int mode;
        bool visible;
        bool parentEnabled;
        juce::uint32 colour;
    } steps[] = {
        { 1, false, false, 0x8803003F },
        { 2, true, true, 0xB338887E },
        { 0, false, false, 0xB338887E },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.mode);
        mode(s.mode);
        EXPECT_EQ(o->isVisible(), s.visible);
        EXPECT_EQ(h.isEnabled(), s.parentEnabled);
        EXPECT_EQ(o->getColour().getARGB(), s.colour);
    }
    // The insets take 4 + 4 from the width and 2 + 2 from the height: 100 by 20 leaves 92 by 16,
    // and 120 by 20 leaves 112 by 16.
    const struct
    {
        int width;
        juce::Rectangle<int> bounds;
    } sizes[] = { { 100, { 4, 2, 92, 16 } }, { 120, { 4, 2, 112, 16 } } };
    for (const auto& s : sizes)
    {
        h.setSize(s.width, 20);
        EXPECT_EQ(o->getBounds(), s.bounds);
    }
}

TEST_F(ShortcutOverlayTest, ContextMenuByTypeAndSelection)
{
    auto& dmx = manager(8);
    auto& midiManager = manager(2);
    auto p = param("/o/dmx");
    auto one = midi(dmx, "/o/dmx", 1);
    auto two = midi(dmx, "/o/dmx", 2);
    auto& h = holder(p, 15);
    mode(8);
    auto* o = h.getShortcutComponent();
    ASSERT_NE(o, nullptr);
    // The label depends on how many are selected: one gives the singular and no item 1001, two
    // give the plural and the item for duplicating.
    info().setSelection({ one }, false);
    EXPECT_EQ(menuItems(*o), (std::vector<std::string>{ "1 Create DMX Shortcut", "1000 Clear Shortcut" }));
    info().setSelection({ one, two }, false);
    EXPECT_EQ(menuItems(*o), (std::vector<std::string>{ "1 Create DMX Shortcut", "1000 Clear Shortcuts",
                                                        "1001 Duplicate Shortcut" }));

    // "Create Note Shortcut" on a bare widget: note 60 at full velocity, selected.
    info().clearSelection(false);
    // The parameter's two shortcuts belong to the DMX manager, so in mode 2 the widget counts as
    // bare.
    mode(2);
    EXPECT_TRUE(midiManager.getShortcuts().empty());
    // Takes the place of the user's choice: the number returned is that of the chosen item, here 1
    // for creating. Other tests return 0, which chooses nothing.
    qn::ParamShortcutComponent::setMenuRunner([](const juce::PopupMenu&) { return 1; });
    o->showContextMenu();
    const auto made = midiManager.getShortcuts();
    ASSERT_EQ(made.size(), 1u);
    const auto bytes = juce::MidiMessage::noteOn(1, 60, (juce::uint8)127);
    EXPECT_EQ(made.front()->getRawInput().getKey(), qn::RawInputMessage(bytes).getKey());
    EXPECT_EQ(info().getSelection(), qn::ShortcutSet{ made.front() });
}

TEST_F(ShortcutOverlayTest, KeysAndMenusWithoutAModeOrWhileAMenuIsOpen)
{
    auto& m = manager(2);
    auto p = param("/o/keys");
    auto s = midi(m, "/o/keys", 5);
    auto& h = holder(p, 2);
    mode(2);
    auto* o = h.getShortcutComponent();
    ASSERT_NE(o, nullptr);
    // Selected once in the mode and once more without it, so that the key press below is refused
    // for want of a mode and not for want of a selection.
    o->selectShortcut(s);
    mode(0);
    o->selectShortcut(s);
    EXPECT_FALSE(o->keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey)));
    EXPECT_EQ(m.getShortcuts().size(), 1u);

    mode(2);
    int shown = 0;
    // The comma operator counts the call and then returns 0, so no item is carried out.
    qn::ParamShortcutComponent::setMenuRunner([&](const juce::PopupMenu&) { return ++shown, 0; });
    // Any modal component stands for an open menu here; the click still selects.
    juce::Component modal;
    modal.enterModalState(false);
    info().clearSelection(false);
    // Handed straight to the overlay as a right click; no real mouse event is involved.
    o->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {},
                                  juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, o, o, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(),
                                  1, false));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(info().getSelection(), qn::ShortcutSet{ s });
    // JUCE finishes the end of a modal state from the message loop, so the loop runs before the
    // test goes on.
    modal.exitModalState(0);
    qntest::flushMessages();

    // Backspace in mode removes the selection.
    EXPECT_TRUE(o->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    // The shortcut removed is the one the click selected; nothing was selected between the two.
    EXPECT_TRUE(m.getShortcuts().empty());
}

TEST_F(ShortcutOverlayTest, ViewLaysOutAndTogglesItsButtons)
{
    auto& m = manager(2);
    auto p = param("/o/view");
    auto a = midi(m, "/o/view", 60);
    auto b = midi(m, "/o/view", 61);
    // Needed for the layout check alone, which wants three buttons to compare.
    auto c = midi(m, "/o/view", 62);
    auto& h = holder(p, 2, zk::Subtarget(), 200, 21);
    mode(2);
    auto* o = h.getShortcutComponent();
    ASSERT_NE(o, nullptr);
    auto& view = o->getMultipleShortcutComponent();
    ASSERT_EQ(view.getButtons().size(), 3u);
    // The same three buttons stand side by side in a wide, low area and one above the other in a
    // narrow, high one.
    const struct
    {
        int width, height;
        bool row;
    } layouts[] = { { 200, 21, true }, { 40, 90, false } };
    for (const auto& l : layouts)
    {
        SCOPED_TRACE(l.width);
        h.setSize(l.width, l.height);
        const auto& buttons = view.getButtons();
        for (size_t i = 1; i < buttons.size(); ++i)
        {
            // Subtracting 1 lets neighbours touch but not overlap: after a button whose right edge
            // is 60, the next may start at 60 but not at 59.
            if (l.row)
                EXPECT_GT(buttons[i]->getX(), buttons[i - 1]->getRight() - 1);
            else
                EXPECT_GT(buttons[i]->getY(), buttons[i - 1]->getBottom() - 1);
        }
    }

    // One shown: never toggled. Two: the selected one in the overlay colour at 0.85.
    view.setShortcuts({ a });
    view.selectShortcut(a);
    view.updateButtons();
    ASSERT_EQ(view.getButtons().size(), 1u);
    EXPECT_FALSE(view.getButtons()[0]->getToggleState());
    // setShortcuts keeps the selection made before, so a is still selected once b joins it. The
    // buttons follow at updateButtons, not earlier.
    view.setShortcuts({ a, b });
    view.updateButtons();
    ASSERT_EQ(view.getButtons().size(), 2u);
    for (auto* button : view.getButtons())
    {
        const bool selected = view.shortcutOf(button) == a;
        EXPECT_EQ(button->getToggleState(), selected);
        // 0.85 * 255.996 is about 217.6 and is cut to 217. The alpha is the same for both buttons;
        // the toggle state tells them apart.
        EXPECT_EQ(button->findColour(qn::buttonDownColourId).getAlpha(), (juce::uint8)(0.85f * 255.996f));
    }
    // A shortcut of another subtarget gets no button.
    auto other = midi(m, "/o/view", 63, zk::Subtarget::createRangeComponent(1));
    // other has the widget's path, but its subtarget names one component of a range while the
    // widget stands for the whole, so three shortcuts give two buttons.
    view.setShortcuts({ a, b, other });
    view.updateButtons();
    EXPECT_EQ(view.getButtons().size(), 2u);
    // Without a parameter there is nothing to match against, so the view drops its buttons
    // although its shortcuts were not taken away.
    h.detachParam(true);
    view.updateButtons();
    EXPECT_TRUE(view.getButtons().empty());
    (void)c;
}

TEST_F(ShortcutOverlayTest, ControllerFollowsModeAndShortcuts)
{
    auto& m = manager(2);
    auto& dmx = manager(8);
    auto pa = param("/o/ctl/a");
    auto pb = param("/o/ctl/b");
    midi(m, "/o/ctl/a", 60);
    midi(m, "/o/ctl/a", 61);
    midi(m, "/o/ctl/a", 62);
    auto& ha = holder(pa, 2, zk::Subtarget(), 200, 21);
    auto& hb = holder(pb, 2, zk::Subtarget(), 200, 21);
    EXPECT_TRUE(ha.isRegistered());
    mode(2);
    auto* oa = ha.getShortcutComponent();
    auto* ob = hb.getShortcutComponent();
    ASSERT_NE(oa, nullptr);
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(labels(*oa).size(), 3u);
    EXPECT_NE(std::find(labels(*oa).begin(), labels(*oa).end(), "1/C4"), labels(*oa).end());
    EXPECT_TRUE(labels(*ob).empty());

    // An added shortcut shows on its own overlay only.
    auto added = midi(m, "/o/ctl/b", 70);
    // The manager announces the new shortcut through the message queue, so the overlay does not
    // know it before the loop has run.
    qntest::flushMessages();
    EXPECT_EQ(labels(*ob).size(), 1u);
    EXPECT_EQ(labels(*oa).size(), 3u);

    // Clearing a widget's only shortcut leaves a blank one selected.
    m.removeShortcuts({ added });
    qntest::flushMessages();
    const auto selection = info().getSelection();
    // The blank shortcut is in the selection but not in the manager, which is back to the three
    // shortcuts of a.
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ((*selection.begin())->getInputPath().getPath(), "/o/ctl/b");
    EXPECT_EQ(m.getShortcuts().size(), 3u);

    // A notification that arrives after the mode changed is ignored: the DMX shortcut on b
    // would show were it taken for an addition.
    midi(dmx, "/o/ctl/b", 3);
    midi(m, "/o/ctl/b", 71);
    // Changes the stored mode without telling the controller, so the additions posted above arrive
    // when the two disagree.
    info().setMappingModeQuietly(8);
    qntest::flushMessages();
    EXPECT_TRUE(labels(*ob).empty());
    info().setMappingModeQuietly(0);
    controller->mappingModeChanged(0);
    EXPECT_FALSE(oa->isVisible());
    // Leaving the mapping mode empties the index as well as hiding the overlays.
    EXPECT_EQ(controller->getIndexSize(), 0u);

    EXPECT_EQ(qn::ParamShortcutComponentController::getInstance(&info()), controller);
}

TEST_F(ShortcutOverlayTest, ChoiceShortcutFindsTheWholeAndItsOptionWidget)
{
    auto& m = manager(2);
    auto p = param("/o/choice");
    zk::Subtarget listOf2(zk::Subtarget::ChoiceList);
    listOf2.setOptionIndex(2);
    auto s = midi(m, "/o/choice", 60, listOf2);
    std::vector<qn::ParamShortcutComponent*> widgets;
    auto& whole = holder(p, 2);
    // The whole widget is holders[0], so option i sits at holders[i + 1]. A list shortcut with
    // option index 2 must find holders[0] and holders[3], but not holders[1], the widget of option
    // 0.
    for (int i = 0; i < 3; ++i)
        holder(p, 2, zk::Subtarget::createOption(i));
    mode(2);
    const auto found = controller->overlaysFor(qn::ShortcutTarget(*s, true));
    EXPECT_EQ(found.count(whole.getShortcutComponent()), 1u);
    EXPECT_EQ(found.count(holders[3]->getShortcutComponent()), 1u);
    EXPECT_EQ(found.count(holders[1]->getShortcutComponent()), 0u);
}

TEST_F(ShortcutOverlayTest, NewParameterLeavesOneIndexEntry)
{
    manager(2);
    auto& h = holder(param("/o/first"), 2);
    mode(2);
    ASSERT_NE(h.getShortcutComponent(), nullptr);
    EXPECT_EQ(controller->getIndexSize(), 1u);
    // The entry under the old path has to go when the new one is made; if it stayed, the size
    // would be 2.
    h.setParam(param("/o/second"));
    EXPECT_EQ(controller->getIndexSize(), 1u);
}

TEST_F(ShortcutOverlayTest, OscFollowsTheSendOption)
{
    qn::OSCShortcutManager osc(set.get());
    const auto options = set->getOscOutputManager()->getSendOptions();
    auto p = param("/o/osc");
    auto s = osc.createAndAddShortcut(qn::Path("/o/osc", -1), qn::RawInputMessage("/o/osc", 1.0, 0.0), zk::Subtarget(),
                                      true);
    ASSERT_NE(s, nullptr);
    auto& h = holder(p, 4);
    // With 100005 the overlay offers its menu and shows the shortcut. The other two options leave
    // it without either, although the shortcut exists throughout.
    const struct
    {
        int option;
        bool menu;
        size_t buttons;
    } rows[] = { { 100006, false, 0 }, { 100007, false, 0 }, { 100005, true, 1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.option);
        // The index counts from 0: 100005 is 0, 100006 is 1 and 100007 is 2. The messages are
        // flushed before the mode is set, so the overlay is built with the new option in force.
        options->setValueByIndex(static_cast<size_t>(row.option - 100005), zk::ValueChangeInfo());
        qntest::flushMessages();
        mode(4);
        auto* o = h.getShortcutComponent();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(menuItems(*o).empty(), !row.menu);
        EXPECT_EQ(o->getMultipleShortcutComponent().getButtons().size(), row.buttons);
        // Leaves the mode, so the next row enters mode 4 anew under its own option.
        mode(0);
    }
    // osc is local to this test and ends before TearDown runs, so the widgets showing its shortcut
    // are destroyed here, ahead of it.
    holders.clear();
}

TEST_F(ShortcutOverlayTest, MovedAndClearedShortcuts)
{
    auto& m = manager(2);
    auto pa = param("/o/mv/a");
    auto pb = param("/o/mv/b");
    auto moving = midi(m, "/o/mv/a", 60);
    auto stays = midi(m, "/o/mv/a", 61);
    auto onB = midi(m, "/o/mv/b", 62);
    auto& ha = holder(pa, 2, zk::Subtarget(), 200, 21);
    auto& hb = holder(pb, 2, zk::Subtarget(), 200, 21);
    mode(2);
    auto& va = ha.getShortcutComponent()->getMultipleShortcutComponent();
    auto& vb = hb.getShortcutComponent()->getMultipleShortcutComponent();
    ASSERT_EQ(va.getButtons().size(), 2u);
    ASSERT_EQ(vb.getButtons().size(), 1u);

    // A shortcut moved to b: its button leaves a for b, and it is the only selection.
    info().setSelection({ stays }, false);
    // Copied before the move, because both the index and the notice need the path the shortcut
    // had.
    const qn::Path old = moving->getInputPath();
    moving->setInputPath(qn::Path("/o/mv/b", -1));
    // The index is brought up to date before the notice goes out, so listeners that look up either
    // path find the new state.
    m.reindexPaths({ { old, moving } });
    set->getBroadcaster()->notifyShortcutPathsChanged(2, { { old, moving } });
    qntest::flushMessages();
    // stays keeps its button on a, but loses the selection to the shortcut that moved.
    EXPECT_EQ(va.getShortcuts(), qn::ShortcutSet{ stays });
    EXPECT_EQ(vb.getShortcuts(), (qn::ShortcutSet{ moving, onB }));
    EXPECT_EQ(vb.getSelectedShortcuts(), qn::ShortcutSet{ moving });
    EXPECT_EQ(info().getSelection(), qn::ShortcutSet{ moving });

    // Clearing shortcuts of two paths at once creates no blank one.
    info().clearSelection(false);
    // Delivers the cleared selection first, so the final check sees the effect of the removal
    // alone.
    qntest::flushMessages();
    m.removeShortcuts({ stays, onB, moving });
    qntest::flushMessages();
    EXPECT_TRUE(va.getShortcuts().empty());
    EXPECT_TRUE(vb.getShortcuts().empty());
    EXPECT_TRUE(info().getSelection().empty());
}

TEST_F(ShortcutOverlayTest, OneControllerPerProcess)
{
    EXPECT_EQ(qn::ParamShortcutComponentController::getInstance(&info()), controller);
    EXPECT_EQ(qn::ParamShortcutComponentController::getInstanceIfExists(), controller);
    // The fixture's own reference would otherwise keep the controller alive past deleteInstance.
    controller.reset();
    qn::ParamShortcutComponentController::deleteInstance();
    EXPECT_EQ(qn::ParamShortcutComponentController::getInstanceIfExists(), nullptr);
    // A widget made while none exists never registers, so it never gets an overlay.
    {
        // In a scope of its own, so it is gone before the next controller is made.
        Holder bare;
        bare.setShortcutTypes(2);
        bare.setParam(param("/o/none"));
        EXPECT_FALSE(bare.isRegistered());
    }
    // Stored in the fixture again, so TearDown finds the usual state. The new controller starts
    // without a mode.
    controller = qn::ParamShortcutComponentController::getInstance(&info());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getMappingMode(), 0);
}

TEST_F(ShortcutOverlayTest, ButtonClicksSelectAndPopupClicksOpenTheMenu)
{
    auto& m = manager(2);
    auto p = param("/o/click");
    auto a = midi(m, "/o/click", 60);
    auto b = midi(m, "/o/click", 61);
    auto& h = holder(p, 2, zk::Subtarget(), 200, 21);
    mode(2);
    auto& view = h.getShortcutComponent()->getMultipleShortcutComponent();
    ASSERT_EQ(view.getButtons().size(), 2u);
    int menus = 0;
    qn::ParamShortcutComponent::setMenuRunner([&](const juce::PopupMenu&) { return ++menus, 0; });
    // What a popup click is, JUCE's isPopupMenu decides for the platform.
    const struct
    {
        const char* name;
        juce::ModifierKeys mods;
        int menus;
    } clicks[] = {
        { "left click", juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0 },
        { "right click", juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 1 },
    };
    for (const auto& c : clicks)
    {
        SCOPED_TRACE(c.name);
        menus = 0;
        for (auto* button : view.getButtons())
        {
            // Read before the click, since the click may replace the buttons and leave this
            // pointer without an object.
            const auto shown = view.shortcutOf(button);
            button->internalClickCallback(c.mods);
            qntest::flushMessages();
            EXPECT_EQ(info().getSelection(), qn::ShortcutSet{ shown });
            // The controller rebuilt the buttons on the selection: one click a row.
            break;
        }
        EXPECT_EQ(menus, c.menus);
    }
    (void)a;
    (void)b;
}

} // namespace
