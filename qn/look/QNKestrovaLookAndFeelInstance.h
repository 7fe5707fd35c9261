#pragma once

#include "qn/look/QNColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace qn {

// The base look of the UI library: the dark colour scheme and the drawing of buttons, tick boxes,
// labels, combo boxes, alert windows, progress bars, tree views, file rows, call-out boxes and
// resizer bars. Whatever it does not draw keeps juce::LookAndFeel_V3's drawing. Component
// properties it reads: "Rounded" (text buttons, default true), "roundedCorners" (combo boxes,
// default true), "small" (labels, default false); a button named "cueSetButton" is drawn as a tag.
class KestrovaLookAndFeelInstance : public juce::LookAndFeel_V3
{
public:
    KestrovaLookAndFeelInstance();
    // With a popup-menu font of its own (a choice submenu's flat look).
    explicit KestrovaLookAndFeelInstance(const juce::Font& menuFont);
    ~KestrovaLookAndFeelInstance() override;

    // popupMenuFont when set, else a plain font of height 13.
    juce::Font getPopupMenuFont() override;

    // Popup menus and the menu bar (QNKestrovaLookAndFeelMenus.cpp)
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    void drawPopupMenuUpDownArrow(juce::Graphics& g, int width, int height, bool isScrollUpArrow) override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    int getMenuWindowFlags() override;
    void preparePopupMenuWindow(juce::Component& window) override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& bar) override;
    juce::Font getMenuBarFont(juce::MenuBarComponent& bar, int itemIndex, const juce::String& itemText) override;
    int getMenuBarItemWidth(juce::MenuBarComponent& bar, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                         bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                         juce::MenuBarComponent& bar) override;

    // Buttons
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                        bool isButtonDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                          bool isButtonDown) override;
    void drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    juce::Path getTickShape(float height) override;

    // Alert windows
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowFont() override;
    void playAlertSound() override;

    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         const juce::String& textToShow) override;

    void drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                  juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;

    // File browsers
    const juce::Drawable* getDefaultFolderImage() override;
    const juce::Drawable* getDefaultDocumentFileImage() override;
    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent& component) override;

    // Combo boxes and labels
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox& box) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    void drawStretchableLayoutResizerBar(juce::Graphics& g, int w, int h, bool isVerticalBar, bool isMouseOver,
                                         bool isMouseDragging) override;

    void drawCallOutBoxBackground(juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                  juce::Image& cachedImage) override;
    int getCallOutBoxBorderSize(const juce::CallOutBox& box) override;

    // Scroll bars, sliders and tabs (QNKestrovaLookAndFeelSliders.cpp). A parameter slider is
    // drawn over its display range and value, with the thumb at its normalised value.
    juce::ScrollBar* createScrollBar(bool isVertical) override;
    void drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    juce::ImageEffectFilter* getScrollbarEffect() override { return nullptr; }
    int getDefaultScrollbarWidth() override { return 12; }
    int getScrollbarButtonSize(juce::ScrollBar&) override { return 0; }

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Button* createSliderButton(juce::Slider& slider, bool isIncrement) override;
    juce::NumericLabel* createSliderTextBox(juce::Slider& slider) override;
    juce::ImageEffectFilter* getSliderEffect(juce::Slider&) override { return nullptr; }

    int getTabButtonOverlap(int) override { return 0; }
    int getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth) override;
    void drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabButtonText(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                           bool isMouseDown) override;
    void drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}

    // The button font of any button: plain, min(buttonHeight * 0.6, 13).
    virtual juce::Font getButtonFont(juce::Button& button, int buttonHeight);
    // A button's text as drawButtonText draws it, with the font of getButtonFont, this look's own
    // colours and the text box moved by offset.
    virtual void drawButtonTextWithOffset(juce::Graphics& g, juce::Button& button, juce::Point<int> offset,
                                          bool isMouseOverButton, bool isButtonDown);

    // Where alert boxes take their background offsets from: the system generator unless set. The
    // generator must outlive its use; null goes back to the system one.
    static void setAlertRandom(juce::Random* random);

    // Popup menus with a square top-left corner (the application menu's instance).
    bool squareTopLeftMenuCorner = false;
    // The popup-menu font, when set.
    std::optional<juce::Font> popupMenuFont;

private:
    void drawTextInButton(juce::Graphics& g, juce::Button& button, const juce::Font& font, juce::Colour colour,
                          juce::Point<int> offset);
};

} // namespace qn
