// The parameter choice box: its list from the choices, groups, sections and disabled choices,
// its selection from the parameter, and the input a selection sends, heard by the engine's input
// controller. No display needed.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/MessageRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "params/parameters/ZKParamChoice.h"
#include "qn/widgets/QNParamChoiceComboboxComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::flushMessages;
using qntest::runLoopUntil;
using qntest::whats;

// The box's menu as text: "3 Two", "---", "# Heading", "(2 One)" for a disabled item.
std::vector<std::string> listing(juce::ComboBox& box)
{
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.push_back("---");
        else if (item.isSectionHeader)
            out.push_back("# " + item.text.toStdString());
        else
        {
            const auto entry = std::to_string(item.itemID) + " " + item.text.toStdString();
            out.push_back(item.isEnabled ? entry : "(" + entry + ")");
        }
    }
    return out;
}

std::shared_ptr<zk::ParamChoice<int>> makeChoices(int value, bool oneDisabled = false)
{
    auto p = std::make_shared<zk::ParamChoice<int>>("Mode", value, 0);
    p->addChoice("Zero", 0);
    p->addChoice("One", 1, !oneDisabled);
    p->addChoice("Two", 2);
    p->setValue(value, zk::ValueChangeInfo());
    return p;
}

class ChoiceBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<qntest::EngineRoot>(0x04 | 0x20, true);
        ASSERT_TRUE(engine->isSetUp());
        controller = engine->get()->getInputController();
        ASSERT_NE(controller, nullptr);
        controller->addListener(recorder, false);
    }
    void TearDown() override
    {
        if (controller)
            controller->removeListener(recorder);
        engine.reset();
    }

    std::vector<std::string> drain()
    {
        // The box's own asynchronous change notifications first.
        EXPECT_TRUE(flushMessages());
        return whats(recorder.drain(marker));
    }

    std::unique_ptr<qntest::EngineRoot> engine;
    zk::InputController* controller = nullptr;
    qntest::MessageRecorder recorder;
    std::shared_ptr<zk::ParamTrigger> marker = std::make_shared<zk::ParamTrigger>("Marker");
};

TEST_F(ChoiceBoxTest, Listing)
{
    const struct
    {
        const char* name;
        std::vector<std::vector<uint32_t>> groups;
        std::vector<zk::ParamView::ComboboxSection> sections;
        bool oneDisabled, showDisabled;
        std::vector<std::string> expected;
    } cases[] = {
        { "in order", {}, {}, false, true, { "1 Zero", "2 One", "3 Two" } },
        { "groups", { { 2, 0 }, { 1 } }, {}, false, true, { "3 Two", "1 Zero", "---", "2 One" } },
        { "sections", {}, { { 1, "Later" } }, false, true, { "1 Zero", "# Later", "2 One", "3 Two" } },
        { "disabled greyed", {}, {}, true, true, { "1 Zero", "(2 One)", "3 Two" } },
        // Left out with its heading.
        { "disabled left out", {}, { { 1, "Later" } }, true, false, { "1 Zero", "3 Two" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::ParamChoiceComboboxComponent box("box");
        box.setChoiceGroups(c.groups);
        box.setSections(c.sections);
        box.setShowDisabledChoices(c.showDisabled);
        box.setParam(makeChoices(0, c.oneDisabled));
        EXPECT_EQ(listing(box), c.expected);
        EXPECT_EQ(box.getSelectedId(), 1);
        box.releaseParam(true);
        EXPECT_EQ(box.getNumItems(), 0);
    }
}

TEST_F(ChoiceBoxTest, SelectionAndInput)
{
    // Bound to a value that matches no choice while the box shows a selection: the attach's
    // clearing takes the selection with an asynchronous notification, which finds nothing
    // selected and sends nothing (not the choice index -1).
    {
        qn::ParamChoiceComboboxComponent box("box");
        box.addItem("Shown before", 7);
        box.setSelectedId(7, juce::dontSendNotification);
        auto unmatched = makeChoices(99);
        box.setParam(unmatched);
        EXPECT_EQ(box.getSelectedId(), 0);
        EXPECT_TRUE(drain().empty());
        EXPECT_EQ(unmatched->getValue(), 99);
        box.releaseParam(true);
    }

    qn::ParamChoiceComboboxComponent box("box");
    auto choices = makeChoices(2);
    box.setParam(choices);
    EXPECT_EQ(box.getSelectedId(), 3);
    drain(); // the attach's own notification re-sends the selection

    // A user selection: editing, the index, none; all from the user interface.
    box.setSelectedId(2, juce::sendNotificationSync);
    const auto heard = recorder.drain(marker);
    EXPECT_EQ(whats(heard), (std::vector<std::string>{ "user 1", "choice 1", "user 0" }));
    for (const auto& h : heard)
        EXPECT_EQ(h.source, zk::ChangeSource::GUI);
    EXPECT_TRUE(runLoopUntil([&] { return choices->getCurrentChoiceIndex() == 1; }));
    EXPECT_TRUE(runLoopUntil([&] { return box.getSelectedId() == 2; }));

    // New choices rebuild the list and keep the selection.
    // Whoever repopulates a choice parameter announces it, as the choosable mixer does.
    choices->addChoice("Three", 3);
    choices->stateChanged(zk::ChangeInfo(zk::StateChange_Choices, -1.0));
    EXPECT_TRUE(runLoopUntil([&] { return box.getNumItems() == 4; }));
    EXPECT_EQ(box.getSelectedId(), 2);
    EXPECT_TRUE(drain().empty()) << "a rebuild sends nothing";
}

} // namespace
