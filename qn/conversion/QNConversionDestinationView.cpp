/*
 * Lays out and paints one row: an icon, a title, an optional thumbnail and an area that holds
 * either a progress bar or a line of text with a status. The setters store state and ask for a
 * repaint, a layout or both; resized() works out the rectangles, and paint() reads them without
 * moving anything. Style values are looked up by name when they are needed, so a changed style
 * takes effect at the next layout or paint. A change of mouse state shows or hides the buttons and
 * lays the row out again, because their places depend on which of them are visible.
 */
#include "qn/conversion/QNConversionDestinationView.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNProgressBarDrawing.h"

#include <algorithm>

namespace qn {

namespace {

const std::string selectedKey = style::selected::id;
const std::string mouseStateKey = style::mouse_state::id;

constexpr juce::uint32 rowBackground = 0xff151f1f;
// This 48 by 36 ratio also sets the crop in setThumbnail, so changing either number changes how
// much of an image is kept.
constexpr int thumbnailWidth = 48;
constexpr int thumbnailHeight = 36;
constexpr int thumbnailGap = 8;

} // namespace

ConversionDestinationView::ConversionDestinationView(std::string rowTitle)
    : View(), primaryColour(*this, juce::Colour(0xff236372)),
      primaryHighlightColour(*this, juce::Colour(0xff5ad9ec)),
      textColour(*this, juce::Colour(0xffababab)),
      textHoverColour(*this, juce::Colour(0xffababab).brighter(0.6f)),
      textHighlightColour(*this, juce::Colours::white), headerHeight(*this, 16),
      iconSize(*this, "Icon Size", 15),
      iconTopOffset(*this, "Icon Top Offset", 0),
      buttonSize(*this, "Button Size", 15),
      buttonTopOffset(*this, "Button Top Offset", 0),
      statusWidth(*this, "Status Width", 75),
      progressBarThickness(*this, "Progress Bar Thickness", 6),
      title(std::move(rowTitle)) {
  // The buttons start hidden; updateHoverButtons decides later which of them appear.
  for (juce::TextButton *button : {&removeButton, &revealButton, &openButton}) {
    button->setVisible(false);
    addChildComponent(*button);
    button->setColour(juce::TextButton::textColourOnId,
                      juce::Colour(0xff5ad9ec));
    button->setColour(juce::TextButton::textColourOffId,
                      juce::Colour(0xff236372));
    button->setColour(buttonHoverColourId,
                      juce::Colour(0xff236372).brighter(0.2f));
  }
  // Disabled first, so a second click cannot remove twice while the owner tears
  // the row down.
  removeDelegate.setButton(&removeButton);
  removeDelegate.callback = [this] {
    removeButton.setEnabled(false);
    removeClicked();
  };
  // These two report through buttonClicked, while the remove button goes through removeDelegate.
  // The destructor takes both registrations back.
  revealButton.addListener(this);
  openButton.addListener(this);

  spacingX = 8;
  spacingY = 3;
  marginLeft = 5;
  marginRight = 0;
  marginBottom = 5;
  marginTop = 6;
  desiredSize = style::ViewSize{250, 48};

  // Colours need only a repaint, while the values in the second list move rectangles and need
  // resized(), which itself ends with a repaint.
  repaintWhenUpdated({&primaryColour, &primaryHighlightColour, &textColour,
                      &textHoverColour, &textHighlightColour, &headerHeight});
  resizedWhenUpdated({&headerHeight, &marginLeft, &marginTop, &marginRight,
                      &marginBottom, &spacingX, &spacingY, &iconSize,
                      &iconTopOffset, &buttonSize, &buttonTopOffset});
  listen(mouseStateKey);
  listen(selectedKey);
}

ConversionDestinationView::~ConversionDestinationView() {
  revealButton.removeListener(this);
  openButton.removeListener(this);
}

// A style without a value counts as 0, so the width or gap it stands for collapses.
int ConversionDestinationView::styleInt(const std::string &name) const {
  return readStyle<int>(*this, name).value_or(0);
}

void ConversionDestinationView::setLayoutMode(bool enabled) {
  layoutMode = enabled;
  resized();
}

void ConversionDestinationView::setHighlighted(bool enabled) {
  highlighted = enabled;
  repaint();
}

void ConversionDestinationView::setIcon(const FontIcon &icon) {
  iconButton = std::make_unique<FontButton>(icon.text);
  // Clicks pass through the icon to the row beneath it.
  iconButton->setInterceptsMouseClicks(false, false);
  iconButton->setFont(juce::Font(icon.font).withHeight(30.0f));
  iconButton->setTextOffset(0, -5);
  iconButton->setColour(juce::TextButton::buttonColourId, juce::Colour());
  iconButton->setColour(buttonHoverColourId, juce::Colour());
  iconButton->setColour(buttonDownColourId, juce::Colour());
  // The icon must be visible before resized() runs, since resized() gives bounds only to a visible
  // icon.
  addAndMakeVisible(*iconButton);
  resized();
}

void ConversionDestinationView::setDescriptionText(std::string text) {
  title = std::move(text);
  repaint();
}

// An image taller than 4:3 is cut to a centred band. For 480 by 640, band is 480 * 36 / 48 = 360
// and top is (640 - 360) / 2 = 140, so rows 140 to 499 are kept. An empty image is ignored and the
// previous thumbnail stays.
void ConversionDestinationView::setThumbnail(const juce::Image &image) {
  const int width = image.getWidth();
  const int height = image.getHeight();
  if (width <= 0 || height <= 0)
    return;
  const float band =
      static_cast<float>(width) * thumbnailHeight / thumbnailWidth;
  const float top = (static_cast<float>(height) - band) * 0.5f;
  thumbnail = image.getClippedImage(
      {0, static_cast<int>(top), width, static_cast<int>(band)});
  resized();
  repaint();
}

// The reference points into the current graphic and dangles once showDescription or showProgress
// replaces it. A change made through it appears only at the next repaint.
ConversionDestinationView::DescriptionGraphic &
ConversionDestinationView::showDescription(
    std::string text, zk::optional<std::string> status,
    zk::optional<juce::Colour> statusColour) {
  graphic = std::make_unique<Graphic>(
      DescriptionGraphic{std::move(text), std::move(status), statusColour});
  repaint();
  return std::get<DescriptionGraphic>(*graphic);
}

void ConversionDestinationView::showProgress(std::string text,
                                             double progress) {
  graphic =
      std::make_unique<Graphic>(ProgressGraphic{std::move(text), progress});
  repaint();
}

// Does nothing unless a progress bar is showing, so a late progress value cannot replace a
// description.
void ConversionDestinationView::setProgress(double progress) {
  if (!graphic)
    return;
  if (auto *bar = std::get_if<ProgressGraphic>(graphic.get())) {
    bar->progress = progress;
    repaint();
  }
}

void ConversionDestinationView::resized() {
  auto b = getBoundsInsideMargins(0, 0, 0, 0);
  b.removeFromTop(std::min(2, b.getHeight()));

  const int icon = styleInt(iconSize.getName());
  iconArea = b.removeFromLeft(std::clamp(icon, 0, b.getWidth()));
  iconArea = iconArea.withY(iconArea.getY() + styleInt(iconTopOffset.getName()))
                 .withHeight(std::max(icon, 0));

  // The picture is shifted right by the gap, and the text gives up the same total. With b at x =
  // 20 the thumbnail covers 28 to 76, and b then starts at 76, before the spacing below is added.
  if (thumbnail) {
    const int x = b.getX();
    const int y = b.getY();
    const int t = std::min(b.getWidth(), thumbnailWidth);
    b.removeFromLeft(t);
    thumbnailArea = {x + thumbnailGap, y - 2, t, thumbnailHeight};
    b.removeFromLeft(std::min(b.getWidth(), thumbnailGap));
  }

  const int sx = std::max(0, styleInt(spacingX.getName()));
  b.removeFromLeft(std::min(b.getWidth(), sx));
  b.removeFromRight(std::min(b.getWidth(), sx));

  titleArea = b.removeFromTop(
      std::clamp(styleInt(headerHeight.getName()), 0, b.getHeight()));

  // Read as an optional because a missing size differs from 0. A size of 15 reserves 4 * 15 + 4 =
  // 64 pixels at the right of the title, and a missing one reserves 4. With three buttons showing,
  // the leftmost begins 15 + 2 * 22 = 59 pixels from the edge, inside that strip. The strip is
  // reserved even while the buttons are hidden, so the title does not shift on hover.
  const auto size = readStyle<int>(*this, buttonSize.getName());
  const int button = std::max(0, size.value_or(0));
  const int rowRight = titleArea.getRight();
  const int given =
      std::clamp(size ? 4 * button + 4 : 4, 0, titleArea.getWidth());
  titleArea.removeFromRight(given);
  const int w = std::min(given, button);
  buttonArea = {rowRight - w,
                titleArea.getY() + styleInt(buttonTopOffset.getName()), w,
                button};

  b.removeFromTop(std::clamp(styleInt(spacingY.getName()), 0, b.getHeight()));
  graphicArea = b;

  // Each visible button moves the next one 22 pixels to the left, so a hidden button leaves no
  // hole.
  if (iconButton && iconButton->isVisible())
    iconButton->setBounds(iconArea);
  if (removeButton.isVisible())
    removeButton.setBounds(buttonArea);
  if (openButton.isVisible())
    openButton.setBounds(
        buttonArea.translated(removeButton.isVisible() ? -22 : 0, 1));
  if (revealButton.isVisible())
    revealButton.setBounds(
        buttonArea.translated(-22 * ((removeButton.isVisible() ? 1 : 0) +
                                     (openButton.isVisible() ? 1 : 0)),
                              0));
  repaint();
}

// Selection wins over the mouse state, and 2 or a missing value counts as not selected. An
// unselected row with mouse state 1 gets the hover colour, and with state 0 the highlight colour.
juce::Colour ConversionDestinationView::titleColour() const {
  const auto text = [this] {
    return readStyle<juce::Colour>(*this, textColour.getName())
        .value_or(juce::Colours::black);
  };
  const auto highlight = [&] {
    return readStyle<juce::Colour>(*this, textHighlightColour.getName())
        .value_or(text().brighter(0.4f));
  };
  const auto selected = readStyle<int>(*this, selectedKey);
  if (selected && *selected != 2)
    return highlight();
  const auto mouse = readStyle<int>(*this, mouseStateKey);
  if (mouse && *mouse == 0)
    return highlight();
  if (mouse && *mouse == 1)
    return readStyle<juce::Colour>(*this, textHoverColour.getName())
        .value_or(text().brighter(0.2f));
  return text();
}

void ConversionDestinationView::paint(juce::Graphics &g) {
  auto back = getLocalBounds();
  // The top two pixels stay unpainted, leaving a gap above the row's background.
  back.removeFromTop(std::min(2, back.getHeight()));
  g.setColour(juce::Colour(rowBackground));
  g.fillRect(back);

  g.setColour(titleColour());
  g.setFont(juce::Font(14.0f, juce::Font::plain));
  g.drawText(juce::String(title), titleArea, juce::Justification::centredLeft,
             true);

  // A row with no graphic yet leaves its graphic area empty.
  if (!graphic)
    return;
  if (const auto *bar = std::get_if<ProgressGraphic>(graphic.get())) {
    const float thickness = static_cast<float>(
        readStyle<int>(*this, progressBarThickness.getName()).value_or(0));
    drawProgressBar(g, graphicArea, primaryColour.getColour(),
                    primaryHighlightColour.getColour(), thickness,
                    styleInt(statusWidth.getName()), 12.0f,
                    static_cast<float>(bar->progress), bar->text, {});
    return;
  }
  // Whatever is not a progress bar must be a description here; a further alternative in Graphic
  // would make std::get throw.
  const auto &line = std::get<DescriptionGraphic>(*graphic);
  auto textArea = graphicArea;
  // The status width is taken off even when there is no status: at 75, an area 200 wide leaves 125
  // for the text.
  const auto statusArea = textArea.removeFromRight(
      std::clamp(styleInt(statusWidth.getName()), 0, graphicArea.getWidth()));
  if (thumbnail)
    g.drawImage(*thumbnail, thumbnailArea.toFloat(),
                juce::RectanglePlacement::stretchToFit);
  g.setFont(juce::Font(12.0f));
  g.setColour(readStyle<juce::Colour>(*this, textColour.getName())
                  .value_or(juce::Colours::black));
  g.drawText(juce::String(line.text), textArea,
             juce::Justification::centredLeft, true);
  if (line.status) {
    g.setColour(line.statusColour.value_or(primaryHighlightColour.getColour()));
    g.drawText(juce::String(*line.status), statusArea,
               juce::Justification::centredRight, true);
  }
}

void ConversionDestinationView::updateHoverButtons() {
  const int m = readStyle<int>(*this, mouseStateKey).value_or(2);
  if (m == 0)
    return;
  // The buttons count as part of the row: while the pointer is over one of them they stay, even if
  // the row's own state is no longer 1.
  const bool hovered = m == 1 || removeButton.isMouseOver() ||
                       revealButton.isMouseOver() || openButton.isMouseOver();
  removeButton.setVisible(!layoutMode && hovered);
  revealButton.setVisible(highlighted && hovered);
  openButton.setVisible(false);
  // Needed after every change of visibility, because resized() skips hidden buttons and places the
  // others by which are showing.
  resized();
}

void ConversionDestinationView::styleChanged(const std::string &name) {
  if (name == mouseStateKey)
    updateHoverButtons();
  else if (name == selectedKey) {
    if (iconButton)
      iconButton->setToggleState(
          readStyle<int>(*this, selectedKey).value_or(2) != 2,
          juce::sendNotification);
    repaint();
  }
}

void ConversionDestinationView::buttonClicked(juce::Button *button) {
  if (button == &openButton)
    openClicked();
  else if (button == &revealButton)
    revealClicked();
}

} // namespace qn
