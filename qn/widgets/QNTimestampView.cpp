#include "qn/widgets/QNTimestampView.h"

#include "core/signals/ZKUsePtr.h"

#include <algorithm>

namespace qn {

void TimestampView::TimestampLook::drawTextEditorOutline(juce::Graphics& g, int, int, juce::TextEditor& e)
{
    g.setColour(Field::EditorLook::outlineColourFor(e));
    // The editor's bounds in its parent: inside a field without margins, its own area.
    g.drawRect(e.getBounds(), 2);
}

TimestampView::TimestampView() : View()
{
    look = std::make_unique<TimestampLook>();
    field = std::shared_ptr<Field>(new Field(), zk::signal_deleter());
    field->style[style::text_color::id].inherit(style["Widget Text Color"]);
    field->style[style::border_color::id].inherit(style["Widget Border Color"]);
    observer.when(field->editingFinished).call([this](const std::string& text) { textEntered(text); });
    field->setInputRestrictions(0, ".:0123456789");
    field->setLookAndFeel(look.get());

    minusButton = std::shared_ptr<juce::TextButton>(new juce::TextButton("-"), zk::signal_deleter());
    minusButton->addListener(this);
    minusButton->setConnectedEdges(juce::Button::ConnectedOnRight);
    plusButton = std::shared_ptr<juce::TextButton>(new juce::TextButton("+"), zk::signal_deleter());
    plusButton->addListener(this);
    plusButton->setConnectedEdges(juce::Button::ConnectedOnLeft);

    addAndMakeVisible(*minusButton, -1);
    addAndMakeVisible(*field, -1);
    addAndMakeVisible(*plusButton, -1);
    // Without a parent, the width of the display's user area; JUCE would dereference a missing
    // display when there is none.
    const bool hasDisplay = getParentComponent() != nullptr
                            || !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
    desiredSize = style::ViewSize{ hasDisplay ? getParentWidth() : 0, 22 };
}

TimestampView::~TimestampView()
{
    // The field's look goes first; the field must not be left pointing at it.
    field->setLookAndFeel(nullptr);
    look.reset();
    minusButton->removeListener(this);
    plusButton->removeListener(this);
}

void TimestampView::setText(const juce::String& text)
{
    field->setText(text, false);
}

void TimestampView::buttonClicked(juce::Button* button)
{
    if (button == minusButton.get())
        decrement();
    else if (button == plusButton.get())
        increment();
}

void TimestampView::buttonStateChanged(juce::Button*) {}

void TimestampView::paint(juce::Graphics&) {}

void TimestampView::resized()
{
    auto r = getBoundsInsideMargins(0, 0, 0, 0);
    const int w = r.getWidth();
    // Not clamped from below: a negative strip moves the left edge back.
    const auto cut = [&r](juce::Component& c, int n) {
        c.setBounds(r.getX(), r.getY(), n, r.getHeight());
        r.setX(r.getX() + n);
        r.setWidth(r.getWidth() - n);
    };
    cut(*minusButton, std::min(24, w));
    cut(*field, std::min(w - 48, r.getWidth()));
    cut(*plusButton, std::min(24, r.getWidth()));
}

} // namespace qn
