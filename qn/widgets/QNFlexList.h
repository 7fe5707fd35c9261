#pragma once

#include "qn/widgets/QNView.h"

#include <memory>
#include <vector>

namespace qn {

// The UI library's stacking container: its children one after another, top to bottom
// ("Orientation" 1, absent or no integer) or left to right (0), each at its "Desired Size", with
// "Spacing Y" or "Spacing X" between them; any other orientation lays nothing out. Its own
// "Desired Size" is the total. A child counts while it is visible and its "Desired Size" holds a
// size; a gap follows every counted child but the last element, counted or not. No scrolling,
// no clipping. Message thread only.
class FlexList : public View, public juce::ComponentListener
{
public:
    FlexList();
    ~FlexList() override;

    // Adds the child as a visible child view; with layoutNow, lays out and recomputes the size.
    template <typename T>
    std::weak_ptr<T> add(std::shared_ptr<T> child, bool layoutNow = true)
    {
        append(child, layoutNow);
        return child;
    }

    // Several at once: only the last one lays the list out.
    template <typename First, typename Second, typename... Rest>
    void add(std::shared_ptr<First> first, std::shared_ptr<Second> second, std::shared_ptr<Rest>... rest)
    {
        append(first, false);
        add(std::move(second), std::move(rest)...);
    }

    // The child as the last element; with relayout, lays out and recomputes the size at once.
    std::weak_ptr<View> addView(std::shared_ptr<View> child, bool relayout);

    // Takes the child out (it is released when nobody else holds it); the size is recomputed.
    void removeView(View& child);
    void removeAllViews();

    // Recomputes the list's "Desired Size".
    void updateLayout();

    void paint(juce::Graphics&) override;
    void resized() override;
    void childSizeChanged(View& child) override;
    void styleChanged(const std::string& name) override;
    // Lays the children out again, then recomputes the size (after a child changed without
    // telling the list).
    virtual void refreshLayout();
    void componentVisibilityChanged(juce::Component& child) override;

    CommonStyle<style::desired_size> desiredSize;

private:
    void append(std::shared_ptr<View> child, bool layoutNow);

    std::vector<std::shared_ptr<View>> items;
};

} // namespace qn
