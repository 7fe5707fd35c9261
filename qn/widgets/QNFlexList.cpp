/*
 * Stacks child views along one axis in two independent passes over the same list: resized places
 * the children inside the list's bounds, and updateLayout adds up their desired sizes into the
 * list's own. Both read orientation and spacing afresh from the style sheet and skip the children
 * for which countedSize is empty, so they agree on who takes part. The list shares ownership of
 * its children and listens to each one, so a change of visibility runs both passes.
 */
#include "qn/widgets/QNFlexList.h"

#include <algorithm>

namespace qn {

namespace {

enum class Direction
{
    LeftToRight,
    TopToBottom,
    None,
};

Direction readOrientation(const zk::StyleSheet& sheet)
{
    const auto it = sheet.find(style::orientation::id);
    if (it == sheet.end())
        return Direction::TopToBottom;
    const auto value = detail::fromStored<int>(it->second.getValue());
    if (!value)
        return Direction::TopToBottom;
    if (*value == 0)
        return Direction::LeftToRight;
    if (*value == 1)
        return Direction::TopToBottom;
    return Direction::None;
}

int readInt(const zk::StyleSheet& sheet, const std::string& id)
{
    const auto it = sheet.find(id);
    if (it == sheet.end())
        return 0;
    return detail::fromStored<int>(it->second.getValue()).value_or(0);
}

// Empty for a hidden child as well as for one whose property is absent or holds no size; both
// passes then skip its gap too.
zk::optional<style::ViewSize> countedSize(const View& child)
{
    if (!child.isVisible())
        return {};
    const auto it = child.style.find(style::desired_size::id);
    if (it == child.style.end())
        return {};
    return detail::fromStored<style::ViewSize>(it->second.getValue());
}

} // namespace

FlexList::FlexList() : desiredSize(*this, style::ViewSize{ 0, 0 })
{
    listen(style::orientation::id);
    listen(style::spacing_x::id);
    listen(style::spacing_y::id);
    updateLayout();
}

FlexList::~FlexList()
{
    // Children are shared and may outlive the list, so they must not keep a pointer to it as
    // listener.
    for (const auto& item : items)
        item->removeComponentListener(this);
}

void FlexList::append(std::shared_ptr<View> child, bool layoutNow)
{
    child->addComponentListener(this);
    addChildView(*child, true);
    // The child must be in items before the passes run, since they walk that vector.
    items.push_back(std::move(child));
    if (layoutNow)
    {
        resized();
        updateLayout();
    }
}

std::weak_ptr<View> FlexList::addView(std::shared_ptr<View> child, bool relayout)
{
    // Taken before the move, which leaves child empty.
    std::weak_ptr<View> added = child;
    append(std::move(child), relayout);
    return added;
}

void FlexList::removeView(View& child)
{
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.get() == &child; });
    if (it == items.end())
        return;
    // Keeps the child alive past the erase, until the end of the call; if the list was the last
    // owner, the caller's reference is dangling after the return.
    const std::shared_ptr<View> kept = *it;
    kept->removeComponentListener(this);
    removeChildView(*kept);
    items.erase(it);
    resized();
    updateLayout();
}

void FlexList::removeAllViews()
{
    // With items emptied first, a callback during the removal finds no children to lay out.
    const auto taken = std::move(items);
    items.clear();
    for (const auto& item : taken)
    {
        item->removeComponentListener(this);
        removeChildView(*item);
    }
    updateLayout();
}

void FlexList::updateLayout()
{
    const Direction direction = readOrientation(style);
    style::ViewSize total;
    if (direction != Direction::None)
    {
        const bool vertical = direction == Direction::TopToBottom;
        const int gap = readInt(style, vertical ? style::spacing_y::id : style::spacing_x::id);
        for (size_t i = 0; i < items.size(); ++i)
        {
            const auto size = countedSize(*items[i]);
            if (!size)
                continue;
            // Three children 20, 30 and 40 high with a gap of 5 add 25, 35 and 40, which makes
            // 100.
            const int along = (vertical ? size->height : size->width) + (i + 1 < items.size() ? gap : 0);
            const int across = vertical ? size->width : size->height;
            if (vertical)
            {
                total.height += along;
                total.width = std::max(total.width, across);
            }
            else
            {
                total.width += along;
                total.height = std::max(total.height, across);
            }
        }
    }
    desiredSize = total;
}

void FlexList::paint(juce::Graphics&) {}

void FlexList::resized()
{
    auto area = getBoundsInsideMargins(0, 0, 0, 0);
    const Direction direction = readOrientation(style);
    if (direction == Direction::None)
        return;
    const bool vertical = direction == Direction::TopToBottom;
    const int gap = readInt(style, vertical ? style::spacing_y::id : style::spacing_x::id);
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto size = countedSize(*items[i]);
        if (!size)
            continue;
        const bool last = i + 1 == items.size();
        if (vertical)
        {
            // In an area 50 high, children of 20, 30 and 40 with a gap of 5 get heights 20, 25 and
            // 0: what is left after the first and its gap is 25, and then nothing.
            const int h = std::max(0, std::min(size->height, area.getHeight()));
            items[i]->setBounds(area.getX(), area.getY(), area.getWidth(), h);
            area.removeFromTop(h);
            if (!last)
                area.removeFromTop(std::min(gap, area.getHeight()));
        }
        else
        {
            const int w = std::max(0, std::min(size->width, area.getWidth()));
            items[i]->setBounds(area.getX(), area.getY(), w, area.getHeight());
            area.removeFromLeft(w);
            if (!last)
                area.removeFromLeft(std::min(gap, area.getWidth()));
        }
    }
}

void FlexList::childSizeChanged(View&)
{
    updateLayout();
}

// As in childSizeChanged, only the total is updated here; the children keep their bounds until
// resized runs.
void FlexList::styleChanged(const std::string& name)
{
    if (name == style::orientation::id || name == style::spacing_x::id || name == style::spacing_y::id)
        updateLayout();
}

void FlexList::refreshLayout()
{
    resized();
    updateLayout();
}

void FlexList::componentVisibilityChanged(juce::Component&)
{
    refreshLayout();
}

} // namespace qn
