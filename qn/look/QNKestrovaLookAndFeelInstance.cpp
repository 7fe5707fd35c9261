/*
 * Sets the colour scheme in the constructor and then paints standard widgets from it, mostly by
 * asking the widget for a colour, so that a colour set on one widget overrides the scheme. Button
 * captions from both text methods meet in drawTextInButton, which alone works out the margins.
 * Alert windows share one process-wide background state, whichever look paints them: the picture
 * is generated on first use, tinted once per colour and placed at a random offset for each new
 * window. The folder and document icons are likewise made once and shared.
 */
#include "qn/look/QNKestrovaLookAndFeelInstance.h"

#include "qn/app/QNNativeWindow.h"
#include "qn/look/QNDrawing.h"
#include "qn/widgets/QNButtonBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qn {

namespace {

// Also strokes the point of the "cueSetButton" shape, so a change here shows in more than disabled
// captions.
const juce::Colour disabledTextColour{ 0xff161514u };

// The alert boxes' background: soft white swirls, at most half opaque, made once.
constexpr int alertPictureWidth = 1994;
constexpr int alertPictureHeight = 997;

juce::Image makeAlertPicture()
{
    // The last argument leaves the pixels uncleared, which is fine only because the loops below
    // write all four bytes of each pixel.
    juce::Image image(juce::Image::ARGB, alertPictureWidth, alertPictureHeight, false);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < alertPictureHeight; ++y)
    {
        uint8_t* p = data.getLinePointer(y);
        for (int x = 0; x < alertPictureWidth; ++x, p += data.pixelStride)
        {
            const float fx = float(x), fy = float(y);
            const float swirl = std::sin(fx * 0.011f + 2.5f * std::sin(fy * 0.0073f + fx * 0.0021f)) *
                                std::cos(fy * 0.009f - 1.7f * std::sin(fx * 0.0047f));
            // The swirl is a sine times a cosine and stays within -1..1, so the sum cannot
            // overflow the byte: -1 gives 0, 0.5 gives 96 and 1 gives 128.
            const auto alpha = uint8_t(std::lround(64.0f + 64.0f * swirl)); // 0..128
            // Premultiplied white.
            p[0] = p[1] = p[2] = p[3] = alpha;
        }
    }
    return image;
}

// One record serves the alert windows of every look. The white picture stays untouched as the
// source for each new tint. lastAlert is a SafePointer, so it turns null when its window is
// deleted and a later window at the same address still counts as new. random is not owned; null
// selects the system generator.
struct AlertBackground
{
    juce::Image picture;
    juce::Image tinted;
    juce::Colour tint;
    juce::Component::SafePointer<juce::Component> lastAlert;
    int offsetX = 0;
    int offsetY = 0;
    juce::Random* random = nullptr;
};

// Made on first use. Its fields have no lock, so painting alerts and calling setAlertRandom belong
// on the same thread.
AlertBackground& alertBackground()
{
    static AlertBackground background;
    return background;
}

// A private copy of the picture tinted once per colour, not on every paint.
const juce::Image& tintedAlertPicture(juce::Colour colour)
{
    auto& background = alertBackground();
    if (!background.picture.isValid())
        background.picture = makeAlertPicture();
    if (!background.tinted.isValid() || background.tint != colour)
    {
        // A juce::Image is a shared handle, so plain assignment would tint the white source too,
        // and the next colour would be multiplied onto the last one.
        background.tinted = background.picture.createCopy();
        multiplyImageByColour(background.tinted, colour);
        background.tint = colour;
    }
    return background.tinted;
}

std::unique_ptr<juce::Drawable> makeIconDrawable(const char* letter)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage(renderIconGlyph(letter, juce::Colour(0xffbbbbbbu), 32.0f));
    return drawable;
}

// A property that was never set gives the fallback; one that was set is converted to bool, so a
// stored 0 reads as false.
bool propertyOr(juce::Component& component, const char* name, bool fallback)
{
    return bool(component.getProperties().getWithDefault(name, fallback));
}

} // namespace

// Fills in the scheme that findColour falls back to when a widget has no colour of its own. Ids
// missing from the table, such as ComboBox::arrowColourId which drawComboBox reads, keep whatever
// the base look holds for them.
KestrovaLookAndFeelInstance::KestrovaLookAndFeelInstance()
{
    using namespace juce;
    const Colour transparent = Colours::transparentBlack;
    // Alpha forms as literals: JUCE 7's withAlpha rounds to nearest (0.7 gives 0xb2, 0.5 0x80), and the
    // scheme keeps the bytes of a truncating one.
    const std::pair<int, Colour> scheme[] = {
        { TextButton::buttonColourId, colours::control },
        { TextButton::buttonOnColourId, colours::accent },
        { TextButton::textColourOffId, Colours::white },
        { TextButton::textColourOnId, Colours::black },
        { ToggleButton::textColourId, Colours::white },
        { TextEditor::backgroundColourId, transparent },
        { TextEditor::textColourId, colours::text },
        { TextEditor::highlightColourId, Colour(0xcc236372u) },
        { TextEditor::highlightedTextColourId, colours::text },
        { CaretComponent::caretColourId, colours::accent },
        { TextEditor::outlineColourId, transparent },
        { TextEditor::focusedOutlineColourId, colours::control },
        { TextEditor::shadowColourId, Colour(0x38000000u) },
        { Label::backgroundColourId, transparent },
        { Label::textColourId, colours::text },
        { Label::outlineColourId, transparent },
        { Label::backgroundWhenEditingColourId, Colours::black },
        { ScrollBar::thumbColourId, Colour(0xffbbbbddu) },
        { ScrollBar::backgroundColourId, transparent },
        { TreeView::linesColourId, transparent },
        { TreeView::backgroundColourId, transparent },
        { PopupMenu::backgroundColourId, Colour(0xff343434u) },
        { PopupMenu::textColourId, colours::text },
        { PopupMenu::headerTextColourId, colours::text },
        { PopupMenu::highlightedTextColourId, colours::text },
        { PopupMenu::highlightedBackgroundColourId, Colour(0x1affffffu) },
        { ComboBox::textColourId, colours::text },
        { ComboBox::backgroundColourId, colours::control },
        { ComboBox::buttonColourId, colours::control },
        { ComboBox::outlineColourId, transparent },
        { ListBox::backgroundColourId, Colours::white },
        { ListBox::outlineColourId, transparent },
        { Slider::backgroundColourId, Colour(0xff080808u) },
        { Slider::thumbColourId, colours::accentDark },
        { Slider::trackColourId, Colour(0xff2a2a2au) },
        { Slider::rotarySliderOutlineColourId, Colour(0x66000000u) },
        { Slider::textBoxTextColourId, colours::text },
        { Slider::textBoxBackgroundColourId, transparent },
        { Slider::textBoxOutlineColourId, transparent },
        { Slider::textBoxHighlightColourId, colours::accent },
        { AlertWindow::backgroundColourId, colours::panel },
        { AlertWindow::textColourId, Colours::white },
        { AlertWindow::outlineColourId, Colour(0xff666666u) },
        { ProgressBar::backgroundColourId, Colour(0x4c5ad9ecu) },
        { ProgressBar::foregroundColourId, Colour(0xb35ad9ecu) },
        { TooltipWindow::backgroundColourId, Colour(0xffeeeebbu) },
        { TooltipWindow::textColourId, Colours::black },
        { TooltipWindow::outlineColourId, Colour(0x4c000000u) },
        { Toolbar::backgroundColourId, Colour(0xfff6f8f9u) },
        { Toolbar::separatorColourId, Colour(0x4c000000u) },
        { Toolbar::buttonMouseOverBackgroundColourId, Colour(0x4c0000ffu) },
        { Toolbar::buttonMouseDownBackgroundColourId, Colour(0x7f0000ffu) },
    };
    // Rows are applied in order and setColour replaces an earlier value, so if an id were listed
    // twice the later row would win.
    for (const auto& [id, colour] : scheme)
        setColour(id, colour);
}

// Delegates first, so a look with its own menu font still gets the whole colour scheme.
KestrovaLookAndFeelInstance::KestrovaLookAndFeelInstance(const juce::Font& menuFont) : KestrovaLookAndFeelInstance()
{
    popupMenuFont = menuFont;
}

KestrovaLookAndFeelInstance::~KestrovaLookAndFeelInstance() = default;

// The default constructor leaves popupMenuFont empty, which selects the 13-point fallback.
juce::Font KestrovaLookAndFeelInstance::getPopupMenuFont()
{
    return popupMenuFont ? *popupMenuFont : juce::Font(13.0f);
}

// The background colour passed in is ignored; colours are looked up on the button by state. A
// button named "cueSetButton" gets a tag shape with a point on the right and returns early, and
// other buttons get a rectangle.
void KestrovaLookAndFeelInstance::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                       bool isMouseOverButton, bool isButtonDown)
{
    const float w = float(button.getWidth()), h = float(button.getHeight());
    if (button.getName() == "cueSetButton")
    {
        g.setColour(isMouseOverButton || button.getToggleState() ? button.findColour(buttonDownColourId, true)
                                                                 : button.findColour(juce::TextButton::buttonColourId));
        // Three overlapping pieces make the tag. With w = 100 the rounded piece covers 0 to 10,
        // the rectangle 4 to 94, hiding the rounded piece's right-hand corners, and the triangle
        // 94 to 99.
        g.fillRoundedRectangle(0.0f, 0.0f, 10.0f, h, 3.0f);
        g.fillRect(4.0f, 0.0f, w - 10.0f, h);
        juce::Path tip;
        tip.addTriangle(w - 6.0f, -1.0f, w - 1.0f, h * 0.5f, w - 6.0f, h + 1.0f);
        g.fillPath(tip);
        // An open path along the two slanted sides only; reusing the closed triangle would also
        // stroke a line between body and point.
        juce::Path edge;
        edge.startNewSubPath(w - 6.0f, -1.0f);
        edge.lineTo(w - 1.0f, h * 0.5f);
        edge.lineTo(w - 6.0f, h + 1.0f);
        g.setColour(disabledTextColour);
        g.strokePath(edge, juce::PathStrokeType(2.0f));
        return;
    }

    juce::Colour colour;
    // Down or toggled wins over hover, but only while enabled: a disabled button that is toggled
    // on falls through to the branches below and does not show the down colour.
    if (button.isEnabled() && (button.getToggleState() || isButtonDown))
        colour = button.findColour(buttonDownColourId, true);
    else if (isMouseOverButton)
        colour = button.findColour(buttonHoverColourId, true);
    else
        colour = button.findColour(juce::TextButton::buttonColourId);
    g.setColour(colour);

    // A connected edge runs 3 pixels past the button, taking its rounded corners out of sight.
    juce::Rectangle<float> shape(0.0f, 0.0f, w, h);
    if (button.isConnectedOnLeft())
        shape = shape.withLeft(-3.0f);
    if (button.isConnectedOnRight())
        shape = shape.withRight(w + 3.0f);
    if (button.isConnectedOnTop())
        shape = shape.withTop(-3.0f);
    if (button.isConnectedOnBottom())
        shape = shape.withBottom(h + 3.0f);
    // The corner radius equals the 3-pixel overrun above. A larger radius would let the curve of a
    // connected edge show inside the button, so change the two together.
    if (propertyOr(button, "Rounded", true))
        g.fillRoundedRectangle(shape, 3.0f);
    else
        g.fillRect(shape);
}

juce::Font KestrovaLookAndFeelInstance::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    return getButtonFont(button, buttonHeight);
}

// 60% of the height, capped at 13: a height of 20 gives 12, and from 22 upwards the cap applies.
// drawButtonText reaches this through getTextButtonFont, drawButtonTextWithOffset directly.
juce::Font KestrovaLookAndFeelInstance::getButtonFont(juce::Button&, int buttonHeight)
{
    return juce::Font(std::min(float(buttonHeight) * 0.6f, 13.0f));
}

// Sets font and colour, then fits the caption into at most two lines between margins taken from
// the button's size. For an unconnected 80 x 20 button with a 12-high font and no offset, the
// vertical margin is min(4, 6) = 4 and each side margin min(7, 2 + 10 / 2) = 7, leaving 66 x 12
// for text.
void KestrovaLookAndFeelInstance::drawTextInButton(juce::Graphics& g, juce::Button& button, const juce::Font& font,
                                                   juce::Colour colour, juce::Point<int> offset)
{
    g.setFont(font);
    g.setColour(colour);
    const int w = button.getWidth(), h = button.getHeight();
    const int yIndent = std::min(4, button.proportionOfHeight(0.3f)) + offset.y;
    const int cornerSize = std::min(w, h) / 2;
    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    // A connected side has no visible rounding, so its margin is smaller: in the 80 x 20 case 2 +
    // 10 / 4 = 4 in place of 7. offset.x moves only the left edge of the text area; the right edge
    // stays where it is.
    const int leftIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2)) + offset.x;
    const int rightIndent = std::min(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    // Only a QNButtonBase carries its own justification; for other buttons the cast gives null and
    // the caption is centred.
    const auto* base = dynamic_cast<const QNButtonBase*>(&button);
    const juce::Justification justification = base ? base->getJustification() : juce::Justification::centred;
    g.drawFittedText(button.getButtonText(), leftIndent, yIndent, w - leftIndent - rightIndent, h - 2 * yIndent,
                     justification, 2);
}

// Toggled or down is tested before enabled, so a disabled button that is toggled on keeps the on
// colour.
void KestrovaLookAndFeelInstance::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool isButtonDown)
{
    juce::Colour colour;
    if (button.getToggleState() || isButtonDown)
        colour = button.findColour(juce::TextButton::textColourOnId);
    else if (button.isEnabled())
        colour = button.findColour(juce::TextButton::textColourOffId);
    else
        colour = disabledTextColour;
    drawTextInButton(g, button, getTextButtonFont(button, button.getHeight()), colour, {});
}

// Unlike drawButtonText, this asks the look itself for the colours, so text colours set on the
// button have no effect here.
void KestrovaLookAndFeelInstance::drawButtonTextWithOffset(juce::Graphics& g, juce::Button& button,
                                                           juce::Point<int> offset, bool, bool isButtonDown)
{
    juce::Colour colour;
    if (button.getToggleState() || isButtonDown)
        colour = findColour(juce::TextButton::textColourOnId);
    else if (button.isEnabled())
        colour = findColour(juce::TextButton::textColourOffId);
    else
        colour = disabledTextColour;
    drawTextInButton(g, button, getButtonFont(button, button.getHeight()), colour, offset);
}

void KestrovaLookAndFeelInstance::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                                   bool isMouseOverButton, bool isButtonDown)
{
    const float h = float(button.getHeight());
    // The 11 x 11 box is centred by height: a 24-pixel button puts its top at 12 - 5.5 = 6.5.
    drawTickBox(g, button, 5.0f, h * 0.5f - 5.5f, 11.0f, 11.0f, button.getToggleState(), button.isEnabled(),
                isMouseOverButton, isButtonDown);
    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(std::min(h * 0.6f, 12.0f));
    // Must follow setColour, which would replace the opacity along with the colour.
    if (!button.isEnabled())
        g.setOpacity(0.5f);
    // The text starts at 20, clear of the box that ends at 16, and stops 3 pixels before the right
    // edge. The max keeps the width from going negative on buttons narrower than 23.
    g.drawFittedText(button.getButtonText(), 20, 0, std::max(0, button.getWidth() - 23), button.getHeight(),
                     juce::Justification::centredLeft, 10);
}

// Reads the enabled state from the component and ignores the flag passed in. Disabled grey
// replaces the tick colour, yet the inner block is still filled, so a disabled box shows whether
// it is ticked. The block is inset by 2 on each side, 7 x 7 inside an 11 x 11 box.
void KestrovaLookAndFeelInstance::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y,
                                              float w, float h, bool ticked, bool, bool, bool)
{
    juce::Colour colour = ticked ? component.findColour(tickColourId, true) : juce::Colour(0xff707070u);
    if (!component.isEnabled())
        colour = juce::Colour(0xffd3d3d3u);
    g.setColour(colour);
    g.drawRoundedRectangle(x, y, w, h, 2.0f, 1.5f);
    if (ticked)
        g.fillRoundedRectangle(x + 2.0f, y + 2.0f, w - 4.0f, h - 4.0f, 1.5f);
}

juce::Path KestrovaLookAndFeelInstance::getTickShape(float height)
{
    juce::Path circle;
    circle.addEllipse(0.0f, 0.0f, height, height);
    return circle;
}

// Returns a new window that the caller must take over, as JUCE expects of this method. The last
// button has the result 0 and answers to Escape: one button gives 0, two give 1 and 0, three give
// 1, 2 and 0. Any other count adds no button. The associated component is not passed on to the
// window.
juce::AlertWindow* KestrovaLookAndFeelInstance::createAlertWindow(
    const juce::String& title, const juce::String& message, const juce::String& button1, const juce::String& button2,
    const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons, juce::Component*)
{
    using juce::KeyPress;
    auto* alert = new juce::AlertWindow(title, message, iconType, nullptr);
    if (numButtons == 1)
    {
        alert->addButton(button1, 0, KeyPress(KeyPress::escapeKey), KeyPress(KeyPress::returnKey));
    }
    else
    {
        // With two or three buttons, the first letters of the first two captions act as lower-case
        // shortcuts.
        const KeyPress first(int(juce::CharacterFunctions::toLowerCase(button1[0])), 0, 0);
        KeyPress second(int(juce::CharacterFunctions::toLowerCase(button2[0])), 0, 0);
        // Two captions with the same initial, such as "Save" and "Skip", would claim one key; the
        // first button keeps it and the second gets an empty KeyPress.
        if (first == second)
            second = KeyPress();
        if (numButtons == 2)
        {
            alert->addButton(button1, 1, KeyPress(KeyPress::returnKey), first);
            alert->addButton(button2, 0, KeyPress(KeyPress::escapeKey), second);
        }
        else if (numButtons == 3)
        {
            // With three buttons Return is bound to none of them, and the third has Escape but no
            // letter.
            alert->addButton(button1, 1, first);
            alert->addButton(button2, 2, second);
            alert->addButton(button3, 0, KeyPress(KeyPress::escapeKey));
        }
    }
    // The native handle comes from the peer, which exists only while the window is on the desktop;
    // without one the level is left alone.
    if (auto* peer = alert->getPeer())
        setWindowLevel(peer->getNativeHandle(), 2, 1);
    return alert;
}

// Keeps the bare pointer, so the generator must outlive its use here or be replaced first; null
// goes back to the system generator. A window that already has its offsets keeps them.
void KestrovaLookAndFeelInstance::setAlertRandom(juce::Random* random)
{
    alertBackground().random = random;
}

void KestrovaLookAndFeelInstance::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert,
                                               const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    g.fillAll(alert.findColour(juce::AlertWindow::backgroundColourId));
    auto& background = alertBackground();
    // A new window shows a new part of the picture; the same window keeps its part.
    if (background.lastAlert.getComponent() != &alert)
    {
        juce::Random& random = background.random ? *background.random : juce::Random::getSystemRandom();
        background.lastAlert = &alert;
        // Both offsets are negative, -1800..-1 across and -900..-1 down, so the picture's top left
        // corner lies outside the window. Since the picture is 1994 x 997, at least 194 x 97
        // pixels of it remain to the right and below the origin; beyond its end the plain fill
        // shows.
        background.offsetX = random.nextInt(1800) - 1800;
        background.offsetY = random.nextInt(900) - 900;
    }
    // drawImageAt uses the context's current opacity, so it is set to full before the picture is
    // drawn.
    g.setOpacity(1.0f);
    g.drawImageAt(tintedAlertPicture(colours::accent), background.offsetX, background.offsetY);
    textLayout.draw(g, textArea.toFloat());
}

int KestrovaLookAndFeelInstance::getAlertBoxWindowFlags()
{
    return juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow;
}

int KestrovaLookAndFeelInstance::getAlertWindowButtonHeight()
{
    return 22;
}

juce::Font KestrovaLookAndFeelInstance::getAlertWindowFont()
{
    return juce::Font(13.0f);
}

// The empty body means that an alert makes no sound through this look.
void KestrovaLookAndFeelInstance::playAlertSound()
{
}

void KestrovaLookAndFeelInstance::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                                  double progress, const juce::String& textToShow)
{
    const juce::Colour background = bar.findColour(juce::ProgressBar::backgroundColourId);
    const juce::Colour foreground = bar.findColour(juce::ProgressBar::foregroundColourId);
    g.fillAll(background);
    // Values outside 0..1 are clamped, so the negative progress JUCE uses for an indeterminate
    // task draws an empty bar, not an animation.
    const double p = juce::jlimit(0.0, 1.0, progress);
    // The fill stays inside a one-pixel margin: width 102 at progress 0.25 gives 25 of 100 pixels.
    // The max keeps the upper limit from dropping below 0 on bars narrower than 2.
    const int filled = juce::jlimit(0, std::max(0, width - 2), juce::roundToInt(double(width - 2) * p));
    g.setColour(foreground);
    g.fillRect(1, 1, filled, height - 2);
    if (textToShow.isNotEmpty())
    {
        // Chosen against both colours, because the centred text can lie across the boundary
        // between filled and empty parts.
        g.setColour(juce::Colour::contrasting(background, foreground));
        g.setFont(float(height) * 0.6f);
        g.drawText(textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void KestrovaLookAndFeelInstance::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                                           juce::Colour, bool isOpen, bool)
{
    // Only the area's left edge is used, cut to a whole pixel (5.7 becomes 5); the heights are
    // fixed numbers. An open item points down, a closed one right.
    const float x0 = float(int(area.getX()));
    juce::Path arrow;
    if (isOpen)
        arrow.addTriangle(x0 + 10.0f, 10.0f, x0 + 18.0f, 10.0f, x0 + 14.0f, 16.0f);
    else
        arrow.addTriangle(x0 + 11.0f, 8.0f, x0 + 17.0f, 12.0f, x0 + 11.0f, 16.0f);
    g.setColour(juce::Colour(0xff808080u));
    g.fillPath(arrow);
}

// Made on the first call and kept by the static, so callers may hold the pointer but must not
// delete it. The document image works the same way.
const juce::Drawable* KestrovaLookAndFeelInstance::getDefaultFolderImage()
{
    static const auto folder = makeIconDrawable("V");
    return folder.get();
}

const juce::Drawable* KestrovaLookAndFeelInstance::getDefaultDocumentFileImage()
{
    static const auto document = makeIconDrawable("W");
    return document.get();
}

void KestrovaLookAndFeelInstance::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                                     const juce::String& filename, juce::Image*,
                                                     const juce::String& fileSizeDescription,
                                                     const juce::String& fileTimeDescription, bool isDirectory,
                                                     bool isItemSelected, int,
                                                     juce::DirectoryContentsDisplayComponent&)
{
    if (isItemSelected)
        g.fillAll(findColour(juce::DirectoryContentsDisplayComponent::highlightColourId));
    g.setColour(findColour(juce::DirectoryContentsDisplayComponent::textColourId));
    g.setFont(13.0f);
    // The icon handed in for the row is ignored; the shared folder or document image is drawn in
    // its place.
    if (const auto* image = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        image->drawAt(g, 4.0f, -7.0f, 1.0f);
    // Only files in rows wider than 450 get the size and date columns. At width 500 the name runs
    // from 28 to 350, the size from 350 to 392 and the date from 400 to 492. Directories and
    // narrower rows give the name the whole width.
    if (width > 450 && !isDirectory)
    {
        const int sizeX = juce::roundToInt(0.7f * float(width));
        const int dateX = juce::roundToInt(0.8f * float(width));
        g.drawFittedText(filename, 28, 0, sizeX - 28, height, juce::Justification::centredLeft, 1);
        g.setFont(13.0f * 0.5f);
        g.setColour(juce::Colour(0xff555555u));
        g.drawFittedText(fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight,
                         1);
        g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight,
                         1);
    }
    else
    {
        g.drawFittedText(filename, 28, 0, width - 28, height, juce::Justification::centredLeft, 1);
    }
}

void KestrovaLookAndFeelInstance::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX,
                                               int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    juce::Colour fill = box.findColour(juce::ComboBox::buttonColourId);
    // Hover shows only on a box filled with exactly the accent colour; other fills do not react.
    // Passing true counts the mouse over child components too, so pointing at the box's label
    // works as well.
    if (fill == colours::accent && box.isMouseOver(true))
        fill = box.findColour(buttonHoverColourId, false);
    g.setColour(fill);
    // A box without the property counts as rounded.
    const bool rounded = box.getProperties().getWithDefault("roundedCorners", true) == juce::var(true);
    if (rounded)
        g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), 3.0f);
    else
        g.fillRect(0, 0, width, height);
    if (box.isEnabled())
    {
        const float bx = float(buttonX), by = float(buttonY), bw = float(buttonW), bh = float(buttonH);
        juce::Path arrow;
        // Points down: for a 20 x 20 button area at the origin the corners are (10, 14), (14, 9)
        // and (6, 9). A disabled box gets no arrow at all.
        arrow.addTriangle(bx + bw * 0.5f, by + bh * 0.7f, bx + bw * 0.7f, by + bh * 0.45f, bx + bw * 0.3f,
                          by + bh * 0.45f);
        g.setColour(box.findColour(juce::ComboBox::arrowColourId));
        g.fillPath(arrow);
    }
}

juce::Font KestrovaLookAndFeelInstance::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(13.0f);
}

// The combo box takes ownership of the label. A box named "Mode" gets a label named "ModeLabel";
// an unnamed box gets an unnamed label.
juce::Label* KestrovaLookAndFeelInstance::createComboBoxTextBox(juce::ComboBox& box)
{
    return new juce::Label(box.getName().isNotEmpty() ? box.getName() + "Label" : juce::String(), juce::String());
}

void KestrovaLookAndFeelInstance::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // While the label is being edited its text is left out, since the editor on top shows it;
    // background and outline are still drawn.
    if (!label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const juce::Font font(getLabelFont(label));
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // The "small" property shortens only what is drawn: "Opacity" appears as "O..." while the
        // label keeps its full text.
        const juce::String text =
            propertyOr(label, "small", false) ? label.getText().substring(0, 1) + "..." : label.getText();
        // The line limit is the number of whole lines that fit, 2 for an area 30 high with a
        // 13-high font, and never below 1 even if the area is lower than the font.
        g.drawFittedText(text, area, label.getJustificationType(),
                         std::max(1, int(float(area.getHeight()) / font.getHeight())),
                         label.getMinimumHorizontalScale());
        // The drawRect at the end uses the current colour, which at this point is still the text
        // colour.
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    g.drawRect(label.getLocalBounds());
}

// Leaves one pixel free along each long side of the bar, so a vertical bar 8 wide is filled 6
// wide. The max calls keep bars thinner than 2 pixels from getting a negative size.
void KestrovaLookAndFeelInstance::drawStretchableLayoutResizerBar(juce::Graphics& g, int w, int h,
                                                                  bool isVerticalBar, bool isMouseOver,
                                                                  bool isMouseDragging)
{
    g.setColour(isMouseOver || isMouseDragging ? juce::Colour(0xff282828u) : juce::Colours::black);
    if (isVerticalBar)
        g.fillRect(1, 0, std::max(0, w - 2), std::max(0, h));
    else
        g.fillRect(0, 1, std::max(0, w), std::max(0, h - 2));
}

// Renders the shadow of the path once into cachedImage, which the caller keeps by reference, and
// later calls only copy it. It stays as it is until the caller passes a null image again, which a
// new size or path therefore requires. The path itself is not filled here.
void KestrovaLookAndFeelInstance::drawCallOutBoxBackground(juce::CallOutBox& box, juce::Graphics& g,
                                                           const juce::Path& path, juce::Image& cachedImage)
{
    if (cachedImage.isNull())
    {
        // Without an area there is nothing to render; returning here leaves the cache null, so a
        // later paint tries again.
        if (box.getWidth() <= 0 || box.getHeight() <= 0)
            return;
        // Cleared to transparent, as the shadow covers only some of the pixels and the rest must
        // let the background through.
        cachedImage = juce::Image(juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics shadow(cachedImage);
        juce::DropShadow(juce::Colours::black.withAlpha(0.7f), 8, { 0, 2 }).drawForPath(shadow, path);
    }
    // An opaque colour brings the context back to full opacity, which drawImageAt applies to the
    // image.
    g.setColour(juce::Colours::black);
    g.drawImageAt(cachedImage, 0, 0);
}

int KestrovaLookAndFeelInstance::getCallOutBoxBorderSize(const juce::CallOutBox&)
{
    return 0;
}

} // namespace qn
