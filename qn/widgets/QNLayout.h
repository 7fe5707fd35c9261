#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qn {

// Placing windows and components: display areas, centring, scrolling, circular arrangements and
// visibility. No state; message thread only. Divisions truncate toward zero.

// The user area of the display holding the centre of the component's screen bounds.
juce::Rectangle<int> getDisplayAreaFor(const juce::Component& comp);
// The parent's local bounds, or the display area without a parent.
juce::Rectangle<int> getParentOrDisplayArea(const juce::Component& comp);
juce::Rectangle<int> getDisplayAreaUnderMouse();

void centreOnDisplay(juce::Component& comp, int w, int h);
void centreOnMainDisplay(juce::Component& comp, int w, int h);
// Centres on the target, kept 12 pixels inside the target's display (or the component's parent).
// A null target is the active top-level window; with none, JUCE's centreWithSize.
void centreAroundComponent(juce::Component& comp, juce::Component* target, int w, int h);
void centreAroundFirstWindow(juce::Component& comp, int w, int h);

// Scrolls the whole area into view unless it is visible inside the margin already.
void scrollToShow(juce::Viewport& viewport, const juce::Rectangle<int>& area, juce::Point<int> margin);

juce::Rectangle<int> getBoundsOnCircle(juce::Point<int> centre, const juce::Rectangle<int>& size, float angle,
                                       float radius);
std::vector<juce::Rectangle<int>> getBoundsOnArc(juce::Point<int> centre,
                                                 const std::vector<juce::Rectangle<int>>& sizes,
                                                 float startDegrees, float radius, float spanDegrees);
void arrangeOnArc(juce::Point<int> centre, const std::vector<juce::Component*>& components, float startDegrees,
                  float radius, float spanDegrees);

// Within 5 pixels of the left or right edge; the point is left moved as the test moved it.
bool isNearEdge(juce::Point<int>& point, const juce::Component& comp, bool leftEdge);
bool isAncestorOf(const juce::Component* ancestor, const juce::Component& comp);
// The part not clipped by ancestors nor covered by opaque siblings above it, as one rectangle.
juce::Rectangle<int> getVisibleArea(const juce::Component& comp);

// The geometry behind the functions above, on areas given by the caller.
namespace layout {

// (A.x + A.width / 2 - w / 2, A.y + A.height / 2 - h / 2, w, h)
juce::Rectangle<int> centreIn(const juce::Rectangle<int>& area, int w, int h);
// The top-left corner `position` kept inside the area shrunk by 12; the lower limits win.
juce::Rectangle<int> placeInside(juce::Point<int> position, const juce::Rectangle<int>& area, int w, int h);
// How far the view position moves so that `area` shows inside `visible`.
juce::Point<int> scrollOffsetToShow(const juce::Rectangle<int>& visible, const juce::Rectangle<int>& area,
                                    juce::Point<int> margin);

} // namespace layout

} // namespace qn
