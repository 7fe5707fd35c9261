#pragma once

#include "core/signals/ZKUsePtr.h"
#include "qn/widgets/QNField.h"
#include "qn/widgets/QNItemView.h"

#include <memory>

namespace qn {

// Edits a width and a height in two fields under "Width" and "Height", an "x" between them. An
// entry is evaluated as an expression; what does not give a whole number above 0 within the
// range of int takes the fallback, and the result is clamped to 1 ... maximum, written back and
// announced. Message thread only.
class SizeEditorView : public View
{
public:
    SizeEditorView();

    // The field's text, with notification, while the field exists.
    void setWidth(int value);
    void setHeight(int value);
    void setMaximumSize(int width, int height) { maximumSize = { width, height }; }
    void setFallbackSize(int width, int height) { fallbackSize = { width, height }; }

    void paint(juce::Graphics& g) override;
    // Columns of "Widget Width" (60) and a gap of 30, cut from the left while width lasts.
    void resized() override;

    zk::use_ptr<Field> widthField;
    zk::use_ptr<Field> heightField;
    std::shared_ptr<ItemView> widthItem;
    std::shared_ptr<ItemView> heightItem;
    zk::Signal<int> widthChanged{ zk::TTM_IMMEDIATE };
    zk::Signal<int> heightChanged{ zk::TTM_IMMEDIATE };
    juce::Point<int> maximumSize{ 1, 1 };
    juce::Point<int> fallbackSize{ 1, 1 };

private:
    std::shared_ptr<ItemView> makeColumn(const char* title, zk::use_ptr<Field>& handle, int focusOrder, bool isWidth);
    void accept(Field& field, bool isWidth);
    int getColumnWidth() const;
};

} // namespace qn
