#include "qn/widgets/QNClickableItemWrapper.h"

#include <algorithm>

namespace qn {

ClickableItemWrapper::ClickableItemWrapper(std::string text, std::unique_ptr<View> embedded)
    : juce::PopupMenu::CustomComponent(true), view(std::move(embedded)), caption(std::move(text))
{
    jassert(view != nullptr);
    setInterceptsMouseClicks(true, true);
    mouseState = std::make_unique<MouseStateUpdater>(*this, *view);
    addAndMakeVisible(*view);
}

// The caption and the view go before the updater that writes into the view's sheet.
ClickableItemWrapper::~ClickableItemWrapper()
{
    caption.clear();
    view.reset();
    mouseState.reset();
}

int ClickableItemWrapper::captionBand() const
{
    return caption.empty() ? 0 : std::min(captionHeight, getHeight());
}

void ClickableItemWrapper::paint(juce::Graphics& g)
{
    if (isItemHighlighted())
        g.fillAll(findColour(juce::PopupMenu::highlightedBackgroundColourId));
    if (caption.empty())
        return;
    const auto band = getLocalBounds().removeFromTop(captionBand());
    getLookAndFeel().drawPopupMenuItem(g, band, false, true, false, false, false, juce::String(caption), {}, nullptr,
                                       nullptr);
}

void ClickableItemWrapper::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop(captionBand());
    view->setBounds(area);
}

void ClickableItemWrapper::getIdealSize(int& idealWidth, int& idealHeight)
{
    const auto size = view->desiredSize.get();
    idealWidth = size ? size->width : 150;
    idealHeight = size ? size->height : 20;
    if (!caption.empty())
        idealHeight += captionHeight;
}

} // namespace qn
