#pragma once

#include "qn/widgets/QNView.h"

#include <memory>
#include <string>

namespace qn {

// A titled frame around one child view: the title in a header strip, the child below it. Its
// desired size is the child's plus the header and the spacing. Message thread only.
class ItemView : public View
{
public:
    ItemView(std::string text, std::shared_ptr<View> child);

    // "Header Height" and "Spacing Y" recompute the desired size; other names are ignored.
    void styleChanged(const std::string& name) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childSizeChanged(View& changed) override;

    StyleTarget::Style<int> headerMarginLeft;
    std::string text;
    std::shared_ptr<View> child;

private:
    void updateDesiredSize();
    int getHeaderHeight() const;
    int getSpacing() const;
};

} // namespace qn
