#include "look/QNKestrovaLookAndFeel.h"

#include "look/QNButtonLooks.h"
#include "look/QNOnceSingleton.h"
#include "look/QNSliderLooks.h"
#include "look/QNSmallLooks.h"
#include "widgets/QNParamColorSliderComponent.h"

namespace qn {

namespace {

OnceSingleton<KestrovaLookAndFeel>& singleton()
{
    static OnceSingleton<KestrovaLookAndFeel> instance;
    return instance;
}

// Grey and white squares of 4 pixels, under an alpha channel's gradient.
juce::Image makeTile()
{
    juce::Image tile(juce::Image::RGB, 8, 8, false);
    juce::Graphics g(tile);
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colour(0xff999999));
    g.fillRect(0, 0, 4, 4);
    g.fillRect(4, 4, 4, 4);
    return tile;
}

} // namespace

void ColorSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float minSliderPos, float maxSliderPos,
                                              juce::Slider::SliderStyle sliderStyle, juce::Slider& slider)
{
    auto* colourSlider = dynamic_cast<ParamColorSliderComponent*>(&slider);
    if (colourSlider == nullptr || sliderStyle != juce::Slider::LinearHorizontal)
    {
        FlatLookAndFeel::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, sliderStyle,
                                          slider);
        return;
    }
    const juce::Rectangle<float> track{ static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                        static_cast<float>(height) };
    if (colourSlider->isAlphaChannel())
    {
        static const juce::Image tile = makeTile();
        g.setTiledImageFill(tile, x, y, 1.0f);
        g.fillRect(track);
    }
    auto gradient = colourSlider->getGradientInfo();
    gradient.point1 = { track.getX(), 0.0f };
    gradient.point2 = { track.getRight(), 0.0f };
    gradient.isRadial = false;
    g.setGradientFill(gradient);
    g.fillRect(track);
    if (colourSlider->getFillsTrack())
    {
        g.setColour(slider.findColour(juce::Slider::trackColourId));
        g.fillRect(track.withRight(sliderPos));
    }
    g.setColour(juce::Colours::white);
    g.fillRect(juce::Rectangle<float>(sliderPos - 1.0f, track.getY(), 2.0f, track.getHeight()));
}


KestrovaLookAndFeel::KestrovaLookAndFeel()
{
    colorSliderLook = std::make_unique<ColorSliderLookAndFeel>();
    rangeSliderLook = std::make_unique<RangeSliderLookAndFeel>();
    labeledSliderLook = std::make_unique<LabeledSliderLookAndFeel>();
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
    labeledSliderLook.reset();
    rangeSliderLook.reset();
    colorSliderLook.reset();
}

void KestrovaLookAndFeel::setDefaultSansSerifTypefaceName(const juce::String& name)
{
    juce::Typeface::clearTypefaceCache();
    juce::LookAndFeel::setDefaultSansSerifTypefaceName(name);
    for (juce::LookAndFeel* look : std::initializer_list<juce::LookAndFeel*>{
             colorSliderLook.get(), rangeSliderLook.get(), labeledSliderLook.get(), clipProgressBarLook.get(),
             flatLook.get(), tabbedPropertyPanelLook.get() })
        look->setDefaultSansSerifTypefaceName(name);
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
