#pragma once

#include "core/signals/ZKSignal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The main view's empty state: the logo, an "Open..." button and the drop hint. Message thread.
class NoFileComponent : public juce::Component, public juce::Button::Listener
{
public:
    // The logo follows the given day: from December 7 to the year's end the seasonal one.
    explicit NoFileComponent(juce::Time today = juce::Time::getCurrentTime());
    ~NoFileComponent() override;

    static bool isSeasonal(juce::Time day);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    juce::Rectangle<float> getLogoBounds() const { return logoBounds; }
    float getLogoLift() const { return logoLift; }
    juce::TextButton& getOpenFileButton() { return *openFileButton; }

    zk::Signal<> openRequestedSignal{ zk::TTM_IMMEDIATE };

    static const char* const dropHint;

private:
    std::unique_ptr<juce::Drawable> logo;
    juce::Rectangle<float> logoBounds;
    float logoLift = 0.0f;
    std::unique_ptr<juce::TextButton> openFileButton;
};
