#pragma once

// One row of a preset list: the preset's name (renamed in place), an edit and a delete button
// shown while the pointer is over the row, and an optional view of the preset under the name.
// The list marks the chosen row with "Selected" 0 (others 2). Message thread only.

#include "qn/widgets/QNFontButton.h"
#include "qn/widgets/QNView.h"

#include "core/signals/ZKSignal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class PresetListItemComponent : public View, public juce::Button::Listener, public juce::Label::Listener
{
public:
    // Buttons shown while hovered: 0 none, 1 edit only, 2 edit and delete.
    enum ButtonMode : int32_t
    {
        NoButtons = 0,
        EditOnly = 1,
        EditAndDelete = 2,
    };

    // Without bothButtons only the edit button shows (the default preset cannot be deleted).
    PresetListItemComponent(const std::string& name, std::unique_ptr<View> extraView, bool bothButtons);
    explicit PresetListItemComponent(const std::string& name);
    ~PresetListItemComponent() override;

    std::string getName() const;
    void startEditing();
    // Closes the editor keeping the typed text.
    void stopEditing();
    void setButtonMode(int32_t mode);
    int32_t getButtonMode() const { return buttonMode; }
    bool isEditing() const { return editing; }
    int32_t getHoverMode() const { return hoverMode; }

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void labelTextChanged(juce::Label* label) override;
    void editorShown(juce::Label* label, juce::TextEditor& editor) override;
    void editorHidden(juce::Label* label, juce::TextEditor& editor) override;

    juce::Label& getNameLabel() { return nameLabel; }
    FontButton& getEditButton() { return editButton; }
    FontButton& getDeleteButton() { return deleteButton; }
    View* getExtraView() const { return extraView.get(); }

    static constexpr int rowHeight = 25;
    static constexpr int rowWidth = 240;

private:
    std::unique_ptr<View> extraView;
    int32_t buttonMode = NoButtons;
    FontButton editButton{ "editButton" };
    FontButton deleteButton{ "deleteButton" };
    bool editing = false;
    uint8_t hoverMode = EditAndDelete;
    juce::Colour selectedColour{ 55, 55, 55 };
    juce::Colour normalColour{ juce::Colours::transparentBlack };
    juce::Colour textColour{ juce::Colours::white };
    juce::Label nameLabel;

public:
    zk::Signal<> clicked{ zk::TTM_IMMEDIATE };
    // After clicked, when the right button went down.
    zk::Signal<> rightClicked{ zk::TTM_IMMEDIATE };
    zk::Signal<> deleteClicked{ zk::TTM_IMMEDIATE };
    zk::Signal<const std::string&> nameEdited{ zk::TTM_IMMEDIATE };
};

} // namespace qn
