/*
 * Computes rectangles and scroll offsets from given areas in the layout functions, and wraps them
 * in functions that fetch those areas from the displays, the mouse, the windows or the component
 * tree. The wrappers pass the result to setBounds or setViewPosition, and nothing is kept between
 * calls. A component's bounds are relative to its parent, or to the screen when it has none, so
 * the area must be in that same space.
 */
#include "qn/widgets/QNLayout.h"

#include <algorithm>
#include <cmath>

namespace qn {

namespace layout {

juce::Rectangle<int> centreIn(const juce::Rectangle<int>& area, int w, int h)
{
    // Each half is truncated by itself, which can differ by a pixel from halving the difference:
    // width 100 and w 51 give 50 - 25 = 25, not 49 / 2 = 24.
    return { area.getX() + area.getWidth() / 2 - w / 2, area.getY() + area.getHeight() / 2 - h / 2, w, h };
}

juce::Rectangle<int> placeInside(juce::Point<int> position, const juce::Rectangle<int>& area, int w, int h)
{
    // For an area 1000 wide at 0 the inner range is 12 to 988: with w 300, x 900 becomes 688; with
    // w 1200 it becomes 12.
    const juce::Rectangle<int> inner(area.getX() + 12, area.getY() + 12, std::max(0, area.getWidth() - 24),
                                     std::max(0, area.getHeight() - 24));
    // std::clamp would be undefined when the window is larger than the area: the lower limit wins.
    const int x = std::max(inner.getX(), std::min(position.x, std::max(inner.getX(), inner.getRight() - w)));
    const int y = std::max(inner.getY(), std::min(position.y, std::max(inner.getY(), inner.getBottom() - h)));
    return { x, y, w, h };
}

juce::Point<int> scrollOffsetToShow(const juce::Rectangle<int>& visible, const juce::Rectangle<int>& area,
                                    juce::Point<int> margin)
{
    // The margin only loosens the test; the offset below uses the full area. With 0 to 100
    // visible, an area from 90 to 110 with margin 10 shrinks to the single position 100 and counts
    // as shown, while margin 4 moves the view by 10.
    const juce::Rectangle<int> shrunk(area.getX() + margin.x, area.getY() + margin.y,
                                      std::max(0, area.getWidth() - 2 * margin.x),
                                      std::max(0, area.getHeight() - 2 * margin.y));
    if (visible.contains(shrunk))
        return {};
    // An area sticking out on both sides is aligned by its right edge here but by its top edge
    // below, as the order of the tests differs.
    int dx = 0;
    if (area.getRight() > visible.getRight())
        dx = area.getRight() - visible.getRight();
    else if (area.getX() < visible.getX())
        dx = area.getX() - visible.getX();
    int dy = 0;
    if (area.getY() < visible.getY())
        dy = area.getY() - visible.getY();
    else if (area.getBottom() > visible.getBottom())
        dy = area.getBottom() - visible.getBottom();
    return { dx, dy };
}

} // namespace layout

namespace {

juce::Rectangle<int> userAreaContaining(juce::Point<int> point)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(point);
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

int countTopLevelAncestors(const juce::Component& comp)
{
    int count = 0;
    for (auto* p = comp.getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<juce::TopLevelWindow*>(p) != nullptr)
            ++count;
    return count;
}

juce::Component* findActiveWindow()
{
    juce::TopLevelWindow* best = nullptr;
    // Below zero, so that a window with no window above it still qualifies. On equal counts the
    // first one met stays, the one with the higher index.
    int bestCount = -1;
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
    {
        auto* window = juce::TopLevelWindow::getTopLevelWindow(i);
        if (window == nullptr || !window->isActiveWindow())
            continue;
        const int count = countTopLevelAncestors(*window);
        if (count > bestCount)
        {
            best = window;
            bestCount = count;
        }
    }
    return best;
}

} // namespace

juce::Rectangle<int> getDisplayAreaFor(const juce::Component& comp)
{
    const auto bounds = comp.getScreenBounds();
    return userAreaContaining({ bounds.getX() + bounds.getWidth() / 2, bounds.getY() + bounds.getHeight() / 2 });
}

juce::Rectangle<int> getParentOrDisplayArea(const juce::Component& comp)
{
    if (auto* parent = comp.getParentComponent())
        return parent->getLocalBounds();
    return getDisplayAreaFor(comp);
}

juce::Rectangle<int> getDisplayAreaUnderMouse()
{
    return userAreaContaining(juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt());
}

void centreOnDisplay(juce::Component& comp, int w, int h)
{
    comp.setBounds(layout::centreIn(getParentOrDisplayArea(comp), w, h));
}

void centreOnMainDisplay(juce::Component& comp, int w, int h)
{
    comp.setBounds(layout::centreIn(getDisplayAreaUnderMouse(), w, h));
}

void centreAroundComponent(juce::Component& comp, juce::Component* target, int w, int h)
{
    if (target == nullptr)
        target = findActiveWindow();
    if (target == nullptr)
    {
        comp.centreWithSize(w, h);
        return;
    }
    auto position = target->localPointToGlobal(juce::Point<int>((target->getWidth() - w) / 2,
                                                                (target->getHeight() - h) / 2));
    auto area = target->getParentMonitorArea();
    if (auto* parent = comp.getParentComponent())
    {
        // The bounds are set relative to the parent, so both the point and the limits move into
        // its space; a null source means screen coordinates.
        position = parent->getLocalPoint(nullptr, position);
        area = { 0, 0, parent->getWidth(), parent->getHeight() };
    }
    comp.setBounds(layout::placeInside(position, area, w, h));
}

void centreAroundFirstWindow(juce::Component& comp, int w, int h)
{
    if (juce::TopLevelWindow::getNumTopLevelWindows() == 0)
        return;
    centreAroundComponent(comp, juce::TopLevelWindow::getTopLevelWindow(0), w, h);
}

void scrollToShow(juce::Viewport& viewport, const juce::Rectangle<int>& area, juce::Point<int> margin)
{
    const auto offset = layout::scrollOffsetToShow(viewport.getViewArea(), area, margin);
    if (offset.isOrigin())
        return;
    viewport.setViewPosition(viewport.getViewPosition() + offset);
}

juce::Rectangle<int> getBoundsOnCircle(juce::Point<int> centre, const juce::Rectangle<int>& size, float angle,
                                       float radius)
{
    // Y grows downwards, so a growing angle runs clockwise, from the right at 0. Centre (100,
    // 100), radius 50, angle 0 and size 20 by 20 give (140, 90).
    const int x = int(float(centre.x) + std::cos(angle) * radius) - size.getWidth() / 2;
    const int y = int(float(centre.y) + std::sin(angle) * radius) - size.getHeight() / 2;
    return { x, y, size.getWidth(), size.getHeight() };
}

std::vector<juce::Rectangle<int>> getBoundsOnArc(juce::Point<int> centre,
                                                 const std::vector<juce::Rectangle<int>>& sizes,
                                                 float startDegrees, float radius, float spanDegrees)
{
    std::vector<juce::Rectangle<int>> result;
    result.reserve(sizes.size());
    const float n = float(sizes.size());
    // The step is the span divided by the count, so the last item stops one step before the end:
    // four items over 360 degrees from 0 sit at 0, 90, 180 and 270.
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        // The constant is the library's own, not the full value of pi.
        const float angle = (float(i) * (spanDegrees / n) + startDegrees) * 3.141592f / 180.0f;
        result.push_back(getBoundsOnCircle(centre, sizes[i], angle, radius));
    }
    return result;
}

void arrangeOnArc(juce::Point<int> centre, const std::vector<juce::Component*>& components, float startDegrees,
                  float radius, float spanDegrees)
{
    std::vector<juce::Rectangle<int>> sizes;
    sizes.reserve(components.size());
    for (auto* c : components)
        sizes.push_back(c->getLocalBounds());
    const auto placed = getBoundsOnArc(centre, sizes, startDegrees, radius, spanDegrees);
    for (size_t i = 0; i < components.size(); ++i)
        components[i]->setBounds(placed[i]);
}

bool isNearEdge(juce::Point<int>& point, const juce::Component& comp, bool leftEdge)
{
    // JUCE's contains is not const, though it changes nothing.
    auto& c = const_cast<juce::Component&>(comp);
    // Shifting by the width lets one left-edge test serve both edges: 5 pixels to the left must be
    // outside and 5 to the right inside. With width 100, x 97 at the right edge becomes -3, and -8
    // is outside while 2 is inside, so it is near.
    if (!leftEdge)
        point.x -= comp.getWidth();
    point.x -= 5;
    return !c.contains(point) && c.contains(point + juce::Point<int>(10, 0));
}

bool isAncestorOf(const juce::Component* ancestor, const juce::Component& comp)
{
    if (ancestor == nullptr)
        return false;
    for (auto* p = comp.getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (p == ancestor)
            return true;
    return false;
}

juce::Rectangle<int> getVisibleArea(const juce::Component& comp)
{
    auto r = comp.getLocalBounds();
    const auto* parent = comp.getParentComponent();
    if (parent == nullptr)
        return r;
    // The recursion climbs to the root first, so r is already cut by what clips or covers the
    // ancestors before this level's siblings are taken off.
    r = r.getIntersection(comp.getLocalArea(parent, getVisibleArea(*parent)));
    if (r.isEmpty())
        return r;
    juce::RectangleList<int> remaining(r);
    const int index = parent->getIndexOfChildComponent(&comp);
    for (int i = index + 1; i < parent->getNumChildComponents(); ++i)
    {
        const auto* sibling = parent->getChildComponent(i);
        if (sibling->isVisible() && sibling->isOpaque())
            remaining.subtract(comp.getLocalArea(parent, sibling->getBounds()));
    }
    // This is a bounding box: a full-height sibling over the right 40 of 100 pixels leaves width
    // 60, one over the middle leaves the full 100.
    return remaining.getBounds();
}

} // namespace qn
