/*
 * Draws one media row and lays out its labels, remove button, overlay and optional nested list of
 * rows. Setters store state and mostly ask for a repaint; paint then derives the picture, shading,
 * selection marker, progress bar and status text from that state. resized places the child
 * components, and updateColours recolours them when the kind or selection changes. When the nested
 * list's size changes, childSizeChanged raises the row's desired height and lays it out again.
 */
#include "tarnel/browser/TNMediaItemView.h"

#include "qn/app/QNWellFormedText.h"

#include <algorithm>
#include <cstring>

namespace {

const juce::Colour accent(0xff5ad9ec);
const juce::Colour darkAccent(0xff236372);
const juce::Colour textColour(0xffababab);
const juce::Colour errorRed(0xffff0000);

// A waveform of our own for audio-only rows.
const char* const audioIconSvg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 350 100">
<g fill="#236372">
<rect x="5" y="44" width="6" height="12"/><rect x="17" y="36" width="6" height="28"/>
<rect x="29" y="26" width="6" height="48"/><rect x="41" y="38" width="6" height="24"/>
<rect x="53" y="18" width="6" height="64"/><rect x="65" y="30" width="6" height="40"/>
<rect x="77" y="10" width="6" height="80"/><rect x="89" y="24" width="6" height="52"/>
<rect x="101" y="34" width="6" height="32"/><rect x="113" y="14" width="6" height="72"/>
<rect x="125" y="28" width="6" height="44"/><rect x="137" y="40" width="6" height="20"/>
<rect x="149" y="20" width="6" height="60"/><rect x="161" y="6" width="6" height="88"/>
<rect x="173" y="22" width="6" height="56"/><rect x="185" y="36" width="6" height="28"/>
<rect x="197" y="16" width="6" height="68"/><rect x="209" y="30" width="6" height="40"/>
<rect x="221" y="42" width="6" height="16"/><rect x="233" y="24" width="6" height="52"/>
<rect x="245" y="12" width="6" height="76"/><rect x="257" y="32" width="6" height="36"/>
<rect x="269" y="20" width="6" height="60"/><rect x="281" y="38" width="6" height="24"/>
<rect x="293" y="28" width="6" height="44"/><rect x="305" y="40" width="6" height="20"/>
<rect x="317" y="34" width="6" height="32"/><rect x="329" y="44" width="6" height="12"/>
<rect x="341" y="47" width="4" height="6"/>
</g></svg>)SVG";

// Labels let the mouse through, so hovering or clicking on their text reaches the view beneath.
// Without a border, the 12 and 14 point fonts fit line heights of 14 and 16.
void setUpLabel(juce::Label& label, const char* name, const char* text, bool bold)
{
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    label.setEditable(false, false, false);
    label.setJustificationType(juce::Justification::centredLeft);
    label.setInterceptsMouseClicks(false, false);
    label.setFont(bold ? juce::Font(14.0f, juce::Font::bold) : juce::Font(12.0f));
    label.setBorderSize(juce::BorderSize<int>(0));
}

} // namespace

MediaItemView::MediaItemView()
    : qn::View("MediaItemComponent"), removeButton("X"), badgeButton("N"),
      mainMarkerColour(*this, "Main Marker Color", accent), extraMarkerColour(*this, "Extra Marker Color", accent),
      mainMarkerWidth(*this, "Main Marker Width", 5), extraMarkerWidth(*this, "Extra Marker Width", 3),
      overlayInterest(overlay.isInterested), overlayDrop(overlay.onDropped)
{
    // resized reads these two heights back and falls back to the same numbers, so both places have
    // to change together.
    style[::style::line_height::id] = 14LL;
    style[::style::header_height::id] = 16LL;
    style[::style::text_color::id] = qn::detail::toStored(textColour);
    style[::style::text_hover_color::id] = qn::detail::toStored(textColour.brighter(0.6f));
    style[::style::text_highlight_color::id] = qn::detail::toStored(juce::Colours::white);
    desiredSize = ::style::ViewSize{ 250, 100 };
    for (const char* name : { "Line Height", "Header Height", "Text Color", "Text Hover Color", "Text Highlight Color",
                              "Mouse State", "Main Marker Color", "Extra Marker Color", "Main Marker Width",
                              "Extra Marker Width" })
        listen(name);
    setWantsKeyboardFocus(false);

    overlay.indicatorStyle = 1;
    // The result is null if the SVG cannot be read, which is why paint tests audioIcon before
    // drawing.
    audioIcon = juce::Drawable::createFromImageData(audioIconSvg, std::strlen(audioIconSvg));

    setUpLabel(nameLabel, "nameLabel", "Name", true);
    setUpLabel(formatLabel, "formatLabel", "File", false);
    setUpLabel(resolutionLabel, "resolutionLabel", "File", false);
    setUpLabel(lengthLabel, "lengthLabel", "File", false);
    setUpLabel(audioLabel, "audioFormat", "File", false);
    setUpLabel(errorLabel, "errorLabel", "Error", false);
    for (juce::Label* label : { &nameLabel, &formatLabel, &resolutionLabel, &lengthLabel, &audioLabel, &errorLabel })
        addAndMakeVisible(*label);
    // resized gives room only to visible labels, so the hidden error label leaves no gap.
    errorLabel.setVisible(false);

    removeButton.setName("removeButton");
    for (juce::TextButton* button : { &removeButton, &badgeButton })
    {
        button->setColour(juce::TextButton::textColourOnId, accent);
        button->setColour(juce::TextButton::textColourOffId, darkAccent);
        button->setWantsKeyboardFocus(false);
        // Added hidden: mouseEnter reveals the remove button, and paint decides on the badge.
        addChildComponent(*button);
    }
    removeButton.addListener(this);
    addChildView(overlay, true);
    updateColours();
}

// The members are still alive here, so the nested rows can leave their list and the button can
// forget this listener before either is destroyed.
MediaItemView::~MediaItemView()
{
    observer.clear();
    clearSubViews();
    setInterceptsMouseClicks(false, false);
    removeButton.removeListener(this);
    destroyed();
}

void MediaItemView::setKind(int newKind)
{
    kind = newKind;
    updateColours();
    repaint();
}

void MediaItemView::setThumbnail(const juce::Image& image)
{
    thumbnail = image;
    repaint();
}

// 0 draws the wide marker, 1 the narrow one, and anything higher draws none and greys the labels.
void MediaItemView::setSelectionState(uint64_t state)
{
    selectionState = state;
    updateColours();
    repaint();
}

void MediaItemView::setFootageStyle(bool footage)
{
    footageStyle = footage;
}

void MediaItemView::setResolutionText(const juce::String& text)
{
    resolutionLabel.setText(text, juce::sendNotification);
}

void MediaItemView::setAudioText(const juce::String& text)
{
    audioLabel.setText(text, juce::sendNotification);
}

// The audio label shows and hides along with the badge; the badge button itself follows in paint.
void MediaItemView::showProgressBadge(bool shown)
{
    badgeShown = shown;
    audioLabel.setVisible(shown);
    repaint();
}

// The value is stored as given and held to 0..1 only when drawn. Without the badge nothing on
// screen depends on it, and showProgressBadge repaints when it appears.
void MediaItemView::setProgress(float fraction)
{
    progress = fraction;
    if (badgeShown)
        repaint();
}

// The text is kept as UTF-8 bytes and converted when painted. While the badge is on, the text is
// drawn beside the bar even if shown is false; shown then only hides the badge button.
void MediaItemView::setStatusText(const std::string& text, bool shown)
{
    statusText = text;
    statusTextShown = shown;
    repaint();
}

// The overlay and the nested list take opposite settings, so a click goes to one or the other and
// not to both.
void MediaItemView::setMouseInterception(bool intercept)
{
    overlay.setInterceptsMouseClicks(intercept, intercept);
    if (innerList)
        innerList->setInterceptsMouseClicks(!intercept, !intercept);
}

// The list is made on first request, so a row without nested rows has a null innerList and the
// other methods test for that.
qn::FlexList& MediaItemView::getInnerList()
{
    if (!innerList)
    {
        innerList = std::make_shared<qn::FlexList>();
        addChildView(*innerList, true);
        // The new list was added above the overlay, so the overlay is raised again; false keeps it
        // from taking the keyboard focus.
        overlay.toFront(false);
    }
    return *innerList;
}

void MediaItemView::removeSubView(juce::Component* row)
{
    if (!innerList || !row)
        return;
    // A component that is not a qn::View cannot be in the list and is ignored.
    if (auto* view = dynamic_cast<qn::View*>(row))
        innerList->removeView(*view);
}

void MediaItemView::clearSubViews()
{
    if (innerList)
        innerList->removeAllViews();
}

void MediaItemView::updateDesiredSize()
{
    // 100 is the row's own height, and the nested list comes on top of it: a list 60 high makes
    // the row 250 by 160. A list that has no size yet adds nothing.
    int height = 100;
    if (innerList)
        if (const auto size = innerList->desiredSize.get())
            height += size->height;
    desiredSize = ::style::ViewSize{ 250, height };
    desiredSizeChanged();
}

void MediaItemView::childSizeChanged(qn::View& child)
{
    if (&child == innerList.get())
    {
        updateDesiredSize();
        // Called directly because JUCE calls resized only when this view's own size changes, while
        // the list needs its new bounds even if the row keeps its height.
        resized();
    }
}

// The two heights move child components and need a new layout, while the marker settings affect
// only what paint draws. Other names listened to change nothing here.
void MediaItemView::styleChanged(const std::string& name)
{
    if (name == ::style::header_height::id || name == ::style::line_height::id)
        resized();
    else if (name == "Main Marker Color" || name == "Extra Marker Color" || name == "Main Marker Width" ||
             name == "Extra Marker Width")
        repaint();
}

void MediaItemView::updateColours()
{
    // States 0 and 1, the ones with a marker, get white text; higher states get grey.
    const juce::Colour text = selectionState > 1 ? textColour : juce::Colours::white;
    for (juce::Label* label : { &nameLabel, &formatLabel, &resolutionLabel, &lengthLabel, &audioLabel })
        label->setColour(juce::Label::textColourId, text);
    errorLabel.setColour(juce::Label::textColourId, errorRed);
    if (kind == Failed)
    {
        removeButton.setColour(juce::TextButton::textColourOnId, errorRed);
        removeButton.setColour(juce::TextButton::textColourOffId, errorRed.darker(0.4f));
        removeButton.setColour(0x1000ba5e, errorRed);
    }
    else
    {
        removeButton.setColour(juce::TextButton::textColourOnId, accent);
        removeButton.setColour(juce::TextButton::textColourOffId, darkAccent);
    }
}

// The strip of 6 pixels left out at the bottom matches the one resized keeps free, so a row 100
// high with no margins paints its content in the top 94.
juce::Rectangle<int> MediaItemView::paintingBox() const
{
    auto box = getBoundsInsideMargins(0, 0, 0, 0);
    box.removeFromBottom(std::min(6, box.getHeight()));
    return box;
}

void MediaItemView::resized()
{
    auto content = getLocalBounds();
    content.removeFromLeft(std::min(8, content.getWidth()));
    content.removeFromTop(std::min(topPadding, content.getHeight()));
    content.removeFromBottom(std::min(6, content.getHeight()));
    // The nested list takes its height from the bottom before the labels are placed, so in a row
    // that is too short the labels are the ones squeezed.
    if (innerList)
        if (const auto size = innerList->desiredSize.get())
            innerList->setBounds(content.removeFromBottom(std::min(size->height, content.getHeight())));

    // The fallback covers both a key that is not in the style map and a stored value that does not
    // convert to int.
    const auto readInt = [this](const std::string& id, int fallback) {
        const auto it = style.find(id);
        if (it == style.end())
            return fallback;
        return qn::detail::fromStored<int>(it->second.getValue()).value_or(fallback);
    };
    const int headerHeight = readInt(::style::header_height::id, 16);
    const int lineHeight = readInt(::style::line_height::id, 14);
    nameLabel.setBounds(content.removeFromTop(std::min(headerHeight, content.getHeight())));
    // Each visible label cuts its line off the top of what remains, so the labels close up without
    // gaps. Once the height is used up, the rest get zero height.
    for (juce::Label* label : { &formatLabel, &resolutionLabel, &lengthLabel, &audioLabel, &errorLabel })
        if (label->isVisible())
            label->setBounds(content.removeFromTop(std::min(lineHeight, content.getHeight())));

    // The button is 15 by 15, with its right edge topPadding pixels in from the view's right edge.
    removeButton.setBounds(getWidth() - topPadding - 15, 10, 15, 15);
    // The overlay covers just the bottom 30 pixels: y 70 to 100 in a row 100 high.
    overlay.setBounds(getLocalBounds().removeFromBottom(std::min(30, getHeight())));
}

// The order of drawing is the stacking order: black ground, picture or waveform, shading, marker,
// then progress or status text. Moving the shading later would darken the marker and the text.
void MediaItemView::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    const auto box = paintingBox();
    const int mainWidth = mainMarkerWidth.get(5);
    const int extraWidth = extraMarkerWidth.get(3);
    // The height is a fixed 94 and not the box's, so the picture stays in the row's own top part
    // when nested rows make the view taller.
    if (kind == Picture && thumbnail.isValid())
        g.drawImageWithin(thumbnail, box.getX(), box.getY(), box.getWidth(), 94, juce::RectanglePlacement::centred);
    else if (kind == Audio && audioIcon)
        audioIcon->drawWithin(g,
                              juce::Rectangle<float>(static_cast<float>(mainWidth), 0.0f,
                                                     static_cast<float>(getWidth() - mainWidth),
                                                     static_cast<float>(box.getHeight())),
                              juce::RectanglePlacement::stretchToFit, 1.0f);

    const bool selected = isSelected();
    const float middle = box.getHeight() / 2.0f;
    // The shading runs from dark at the left, under the labels, to nearly clear at the right,
    // where the picture shows. Selection lightens both ends, but footage rows keep 0.1 at the
    // right instead of 0.
    const float rightAlpha = footageStyle ? (selected ? 0.1f : 0.15f) : (selected ? 0.0f : 0.15f);
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(selected ? 0.85f : 1.0f), 0.0f, middle,
                                           juce::Colours::black.withAlpha(rightAlpha),
                                           static_cast<float>(getWidth()), middle, false));
    // Without an argument, fillAll uses the current fill, which is the gradient just set.
    g.fillAll();

    if (selectionState == 0)
    {
        g.setColour(kind == Failed ? errorRed : mainMarkerColour.get(accent));
        g.fillRect(0, 0, mainWidth, box.getHeight());
    }
    else if (selectionState == 1)
    {
        g.setColour(kind == Failed ? errorRed : extraMarkerColour.get(accent));
        // Centres the narrow marker in the wide one's column: with widths 5 and 3 it starts at (5
        // - 3) / 2 = 1 and covers pixels 1 to 3.
        g.fillRect((mainWidth - extraWidth) / 2, 0, extraWidth, box.getHeight());
    }

    auto row = getBoundsInsideMargins(0, 0, 0, 0);
    // The strip starts 64 down and is 30 high, so it ends at 94, level with the bottom of the
    // picture.
    row = row.withTrimmedTop(std::min(row.getHeight(), 64)).withHeight(30);
    row.removeFromLeft(std::min(8, row.getWidth()));
    row.removeFromRight(std::min(8, row.getWidth()));
    // A second 8 on the left makes 16 there against 8 on the right: a row 250 wide leaves 226.
    row.removeFromLeft(std::min(8, row.getWidth()));
    badgeButton.setVisible(badgeShown && !statusTextShown);
    if (badgeShown)
    {
        // Of those 226 pixels, the badge takes 15, the gap 5 and the text 75, which leaves 131 for
        // the bar. At progress 0.5 the filled part is 65.5 wide.
        const int badgeWidth = std::min(15, row.getWidth());
        badgeButton.setBounds(row.getX(), row.getY() + 2, badgeWidth, 30);
        row.removeFromLeft(badgeWidth);
        row.removeFromLeft(std::min(5, row.getWidth()));
        const int textWidth = std::min(row.getWidth(), 75);
        // bar is copied without the text's width before that width is cut from row, so the two lie
        // side by side.
        auto bar = row.withTrimmedRight(textWidth);
        const auto text = row.removeFromRight(textWidth);
        const auto track = bar.withSizeKeepingCentre(bar.getWidth(), 6).toFloat();
        g.setColour(darkAccent);
        g.fillRoundedRectangle(track, 2.0f);
        g.setColour(accent);
        g.fillRoundedRectangle(track.withWidth(track.getWidth() * std::clamp(progress, 0.0f, 1.0f)), 2.0f);
        g.setFont(juce::Font(12.0f));
        g.drawText(qn::textFromUtf8(statusText), text, juce::Justification::centredRight, true);
    }
    else if (statusTextShown)
    {
        g.setColour(errorRed);
        g.setFont(juce::Font(14.0f));
        g.drawText(qn::textFromUtf8(statusText), row, juce::Justification::centredLeft, true);
    }
}

void MediaItemView::mouseEnter(const juce::MouseEvent&)
{
    removeButton.setVisible(true);
}

// The event is converted to this view's coordinates first, because the button's bounds are given
// in them.
void MediaItemView::mouseExit(const juce::MouseEvent& e)
{
    // Leaving across the remove button keeps it: the pointer went onto it.
    if (!removeButton.getBounds().contains(e.getEventRelativeTo(this).getPosition()))
        removeButton.setVisible(false);
}

void MediaItemView::buttonClicked(juce::Button* button)
{
    // The badge button has no listener here, so its clicks do not arrive.
    if (button == &removeButton)
        removeClicked();
}
