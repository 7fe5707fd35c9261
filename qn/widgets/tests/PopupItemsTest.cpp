// Popup menu items as values: what bound items show and send, through a real input controller,
// and what the other constructors set.
#include "qn/widgets/tests/InputRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/control/QNKeyboardShortcutManager.h"
#include "params/parameters/ZKParamContainer.h"
#include "qn/widgets/QNCmd.h"
#include "qn/widgets/QNPopupItems.h"
#include "qn/widgets/QNView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::InputRecorder;
using Kinds = std::vector<std::string>;

// Fixture around the recorder, which listens to a real input controller. A test runs an entry's
// action by hand and then calls drain() to get the messages that were reported, with the probe's
// reading before and after. GoogleTest builds a new fixture for each test, so no message carries
// over between tests.
class PopupItemsTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no action is run without a
    // controller to receive it.
    void SetUp() override { ASSERT_TRUE(recorder.isReady()) << "no root with an input controller"; }

    // Once the parameter is gone the entry shows unticked and disabled, and choosing it sends
    // nothing. The controller lets go of applied messages, which hold the parameter, a little
    // after it reports them: the test waits for that first.
    template <typename P>
    void expectOrphaned(const qn::popup::Button& entry, const std::weak_ptr<P>& gone)
    {
        // The condition looks only at the weak pointer, so waiting does not itself keep the
        // parameter alive. A timeout leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(qntest::runLoopUntil([&] { return gone.expired(); })) << "the parameter is still held";
        // The entry was built while the parameter lived, so both answers have to be worked out
        // when asked. An entry that stored them at construction would fail here.
        EXPECT_FALSE(entry.data.isTicked());
        EXPECT_FALSE(entry.data.isEnabled());
        (*entry.data.action)();
        // The optional still holds its action after the parameter has gone, so the call above is
        // valid, and the empty list shows that it sent nothing.
        EXPECT_TRUE(recorder.drain().empty());
    }

    InputRecorder recorder;
};

// Takes each entry through the parameter's whole life: built, chosen, disabled, then left behind
// when the parameter is destroyed.
TEST_F(PopupItemsTest, ToggleEntrySendsOneEditAndNamesItself)
{
    // The value sent is the opposite of the current one: a parameter at true sends normalised 0,
    // one at false sends normalised 1. An empty alternative name makes the entry fall back to the
    // parameter's main name, "Loop".
    const struct
    {
        const char* name;
        bool value;
        const char* altName;
        const char* text;
        const char* sent;
    } cases[] = {
        { "true, named by its alternative name", true, "Loop playback", "Loop playback", "normalised 0" },
        { "false, no alternative name", false, "", "Loop", "normalised 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto param = std::make_shared<zk::Param<bool>>("Loop", c.value);
        param->setAltName(c.altName);
        // The probe captures a raw pointer so that the recorder does not become an owner. It must
        // therefore be cleared before the parameter goes, or a later reading would use a dangling
        // pointer.
        recorder.setProbe([p = param.get()] { return p->getValue() ? "true" : "false"; });

        // Only a copy survives the list it was built in, as items do inside a menu.
        auto list = std::make_unique<qn::popup::ItemList>();
        list->emplace_back(qn::popup::Button(std::weak_ptr<zk::Param<bool>>(param)));
        const auto entry = std::get<qn::popup::Button>(list->front());
        list.reset();

        EXPECT_EQ(entry.text, c.text);
        EXPECT_EQ(entry.data.isTicked(), c.value);
        EXPECT_TRUE(entry.data.isEnabled());
        ASSERT_TRUE(entry.data.action.has_value());
        (*entry.data.action)();
        const auto heard = recorder.drain();
        // Fatal because the checks below index heard[1]: with exactly three messages, that is the
        // value message between begin and end.
        ASSERT_EQ(InputRecorder::kinds(heard), (Kinds { "begin", c.sent, "end" }));
        for (const auto& h : heard)
        {
            EXPECT_EQ(int(h.source), 22) << h.what;
            EXPECT_EQ(h.group, zk::MessageGroup::Single) << h.what;
        }
        const std::string before = c.value ? "true" : "false", after = c.value ? "false" : "true";
        // The old value must still be there when the message arrives, which shows that the entry
        // does not write to the parameter itself. For the first case the reading goes from "true"
        // before to "false" after.
        EXPECT_EQ(heard[1].before, before) << "changed before the controller applied the value";
        EXPECT_EQ(heard[1].after, after);

        param->setEnabled(false);
        EXPECT_FALSE(entry.data.isEnabled());
        // Enabled again so that the disabled state expected after the parameter has gone comes
        // from its absence and not from this flag.
        param->setEnabled(true);

        // The parameter goes; the entry stays and does nothing.
        recorder.setProbe({});
        // Taken while param still owns the parameter. Resetting param drops only this test's
        // share, so the weak pointer is what tells when the last owner has let go.
        const std::weak_ptr<zk::Param<bool>> gone = param;
        param.reset();
        expectOrphaned(entry, gone);
    }

    // Made after the parameter is gone: defaults and no text.
    const qn::popup::Button orphan{ std::weak_ptr<zk::Param<bool>>() };
    // Differs from an entry that outlives its parameter: that one keeps its action and reports
    // disabled, while this one never gets an action and reports enabled.
    EXPECT_EQ(orphan.text, "");
    EXPECT_FALSE(orphan.data.action.has_value());
    EXPECT_TRUE(orphan.data.isEnabled());
}

// A manager with one keyboard shortcut: the mode parameter's choice 2 on the key K.
std::unique_ptr<qn::KeyboardShortcutManager> managerWithOneShortcut(const std::string& path)
{
    auto manager = std::make_unique<qn::KeyboardShortcutManager>(nullptr);
    // The option index ties the key to a single choice. The test below finds the shortcut again by
    // the same path and index 2, and expects none for choices 0 and 1.
    auto shortcut = std::make_shared<qn::KeyboardShortcut>(qn::Path(path, -1), qn::RawInputMessage(juce::KeyPress('k'), 1.0, 0.0),
                                                           zk::Subtarget::createOption(2), "Mode");
    shortcut->setOutputPath(qn::Path(path, -1));
    manager->getShortcutCollection().add(shortcut, false, false);
    return manager;
}

// Builds an entry for each choice of one parameter, then follows a single entry as it is chosen,
// disabled and orphaned.
TEST_F(PopupItemsTest, ChoiceEntryTicksSendsAndShowsItsShortcut)
{
    auto container = std::make_unique<zk::ParamContainer>("Layer", false);
    auto mode = container->addParamChoice("Mode", 1, { "Add", "Screen", "Multiply" }, false);
    // Must be the same path as the one given to the shortcut manager on the next line, since
    // shortcuts are looked up by path and choice index.
    mode->setPath("/layer1/mode", false);
    const auto manager = managerWithOneShortcut("/layer1/mode");
    // The temporary shared pointer converts to the base type that the entries take. The weak
    // pointer made from it adds no owner, so it can later show that the parameter is gone.
    const std::weak_ptr<zk::GenericParamChoice> weak = std::shared_ptr<zk::GenericParamChoice>(mode);
    recorder.setProbe([p = mode.get()] { return std::to_string(p->getCurrentChoiceIndex()); });

    // Asked of the shortcut itself, so the test does not fix how a key is spelled. The check that
    // it is not empty keeps the later comparison from matching two blank texts.
    const auto expectedShortcut = manager->getShortcutCollection()
                                      .findShortcut("/layer1/mode", 2)
                                      ->getInputDescription(mode.get());
    ASSERT_FALSE(expectedShortcut.empty());

    for (unsigned index : { 0u, 1u, 2u })
    {
        SCOPED_TRACE(index);
        const auto entry = qn::popup::Button::choice(weak, index, *manager);
        EXPECT_EQ(entry.text, mode->getNameOfChoice(index));
        EXPECT_EQ(entry.data.isTicked(), index == 1);
        EXPECT_TRUE(entry.data.isEnabled());
        if (index == 2)
        {
            EXPECT_EQ(entry.data.shortcutText, expectedShortcut);
        }
        else
        {
            // The optional stays unset here, whereas a button made from a command without keys
            // holds an empty string. Code that reads the text has to allow for both.
            EXPECT_FALSE(entry.data.shortcutText.has_value()) << "a choice without a shortcut shows none";
        }
    }

    const auto entry = qn::popup::Button::choice("Own text", weak, 2, *manager);
    EXPECT_EQ(entry.text, "Own text");
    (*entry.data.action)();
    const auto heard = recorder.drain();
    ASSERT_EQ(InputRecorder::kinds(heard), (Kinds { "begin", "choice 2", "end" }));
    EXPECT_EQ(heard[1].before, "1");
    EXPECT_EQ(heard[1].after, "2");
    // This entry was built while choice 1 was current, and now it reports a tick: its index is
    // compared with the current choice at the time of asking.
    EXPECT_TRUE(entry.data.isTicked());

    mode->setEnabled(false);
    EXPECT_FALSE(entry.data.isEnabled());

    recorder.setProbe({});
    // The local pointer and the container that made the parameter both have to go before the wait,
    // because the weak pointer expires only when no owner is left.
    mode.reset();
    container.reset();
    expectOrphaned(entry, weak);
}

TEST_F(PopupItemsTest, CommandsGiveActionAndShortcutText)
{
    // The command actions add 1, 10 and 100, so the total tells which of them ran: 101 means the
    // silent and "Play" commands ran once each and the "Save" one did not.
    int runs = 0;
    const qn::Cmd silent({}, [&] { ++runs; });
    const qn::popup::Button fromSilent(silent, "Silent");
    ASSERT_TRUE(fromSilent.data.shortcutText.has_value()) << "present even without key presses";
    EXPECT_EQ(*fromSilent.data.shortcutText, "");
    (*fromSilent.data.action)();
    EXPECT_EQ(runs, 1);

    const juce::KeyPress save('s', juce::ModifierKeys::commandModifier, 0);
    const qn::Cmd withKeys({ save, juce::KeyPress('t') }, [&] { runs += 10; });
    // The command has two key presses, and the text describes just the first.
    EXPECT_EQ(qn::popup::Button(withKeys, "Save").data.shortcutText, save.getTextDescription().toStdString());

    // A keyboard command of the manager: the first shortcut's description, empty without one.
    qn::KeyboardCommand command{ "Play", [&] { runs += 100; }, {} };
    const qn::popup::Button bare("Play", command);
    // An optional equals a string only if it holds a value, so this asks for a text that is
    // present and empty, not for a missing one.
    EXPECT_EQ(bare.data.shortcutText, std::string());
    command.shortcuts.push_back(std::make_shared<qn::KeyboardShortcut>(
        qn::Path(), qn::RawInputMessage(juce::KeyPress('p'), 1.0, 0.0), zk::Subtarget(), ""));
    command.shortcuts.push_back(std::make_shared<qn::KeyboardShortcut>(
        qn::Path(), qn::RawInputMessage(juce::KeyPress('q'), 1.0, 0.0), zk::Subtarget(), ""));
    const qn::popup::Button bound("Play", command);
    EXPECT_EQ(bound.data.shortcutText, command.shortcuts.front()->getRawInput().getDescription());
    EXPECT_NE(bound.data.shortcutText, command.shortcuts.back()->getRawInput().getDescription());
    (*bound.data.action)();
    EXPECT_EQ(runs, 101);

    int highlights = 0;
    const qn::popup::Button hover("Hover", [&] { ++runs; }, [&] { ++highlights; });
    (*hover.data.onHighlight)();
    EXPECT_EQ(highlights, 1);
    EXPECT_TRUE(hover.data.action.has_value());
    EXPECT_FALSE(qn::popup::Button("Plain").data.action.has_value());

    // The setters replace the defaults with constants; a copy keeps them.
    auto item = qn::popup::Heading("Heading");
    EXPECT_FALSE(item.data.isTicked());
    EXPECT_TRUE(item.data.isEnabled());
    const auto copy = item.ticked(true).enabled(false);
    EXPECT_TRUE(copy.data.isTicked());
    EXPECT_FALSE(copy.data.isEnabled());
}

// The list has one entry of each alternative in the variant's own order, so an entry's position
// equals its index(): Heading is 0, Label is 7. Reordering the alternatives makes this test fail.
TEST(PopupItemsListTest, EntryAlternativesKeepTheirOrder)
{
    using namespace qn::popup;
    const auto at = [](const Entry& e) { return e.index(); };
    const std::vector<juce::Colour> colours { juce::Colours::red, juce::Colours::green };
    const ItemList list {
        Heading("h"),
        Separator(),
        Button("b"),
        CustomClickable("c", [] { return std::unique_ptr<qn::View>(); }, [] {}),
        ChoicesSubmenu({}, true),
        ChoicesExpanded({}),
        ColorPalette(colours, [](juce::Colour) {}),
        Label("l", "second", [](const std::string&) {}),
    };
    // Stops the build when an alternative is added or removed, so the list above cannot silently
    // fall out of step with the variant.
    static_assert(std::variant_size_v<Entry> == 8);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(at(list[i]), i);
    const auto& palette = std::get<ColorPalette>(list[6]);
    EXPECT_EQ(palette.colours, colours);
    // A default weak pointer counts as expired, so a palette built from colours and a callback has
    // no parameter behind it.
    EXPECT_TRUE(palette.param.expired());
    EXPECT_TRUE(std::get<ChoicesSubmenu>(list[4]).showCurrent);
    EXPECT_EQ(std::get<Label>(list[7]).secondText, "second");

    // SubMenu is not among the eight alternatives. It holds its items through a shared pointer,
    // here to a copy of the list.
    const SubMenu sub("More", std::make_shared<ItemList>(list));
    EXPECT_EQ(sub.items->size(), 8u);
}

} // namespace
