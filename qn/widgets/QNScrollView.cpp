#include "qn/widgets/QNScrollView.h"

namespace qn {

ScrollView::ScrollView() : juce::Viewport(juce::String()) {}

void ScrollView::visibleAreaChanged(const juce::Rectangle<int>& area)
{
    // Stored before the signal goes out, so listeners reading the member see the new area.
    visibleArea = area;
    visibleAreaChangedSignal(visibleArea);
}

} // namespace qn
