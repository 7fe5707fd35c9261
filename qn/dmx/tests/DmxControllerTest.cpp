/*
 * Tests how the DMX controller creates, numbers, stores and removes its inputs. The controller is
 * a singleton that takes its node options from a static call, and it needs a shortcut manager
 * before it creates inputs, so the fixture sets up options, controller and manager in that order
 * and takes them down in reverse. State files are small XML texts in a temporary folder, which the
 * tests hand over and read back.
 */
#include "qn/dmx/tests/DmxTestSupport.h"

#include "core/tests/LogCapture.h"
#include "qn/dmx/QNDmxInput.h"
#include "qn/dmx/QNDmxInterface.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Numbers = std::vector<int>;

// Counts the inputs that were announced as added or removed.
struct Counts : qn::DmxControllerListener
{
    int added = 0;
    int removed = 0;
    void inputAdded() override { ++added; }
    void inputRemoved() override { ++removed; }
};

class DmxControllerTest : public ::testing::Test
{
protected:
    void SetUp() override { make(); }
    // Inputs and manager go before the controller they refer to, and the folder goes last, when no
    // controller is left that could write its state file.
    void TearDown() override
    {
        clear();
        qn::DmxController::deleteInstance();
        folder.deleteRecursively();
    }
    // The options have to be set before getInstance creates the controller. A test that wants
    // another interface listing must clear and delete the existing controller before calling this
    // again.
    void make(qn::InterfaceSource listing = {})
    {
        qn::DmxController::setNodeOptions(qntest::loopbackOptions(0, std::move(listing)));
        controller = &qn::DmxController::getInstance();
        manager = std::make_unique<qntest::RecordingDmxManager>(*controller);
    }
    // Inputs keep the manager, the manager the controller.
    void clear()
    {
        // Takes the first input until none is left, where getInput(0) returns null. The controller
        // is null if a test has already deleted it.
        if (controller)
            while (qn::DmxInput* input = controller->getInput(0))
                controller->removeInput(input);
        manager.reset();
    }
    Numbers dalgrids() const
    {
        Numbers n;
        controller->forEachInput([&](qn::DmxInput* in) { n.push_back(in->getDalgrid()); });
        return n;
    }
    // Without text only the path is returned and no file is made, which lets a test see a state
    // file being created.
    juce::File file(const char* name, const juce::String& text = {})
    {
        const juce::File f = folder.getChildFile(name);
        if (text.isNotEmpty())
            f.replaceWithText(text);
        return f;
    }
    juce::File folder = qntest::makeTemporaryFolder("dmx-controller");
    qn::DmxController* controller = nullptr;
    std::unique_ptr<qntest::RecordingDmxManager> manager;
};

TEST_F(DmxControllerTest, NewInputsTakeTheLowestFreeDalgrid)
{
    const struct
    {
        // The numbers in before are set on the inputs one by one, so a row can leave a gap such as
        // the 2 missing from 0, 1, 3.
        const char* name;
        Numbers before; // values set on inputs made beforehand
        int removeAt;   // index removed before the new input, -1: none
        Numbers after;  // numbers the inputs hold after the new one (its default for the new one)
    } rows[] = {
        { "none", {}, -1, { 0 } },
        { "0, 1 and 3 give 2", { 0, 1, 3 }, -1, { 0, 1, 3, 2 } },
        { "0 to 3 give 4", { 0, 1, 2, 3 }, -1, { 0, 1, 2, 3, 4 } },
        { "removing 1 of 0 to 3 moves the others down", { 0, 1, 2, 3 }, 1, { 0, 1, 2, 3 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (int value : row.before)
        {
            qn::DmxInput* in = controller->createInput(0);
            ASSERT_NE(in, nullptr);
            auto choice = std::dynamic_pointer_cast<zk::ParamChoice<int>>(in->getParams()->getParamByName("Dalgrid", false));
            choice->setValue(value, zk::ValueChangeInfo());
        }
        if (row.removeAt >= 0)
        {
            controller->removeInput(controller->getInput(static_cast<size_t>(row.removeAt)));
            // Removing the second of four inputs leaves 0, 1, 2 and not 0, 2, 3: the later ones
            // move down, so the next free number is 3.
            EXPECT_EQ(dalgrids(), Numbers({ 0, 1, 2 }));
        }
        qn::DmxInput* made = controller->createInput(0);
        ASSERT_NE(made, nullptr);
        Numbers n = dalgrids();
        auto choice = std::dynamic_pointer_cast<zk::ParamChoice<int>>(made->getParams()->getParamByName("Dalgrid", false));
        // The default is what the controller worked out for the new input, so it stands in for the
        // current value in the comparison.
        n.back() = choice->getDefaultValue();
        EXPECT_EQ(n, row.after);
        clear();
        // clear() drops the manager too, and without one the inputs of the next row would be
        // refused.
        manager = std::make_unique<qntest::RecordingDmxManager>(*controller);
    }
}

TEST_F(DmxControllerTest, RefusalsAreLogged)
{
    // The row without a manager has to stay last, because the manager is not put back afterwards.
    const struct
    {
        const char* name;
        bool output;
        int index;
        bool withManager;
        const char* line;
    } rows[] = {
        { "input -1", false, -1, true, "createInput" },
        { "input 1", false, 1, true, "Cannot create DmxInput, interface choice is out of range." },
        { "output 1", true, 1, true, "Cannot create DmxOutput, interface choice is out of range." },
        { "output -1", true, -1, true, "createOutput" },
        { "no manager", false, 0, false, "Cannot create DmxInput, DMXShortcutManager not installed in DmxController" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (!row.withManager)
            manager.reset();
        // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
        zktest::LogCapture log;
        if (row.output)
            EXPECT_EQ(controller->createOutput(row.index), nullptr);
        else
            EXPECT_EQ(controller->createInput(row.index), nullptr);
        EXPECT_TRUE(log.containsText(row.line));
    }
    EXPECT_EQ(controller->getNumInputs(), 0u);
}

TEST_F(DmxControllerTest, StateFileWritesAndReadsInputs)
{
    // The file does not exist yet, so setStateFile has nothing to read and writes the current,
    // empty state.
    const juce::File empty = file("empty.xml");
    controller->setStateFile(empty.getFullPathName());
    ASSERT_TRUE(empty.existsAsFile());
    std::unique_ptr<juce::XmlElement> root = juce::parseXML(empty);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "DmxController");
    EXPECT_FALSE(root->hasAttribute("storage") || root->hasAttribute("name"));
    EXPECT_EQ(root->getStringAttribute("bindAdapter"), "") << "nothing was read: no file at first";
    const juce::XmlElement* inputs = root->getChildByName("Inputs");
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->getNumChildElements(), 0);

    // The same path again reads nothing.
    qn::DmxInput* in = controller->createInput(0);
    ASSERT_NE(in, nullptr);
    // Reading the file again would have replaced or doubled the input made above; the count stays
    // at 1.
    controller->setStateFile(empty.getFullPathName());
    EXPECT_EQ(controller->getNumInputs(), 1u);
    clear();
    manager = std::make_unique<qntest::RecordingDmxManager>(*controller);

    // Four stored inputs, of which two can be created: one names an unknown interface and one
    // names none. The last holds Subnet 16, one above the highest allowed value of 15.
    const juce::File stored = file("stored.xml", "<DmxController automapEnabled=\"0\" bindAdapter=\"lo0\"><Inputs>"
                                                 "<Input Interface=\"ArtNet\"><Params><ParamRange name=\"Channel Offset\" value=\"7\"/></Params></Input>"
                                                 "<Input Interface=\"Nowhere\"/>"
                                                 "<Input/>"
                                                 "<Input Interface=\"ArtNet\"><Params><ParamRange name=\"Subnet\" value=\"16\"/>"
                                                 "<ParamRange name=\"Universe\" value=\"-1\"/></Params></Input>"
                                                 "</Inputs></DmxController>");
    controller->setStateFile(stored.getFullPathName());
    ASSERT_EQ(controller->getNumInputs(), 2u);
    EXPECT_FALSE(controller->isAutomapEnabled());
    EXPECT_EQ(controller->getInput(0)->getChannelOffset(), 7);
    auto* second = static_cast<qn::DmxInputArtNet*>(controller->getInput(1));
    EXPECT_LE(second->getSubnet(), 15);
    EXPECT_LE(second->getUniverse(), 15);
    // Then written back with both.
    root = juce::parseXML(stored);
    ASSERT_NE(root, nullptr);
    // Setting the file also writes it again, so the two entries that could not be created are gone
    // from it.
    EXPECT_EQ(root->getChildByName("Inputs")->getNumChildElements(), 2);
}

TEST_F(DmxControllerTest, AnEmptyAdapterBecomesTheFirstListedInterface)
{
    // The controller from SetUp was made without this listing, so it is replaced by one whose only
    // interface is en0.
    clear();
    qn::DmxController::deleteInstance();
    make([] {
        return std::vector<qn::InterfaceAddressEntry>{ { "en0", true, true, true, "192.168.1.10", "255.255.255.0" } };
    });
    const juce::File f = file("adapter.xml", "<DmxController/>");
    controller->setStateFile(f.getFullPathName());
    EXPECT_EQ(controller->getBindAdapter(), "en0");
    controller->setBindAdapter("lo0");
    // This file names no adapter either, but now one is set, and the first interface in the
    // listing must not replace it.
    const juce::File g = file("kept.xml", "<DmxController/>");
    controller->setStateFile(g.getFullPathName());
    EXPECT_EQ(controller->getBindAdapter(), "lo0") << "a set adapter stays";
}

TEST_F(DmxControllerTest, DestructionTellsEveryRemovedInput)
{
    Counts counts;
    controller->addListener(counts, false);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(controller->createInput(0), nullptr);
    EXPECT_EQ(counts.added, 3);
    // Unlike in clear(), the inputs are left in place, so that deleting the controller has to
    // remove and announce them.
    manager.reset();
    qn::DmxController::deleteInstance();
    // Keeps clear() in TearDown from reaching through a pointer to the deleted controller.
    controller = nullptr;
    EXPECT_EQ(counts.removed, 3);
    EXPECT_EQ(qn::DmxController::getInstanceWithoutCreating(), nullptr);
    // Deleting again with no instance left must do nothing; TearDown relies on that as well.
    qn::DmxController::deleteInstance();
}

} // namespace
