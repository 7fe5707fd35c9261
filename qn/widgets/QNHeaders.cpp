#include "qn/widgets/QNHeaders.h"

#include "qn/app/QNWellFormedText.h"
#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNDrawing.h"

#include <algorithm>

namespace qn {

namespace {

const std::string headerHeightKey = style::header_height::id;
const std::string primaryKey = style::primary_color::id;
const std::string primaryHoverKey = style::primary_hover_color::id;
const std::string primaryHighlightKey = style::primary_highlight_color::id;
const std::string borderHighlightKey = style::border_highlight_color::id;
const std::string textKey = style::text_color::id;
const std::string mouseStateKey = style::mouse_state::id;

constexpr int menuHotspot = 24;

// The bottom strip of the area, at most one pixel high, outlined in the current colour.
void drawBottomLine(juce::Graphics& g, juce::Rectangle<int>& area)
{
    g.drawRect(area.removeFromBottom(std::min(area.getHeight(), 1)), 1);
}

const juce::Font& menuIconFont()
{
    static const juce::Font font = getIconFont().withHeight(22.0f);
    return font;
}

} // namespace

SectionHeader::SectionHeader(std::string sectionTitle) : View(), title(std::move(sectionTitle))
{
    style[headerHeightKey] = 24;
    listen(headerHeightKey);
    listen(primaryKey);
    listen(primaryHoverKey);
    listen(primaryHighlightKey);
    repaintWhenUpdated(textKey);
    repaintWhenUpdated(lineColorKey);
    repaintWhenUpdated({ &marginLeft, &marginTop, &marginRight, &marginBottom });
    desiredSize = style::ViewSize{ 300, 24 };
}

SectionHeader::~SectionHeader()
{
    // The delegate leaves the button before the button goes.
    buttonDelegate.reset();
    iconButton.reset();
}

void SectionHeader::styleChanged(const std::string& name)
{
    if (name == headerHeightKey)
    {
        repaint();
        desiredSize = style::ViewSize{ 300, readStyle<int>(*this, headerHeightKey).value_or(24) };
    }
    else if (name == primaryKey)
    {
        if (iconButton)
            if (auto colour = readStyle<juce::Colour>(*this, primaryKey))
                iconButton->setColour(juce::TextButton::buttonColourId, *colour);
        repaint();
    }
    else if (name == primaryHoverKey)
    {
        if (iconButton)
            if (auto colour = readStyle<juce::Colour>(*this, primaryHoverKey))
                iconButton->setColour(buttonHoverColourId, *colour);
    }
    else if (name == primaryHighlightKey)
    {
        if (iconButton)
            if (auto colour = readStyle<juce::Colour>(*this, primaryHighlightKey))
                iconButton->setColour(buttonDownColourId, *colour);
    }
}

void SectionHeader::resized()
{
    const auto area = getBoundsInsideMargins(0, 0, 0, 0);
    if (iconButton)
    {
        const int b = std::min(getHeight(), area.getWidth());
        iconButton->setBounds(area.getX() + 6, area.getY() + 6, std::max(0, b - 12), std::max(0, area.getHeight() - 12));
    }
    repaint();
}

void SectionHeader::paint(juce::Graphics& g)
{
    auto area = getBoundsInsideMargins(0, 0, 0, 0);
    g.setColour(readStyle<juce::Colour>(*this, lineColorKey).value_or(juce::Colours::black));
    drawBottomLine(g, area);
    if (iconButton)
    {
        const int c = std::min(getHeight() + spacingX.get(0), area.getWidth());
        area.removeFromLeft(c);
    }
    g.setColour(readStyle<juce::Colour>(*this, textKey).value_or(juce::Colours::black));
    g.drawText(qn::textFromUtf8(title), area, juce::Justification::centredLeft, true);
}

void SectionHeader::setIconButton(FontIcon icon)
{
    if (buttonDelegate)
        buttonDelegate.reset();
    if (iconButton)
        removeChildComponent(iconButton.get());
    iconButton = std::make_unique<FontButton>(juce::String());
    auto& button = *iconButton;
    button.setBackgroundStyle(4);
    button.setClickingTogglesState(true);
    button.setFont(icon.font);
    button.setTextOffset(0, -2);

    button.setColour(juce::TextButton::textColourOnId, colours::accent);
    button.setColour(buttonOutlineColourId, readStyle<juce::Colour>(*this, primaryKey).value_or(colours::accentDark));
    button.setColour(buttonOutlineHoverColourId,
                     readStyle<juce::Colour>(*this, borderHighlightKey).value_or(colours::accent));
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    if (auto colour = readStyle<juce::Colour>(*this, primaryHoverKey))
        button.setColour(buttonHoverColourId, *colour);
    if (auto colour = readStyle<juce::Colour>(*this, primaryHighlightKey))
        button.setColour(buttonDownColourId, *colour);

    buttonDelegate = std::make_unique<ButtonDelegate>();
    FontButton* target = iconButton.get();
    buttonDelegate->callback = [this, target, glyph = icon.text] {
        target->setButtonText(target->getToggleState() ? glyph : juce::String());
        foldSignal(target->getToggleState());
    };
    buttonDelegate->setButton(target);

    button.setToggleState(true, juce::sendNotification);
    addAndMakeVisible(button);
    resized();
}

void SectionHeader::setFoldState(bool state)
{
    if (iconButton)
        iconButton->setToggleState(state, juce::sendNotification);
}

PropertyHeader::PropertyHeader(std::string name, std::string text) : View("propertyHeader")
{
    label = std::make_unique<juce::Label>(qn::textFromUtf8(name),
                                          juce::translate(qn::textFromUtf8(text)));
    label->setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::plain));
    label->setJustificationType(juce::Justification::centredRight);
    label->setEditable(false, false, false);
    label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0u));
    label->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*label);

    desiredSize = style::ViewSize{ 87, 24 };
    listen(primaryKey);
    listen(mouseStateKey);
}

PropertyHeader::~PropertyHeader()
{
    if (foldButton)
        foldButton->removeListener(this);
    foldButton.reset();
    label.reset();
}

void PropertyHeader::setText(const std::string& text)
{
    label->setText(juce::translate(qn::textFromUtf8(text)), juce::dontSendNotification);
}

void PropertyHeader::setJustification(juce::Justification justification)
{
    label->setJustificationType(justification);
}

void PropertyHeader::setEditable(bool editable)
{
    label->setEditable(false, editable, true);
    label->setInterceptsMouseClicks(editable, editable);
}

void PropertyHeader::setMenuEnabled(bool enabled)
{
    menuEnabled = enabled;
    if (!menuEnabled && hovered)
        hovered = false;
    resized();
}

void PropertyHeader::setFoldable(bool foldable)
{
    if (foldable && !foldButton)
    {
        foldButton = std::make_unique<FoldButton>();
        foldButton->setName("propertyFoldButton");
        foldButton->setInterceptsMouseClicks(true, true);
        foldButton->setWantsKeyboardFocus(false);
        foldButton->addListener(this);
        addAndMakeVisible(*foldButton);
    }
    else if (!foldable && foldButton)
    {
        foldButton->removeListener(this);
        foldButton.reset();
    }
    resized();
}

void PropertyHeader::setMenuIconShown(bool shown)
{
    menuIconShown = shown;
    repaint();
}

void PropertyHeader::styleChanged(const std::string& name)
{
    if (name == primaryKey)
    {
        if (auto colour = readStyle<juce::Colour>(*this, primaryKey))
            label->setColour(juce::Label::textColourId, *colour);
    }
    else if (name == mouseStateKey)
    {
        if (auto state = readStyle<int>(*this, mouseStateKey))
        {
            hovered = (*state == 0 || *state == 1) ? menuEnabled : false;
            repaint();
        }
    }
}

void PropertyHeader::mouseDown(const juce::MouseEvent& e)
{
    if (menuEnabled && e.x <= menuHotspot && e.y <= menuHotspot)
        menuRequested();
}

void PropertyHeader::resized()
{
    if (menuEnabled)
        label->setBounds(15, 1, 70, 20);
    else
        label->setBounds(3, 1, 82, 20);
    if (foldButton)
        foldButton->setBounds(5, 5, 16, 16);
}

void PropertyHeader::paint(juce::Graphics& g)
{
    if (hovered || menuIconShown)
    {
        g.setFont(menuIconFont());
        g.setColour(colours::controlLight.withAlpha(0.3f));
        g.drawText("C", juce::Rectangle<int>(0, -1, 22, 22), juce::Justification::centred, true);
    }
    if (drawLine.get(false))
    {
        g.setColour(juce::Colours::black);
        g.fillRect(getWidth() - 1, 0, 1, getHeight());
    }
}

void PropertyHeader::buttonClicked(juce::Button* button)
{
    if (button == nullptr || button != foldButton.get())
        return;
    const bool state = !foldButton->getToggleState();
    foldButton->setToggleState(state, juce::dontSendNotification);
    foldSignal(state);
}

Separator::Separator() : View()
{
    repaintWhenUpdated(primaryKey);
    desiredSize = style::ViewSize{ 300, 1 };
}

void Separator::paint(juce::Graphics& g)
{
    auto area = getBoundsInsideMargins(0, 0, 0, 0);
    g.setColour(readStyle<juce::Colour>(*this, primaryKey).value_or(juce::Colours::black));
    drawBottomLine(g, area);
}

} // namespace qn
