#include "qn/widgets/QNItemView.h"

#include <algorithm>

namespace qn {

ItemView::ItemView(std::string title, std::shared_ptr<View> framed)
    : View(), headerMarginLeft(*this, "Header Margin Left", 6), text(std::move(title)), child(std::move(framed))
{
    resizedWhenUpdated({ &marginLeft, &marginRight, &marginTop, &marginBottom });
    updateDesiredSize();
    if (child)
        addChildView(*child, true);
    listen(style::header_height::id);
    repaintWhenUpdated(style::text_color::id);
}

int ItemView::getHeaderHeight() const
{
    return readStyle<int>(*this, style::header_height::id).value_or(30);
}

int ItemView::getSpacing() const
{
    return readStyle<int>(*this, style::spacing_y::id).value_or(4);
}

void ItemView::updateDesiredSize()
{
    if (!child)
        return;
    const auto size = readStyle<style::ViewSize>(*child, style::desired_size::id);
    if (!size)
        return;
    desiredSize = style::ViewSize{ size->width, size->height + getHeaderHeight() + getSpacing() };
}

void ItemView::styleChanged(const std::string& name)
{
    if (name == style::header_height::id || name == style::spacing_y::id)
        updateDesiredSize();
}

void ItemView::childSizeChanged(View&)
{
    updateDesiredSize();
}

void ItemView::resized()
{
    auto r = getBoundsInsideMargins(0, 0, 0, 0);
    r.removeFromTop(std::min(getHeaderHeight(), r.getHeight()));
    r.removeFromTop(std::min(getSpacing(), r.getHeight()));
    if (child)
        child->setBounds(r);
}

void ItemView::paint(juce::Graphics& g)
{
    auto r = getBoundsInsideMargins(0, 0, 0, 0);
    auto header = r.removeFromTop(std::min(getHeaderHeight(), r.getHeight()));
    const int indent = readStyle<int>(*this, headerMarginLeft.getName()).value_or(0);
    header.removeFromLeft(std::min(indent, header.getWidth()));
    g.setColour(readStyle<juce::Colour>(*this, style::text_color::id).value_or(juce::Colours::black));
    g.drawText(juce::String(text), header, juce::Justification::centredLeft, true);
}

} // namespace qn
