// The conversion settings form on the screen at its desired size, over black: the title in its
// strip, a section line in the accent at a quarter alpha, the rows' titles at their indent, and
// the title repainted by a change of the form's "Text Color". Kept as
// test-output/conversion/settings-form.png.
#include "tarnel/conversion/QNConversionSettingsForm.h"
#include "tarnel/shell/TNIconFont.h"

#include "core/signals/ZKUsePtr.h"
#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

const juce::Colour accent(0xff5ad9ec);

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

class ConversionSettingsFormWindowTest : public qntest::BackdropWindowTest
{
protected:
    // The form is taller than the screen: the window shows its upper part, where the checks are.
    ConversionSettingsFormWindowTest() : BackdropWindowTest({ 100, 20, 360, 1040 }, juce::Colours::black) {}

    void SetUp() override
    {
        BackdropWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(engine.isSetUp());
        form = std::shared_ptr<qn::ConversionSettingsForm>(new qn::ConversionSettingsForm(tarnel::getIconFont()),
                                                           zk::signal_deleter());
        const auto size = form->style.get<style::desired_size>();
        ASSERT_TRUE(size);
        ASSERT_GT(size->height, 300);
        form->setBounds(0, 0, size->width, size->height);
        backdrop.addAndMakeVisible(*form);
        ASSERT_TRUE(qntest::repaintAndWait(backdrop));
    }

    void TearDown() override
    {
        form.reset();
        qntest::flushMessages();
        BackdropWindowTest::TearDown();
    }

    // Pixels of the colour (within a small tolerance) in an area of the form, on the screen.
    int inked(const juce::Image& shot, juce::Rectangle<int> formArea, juce::Colour colour) const
    {
        const auto origin = form->getScreenPosition();
        int count = 0;
        for (int y = formArea.getY(); y < formArea.getBottom(); ++y)
            for (int x = formArea.getX(); x < formArea.getRight(); ++x)
                count += near(shot.getPixelAt(origin.x + x, origin.y + y), colour, 3) ? 1 : 0;
        return count;
    }

    qntest::EngineRoot engine{ 0x04 };
    std::shared_ptr<qn::ConversionSettingsForm> form;
};

TEST_F(ConversionSettingsFormWindowTest, TitleLinesAndRowTitlesOnTheScreen)
{
    // The strip: 30 px in from each side, 5 down, 55 high.
    const juce::Rectangle<int> strip(30, 5, form->getWidth() - 60, 55);
    const auto video = dynamic_cast<qn::SectionHeader*>(form->list->getChildren()[1]);
    ASSERT_NE(video, nullptr);
    const auto lineRow = form->getLocalArea(video, video->getLocalBounds()).removeFromBottom(1);
    const juce::Colour line = juce::Colours::black.overlaidWith(accent.withAlpha(juce::uint8(63)));
    const auto codec = form->codecItem.lock();
    ASSERT_NE(codec, nullptr);
    const auto codecTitle = form->getLocalArea(codec.get(), juce::Rectangle<int>(0, 0, codec->getWidth(), 30));

    const auto shows = [&](const juce::Image& shot) {
        return shot.isValid() && inked(shot, strip, accent) > 30 && inked(shot, lineRow, line) > lineRow.getWidth() / 2 &&
               inked(shot, codecTitle, accent) > 10;
    };
    const auto shot = qntest::takeScreenshotWhen("conversion", "settings-form", shows);
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_GT(inked(shot, strip, accent), 30) << "no title in the strip";
    EXPECT_GT(inked(shot, lineRow, line), lineRow.getWidth() / 2) << "no section line at alpha 63";

    // Row titles begin at x 56: form margin 30, inner margin 20, title indent 6.
    const auto origin = form->getScreenPosition();
    int first = -1;
    for (int x = 0; x < form->getWidth() && first < 0; ++x)
        for (int y = codecTitle.getY(); y < codecTitle.getBottom(); ++y)
            if (shot.getPixelAt(origin.x + x, origin.y + y).getBrightness() > 0.25f)
            {
                first = x;
                break;
            }
    EXPECT_GE(first, 56);
    EXPECT_LE(first, 58) << "the row title's first ink";

    // A new "Text Color" repaints the title without being asked.
    const juce::Colour orange(0xffff8000);
    form->style[style::text_color::id] = qn::toZkColor(orange);
    const auto repainted = qntest::takeScreenshotWhen("conversion", "settings-form-recoloured", [&](const juce::Image& s) {
        return s.isValid() && inked(s, strip, orange) > 30 && inked(s, strip, accent) == 0;
    });
    EXPECT_GT(inked(repainted, strip, orange), 30) << "the title kept its colour";
}

} // namespace
