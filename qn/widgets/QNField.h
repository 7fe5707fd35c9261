#pragma once

#include "qn/look/QNFlatLookAndFeel.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace qn {

// The library's single-line text field: a JUCE editor coloured from "Background Color", "Text
// Color" and "Border Color", with a thin rounded outline. JUCE's editor reports changes, return
// and focus loss through posted messages, so the signals fire in a later callback of the loop,
// never inside the call or key press that caused them. Message thread only.
class Field : public View, public juce::TextEditor::Listener
{
public:
    // A rounded outline 1.5 thick, 1.5 inside the editor's edges.
    class EditorLook : public FlatLookAndFeel
    {
    public:
        void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

        // The focused colour while the editor is enabled, focused and writable; else the outline's.
        static juce::Colour outlineColourFor(juce::TextEditor& editor);
    };

    Field();
    ~Field() override;

    void setText(const std::string& text, bool notify);
    void setText(const juce::String& text, bool notify);
    void setFont(const juce::Font& font);
    // At most maxLength characters (0: any number), only those allowed (empty: any).
    void setInputRestrictions(int maxLength, const juce::String& allowedCharacters);
    // Replaces a restriction set before.
    void setInputFilter(std::unique_ptr<juce::TextEditor::InputFilter> filter);

    void textEditorTextChanged(juce::TextEditor& e) override;
    void textEditorReturnKeyPressed(juce::TextEditor& e) override;
    void textEditorFocusLost(juce::TextEditor& e) override;

    // Colours apply only when a property is assigned after construction: the two written at
    // construction come before the field listens.
    void styleChanged(const std::string& name) override;
    void resized() override;

    CommonStyle<style::border_color> borderColour;
    CommonStyle<style::text_color> textColour;
    zk::Signal<const std::string&> textChanged{ zk::TTM_IMMEDIATE };
    zk::Signal<const std::string&> editingFinished{ zk::TTM_IMMEDIATE };
    std::unique_ptr<EditorLook> look;
    juce::TextEditor editor;
};

} // namespace qn
