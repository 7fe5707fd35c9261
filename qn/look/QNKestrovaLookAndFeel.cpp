/*
 * Builds twelve specialised looks when the holder is constructed, keeps them for its lifetime and
 * passes a new sans-serif name on to nine of them. getInstance, deleteInstance and the destructor
 * all go through the one OnceSingleton that singleton() returns. The constructor fills each
 * pointer, and setDefaultSansSerifTypefaceName relies on that, because it calls through them
 * without a null check.
 */
#include "qn/look/QNKestrovaLookAndFeel.h"

#include "qn/look/QNButtonLooks.h"
#include "qn/look/QNOnceSingleton.h"
#include "qn/look/QNSliderLooks.h"
#include "qn/look/QNSmallLooks.h"

namespace qn {

namespace {

// The function-local static is made on the first call, with the thread-safe initialisation the
// language gives, so the order in which source files set up their globals does not matter.
OnceSingleton<KestrovaLookAndFeel>& singleton()
{
    static OnceSingleton<KestrovaLookAndFeel> instance;
    return instance;
}

} // namespace

KestrovaLookAndFeel::KestrovaLookAndFeel()
{
    colorSliderLook = std::make_unique<ColorSliderLookAndFeel>();
    smpteSliderLook = std::make_unique<SMPTESliderLookAndFeel>();
    rangeSliderLook = std::make_unique<RangeSliderLookAndFeel>();
    crossFaderSliderLook = std::make_unique<CrossFaderSliderLookAndFeel>();
    labeledSliderLook = std::make_unique<LabeledSliderLookAndFeel>();
    compositionMasterSliderLook = std::make_unique<CompositionMasterSliderLookAndFeel>();
    clipProgressBarLook = std::make_unique<ClipProgressBarLookAndFeel>();
    iconTextButtonLook = std::make_unique<IconTextButtonLookAndFeel>();
    flatLook = std::make_unique<FlatLookAndFeel>();
    flatIconTextButtonLook = std::make_unique<FlatIconTextButtonLookAndFeel>();
    tabbedPropertyPanelLook = std::make_unique<TabbedPropertyPanelComponentLookAndFeel>();
    fontChoiceComboboxLook = std::make_unique<FontChoiceComboboxLookAndFeel>();
}

KestrovaLookAndFeel::~KestrovaLookAndFeel()
{
    // A holder made directly leaves the singleton alone.
    singleton().forget(this);
    // The looks go in reverse order, before the base look.
    fontChoiceComboboxLook.reset();
    tabbedPropertyPanelLook.reset();
    flatIconTextButtonLook.reset();
    flatLook.reset();
    iconTextButtonLook.reset();
    clipProgressBarLook.reset();
    compositionMasterSliderLook.reset();
    labeledSliderLook.reset();
    crossFaderSliderLook.reset();
    smpteSliderLook.reset();
    rangeSliderLook.reset();
    colorSliderLook.reset();
}

void KestrovaLookAndFeel::setDefaultSansSerifTypefaceName(const juce::String& name)
{
    juce::Typeface::clearTypefaceCache();
    // The qualified name reaches the JUCE method; an unqualified call would come back into this
    // one without end.
    juce::LookAndFeel::setDefaultSansSerifTypefaceName(name);
    for (juce::LookAndFeel* look : std::initializer_list<juce::LookAndFeel*>{
             colorSliderLook.get(), rangeSliderLook.get(), smpteSliderLook.get(), crossFaderSliderLook.get(),
             labeledSliderLook.get(), compositionMasterSliderLook.get(), clipProgressBarLook.get(), flatLook.get(),
             tabbedPropertyPanelLook.get() })
        look->setDefaultSansSerifTypefaceName(name);
    // Cleared again once the last look has its name, so that a typeface cached in between does not
    // outlive the change.
    juce::Typeface::clearTypefaceCache();
}

KestrovaLookAndFeel* KestrovaLookAndFeel::getInstance()
{
    return singleton().get();
}

void KestrovaLookAndFeel::deleteInstance()
{
    singleton().destroy();
}

} // namespace qn
