// The conversion panel around plain views: its own desired size, the content kept at the panel's
// width and its desired height, vertical scrolling only, an immediate re-layout when the
// content's desired size changes, and a content without a desired size left at its size.
#include "tarnel/conversion/TNConversionPanel.h"

#include "qn/widgets/tests/JuceLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::shared_ptr<qn::View> contentOf(int width, int height)
{
    auto view = std::make_shared<qn::View>("content");
    view->desiredSize = style::ViewSize{ width, height };
    return view;
}

TEST(ConversionPanelTest, DesiredSizeIsFixedWhateverTheContent)
{
    for (const auto& size : { style::ViewSize{ 10, 10 }, style::ViewSize{ 900, 2000 } })
    {
        ConversionPanel panel(contentOf(size.width, size.height));
        EXPECT_EQ(panel.desiredSize.get(), (style::ViewSize{ 350, 500 }));
    }
}

TEST(ConversionPanelTest, ContentTakesThePanelsWidthAndScrollsOnlyVertically)
{
    const struct
    {
        const char* name;
        style::ViewSize content;
        bool scrolls;
    } cases[] = {
        { "shorter and narrower", { 100, 200 }, false },
        { "shorter and wider", { 900, 200 }, false },
        { "taller", { 300, 1200 }, true },
        { "taller and wider", { 800, 1200 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto content = contentOf(c.content.width, c.content.height);
        ConversionPanel panel(content);
        panel.setBounds(0, 0, 350, 500);
        juce::Viewport& viewport = panel.getViewport();

        EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, 0, 350, c.content.height));
        EXPECT_EQ(viewport.getBounds(), panel.getLocalBounds());
        EXPECT_EQ(viewport.getViewedComponent(), content.get());
        EXPECT_FALSE(viewport.isHorizontalScrollBarShown());
        EXPECT_FALSE(viewport.getHorizontalScrollBar().isVisible());
        EXPECT_EQ(viewport.getVerticalScrollBar().isVisible(), c.scrolls);

        // Scrolling to the far corner moves down only, and only as far as the content reaches.
        juce::Viewport& scrolled = panel.getViewport();
        scrolled.setViewPosition(10000, 10000);
        EXPECT_EQ(scrolled.getViewPositionX(), 0);
        EXPECT_EQ(scrolled.getViewPositionY(), c.scrolls ? c.content.height - 500 : 0);
        // Still the panel's width while the vertical bar takes part of the view.
        EXPECT_EQ(content->getWidth(), 350);
    }
}

TEST(ConversionPanelTest, MarginsPlaceTheViewportAndTheBackground)
{
    auto content = contentOf(100, 300);
    ConversionPanel panel(content);
    panel.marginLeft = 5;
    panel.marginTop = 7;
    panel.marginRight = 11;
    panel.marginBottom = 13;
    panel.setBounds(0, 0, 350, 500);
    EXPECT_EQ(panel.getViewport().getBounds(), juce::Rectangle<int>(5, 7, 334, 480));
    EXPECT_EQ(content->getWidth(), 350);
}

TEST(ConversionPanelTest, DesiredSizeChangesOfTheContentReLayOutAtOnce)
{
    auto content = contentOf(300, 200);
    ConversionPanel panel(content);
    panel.setBounds(0, 0, 350, 500);
    juce::Viewport& viewport = panel.getViewport();
    ASSERT_FALSE(viewport.getVerticalScrollBar().isVisible());

    // No message loop runs between the change and the checks.
    content->desiredSize = style::ViewSize{ 300, 900 };
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, 0, 350, 900));
    EXPECT_TRUE(viewport.getVerticalScrollBar().isVisible());

    content->desiredSize = style::ViewSize{ 300, 120 };
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, 0, 350, 120));
    EXPECT_FALSE(viewport.getVerticalScrollBar().isVisible());

    panel.setBounds(0, 0, 420, 500);
    EXPECT_EQ(content->getWidth(), 420);
}

TEST(ConversionPanelTest, ContentWithoutDesiredSizeKeepsItsBounds)
{
    const struct
    {
        const char* name;
        zk::StyleValue value;
    } cases[] = {
        { "empty", zk::StyleValue() },
        { "an integer", zk::StyleValue(3LL) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto content = std::make_shared<qn::View>("content");
        content->style[style::desired_size::id] = c.value;
        content->setBounds(3, 4, 50, 60);
        ConversionPanel panel(content);
        panel.setBounds(0, 0, 350, 500);
        // The viewport places what it shows at its origin, but the size stays.
        EXPECT_EQ(content->getBounds().getWidth(), 50);
        EXPECT_EQ(content->getBounds().getHeight(), 60);
        EXPECT_EQ(panel.getViewport().getBounds(), juce::Rectangle<int>(0, 0, 350, 500));
    }
}

TEST(ConversionPanelTest, TheContentLivesAsLongAsThePanel)
{
    auto content = contentOf(300, 200);
    const std::weak_ptr<qn::View> watched = content;
    auto panel = std::make_unique<ConversionPanel>(std::move(content));
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(&panel->getContent(), watched.lock().get());
    panel.reset();
    EXPECT_TRUE(watched.expired());
}

} // namespace
