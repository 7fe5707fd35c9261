#include "tarnel/conversion/TNConversionPanel.h"

namespace {

const juce::Colour backgroundColour(static_cast<juce::uint8>(21), static_cast<juce::uint8>(31),
                                    static_cast<juce::uint8>(31));

// The content is as wide as the panel, so while the vertical bar shows it reaches under the bar;
// that overhang is no reason to scroll sideways, whoever asks for a position.
class VerticalViewport : public juce::Viewport
{
public:
    VerticalViewport() : juce::Viewport(juce::String()) {}

    void visibleAreaChanged(const juce::Rectangle<int>& area) override
    {
        if (area.getX() != 0)
            setViewPosition(0, area.getY());
    }
};

} // namespace

ConversionPanel::ConversionPanel(std::shared_ptr<qn::View> contentView)
    : content(std::move(contentView)), viewport(std::make_unique<VerticalViewport>())
{
    if (content)
    {
        viewport->setViewedComponent(content.get(), false);
        listenToChildSize(*content);
    }
    viewport->setScrollBarsShown(true, false, false, false);
    addAndMakeVisible(*viewport, -1);
    desiredSize = style::ViewSize{ 350, 500 };
}

ConversionPanel::~ConversionPanel()
{
    viewport.reset();
    content.reset();
}

void ConversionPanel::paint(juce::Graphics& g)
{
    g.setColour(backgroundColour);
    g.fillRoundedRectangle(getBoundsInsideMargins(0, 0, 0, 0).toFloat(), 3.0f);
}

void ConversionPanel::resized()
{
    if (content)
        if (const zk::optional<style::ViewSize> size = content->desiredSize.get())
            content->setBounds(0, 0, getWidth(), size->height);
    viewport->setBounds(getBoundsInsideMargins(0, 0, 0, 0));
}

void ConversionPanel::childSizeChanged(qn::View&)
{
    resized();
}
