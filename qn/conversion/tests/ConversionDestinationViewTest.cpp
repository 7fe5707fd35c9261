// The destination row: thumbnail crop, hover buttons, clicks, graphics, layout
// and title colours, painted into images (no display needed).
#include "qn/widgets/tests/ImageBox.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/conversion/QNConversionDestinationView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qn::ConversionDestinationView;

// The colour the row is expected to paint behind its content; the graphic test counts every other
// colour as ink.
constexpr juce::uint32 background = 0xff151f1f;

juce::Image snapshotOf(juce::Component &c) {
  return c.createComponentSnapshot(c.getLocalBounds(), false);
}

void setColour(qn::StyleTarget &target, const std::string &name,
               juce::Colour colour) {
  target.style[name] = qn::toZkColor(colour);
}

// Compares colours exactly, so blended pixels at glyph edges do not count and some pixel has to be
// fully covered. The area is cut to the image first; an empty one gives false.
bool contains(const juce::Image &image, juce::Rectangle<int> area,
              juce::Colour colour) {
  area = area.getIntersection(image.getBounds());
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x)
      if (image.getPixelAt(x, y) == colour)
        return true;
  return false;
}

// Each row of the source has its own red value: the kept band tells where it
// starts.
juce::Image stripedImage(int width, int height) {
  // Red alone repeats after 251 rows, so blue counts the repeats: row 555 gets red 53 and blue 2.
  // Only some columns are drawn, column 0 among them, which is the one the test reads. The lower
  // limit of 1 keeps the step from becoming 0 in images narrower than 7.
  juce::Image image(juce::Image::ARGB, width, height, true);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += std::max(1, width / 7))
      image.setPixelAt(x, y,
                       juce::Colour(static_cast<juce::uint8>(y % 251), 0,
                                    static_cast<juce::uint8>(y / 251), 1.0f));
  return image;
}

// The kept height is three quarters of the width, limited to the source height. A 1080 wide
// portrait keeps 810 rows starting at (1920 - 810) / 2 = 555, and 48x100 keeps 36 starting at 32.
// At 1920x1080 the limit would be 1440, more than there is, so nothing is cut.
TEST(ConversionDestinationViewTest, ThumbnailKeepsTheCentredBand) {
  const struct {
    int width, height;
    bool kept;
    int bandTop, bandHeight;
  } cases[] = {
      {1920, 1080, true, 0, 1080},  // wider than 4:3: whole
      {1080, 1920, true, 555, 810}, // portrait: centred band
      {640, 480, true, 0, 480},     {48, 100, true, 32, 36},
      {0, 1080, false, 0, 0},       {1920, 0, false, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ConversionDestinationView row("Clip");
    // An image cannot be created with a side of 0, so those cases make one with a side of 1 and
    // clip it to an empty area.
    const juce::Image source =
        c.width > 0 && c.height > 0
            ? stripedImage(c.width, c.height)
            : juce::Image(juce::Image::ARGB, std::max(1, c.width),
                          std::max(1, c.height), true)
                  .getClippedImage({0, 0, c.width, c.height});
    row.setThumbnail(source);
    // Has to stop the test on a mismatch, because the lines below dereference the thumbnail.
    ASSERT_EQ(row.thumbnail.has_value(), c.kept);
    if (!c.kept)
      continue;
    EXPECT_EQ(row.thumbnail->getWidth(), c.width);
    EXPECT_EQ(row.thumbnail->getHeight(), c.bandHeight);
    // The first and last rows together pin down where the band starts and ends: for 1080x1920,
    // rows 0 and 809 must be source rows 555 and 1364.
    for (int y : {0, c.bandHeight - 1})
      EXPECT_EQ(row.thumbnail->getPixelAt(0, y),
                source.getPixelAt(0, c.bandTop + y))
          << "row " << y;
  }
}

// In the table only mouse state 1 shows buttons: the remove button unless in layout mode, the
// reveal button only when highlighted. The two conditions are independent, so a highlighted row in
// layout mode shows reveal alone. The open button stays hidden in every case.
TEST(ConversionDestinationViewTest,
     HoverButtonsFollowMouseStateLayoutModeAndHighlight) {
  const struct {
    int mouseState; // -1: not an integer
    bool layoutMode, highlighted;
    bool remove, reveal;
  } cases[] = {
      {1, false, false, true, false},  {1, false, true, true, true},
      {1, true, false, false, false},  {1, true, true, false, true},
      {2, false, true, false, false},  {2, true, true, false, false},
      {-1, false, true, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.mouseState) +
                 (c.layoutMode ? " layout" : "") +
                 (c.highlighted ? " highlighted" : ""));
    ConversionDestinationView row("Clip");
    row.setBounds(0, 0, 300, 60);
    row.setLayoutMode(c.layoutMode);
    row.setHighlighted(c.highlighted);
    if (c.mouseState < 0)
      row.style[style::mouse_state::id] = "over";
    else
      row.style[style::mouse_state::id] = c.mouseState;
    EXPECT_EQ(row.removeButton.isVisible(), c.remove);
    EXPECT_EQ(row.revealButton.isVisible(), c.reveal);
    EXPECT_FALSE(row.openButton.isVisible());

    // Pressing leaves them as they were.
    row.style[style::mouse_state::id] = 0;
    EXPECT_EQ(row.removeButton.isVisible(), c.remove);
    EXPECT_EQ(row.revealButton.isVisible(), c.reveal);
    EXPECT_FALSE(row.openButton.isVisible());
  }
}

TEST(ConversionDestinationViewTest, ButtonsSitAtTheRightEndOfTheTitleLine) {
  ConversionDestinationView row("Clip");
  row.setBounds(0, 0, 300, 60);
  row.setHighlighted(true);
  row.style[style::mouse_state::id] = 1;
  ASSERT_TRUE(row.removeButton.isVisible());
  ASSERT_TRUE(row.revealButton.isVisible());
  // Inside the margins (5 left, 0 right) less "Spacing X" at the right: the row
  // ends at 292.
  EXPECT_EQ(row.removeButton.getBounds(),
            juce::Rectangle<int>(292 - 15, 8, 15, 15));
  // The reveal button covers 255 to 270 and the remove button 277 to 292, which leaves a gap of 7.
  EXPECT_EQ(row.revealButton.getBounds(),
            row.removeButton.getBounds().translated(-22, 0));
  // The title gives up 64 pixels and ends at 228, well left of the reveal button at 255.
  EXPECT_EQ(row.titleArea.getRight(), 292 - (4 * 15 + 4));
}

TEST(ConversionDestinationViewTest, ClicksFireTheirSignals) {
  ConversionDestinationView row("Clip");
  zk::Observer<ConversionDestinationView> observer(&row);
  std::vector<std::string> fired;
  // Starts as true, so the check below passes only if the handler ran and found the button
  // disabled.
  bool removeEnabledWhenFired = true;
  observer.when(row.removeClicked).call([&] {
    fired.push_back("remove");
    removeEnabledWhenFired = row.removeButton.isEnabled();
  });
  observer.when(row.openClicked).call([&] { fired.push_back("open"); });
  observer.when(row.revealClicked).call([&] { fired.push_back("reveal"); });

  row.buttonClicked(&row.openButton);
  row.buttonClicked(&row.revealButton);
  row.buttonClicked(
      &row.removeButton); // not the row's own: the delegate handles it
  EXPECT_EQ(fired, (std::vector<std::string>{"open", "reveal"}));

  fired.clear();
  row.removeButton.setVisible(true);
  // JUCE posts this click as a message instead of delivering it at once, so the loop has to run
  // before the signal can arrive.
  row.removeButton.triggerClick();
  ASSERT_TRUE(qntest::runLoopUntil([&] { return !fired.empty(); }));
  EXPECT_EQ(fired, (std::vector<std::string>{"remove"}));
  // The button is disabled before its signal goes out, and it is still disabled afterwards.
  EXPECT_FALSE(removeEnabledWhenFired);
  EXPECT_FALSE(row.removeButton.isEnabled());
}

TEST(ConversionDestinationViewTest,
     GraphicsReplaceEachOtherAndProgressOnlyMovesABar) {
  ConversionDestinationView row("Clip");
  row.setProgress(0.5); // no graphic yet: nothing to change
  EXPECT_EQ(row.graphic, nullptr);

  auto &line = row.showDescription("H.264, 1920x1080", std::string("Done"));
  EXPECT_EQ(line.text, "H.264, 1920x1080");
  row.setProgress(0.5);
  // std::get below throws if the variant holds another alternative, so the kind is asserted first.
  ASSERT_TRUE(
      std::holds_alternative<ConversionDestinationView::DescriptionGraphic>(
          *row.graphic));
  // Refers into the variant, so it must not be used after showProgress puts another graphic there.
  const auto &kept =
      std::get<ConversionDestinationView::DescriptionGraphic>(*row.graphic);
  EXPECT_EQ(kept.text, "H.264, 1920x1080");
  EXPECT_EQ(kept.status, std::string("Done"));
  EXPECT_FALSE(kept.statusColour.has_value());

  // Replaces the description. The following setProgress moves the bar from 0.1 to 0.4 and must
  // leave the text alone.
  row.showProgress("Converting", 0.1);
  row.setProgress(0.4);
  ASSERT_TRUE(
      std::holds_alternative<ConversionDestinationView::ProgressGraphic>(
          *row.graphic));
  EXPECT_DOUBLE_EQ(
      std::get<ConversionDestinationView::ProgressGraphic>(*row.graphic)
          .progress,
      0.4);
  EXPECT_EQ(
      std::get<ConversionDestinationView::ProgressGraphic>(*row.graphic).text,
      "Converting");
}

// Without a thumbnail the offset is the spacing alone. With one, the gap of 8 before it and its
// width of 48 come on top: spacing 3 gives 48 + 8 + 3 = 59. The gap of 8 does not follow the
// spacing, as the thumbnail area is the same in both cases.
TEST(ConversionDestinationViewTest, TitleAndGraphicStartPastIconAndThumbnail) {
  const struct {
    bool thumbnail;
    int spacingX;
    int offset;
  } cases[] = {
      {false, 8, 8},
      {true, 8, 48 + 8 + 8},
      {false, 3, 3},
      {true, 3, 48 + 8 + 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.thumbnail ? "thumbnail" : "none") + " spacing " +
                 std::to_string(c.spacingX));
    ConversionDestinationView row("Clip");
    row.style[style::spacing_x::id] = c.spacingX;
    // Set before the bounds, so that the layout they trigger already knows the thumbnail and the
    // spacing. At 64x48 the source is exactly 4:3 and is not cropped.
    if (c.thumbnail)
      row.setThumbnail(stripedImage(64, 48));
    row.setBounds(0, 0, 300, 60);
    EXPECT_EQ(row.titleArea.getX() - row.iconArea.getRight(), c.offset);
    EXPECT_EQ(row.graphicArea.getX() - row.iconArea.getRight(), c.offset);
    if (c.thumbnail) {
      EXPECT_EQ(row.thumbnailArea,
                juce::Rectangle<int>(row.iconArea.getRight() + 8, 6, 48, 36));
    }
  }
}

TEST(ConversionDestinationViewTest, TitleColourFollowsSelectionAndMouseState) {
  const juce::Colour text(0xffff0000), hover(0xff00ff00), highlight(0xff0000ff);
  const struct {
    zk::optional<int> selected, mouseState;
    bool highlightSet;
    juce::Colour expected;
  } cases[] = {
      {{}, {}, true, text},
      {2, 2, true, text},
      {2, 1, true, hover},
      {2, 0, true, highlight},
      {1, 2, true, highlight},
      {0, 1, true, highlight},
      {1, 2, false, text.brighter(0.4f)},
      {{}, 0, false, text.brighter(0.4f)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("selected " + std::to_string(c.selected.value_or(-1)) +
                 " mouse " + std::to_string(c.mouseState.value_or(-1)) +
                 (c.highlightSet ? "" : " no highlight"));
    // Wide letters with thick stems leave pixels fully covered by the title colour, which the
    // exact comparison needs.
    ConversionDestinationView row("MMMMMMMM");
    setColour(row, style::text_color::id, text);
    setColour(row, style::text_hover_color::id, hover);
    if (c.highlightSet)
      setColour(row, style::text_highlight_color::id, highlight);
    else
      row.style[style::text_highlight_color::id] = "none"; // holds no colour
    row.setBounds(0, 0, 300, 60);
    if (c.selected)
      row.style[style::selected::id] = *c.selected;
    if (c.mouseState)
      row.style[style::mouse_state::id] = *c.mouseState;
    const juce::Image image = snapshotOf(row);
    EXPECT_TRUE(contains(image, row.titleArea, c.expected));
    // The other candidates must be absent, so a title painted partly in a second colour fails as
    // well.
    for (juce::Colour other : {text, hover, highlight, text.brighter(0.4f)}) {
      if (other != c.expected) {
        EXPECT_FALSE(contains(image, row.titleArea, other)) << other.toString();
      }
    }
  }
}

TEST(ConversionDestinationViewTest, GraphicAreaPaintsWhatTheGraphicSays) {
  const juce::Colour text(0xffff0000), status(0xff00ff00);
  enum Kind {
    None,
    LineWithoutStatus,
    LineWithStatus,
  };
  for (Kind kind : {None, LineWithoutStatus, LineWithStatus}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ConversionDestinationView row("Clip");
    setColour(row, style::text_color::id, text);
    row.setBounds(0, 0, 300, 60);
    // Long enough to fill the text part, so a line that was not held back would leave ink in the
    // status column.
    const std::string longText(80, 'W');
    if (kind == LineWithoutStatus)
      row.showDescription(longText);
    else if (kind == LineWithStatus)
      row.showDescription(longText, std::string("Aborted"), status);
    const juce::Image image = snapshotOf(row);
    const auto area = row.graphicArea;
    auto textArea = area;
    // Cuts the right 75 pixels off textArea as well, so the two areas do not overlap.
    const auto statusArea = textArea.removeFromRight(75);
    // Any difference from the background counts, blended glyph edges included, so even faint spill
    // is found.
    const auto ink = [](juce::Colour c) {
      return c != juce::Colour(background);
    };
    const auto inkInText = qntest::boxOf(image.getClippedImage(textArea), ink);
    const auto inkInStatus =
        qntest::boxOf(image.getClippedImage(statusArea), ink);
    EXPECT_EQ(inkInText.isEmpty(), kind == None);
    // The status column stays free without a status text.
    EXPECT_EQ(inkInStatus.isEmpty(), kind != LineWithStatus);
    // Stricter than the ink check: the status text must appear in the very colour that was passed
    // in.
    EXPECT_EQ(contains(image, statusArea, status), kind == LineWithStatus);
  }
}

TEST(ConversionDestinationViewTest, IconIgnoresClicksAndFollowsSelection) {
  ConversionDestinationView row("Clip");
  row.setBounds(0, 0, 300, 60);
  row.setIcon({juce::Font(12.0f), "A"});
  ASSERT_NE(row.iconButton, nullptr);
  EXPECT_TRUE(row.iconButton->isVisible());
  EXPECT_EQ(row.iconButton->getBounds(), row.iconArea);
  // Both start as true, so the checks prove that the call wrote false. Clicks on the icon
  // therefore pass through to the row beneath.
  bool self = true, children = true;
  row.iconButton->getInterceptsMouseClicks(self, children);
  EXPECT_FALSE(self);
  EXPECT_FALSE(children);
  // The toggle state follows the style value at once, without a new layout: 1 switches it on and 2
  // switches it off.
  row.style[style::selected::id] = 1;
  EXPECT_TRUE(row.iconButton->getToggleState());
  row.style[style::selected::id] = 2;
  EXPECT_FALSE(row.iconButton->getToggleState());
}

} // namespace
