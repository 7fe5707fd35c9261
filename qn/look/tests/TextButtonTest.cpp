// The UI library's text button: the look's settings beside JUCE's. Its repaint on a style change
// needs a window: BaseLookWindowTest.
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/widgets/QNTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(TextButtonTest, SettingsAndTriggerFlag)
{
    qn::QNTextButton plain;
    qn::QNTextButton named("name");
    qn::QNTextButton withTip("name", "tip");
    EXPECT_EQ(named.getName(), "name");
    EXPECT_EQ(withTip.getTooltip(), "tip");
    for (qn::QNTextButton* b : { &plain, &named, &withTip })
    {
        EXPECT_EQ(b->getJustification().getFlags(), juce::Justification::centred);
        EXPECT_FALSE(b->isTriggeredOnMouseDown());
        EXPECT_FALSE(static_cast<juce::Button&>(*b).getTriggeredOnMouseDown());
        EXPECT_TRUE(b->style.empty());
    }
    named.setTriggeredOnMouseDown(true);
    EXPECT_TRUE(named.isTriggeredOnMouseDown());
    EXPECT_TRUE(static_cast<juce::Button&>(named).getTriggeredOnMouseDown());
    // Through the mix-in too.
    qn::QNButtonBase& base = named;
    base.setTriggeredOnMouseDown(false);
    EXPECT_FALSE(named.isTriggeredOnMouseDown());
    EXPECT_FALSE(static_cast<juce::Button&>(named).getTriggeredOnMouseDown());

    named.setJustification(juce::Justification::centredRight);
    EXPECT_EQ(named.getJustification().getFlags(), juce::Justification::centredRight);

    // Deleting through either base destroys the whole button (ASan would see a mismatch).
    std::unique_ptr<qn::QNButtonBase> viaBase = std::make_unique<qn::QNTextButton>("b");
    viaBase.reset();
    std::unique_ptr<qn::StyleTarget> viaStyle = std::make_unique<qn::QNTextButton>("s");
    viaStyle.reset();
}

} // namespace
