#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace qn {

// A popup menu entry holding a one-line text editor: Return hands the typed text to the callback,
// puts the first text back and closes the menu as if the entry had been chosen. A click does not
// choose it. Message thread only.
class LabelPopupComponent : public juce::PopupMenu::CustomComponent, public juce::TextEditor::Listener
{
public:
    LabelPopupComponent(std::string text, std::string secondText, std::function<void(const std::string&)> onReturn);
    ~LabelPopupComponent() override;

    void getIdealSize(int& idealWidth, int& idealHeight) override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;

    juce::TextEditor& getEditor() { return editor; }

private:
    juce::TextEditor editor;
    std::string text;
    // Kept for the factory's callers; the entry shows only the first text.
    std::string secondText;
    std::function<void(const std::string&)> onReturn;
};

} // namespace qn
