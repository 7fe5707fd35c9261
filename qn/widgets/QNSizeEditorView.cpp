/*
 * Two fields, each wrapped in a titled ItemView, share one path: when editing finishes, accept()
 * evaluates the text, limits the number, writes it back and emits the signal for that dimension.
 * Layout and painting make the same horizontal cuts, which is what keeps the "x" between the
 * columns.
 */
#include "qn/widgets/QNSizeEditorView.h"

#include "qn/app/QNExpression.h"

#include <algorithm>

namespace qn {

SizeEditorView::SizeEditorView() : View()
{
    widthItem = makeColumn("Width", widthField, 1, true);
    heightItem = makeColumn("Height", heightField, 2, false);
    addAndMakeVisible(*widthItem);
    addAndMakeVisible(*heightItem);
    desiredSize = style::ViewSize{ 500, 55 };
}

std::shared_ptr<ItemView> SizeEditorView::makeColumn(const char* title, zk::use_ptr<Field>& handle, int focusOrder,
                                                     bool isWidth)
{
    std::shared_ptr<Field> field(new Field(), zk::signal_deleter());
    field->style[style::text_color::id].inherit(style["Widget Text Color"]);
    field->style[style::border_color::id].inherit(style["Widget Border Color"]);
    Field* raw = field.get();
    // The lambda captures a plain pointer, so the connection does not keep the field alive.
    observer.when(field->editingFinished).call([this, raw, isWidth](const std::string&) { accept(*raw, isWidth); });
    field->setExplicitFocusOrder(focusOrder);
    // The handle has to be set before the field is moved into the item below.
    handle = field;
    auto item = std::make_shared<ItemView>(title, std::move(field));
    item->style[style::text_color::id].inherit(style[style::text_color::id]);
    item->style[style::header_height::id].inherit(style[style::header_height::id]);
    return item;
}

void SizeEditorView::accept(Field& field, bool isWidth)
{
    // With a maximum of 4096, an entry of 5000 becomes 4096. An entry of -3 takes the fallback,
    // which passes through the same limits: a fallback of 0 becomes 1.
    int value = 0;
    // Values outside int fail the evaluation, as an unreadable one does.
    if (!evaluateExpression(field.editor.getText(), value) || value <= 0)
        value = isWidth ? fallbackSize.x : fallbackSize.y;
    const int maximum = isWidth ? maximumSize.x : maximumSize.y;
    value = value <= 0 ? 1 : std::min(value, maximum);
    field.setText(juce::String(value), true);
    (isWidth ? widthChanged : heightChanged)(value);
}

void SizeEditorView::setWidth(int value)
{
    // The number is shown as given; the maximum is applied in accept(), not here.
    if (auto* field = widthField.get())
        field->setText(juce::String(value), true);
}

void SizeEditorView::setHeight(int value)
{
    if (auto* field = heightField.get())
        field->setText(juce::String(value), true);
}

int SizeEditorView::getColumnWidth() const
{
    return readStyle<int>(*this, "Widget Width").value_or(60);
}

void SizeEditorView::resized()
{
    auto r = getBoundsInsideMargins(0, 0, 0, 0);
    const int column = getColumnWidth();
    // With 140 pixels and columns of 60, the width gets 60, the gap 30 and the height the
    // remaining 50. Each cut is limited to what is left.
    widthItem->setBounds(r.removeFromLeft(std::min(column, r.getWidth())));
    r.removeFromLeft(std::min(r.getWidth(), 30));
    heightItem->setBounds(r.removeFromLeft(std::min(column, r.getWidth())));
}

void SizeEditorView::paint(juce::Graphics& g)
{
    auto r = getBoundsInsideMargins(0, 0, 0, 0);
    // Must follow the cuts in resized(); a changed column or gap width there has to be changed
    // here too.
    r.removeFromLeft(std::min(getColumnWidth(), r.getWidth()));
    auto gap = r.removeFromLeft(std::min(r.getWidth(), 30));
    const int header = readStyle<int>(*widthItem, style::header_height::id).value_or(20);
    const int spacing = readStyle<int>(*widthItem, style::spacing_y::id).value_or(10);
    // Skips the item's header and spacing so the "x" lines up with the fields and not the titles.
    // With the defaults 20 + 10 + 5 = 35 pixels go, leaving 20 of a height of 55.
    gap.removeFromTop(std::min(header, gap.getHeight()));
    gap.removeFromTop(std::min(spacing, gap.getHeight()));
    gap.removeFromTop(std::min(gap.getHeight(), 5));
    g.setColour(readStyle<juce::Colour>(*this, style::text_color::id).value_or(juce::Colours::white));
    g.drawText("x", gap, juce::Justification::centred, false);
}

} // namespace qn
