#pragma once

#include "qn/widgets/QNView.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace qn {

class Field;
class FlexList;
class ItemView;
class PopupComboBox;
class SectionHeader;
class SizeEditorView;
class SliderView;
class TrimView;

// The "Conversion Settings" panel: a title strip over one vertical list of labelled controls for
// everything a conversion target sets. It builds, styles and lays out the controls and reads or
// writes no settings: the settings handler fills and binds them through the weak handles below.
// Every colour, height and margin is a property of the form that its children follow, so
// changing the form's properties restyles the panel. Message thread only.
//
// The list owns every row; the handles expire when the list drops one, and the section
// operations then leave that view alone.
class ConversionSettingsForm : public View
{
public:
    explicit ConversionSettingsForm(const juce::Font& iconFont);
    ~ConversionSettingsForm() override;

    void setAudioSectionVisible(bool visible);
    void setTrimSectionVisible(bool visible);
    // Sets the "Audio" header's toggle, with notification.
    void setAudioToggleState(bool on);
    // (300, header + top and bottom margins + the list's desired height); (300, 500) while the
    // list desires no size.
    void updateDesiredSize();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childSizeChanged(View& child) override;
    void styleChanged(const std::string& name) override;

    const juce::Font iconFont;
    std::shared_ptr<FlexList> list;
    CommonStyle<style::header_height> headerHeight;

    std::weak_ptr<PopupComboBox> presetsBox;
    std::weak_ptr<PopupComboBox> codecBox;
    std::weak_ptr<ItemView> codecItem;
    std::weak_ptr<PopupComboBox> formatBox;
    std::weak_ptr<PopupComboBox> frameRateBox;
    std::weak_ptr<ItemView> frameRateItem;
    std::weak_ptr<SliderView> qualitySlider;
    std::weak_ptr<ItemView> qualityItem;
    std::weak_ptr<PopupComboBox> sizeBox;
    std::weak_ptr<SizeEditorView> sizeEditor;
    std::weak_ptr<PopupComboBox> scalingBox;
    std::weak_ptr<ItemView> scalingItem;
    std::weak_ptr<SectionHeader> audioHeader;
    std::weak_ptr<PopupComboBox> sampleRateBox;
    std::weak_ptr<PopupComboBox> bitDepthBox;
    std::weak_ptr<PopupComboBox> outputFolderBox;
    std::weak_ptr<SectionHeader> trimHeader;
    std::weak_ptr<TrimView> trimView;
    std::weak_ptr<PopupComboBox> keyFrameOffsetBox;
    std::weak_ptr<ItemView> keyFrameOffsetItem;
    std::weak_ptr<Field> filenameField;
    std::weak_ptr<ItemView> filenameItem;
    // The "Audio" header and its two rows; the "Trim" header and the trim view.
    std::vector<std::weak_ptr<View>> audioSection;
    std::vector<std::weak_ptr<View>> trimSection;

private:
    juce::Rectangle<int> getTitleStrip() const;
};

} // namespace qn
