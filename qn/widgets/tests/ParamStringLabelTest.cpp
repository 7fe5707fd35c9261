// The parameter string label: its text by parameter type, typed text sent as input messages in
// an edit bracket (heard by the root's input controller), enablement by the current choice and
// the colour switch. No display needed.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WidgetFixture.h"

#include "core/ZKLogger.h"
#include "core/tests/LogCapture.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamStringLabelComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::flushMessages;
using qntest::InputRecorder;
using qntest::runLoopUntil;

class ParamStringLabelTest : public qntest::WidgetFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(inputs.isReady()); }

    // Types into the label's editor and presses Return, as the user does.
    static void type(qn::ParamStringLabelComponent& label, const juce::String& text)
    {
        // A refresh still on its way would close the editor (JUCE's setText does).
        ASSERT_TRUE(flushMessages());
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text, false);
        editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_TRUE(runLoopUntil([&] { return label.getCurrentTextEditor() == nullptr; }));
    }

    // What the label sent, once the input controller has applied it.
    std::vector<qntest::HeardInput> sent()
    {
        EXPECT_TRUE(flushMessages());
        return inputs.drain();
    }

    static void expectBracket(const std::vector<qntest::HeardInput>& heard, const std::string& message)
    {
        EXPECT_EQ(InputRecorder::kinds(heard), (std::vector<std::string>{ "begin", message, "end" }));
        for (const auto& h : heard)
        {
            EXPECT_EQ(h.source, zk::ChangeSource::GUI) << h.what;
            EXPECT_EQ(h.group, zk::MessageGroup::Single) << h.what;
        }
    }
};

TEST_F(ParamStringLabelTest, RangeValuesShowAtMostTwoDecimalsAndWholeNumbersInFull)
{
    auto range = std::make_shared<zk::ParamRange>("Level", 0.0, zk::ValueRange<double>(-1e30, 1e30));
    qn::ParamStringLabelComponent label("label", "untitled");
    label.setParam(range);

    const struct
    {
        double value;
        double factor;
        const char* shown;
    } cases[] = {
        { 2.5, 1.0, "2.5" },
        { 2.25, 1.0, "2.25" },
        { 3.0, 1.0, "3" },
        { -2.5, 1.0, "-2.5" },
        { -2.25, 1.0, "-2.25" },
        { 0.1, 1.0, "0.1" },
        { 1234567.0, 1.0, "1234567" },
        { -1234567.0, 1.0, "-1234567" },
        { 1e21, 1.0, "1000000000000000000000" },
        { 1234567.5, 1.0, "1234567.5" },
        { 0.0, 1.0, "0" },
        // The factor applies to what is shown only.
        { 0.125, 100.0, "12.5" },
        { -0.03, 100.0, "-3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        label.setDisplayFactor(c.factor);
        range->setValue(c.value, zk::ValueChangeInfo(zk::ChangeType_AlwaysNotify));
        EXPECT_TRUE(runLoopUntil([&] { return label.getText() == c.shown; })) << label.getText();
    }

    // 2.125 rounds to two decimals, whichever way the half goes.
    label.setDisplayFactor(1.0);
    range->setValue(2.125, zk::ValueChangeInfo(zk::ChangeType_AlwaysNotify));
    EXPECT_TRUE(runLoopUntil([&] { return label.getText() == "2.12" || label.getText() == "2.13"; })) << label.getText();
}

TEST_F(ParamStringLabelTest, TypedExpressionsForARange)
{
    auto range = std::make_shared<zk::ParamRange>("Level", 0.5, zk::ValueRange<double>(0.0, 10.0));
    qn::ParamStringLabelComponent label("label", "untitled");
    label.setEditable(true);
    label.setParam(range);
    ASSERT_TRUE(runLoopUntil([&] { return label.getText() == "0.5"; })) << label.getText();

    {
        // The evaluator's failure line is a debug line: the default mask drops it.
        zktest::LogCapture log;
        auto& logger = zk::Logger::Instance();
        const auto mask = logger.GetTypeMask();
        logger.SetTypeMask(mask | zk::DEBUG);
        type(label, "2*(");
        logger.SetTypeMask(mask);
        EXPECT_EQ(label.getText(), "0.5");
        EXPECT_TRUE(sent().empty());
        EXPECT_TRUE(log.containsText("Evaluation of expression failed: ")) << ::testing::PrintToString(log.lines());
    }

    type(label, "1 + 2");
    EXPECT_EQ(label.getText(), "3");
    expectBracket(sent(), "value 3");
    EXPECT_DOUBLE_EQ(range->getValue(), 3.0);
}

TEST_F(ParamStringLabelTest, TypedTextsForAStringAndTheAlternativeName)
{
    auto text = std::make_shared<zk::Param<std::string>>("Title", std::string("hello"));
    qn::ParamStringLabelComponent label("label", "untitled");
    label.setEditable(true);
    label.setParam(text);
    ASSERT_TRUE(runLoopUntil([&] { return label.getText() == "hello"; }));

    type(label, "hello");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(label.getText(), "hello");

    type(label, "world");
    expectBracket(sent(), "expression world");
    EXPECT_TRUE(runLoopUntil([&] { return text->getValue() == "world"; })) << text->getValue();

    // The alternative name is shown (the name while it is empty) and edited instead.
    qn::ParamStringLabelComponent altLabel("alt", "untitled");
    altLabel.setEditable(true);
    altLabel.setShowsAltName(true);
    altLabel.setParam(text);
    EXPECT_EQ(altLabel.getText(), "Title");
    type(altLabel, "Heading");
    expectBracket(sent(), "alt name Heading");
    EXPECT_EQ(text->getAltName(), "Heading");
}

TEST_F(ParamStringLabelTest, ChoicesAndEnablement)
{
    auto choices = std::make_shared<zk::ParamChoice<int>>("Mode", 0, 0);
    choices->addChoice("Zero", 0);
    choices->addChoice("One", 1, false);
    choices->addChoice("Two", 2);
    choices->setValue(2, zk::ValueChangeInfo());

    qn::ParamStringLabelComponent label("label", "untitled");
    label.setParam(choices);
    EXPECT_EQ(label.getText(), "Two");
    EXPECT_TRUE(label.isEnabled());

    const struct
    {
        const char* name;
        int value;
        const char* shown;
        bool enabled;
    } cases[] = {
        { "disabled current choice", 1, "One", false },
        { "enabled again", 0, "Zero", true },
        // No current choice: the text stays.
        { "no current choice", 7, "Zero", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        choices->setValue(c.value, zk::ValueChangeInfo(zk::ChangeType_AlwaysNotify));
        ASSERT_TRUE(flushMessages());
        ASSERT_TRUE(runLoopUntil([&] { return label.isEnabled() == c.enabled && label.getText() == c.shown; }))
            << label.getText() << " " << label.isEnabled();
    }
    if (choices->getCurrentChoiceIndex() != -1)
        ADD_FAILURE() << "the value 7 should leave no current choice";
}

TEST_F(ParamStringLabelTest, TheColourParameterRecoloursOnly)
{
    auto text = std::make_shared<zk::Param<std::string>>("Title", std::string("hello"));
    auto flag = std::make_shared<zk::Param<bool>>("Flag", false);
    const juce::Colour on(0xffff0000), off(0xff0000ff);

    qn::ParamStringLabelComponent label("label", "untitled");
    label.setTextColours(on, off);
    label.setParam(text);
    label.setColourParam(flag);
    EXPECT_EQ(label.findColour(juce::Label::textColourId), off);

    // A text of the label's own, which any refresh would replace.
    label.setText("local", juce::dontSendNotification);
    flag->setValue(true, zk::ValueChangeInfo());
    EXPECT_TRUE(runLoopUntil([&] { return label.findColour(juce::Label::textColourId) == on; }));
    flag->setValue(false, zk::ValueChangeInfo());
    EXPECT_TRUE(runLoopUntil([&] { return label.findColour(juce::Label::textColourId) == off; }));
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(label.getText(), "local");

    // The text's own change brings the colour with it.
    flag->setValue(true, zk::ValueChangeInfo());
    ASSERT_TRUE(runLoopUntil([&] { return label.findColour(juce::Label::textColourId) == on; }));
    text->setValue("again", zk::ValueChangeInfo());
    EXPECT_TRUE(runLoopUntil([&] { return label.getText() == "again"; }));

    // Detaching clears the text and lets the colour parameter go.
    label.setParam(nullptr);
    EXPECT_EQ(label.getText(), "");
    EXPECT_EQ(label.getColourParam(), nullptr);
    EXPECT_FALSE(flag->isListener(label));
    EXPECT_FALSE(text->isListener(label));
}

} // namespace
