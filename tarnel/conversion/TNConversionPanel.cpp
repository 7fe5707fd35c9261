#include "tarnel/conversion/TNConversionPanel.h"

namespace {

const juce::Colour backgroundColour(static_cast<juce::uint8>(21), static_cast<juce::uint8>(31),
                                    static_cast<juce::uint8>(31));

} // namespace

ConversionPanel::ConversionPanel(std::shared_ptr<qn::View> contentView)
    : content(std::move(contentView)), viewport(std::make_unique<juce::Viewport>(juce::String()))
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
