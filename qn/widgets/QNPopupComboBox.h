#pragma once

#include "core/signals/ZKStrategy.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"
#include "qn/widgets/QNStyleTarget.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace qn {

// The styled drop-down: one line of text on a rounded fill with a small arrow. It keeps no
// choices; its owner builds the menu anew each time it opens (popupMenu), whose entries act
// through their own actions, and sets the shown text (setText). Colours, offsets and sizes come
// from the style sheet. Message thread only.
class PopupComboBox : public View
{
public:
    class PImpl;

    // Draws the box from the owner's styles; its menus use the owner's font.
    class ComboLook : public KestrovaLookAndFeelInstance
    {
    public:
        explicit ComboLook(PopupComboBox& owner);

        juce::Font getPopupMenuFont() override;
        void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                          int buttonW, int buttonH, juce::ComboBox& box) override;
        juce::Font getComboBoxFont(juce::ComboBox& box) override;
        void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;

    private:
        // A numeric style of the owner; 0 when it holds no double.
        double number(const std::string& name) const;

        PopupComboBox* owner;
    };

    explicit PopupComboBox(const juce::String& componentName);
    ~PopupComboBox() override;

    void setText(const juce::String& text);
    void setFont(const juce::Font& font);
    const juce::Font& getFont() const { return font; }

    void resized() override;
    void styleChanged(const std::string& name) override;

    juce::ComboBox& getComboBox();
    ComboLook& getComboLook() { return *look; }

private:
    std::unique_ptr<PImpl> impl;
    std::unique_ptr<ComboLook> look;

public:
    // Builds the menu each time the box opens; a box without one never opens.
    zk::Strategy<juce::PopupMenu(PopupComboBox&)>& popupMenu;
    // Called when the menu has closed, whatever was chosen.
    zk::Strategy<void(PopupComboBox&)>& menuClosed;

    Style<double> borderRadius;
    Style<double> arrowHeight;
    Style<double> arrowWidth;
    Style<double> arrowOffsetX;
    Style<double> arrowOffsetY;
    Style<zk::Color> arrowColour;
    Style<zk::Color> popupColour;
    Style<zk::Color> popupHighlightColour;
    Style<double> textOffsetX;
    Style<double> textOffsetY;

private:
    juce::Font font{ 13.0f, juce::Font::plain };
};

} // namespace qn
