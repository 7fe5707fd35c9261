#pragma once

#include "core/signals/ZKSignal.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnel {

// The volume popup above the player's volume toggle: a vertical 0..1 slider that, while open, is
// modal: the mouse wheel anywhere on the desktop changes it, and a click anywhere else is reported
// (outsideClickSignal) instead of reaching what was clicked. Message thread only.
class VolumeSlider : public juce::Component, public juce::Slider::Listener
{
public:
    // A flat rounded bar; component properties "Label" (a text on the thumb) and
    // "IgnoreSliderStateForTextColor" (the label keeps its colour under the mouse).
    class Look : public qn::KestrovaLookAndFeelInstance
    {
    public:
        explicit Look(int thumbRadius);

        void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                              juce::Slider& slider) override;
        int getSliderThumbRadius(juce::Slider& slider) override;

        const int thumbRadius;
    };

    VolumeSlider();
    ~VolumeSlider() override;

    // Modal with the keyboard focus, listening to the whole desktop's mouse; then shownSignal.
    void show();
    void hide();

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void inputAttemptWhenModal() override;
    void sliderValueChanged(juce::Slider* changed) override;

    juce::Slider& getSlider() { return slider; }

    zk::Signal<double> valueSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> shownSignal{ zk::TTM_IMMEDIATE };
    zk::Signal<> outsideClickSignal{ zk::TTM_IMMEDIATE };

private:
    juce::Slider slider{ juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    Look look{ 5 };
    bool listeningToDesktop = false;
};

} // namespace tarnel
