/*
 * Wraps a JUCE text editor as a view: calls go down to the editor, its listener callbacks come
 * back up as the textChanged and editingFinished signals, and style changes become editor colours.
 * Return does not finish the editing itself but drops the keyboard focus, so both ways of ending
 * pass through textEditorFocusLost.
 */
#include "qn/widgets/QNField.h"

#include "qn/app/QNWellFormedText.h"

namespace qn {

juce::Colour Field::EditorLook::outlineColourFor(juce::TextEditor& e)
{
    const bool focused = e.isEnabled() && e.hasKeyboardFocus(true) && !e.isReadOnly();
    return e.findColour(focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId);
}

void Field::EditorLook::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& e)
{
    g.setColour(outlineColourFor(e));
    // The 1.5 inset comes off both sides, so a 200-wide editor gets an outline 197 wide, with its
    // stroke centred on that edge.
    g.drawRoundedRectangle(1.5f, 1.5f, float(width) - 3.0f, float(height) - 3.0f, 3.0f, 1.5f);
}

Field::Field()
    : View(), borderColour(*this, juce::Colours::white), textColour(*this, juce::Colours::white),
      editor(juce::String())
{
    look = std::make_unique<EditorLook>();
    setLookAndFeel(look.get());
    editor.addListener(this);
    editor.setIndents(7, 4);
    editor.setSelectAllWhenFocused(true);
    addAndMakeVisible(editor);
    desiredSize = style::ViewSize{ 200, 25 };
    listen(style::background_color::id);
    listen(style::text_color::id);
    listen(style::border_color::id);
}

Field::~Field()
{
    editor.removeListener(this);
    // JUCE requires a look to be detached before it is destroyed, and the member look goes before
    // the Component base does.
    setLookAndFeel(nullptr);
}

void Field::setText(const std::string& text, bool notify)
{
    setText(qn::textFromUtf8(text), notify);
}

void Field::setText(const juce::String& text, bool notify)
{
    editor.setText(text, notify);
}

void Field::setFont(const juce::Font& font)
{
    editor.setFont(font);
}

void Field::setInputRestrictions(int maxLength, const juce::String& allowedCharacters)
{
    editor.setInputRestrictions(maxLength, allowedCharacters);
}

void Field::setInputFilter(std::unique_ptr<juce::TextEditor::InputFilter> filter)
{
    // The true hands ownership to the editor, which deletes the filter; hence the release.
    editor.setInputFilter(filter.release(), true);
}

void Field::textEditorTextChanged(juce::TextEditor&)
{
    textChanged(editor.getText().toStdString());
}

void Field::textEditorReturnKeyPressed(juce::TextEditor&)
{
    // The focus loss that follows ends the editing.
    juce::Component::unfocusAllComponents();
}

void Field::textEditorFocusLost(juce::TextEditor&)
{
    // After typing ab, losing focus sends textChanged with ab once more, then editingFinished with
    // ab, so textChanged listeners must accept a repeated text.
    textChanged(editor.getText().toStdString());
    editingFinished(editor.getText().toStdString());
}

void Field::styleChanged(const std::string& name)
{
    if (name == style::background_color::id)
    {
        if (const auto c = readStyle<juce::Colour>(*this, name))
            editor.setColour(juce::TextEditor::backgroundColourId, *c);
    }
    else if (name == style::text_color::id)
    {
        if (const auto c = readStyle<juce::Colour>(*this, name))
            editor.setColour(juce::TextEditor::textColourId, *c);
    }
    else if (name == style::border_color::id)
    {
        if (const auto c = readStyle<juce::Colour>(*this, name))
        {
            // Both ids get the colour, so outlineColourFor returns the same one with or without
            // focus.
            editor.setColour(juce::TextEditor::outlineColourId, *c);
            editor.setColour(juce::TextEditor::focusedOutlineColourId, *c);
        }
    }
    // JUCE's editor does not repaint for a colour of its own.
    editor.repaint();
}

void Field::resized()
{
    editor.setBounds(getBoundsInsideMargins(0, 0, 0, 0));
}

} // namespace qn
