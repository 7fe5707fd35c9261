#pragma once

#include "qn/look/QNFlatLookAndFeel.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"

#include <memory>

namespace qn {

class ClipProgressBarLookAndFeel;
class ColorSliderLookAndFeel;
class CompositionMasterSliderLookAndFeel;
class CrossFaderSliderLookAndFeel;
class FlatIconTextButtonLookAndFeel;
class FontChoiceComboboxLookAndFeel;
class IconTextButtonLookAndFeel;
class LabeledSliderLookAndFeel;
class RangeSliderLookAndFeel;
class SMPTESliderLookAndFeel;
class TabbedPropertyPanelComponentLookAndFeel;

// The UI library's application-wide look, also a process-wide singleton made on first use. It
// draws as the base look and owns one instance of each specialised look widgets share, which it
// hands out by pointer; they live as long as it does. JUCE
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
    SMPTESliderLookAndFeel* getSMPTESliderLookAndFeel() const { return smpteSliderLook.get(); }
    CrossFaderSliderLookAndFeel* getCrossFaderSliderLookAndFeel() const { return crossFaderSliderLook.get(); }
    LabeledSliderLookAndFeel* getLabeledSliderLookAndFeel() const { return labeledSliderLook.get(); }
    CompositionMasterSliderLookAndFeel* getCompositionMasterSliderLookAndFeel() const
    {
        return compositionMasterSliderLook.get();
    }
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
    std::unique_ptr<SMPTESliderLookAndFeel> smpteSliderLook;
    std::unique_ptr<CrossFaderSliderLookAndFeel> crossFaderSliderLook;
    std::unique_ptr<LabeledSliderLookAndFeel> labeledSliderLook;
    std::unique_ptr<CompositionMasterSliderLookAndFeel> compositionMasterSliderLook;
    std::unique_ptr<ClipProgressBarLookAndFeel> clipProgressBarLook;
    std::unique_ptr<IconTextButtonLookAndFeel> iconTextButtonLook;
    std::unique_ptr<FlatLookAndFeel> flatLook;
    std::unique_ptr<FlatIconTextButtonLookAndFeel> flatIconTextButtonLook;
    std::unique_ptr<TabbedPropertyPanelComponentLookAndFeel> tabbedPropertyPanelLook;
    std::unique_ptr<FontChoiceComboboxLookAndFeel> fontChoiceComboboxLook;
};

} // namespace qn
