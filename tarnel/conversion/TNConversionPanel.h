#pragma once

#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The frame in which the main view shows what describes the current Convert selection (a
// settings panel or the source summary): a dark rounded background, the content as wide as the
// frame and as tall as it desires, scrolled vertically when taller. Message thread only.
class ConversionPanel : public qn::View
{
public:
    explicit ConversionPanel(std::shared_ptr<qn::View> content);
    // The viewport goes before the content it shows.
    ~ConversionPanel() override;

    ConversionPanel(const ConversionPanel&) = delete;
    ConversionPanel& operator=(const ConversionPanel&) = delete;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childSizeChanged(qn::View& child) override;

    qn::View& getContent() const { return *content; }
    juce::Viewport& getViewport() const { return *viewport; }

private:
    std::shared_ptr<qn::View> content;
    std::unique_ptr<juce::Viewport> viewport;
};
