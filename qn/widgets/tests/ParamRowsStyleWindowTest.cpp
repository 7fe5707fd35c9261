// A parameter component's header row on the screen takes its text colour from the component's
// sheet: a colour set through a parameter view after the rows came, then a change of it. Checked
// by the pixels of the header's label in real screenshots (test-output/widgets/param-rows-style-*).
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamView.h"
#include "qn/widgets/QNComponentStrategy.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNParamComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::runLoopUntil;

// Shows a parameter component on a backdrop window and counts pixels of its header label to learn
// which colour the text is drawn in. SetUp installs a row factory, binds the parameter and waits
// for a repaint; the test then changes the colour and takes a screenshot once the new one shows.
// Both cases work on the same component, so the second starts from the red the first one left.
const juce::Colour backdropColour(0xff202020);

struct Block : qn::View
{
    Block() : qn::View("block")
    {
        desiredSize = style::ViewSize{ 120, 24 };
        setSize(120, 24);
    }
};

class ParamRowsStyleWindowTest : public qntest::BackdropWindowTest
{
protected:
    ParamRowsStyleWindowTest() : BackdropWindowTest({ 100, 100, 400, 200 }, backdropColour) {}

    void SetUp() override
    {
        BackdropWindowTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // tested here before the window is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(engine.isSetUp());
        // Installed before the component joins the backdrop and gets its parameter, so the factory
        // is in place when the rows are built. It ignores its arguments and gives one row.
        ui_strategy::setStrategy<qn::ParamViewFactory>(backdrop, [](std::shared_ptr<zk::ParamBase>, bool,
                                                                    zk::optional<zk::ParamView>) {
            std::vector<qn::ParamControlRow> rows(1);
            rows[0].header = std::make_unique<qn::PropertyHeader>("name", "Name");
            rows[0].control = std::make_unique<Block>();
            return rows;
        });
        component = std::make_unique<qn::ParamComponent>();
        backdrop.addAndMakeVisible(*component);
        component->setParam(param);
        component->setBounds(10, 10, 300, 40);
        ASSERT_NE(component->getHeader(), nullptr);
        ASSERT_TRUE(qntest::repaintAndWait(backdrop));
    }

    void TearDown() override
    {
        // Messages still queued are delivered while the component exists; it then goes before the
        // base tears down the window that holds it.
        qntest::flushMessages();
        component.reset();
        BackdropWindowTest::TearDown();
    }

    // Pixels of the header's label near the colour, in a screenshot of the whole screen.
    int inkedWith(const juce::Image& shot, juce::Colour colour) const
    {
        // Screen coordinates index the image directly, which works because the shot covers the
        // whole screen.
        const auto area = component->getHeader()->getLabel().getScreenBounds();
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto got = shot.getPixelAt(x, y);
                // Each channel may be off by up to 39, which takes in slightly blended glyph
                // edges. The backdrop is never counted as red: its red channel is 32, and 255 - 32
                // = 223.
                if (std::abs(got.getRed() - colour.getRed()) < 40 && std::abs(got.getGreen() - colour.getGreen()) < 40 &&
                    std::abs(got.getBlue() - colour.getBlue()) < 40)
                    ++count;
            }
        return count;
    }

    // Declared before the parameter and the component so that it is destroyed after them.
    qntest::EngineRoot engine{ 0x04 | 0x20, true };
    std::shared_ptr<zk::ParamRange> param = std::make_shared<zk::ParamRange>("Level", 0.5, zk::ValueRange<double>(0, 1));
    std::unique_ptr<qn::ParamComponent> component;
};

TEST_F(ParamRowsStyleWindowTest, HeaderTextFollowsTheComponentsSheet)
{
    const std::string primary = style::primary_color::id;
    struct Case
    {
        const char* name;
        const char* file;
        std::function<void(qn::ParamComponent&)> change;
        juce::Colour shown, gone;
    };
    const Case cases[] = {
        { "a parameter view sets the colour after the rows came", "param-rows-style-view",
          [&](qn::ParamComponent& c) {
              zk::ParamView view;
              view[primary] = zk::Color(1.0f, 0.0f, 0.0f, 1.0f);
              c.setParamView(view);
          },
          juce::Colour(0xffff0000), juce::Colour(0xff00ff00) },
        { "the component's colour changes", "param-rows-style-change",
          [&](qn::ParamComponent& c) { c.style[primary] = zk::Color(0.0f, 1.0f, 0.0f, 1.0f); },
          juce::Colour(0xff00ff00), juce::Colour(0xffff0000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change(*component);
        const auto shows = [&](const juce::Image& shot) {
            // An invalid image is ruled out before its pixels are read. A few matching pixels are
            // enough, but not one of the other colour may remain.
            return shot.isValid() && inkedWith(shot, c.shown) >= 4 && inkedWith(shot, c.gone) == 0;
        };
        const auto shot = qntest::takeScreenshotWhen("widgets", c.file, shows);
        ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
        EXPECT_TRUE(shows(shot)) << "label pixels in the colour: " << inkedWith(shot, c.shown)
                                 << ", in the one before: " << inkedWith(shot, c.gone);
    }
}

} // namespace
