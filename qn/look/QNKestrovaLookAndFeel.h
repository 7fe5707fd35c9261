#pragma once

#include "look/QNFlatLookAndFeel.h"
#include "look/QNKestrovaLookAndFeelInstance.h"

#include <memory>

namespace qn {

// Draws colour sliders: the channel's gradient along the track (over a tiled image for alpha),
// the track filled up to the thumb when the slider asks for it, and the thumb.
class ColorSliderLookAndFeel : public FlatLookAndFeel
{
public:
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
};

class ClipProgressBarLookAndFeel;
class FlatIconTextButtonLookAndFeel;
class FontChoiceComboboxLookAndFeel;
class IconTextButtonLookAndFeel;
class LabeledSliderLookAndFeel;
class RangeSliderLookAndFeel;
class TabbedPropertyPanelComponentLookAndFeel;

// The UI library's application-wide look, also a process-wide singleton made on first use. It
// draws as the base look and owns one instance of each specialised look widgets share, which it
// hands out by pointer; they live as long as it does. So far nine of the twelve: the SMPTE,
// cross-fader and composition-master slider looks join them as they land. JUCE
// deletes the singleton at shutdown when the shell has not ("Clean up LookAndFeel").
class KestrovaLookAndFeel : public KestrovaLookAndFeelInstance, public juce::DeletedAtShutdown
{
public:
    KestrovaLookAndFeel();
    ~KestrovaLookAndFeel() override;

    // The singleton: made once, on the first call from any thread; null after deleteInstance (the
    // shell's "Clean up LookAndFeel") and when called from inside its own constructor.
    static KestrovaLookAndFeel* getInstance();
    static void deleteInstance();

    ColorSliderLookAndFeel* getColorSliderLookAndFeel() const { return colorSliderLook.get(); }
    RangeSliderLookAndFeel* getRangeSliderLookAndFeel() const { return rangeSliderLook.get(); }
    LabeledSliderLookAndFeel* getLabeledSliderLookAndFeel() const { return labeledSliderLook.get(); }
    ClipProgressBarLookAndFeel* getClipProgressBarLookAndFeel() const { return clipProgressBarLook.get(); }
    IconTextButtonLookAndFeel* getIconTextButtonLookAndFeel() const { return iconTextButtonLook.get(); }
    FlatLookAndFeel* getFlatLookAndFeel() const { return flatLook.get(); }
    FlatIconTextButtonLookAndFeel* getFlatIconTextButtonLookAndFeel() const { return flatIconTextButtonLook.get(); }
    TabbedPropertyPanelComponentLookAndFeel* getTabbedPropertyPanelComponentLookAndFeel() const
    {
        return tabbedPropertyPanelLook.get();
    }
    FontChoiceComboboxLookAndFeel* getFontChoiceComboboxLookAndFeel() const { return fontChoiceComboboxLook.get(); }

    // The name for the holder and the looks that follow it; the two icon-text button looks and the
    // font-choice look keep their own.
    void setDefaultSansSerifTypefaceName(const juce::String& name);

private:
    std::unique_ptr<ColorSliderLookAndFeel> colorSliderLook;
    std::unique_ptr<RangeSliderLookAndFeel> rangeSliderLook;
    std::unique_ptr<LabeledSliderLookAndFeel> labeledSliderLook;
    std::unique_ptr<ClipProgressBarLookAndFeel> clipProgressBarLook;
    std::unique_ptr<IconTextButtonLookAndFeel> iconTextButtonLook;
    std::unique_ptr<FlatLookAndFeel> flatLook;
    std::unique_ptr<FlatIconTextButtonLookAndFeel> flatIconTextButtonLook;
    std::unique_ptr<TabbedPropertyPanelComponentLookAndFeel> tabbedPropertyPanelLook;
    std::unique_ptr<FontChoiceComboboxLookAndFeel> fontChoiceComboboxLook;
};

} // namespace qn
