// The base look's popup menus and menu bar: dark, rounded, a faint highlight under the hovered
// entry and the accent colour for ticks.
#include "qn/look/QNKestrovaLookAndFeelInstance.h"

#include <algorithm>

namespace qn {

// One colour serves both fills. The square fill covers the top-left quarter and the rounded fill
// then paints the whole menu over it, so just that corner loses its rounding.
void KestrovaLookAndFeelInstance::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    // The application menu hangs from its bar: its corner under the bar stays square.
    if (squareTopLeftMenuCorner)
        g.fillRect(0.0f, 0.0f, float(width) * 0.5f, float(height) * 0.5f);
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), 3.0f);
}

// Paints one entry in layers: highlight, text, icon or tick, submenu arrow, shortcut. The columns
// are derived from the row height, so the width that getIdealPopupMenuItemSize reports has to
// leave room for them.
void KestrovaLookAndFeelInstance::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    bool isSeparator, bool isActive, bool isHighlighted,
                                                    bool isTicked, bool hasSubMenu, const juce::String& text,
                                                    const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                                    const juce::Colour* textColour)
{
    if (isSeparator)
    {
        g.setColour(juce::Colour(0x12ffffffu));
        // In a 10 pixel row the line runs from 10 * 0.5 - 1 = 4 to 6, centred on the row.
        g.fillRect(0.0f, float(area.getHeight()) * 0.5f - 1.0f, float(area.getWidth()), 2.0f);
        return;
    }

    const int w = std::max(0, area.getWidth());
    const int h = std::max(0, area.getHeight());
    if (isHighlighted)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(area);
    }

    juce::Font font = getPopupMenuFont();
    // Text may be at most the row height divided by 1.3. A 23 pixel row allows about 17.7, so a
    // font of 13 stays as it is, while a 13 pixel row shrinks it to 10.
    const float maxFontHeight = float(area.getHeight()) / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight(maxFontHeight);
    g.setFont(font);

    // The icon column is 5/4 of the row height in integer maths, but never wider than the row. In
    // a 200 x 23 row at the origin it is 28 wide, the icon gets 22 x 17 at (3, 3), and the text
    // starts at 28 and is 169 wide, ending 3 short of the right edge. The clamps keep tiny rows
    // from giving negative sizes.
    const int iconW = std::min(w, h * 5 / 4);
    const juce::Rectangle<float> iconArea(float(area.getX() + 3), float(area.getY() + 3), float(std::max(0, iconW - 6)),
                                          float(std::max(0, h - 6)));
    const juce::Rectangle<int> textArea(area.getX() + iconW, area.getY(), w - iconW - std::min(3, w - iconW),
                                        h - std::min(1, h));

    // An entry's own colour holds just while it is not highlighted. The alpha is replaced, not
    // multiplied, so even a translucent colour comes out at 0.9, or at 0.3 when inactive.
    juce::Colour colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    if (isHighlighted)
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    colour = colour.withAlpha(isActive ? 0.9f : 0.3f);
    g.setColour(colour);
    g.drawFittedText(text, textArea, juce::Justification::centredLeft, 1);

    // An icon takes the column before a tick does, so a ticked entry with an icon shows no tick. A
    // small icon keeps its own size.
    if (icon != nullptr)
    {
        icon->drawWithin(g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                         1.0f);
    }
    else if (isTicked)
    {
        // In a 23 pixel row the inset is 17 / 4 = 4.25, which leaves a box of 13.5 x 8.5 for the
        // tick.
        const float inset = iconArea.getHeight() / 4.0f;
        const juce::Rectangle<float> tickBox(iconArea.getX() + inset, iconArea.getY() + inset,
                                             std::max(0.0f, iconArea.getWidth() - 2.0f * inset),
                                             std::max(0.0f, iconArea.getHeight() - 2.0f * inset));
        // The height asked for here does not matter: the transform scales the shape to the box and
        // keeps its proportions.
        const juce::Path tick = getTickShape(1.0f);
        g.setColour(colours::accent);
        g.fillPath(tick, tick.getTransformToScaleToFit(tickBox, true));
        // The submenu arrow is filled with whatever colour is current, so the accent must not stay
        // set.
        g.setColour(colour);
    }

    if (hasSubMenu)
    {
        // With the text area ending at 197, the arrow's base stands at x = 181 and its tip at
        // 185.8.
        const float x = float(textArea.getRight() - 16);
        const float cy = float(area.getY() + textArea.getHeight() / 2);
        juce::Path arrow;
        arrow.addTriangle(x, cy - 4.0f, x, cy + 4.0f, x + 4.8f, cy);
        g.fillPath(arrow);
    }

    // This replaces the entry's alpha too, so shortcuts are equally faint on active and inactive
    // entries.
    g.setColour(colour.withAlpha(0.3f));
    if (shortcutKeyText.isNotEmpty())
    {
        // Derived from the capped font, so a shortcut shrinks along with its entry in a low row;
        // 13 becomes 9.75.
        juce::Font shortcutFont = font;
        shortcutFont.setHeight(font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale(0.95f);
        g.setFont(shortcutFont);
        g.drawText(shortcutKeyText, textArea.getX(), area.getY(), textArea.getWidth() - 12, textArea.getHeight(),
                   juce::Justification::centredRight, true);
    }
}

void KestrovaLookAndFeelInstance::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                             const juce::String& sectionName)
{
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.5f));
    g.setFont(getPopupMenuFont().boldened());
    // Headers line up with the entries' text, whatever column the area starts in.
    g.drawFittedText(sectionName, 25, area.getY(), area.getWidth(), area.getHeight(),
                     juce::Justification::centredLeft, 1);
}

void KestrovaLookAndFeelInstance::drawPopupMenuUpDownArrow(juce::Graphics& g, int width, int height,
                                                           bool isScrollUpArrow)
{
    const juce::Colour background = findColour(juce::PopupMenu::backgroundColourId);
    const float fw = float(width), fh = float(height);
    // The strip is solid from its outer edge to the middle, then fades to clear towards the
    // entries: downwards for the up arrow, upwards for the down arrow.
    g.setGradientFill(juce::ColourGradient(background, 0.0f, fh * 0.5f, background.withAlpha(0.0f), 0.0f,
                                           isScrollUpArrow ? fh : 0.0f, false));
    g.fillRect(1.0f, 1.0f, fw - 2.0f, fh - 2.0f);

    const float cx = fw * 0.5f;
    // In a 20 pixel strip the base is 12 wide. The up arrow has its base at y = 12 and its tip at
    // 6, the down arrow the reverse.
    const float halfBase = 0.3f * fh;
    const float baseY = (isScrollUpArrow ? 0.6f : 0.3f) * fh;
    const float tipY = (isScrollUpArrow ? 0.3f : 0.6f) * fh;
    juce::Path arrow;
    arrow.addTriangle(cx - halfBase, baseY, cx + halfBase, baseY, cx, tipY);
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.5f));
    g.fillPath(arrow);
}

void KestrovaLookAndFeelInstance::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                                            int standardMenuItemHeight, int& idealWidth,
                                                            int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // Half a standard row, rounded down: 23 gives 11.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }
    // The height must be set before the width, which uses it. Text of 40 pixels in a 23 pixel row
    // asks for 40 + 46 = 86, enough for the 28 pixel icon column and some space at the right.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : 23;
    idealWidth = getPopupMenuFont().getStringWidth(text) + 2 * idealHeight;
}

int KestrovaLookAndFeelInstance::getMenuWindowFlags()
{
    return juce::ComponentPeer::windowHasDropShadow;
}

void KestrovaLookAndFeelInstance::preparePopupMenuWindow(juce::Component& window)
{
    // The rounded corners show what lies behind the menu.
    window.setOpaque(false);
}

void KestrovaLookAndFeelInstance::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool,
                                                        juce::MenuBarComponent& bar)
{
    // The bar is asked for the colour, so one set on the bar itself comes before the look's.
    g.fillAll(bar.findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(juce::Colours::black);
    g.fillRect(0, height - 1, width, 1);
}

juce::Font KestrovaLookAndFeelInstance::getMenuBarFont(juce::MenuBarComponent&, int, const juce::String&)
{
    // Measuring and drawing both take their font from here, which keeps a title's width in step
    // with its text. popupMenuFont has no effect on it.
    return juce::Font(13.0f);
}

int KestrovaLookAndFeelInstance::getMenuBarItemWidth(juce::MenuBarComponent& bar, int itemIndex,
                                                     const juce::String& itemText)
{
    // The bar height serves as padding: 40 pixels of text in a 24 pixel bar gives 64, or 12 on
    // either side once centred.
    return getMenuBarFont(bar, itemIndex, itemText).getStringWidth(itemText) + bar.getHeight();
}

void KestrovaLookAndFeelInstance::drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex,
                                                  const juce::String& itemText, bool isMouseOverItem,
                                                  bool isMenuOpen, bool, juce::MenuBarComponent& bar)
{
    // Disabled is tested first, so a disabled bar shows no hover or open highlight.
    if (!bar.isEnabled())
    {
        g.setColour(bar.findColour(juce::PopupMenu::textColourId).withMultipliedAlpha(0.5f));
    }
    else if (isMouseOverItem || isMenuOpen)
    {
        g.fillAll(bar.findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.setColour(bar.findColour(juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour(bar.findColour(juce::PopupMenu::textColourId));
    }
    g.setFont(getMenuBarFont(bar, itemIndex, itemText));
    g.drawFittedText(itemText, 0, 0, width, height, juce::Justification::centred, 1);
    // The highlight fill covers the bottom line drawn by drawMenuBarBackground, so the item draws
    // its part of it again.
    g.setColour(juce::Colours::black);
    g.fillRect(0, height - 1, width, 1);
}

} // namespace qn
