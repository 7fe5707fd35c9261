// The headers and the separator on a contact sheet: the section header's button and the
// property header's menu hotspot clicked through XTest, and the menu icon on the screen as in
// the header's snapshot. The screenshot is kept as test-output/widgets/headers.png.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/look/QNDrawing.h"
#include "qn/widgets/QNHeaders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using qntest::runLoopUntil;

const juce::Colour backdropColour(0xff202020);

class HeadersWindowTest : public qntest::BackdropWindowTest
{
protected:
    HeadersWindowTest() : BackdropWindowTest({ 100, 100, 500, 200 }, backdropColour) {}

    void SetUp() override
    {
        BackdropWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        section.style[style::text_color::id] = qn::toZkColor(juce::Colours::white);
        section.style[qn::lineColorKey] = qn::toZkColor(juce::Colours::red);
        section.setBounds(10, 10, 300, 24);
        backdrop.addAndMakeVisible(section);
        // Taller than its desired 24, so that the hotspot's last row lies inside it.
        property.style[style::primary_color::id] = qn::toZkColor(juce::Colours::white);
        property.drawLine = true;
        property.setBounds(10, 50, 87, 30);
        backdrop.addAndMakeVisible(property);
        separator.style[style::primary_color::id] = qn::toZkColor(juce::Colours::red);
        separator.setBounds(10, 100, 300, 10);
        backdrop.addAndMakeVisible(separator);
        property.addMouseListener(&propertyEvents, false);
        observer.when(section.foldSignal).call([this](bool state) { folds.push_back(state); });
        section.setIconButton({ qn::getIconFont().withHeight(14.0f), "V" });
        observer.when(property.menuRequested).call([this] { ++menuRequests; });
        ASSERT_TRUE(qntest::repaintAndWait(backdrop));
    }

    void TearDown() override
    {
        property.removeMouseListener(&propertyEvents);
        BackdropWindowTest::TearDown();
    }

    void click(juce::Component& c, juce::Point<int> local)
    {
        input->moveTo(c.localPointToGlobal(local));
        input->button(1, true);
        input->button(1, false);
    }

    // Clicks the property header and waits until the click has reached it.
    void clickProperty(juce::Point<int> local)
    {
        const int ups = propertyEvents.ups;
        click(property, local);
        ASSERT_TRUE(runLoopUntil([&] { return propertyEvents.ups > ups; })) << "the click never arrived";
    }

    qn::SectionHeader section{ "Section" };
    qn::PropertyHeader property{ "name", "Opacity" };
    qn::Separator separator;
    qntest::MouseEventCounter propertyEvents;
    zk::Observer<HeadersWindowTest> observer{ this };
    std::vector<bool> folds;
    int menuRequests = 0;
};

TEST_F(HeadersWindowTest, ClicksAndTheMenuIcon)
{
    ASSERT_EQ(folds, std::vector<bool>{ true });

    // The section header's button: off clears the glyph, on brings it back.
    auto* button = section.getIconButton();
    ASSERT_NE(button, nullptr);
    click(*button, button->getLocalBounds().getCentre());
    ASSERT_TRUE(runLoopUntil([&] { return folds.size() == 2; }));
    EXPECT_FALSE(folds[1]);
    EXPECT_EQ(button->getButtonText(), "");
    click(*button, button->getLocalBounds().getCentre());
    ASSERT_TRUE(runLoopUntil([&] { return folds.size() == 3; }));
    EXPECT_TRUE(folds[2]);
    EXPECT_EQ(button->getButtonText(), "V");

    // The menu hotspot is the top-left 24 x 24 inclusive.
    const struct
    {
        juce::Point<int> at;
        bool menuEnabled;
        int requests;
    } clicks[] = {
        { { 24, 24 }, true, 1 }, { { 25, 10 }, true, 0 }, { { 10, 25 }, true, 0 },
        { { 2, 2 }, true, 1 },   { { 2, 2 }, false, 0 },  { { 24, 24 }, false, 0 },
    };
    for (const auto& c : clicks)
    {
        SCOPED_TRACE(testing::Message() << c.at.toString() << (c.menuEnabled ? " enabled" : " disabled"));
        property.setMenuEnabled(c.menuEnabled);
        const int before = menuRequests;
        clickProperty(c.at);
        EXPECT_EQ(menuRequests - before, c.requests);
    }

    // Hovering shows the icon while the menu is enabled; the screen shows what the snapshot has.
    // (Enabling does not read "Mouse State" again: the pointer leaves and comes back.)
    property.setMenuEnabled(true);
    input->moveTo({ 1400, 880 });
    ASSERT_TRUE(runLoopUntil([&] { return property.style.get<style::mouse_state>() == 2LL; }));
    input->moveTo(property.localPointToGlobal(juce::Point<int>(60, 15)));
    ASSERT_TRUE(runLoopUntil([&] { return property.isMenuIconVisible(); }));
    ASSERT_TRUE(qntest::repaintAndWait(property));
    const auto snapshot = property.createComponentSnapshot(property.getLocalBounds(), false);
    const auto origin = property.getScreenPosition();
    const auto expected = [&](int x, int y) { return backdropColour.overlaidWith(snapshot.getPixelAt(x, y)); };
    const auto agrees = [&](const juce::Image& shot) {
        int inked = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 15; ++x)
            {
                const auto want = expected(x, y);
                const auto got = shot.getPixelAt(origin.x + x, origin.y + y);
                if (std::abs(want.getRed() - got.getRed()) > 2 || std::abs(want.getGreen() - got.getGreen()) > 2 ||
                    std::abs(want.getBlue() - got.getBlue()) > 2)
                    return false;
                inked += want != backdropColour;
            }
        return inked > 10;
    };
    const auto shot = qntest::takeScreenshotWhen("widgets", "headers", agrees);
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_TRUE(agrees(shot)) << "the menu icon on the screen differs from the snapshot";
    // The divider and the separator's line are there too.
    EXPECT_EQ(shot.getPixelAt(origin.x + 86, origin.y + 10), juce::Colours::black);
    const auto line = separator.getScreenPosition();
    EXPECT_EQ(shot.getPixelAt(line.x + 150, line.y + 9), juce::Colours::red);
    EXPECT_EQ(shot.getPixelAt(line.x + 150, line.y + 8), backdropColour);

    // Leaving hides it again.
    input->moveTo({ 1400, 880 });
    EXPECT_TRUE(runLoopUntil([&] { return !property.isMenuIconVisible(); }));
}

} // namespace
