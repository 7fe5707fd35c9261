/*
 * Builds two captioned time stamps, places them side by side and enables or dims them together.
 * Style properties set on this view are inherited by the stamps and items, so both halves look
 * alike.
 */
#include "qn/widgets/QNTrimView.h"

#include <algorithm>

namespace qn {

namespace {

std::shared_ptr<TimestampView> makeStamp(StyleTarget& owner)
{
    std::shared_ptr<TimestampView> stamp(new TimestampView(), zk::signal_deleter());
    for (const char* name : { "Widget Text Color", "Widget Border Color" })
        stamp->style[name].inherit(owner.style[name]);
    stamp->style[style::text_color::id].inherit(owner.style[style::text_color::id]);
    return stamp;
}

std::shared_ptr<ItemView> makeItem(StyleTarget& owner, const char* title, std::shared_ptr<TimestampView> stamp)
{
    auto item = std::make_shared<ItemView>(title, std::move(stamp));
    item->style[style::text_color::id].inherit(owner.style[style::text_color::id]);
    item->style[style::header_height::id].inherit(owner.style[style::header_height::id]);
    return item;
}

} // namespace

TrimView::TrimView() : View()
{
    auto start = makeStamp(*this);
    auto end = makeStamp(*this);
    // The weak handles must be set before the moves below, which leave start and end empty.
    startStamp = start;
    endStamp = end;
    startItem = makeItem(*this, "Start", std::move(start));
    addAndMakeVisible(*startItem);
    endItem = makeItem(*this, "End", std::move(end));
    addAndMakeVisible(*endItem);
    desiredSize = style::ViewSize{ 100, 82 };
}

void TrimView::setEditorsEnabled(bool enabled)
{
    // A handle gives null once its stamp is gone, hence the test.
    for (auto* stamp : { startStamp.get(), endStamp.get() })
        if (stamp != nullptr)
            stamp->setEnabled(enabled);
    setAlpha(enabled ? 1.0f : 0.5f);
}

void TrimView::paint(juce::Graphics&) {}

void TrimView::resized()
{
    auto r = getBoundsInsideMargins(0, 0, 0, 0);
    // Each half gives up 15 pixels for the 30-pixel gap: a width of 300 makes 135, 30, 135. An odd
    // pixel goes to the end item.
    const int s = std::min(r.getWidth() / 2 - 15, r.getWidth());
    if (startItem)
        startItem->setBounds(r.getX(), r.getY(), s, 58);
    r.removeFromLeft(s);
    r.removeFromLeft(std::min(30, r.getWidth()));
    if (endItem)
        endItem->setBounds(r.getX(), r.getY(), r.getWidth(), 58);
}

} // namespace qn
