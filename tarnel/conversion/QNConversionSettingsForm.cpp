/*
 * Builds the panel in its constructor and then keeps its height in step with its content. The
 * constructor sets the form's own style properties, makes the controls, links their styles to the
 * form and puts them into a vertical list, keeping weak handles for the code that fills them in.
 * Later, a child's change of size or a new header height makes the form work out its desired size
 * again. On resizing, the list gets the area under the title strip, and paint draws the title into
 * that same strip.
 */
#include "tarnel/conversion/QNConversionSettingsForm.h"

#include "core/signals/ZKUsePtr.h"
#include "qn/widgets/QNField.h"
#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/QNFontIcon.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNItemView.h"
#include "qn/widgets/QNPopupComboBox.h"
#include "qn/widgets/QNSizeEditorView.h"
#include "qn/widgets/QNSlider.h"
#include "qn/widgets/QNTrimView.h"

#include <algorithm>
#include <utility>

namespace qn {

namespace {

// The form's own keys: they exist for its children to follow.
const std::string comboboxColorKey = "Combobox Color";
const std::string dropdownColorKey = "Dropdown Color";
const std::string comboboxHoverColorKey = "Combobox Hover Color";
const std::string comboboxTextColorKey = "Combobox Text Color";
const std::string sectionLineColorKey = "Section Line Color";
const std::string itemLabelHeightKey = "Item Label Height";
const std::string sectionHeaderHeightKey = "Section Header Height";
const std::string innerMarginKey = "Inner Margin";

// Opaque, as the first byte is the alpha. Besides being the starting text colour, it is what paint
// falls back on when the form's text property holds no colour.
const juce::Colour accent(0xff5ad9ec);
const juce::Colour comboboxColour = juce::Colour::fromRGB(31, 99, 115);

// Uses plain new because make_shared cannot take a deleter, and these views need theirs.
template <typename T, typename... Args>
std::shared_ptr<T> made(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), zk::signal_deleter());
}

// A missing key gives 0, and so does a value held as any type other than long long. Callers can
// add the results up without checking each property.
int integerOf(const zk::StyleSheet& sheet, const std::string& key)
{
    const auto it = sheet.find(key);
    if (it == sheet.end())
        return 0;
    const long long* held = std::get_if<long long>(&it->second.getValue());
    return held ? int(*held) : 0;
}

} // namespace

ConversionSettingsForm::ConversionSettingsForm(const juce::Font& font)
    : View(), iconFont(font), headerHeight(*this, 55)
{
    style[style::text_color::id] = toZkColor(accent);
    style[comboboxColorKey] = toZkColor(comboboxColour);
    style[dropdownColorKey] = toZkColor(comboboxColour);
    style[comboboxHoverColorKey] = toZkColor(comboboxColour.brighter(0.2f));
    style[comboboxTextColorKey] = toZkColor(juce::Colours::white);
    style[sectionLineColorKey] = toZkColor(accent.withAlpha(0.25f));
    style[itemLabelHeightKey] = 30;
    style[sectionHeaderHeightKey] = 30;
    style[innerMarginKey] = 20;
    marginLeft = 30;
    marginRight = 30;
    marginTop = 5;
    marginBottom = 5;
    spacingY = 20;
    repaintWhenUpdated(style::text_color::id);
    // The title strip is part of the form's height, so styleChanged has to hear of a new header
    // height.
    listen(style::header_height::id);

    list = made<FlexList>();

    // Links a child's property to one of the form's instead of copying the value, so a later
    // change on the form reaches the child too.
    const auto follow = [this](View& child, const std::string& property, const std::string& formProperty) {
        child.style[property].inherit(style[formProperty]);
    };
    // This and the following lambdas capture locals by reference. They are used while the
    // constructor runs and must not be stored in a view.
    const auto comboBox = [&] {
        auto box = made<PopupComboBox>("PopupComboBox");
        follow(*box, style::text_color::id, comboboxTextColorKey);
        // Taken once: the arrow keeps this colour whatever the form's property does later.
        const auto it = style.find(comboboxTextColorKey);
        const zk::optional<zk::Color> current =
            it == style.end() ? zk::optional<zk::Color>() : zk::fromStyleValue<zk::Color>(it->second.getValue());
        box->style["Arrow Color"] = current.value_or(toZkColor(juce::Colours::white));
        follow(*box, style::primary_color::id, dropdownColorKey);
        follow(*box, style::primary_hover_color::id, comboboxHoverColorKey);
        return box;
    };
    // Wraps a control in a labelled row. The row takes the shared pointer, which keeps the control
    // alive once the constructor's local pointer is gone; the form itself keeps weak handles.
    const auto row = [&](const std::string& text, std::shared_ptr<View> control) {
        auto item = made<ItemView>(text, std::move(control));
        follow(*item, style::text_color::id, style::text_color::id);
        follow(*item, style::header_height::id, itemLabelHeightKey);
        follow(*item, style::margin_left::id, innerMarginKey);
        follow(*item, style::margin_right::id, innerMarginKey);
        return item;
    };
    // With toggle set, the header gets an icon button drawn in the icon font at height 17. "Audio"
    // and "Trim" have one, "Video" does not.
    const auto header = [&](const std::string& title, bool toggle) {
        auto section = made<SectionHeader>(title);
        follow(*section, style::text_color::id, style::text_color::id);
        follow(*section, style::primary_color::id, comboboxColorKey);
        follow(*section, style::primary_hover_color::id, comboboxHoverColorKey);
        follow(*section, style::header_height::id, sectionHeaderHeightKey);
        follow(*section, lineColorKey, sectionLineColorKey);
        if (toggle)
            section->setIconButton(FontIcon{ iconFont.withHeight(17.0f), "V" });
        return section;
    };
    // For the size editor and the trim view, which go into the list without a labelled row and so
    // need the inner margins that row would have given them.
    const auto framed = [&](View& v) {
        follow(v, "Widget Text Color", comboboxTextColorKey);
        follow(v, "Widget Border Color", comboboxColorKey);
        follow(v, style::text_color::id, style::text_color::id);
        follow(v, style::margin_left::id, innerMarginKey);
        follow(v, style::margin_right::id, innerMarginKey);
    };

    // 1, 2: one layout pass for the pair.
    auto presets = comboBox();
    presetsBox = presets;
    list->add(row("Presets", presets), header("Video", false));

    auto codec = comboBox();
    codecBox = codec;
    // The whole row is kept as well as the box, so that hiding it takes the label away along with
    // the control.
    codecItem = list->add(row("Codec", codec));

    auto format = comboBox();
    formatBox = format;
    list->add(row("Format", format));

    auto frameRate = comboBox();
    frameRateBox = frameRate;
    frameRateItem = list->add(row("Frame Rate", frameRate));

    auto slider = made<SliderView>("Slider", QNSlider::Type::Single, std::make_unique<DummySliderHandler>());
    follow(*slider, style::text_color::id, comboboxTextColorKey);
    follow(*slider, style::primary_color::id, comboboxColorKey);
    follow(*slider, style::primary_hover_color::id, comboboxHoverColorKey);
    slider->desiredSize = style::ViewSize{ 200, 24 };
    qualitySlider = slider;
    qualityItem = list->add(row("Quality", slider));

    auto keyFrameOffset = comboBox();
    keyFrameOffsetBox = keyFrameOffset;
    keyFrameOffsetItem = list->add(row("Key Frame Offset", keyFrameOffset));

    // 8, 9: one layout pass for the pair.
    auto size = comboBox();
    sizeBox = size;
    auto editor = made<SizeEditorView>();
    framed(*editor);
    sizeEditor = editor;
    list->add(row("Size", size), editor);

    // 10 to 17: one layout pass for the group.
    auto scaling = comboBox();
    scalingBox = scaling;
    auto scalingRow = row("Scaling", scaling);
    scalingItem = scalingRow;
    auto audio = header("Audio", true);
    audioHeader = audio;
    auto sampleRate = comboBox();
    sampleRateBox = sampleRate;
    auto sampleRateRow = row("Sample Rate", sampleRate);
    auto bitDepth = comboBox();
    bitDepthBox = bitDepth;
    auto bitDepthRow = row("Bit Depth", bitDepth);
    auto trim = header("Trim", true);
    trimHeader = trim;
    auto trimmer = made<TrimView>();
    framed(*trimmer);
    trimView = trimmer;
    auto separator = made<Separator>();
    follow(*separator, style::primary_color::id, sectionLineColorKey);
    auto outputFolder = comboBox();
    outputFolderBox = outputFolder;
    list->add(scalingRow, audio, sampleRateRow, bitDepthRow, trim, trimmer, separator, row("Output Folder", outputFolder));
    // Each header belongs to its section, so hiding the section hides the toggle with it. The
    // separator is in neither section and stays when both are hidden.
    audioSection = { audio, sampleRateRow, bitDepthRow };
    trimSection = { trim, trimmer };

    auto field = made<Field>();
    follow(*field, style::text_color::id, comboboxTextColorKey);
    follow(*field, style::border_color::id, comboboxColorKey);
    filenameField = field;
    filenameItem = list->add(row("Filename", field));

    list->style[style::orientation::id] = 1;
    list->style[style::spacing_y::id].inherit(style[style::spacing_y::id]);
    // The list is added once it is filled, and the desired size is then worked out from the
    // complete list.
    addChildView(*list, true);
    updateDesiredSize();
}

// The list is held by a public shared pointer, so someone else may keep it longer than the form
// lives. It is taken out of the form's children while both still exist.
ConversionSettingsForm::~ConversionSettingsForm()
{
    audioSection.clear();
    trimSection.clear();
    if (list)
        removeChildView(*list);
}

void ConversionSettingsForm::setAudioSectionVisible(bool visible)
{
    for (const auto& handle : audioSection)
        if (auto view = handle.lock())
            view->setVisible(visible);
}

void ConversionSettingsForm::setTrimSectionVisible(bool visible)
{
    for (const auto& handle : trimSection)
        if (auto view = handle.lock())
            view->setVisible(visible);
}

// The notification comes out of the header's foldSignal just as a click would. A caller that
// merely shows a state must keep its own subscriber from taking it for an edit.
void ConversionSettingsForm::setAudioToggleState(bool on)
{
    if (auto header = audioHeader.lock())
        header->setFoldState(on);
}

// The list's height decides the form's. With a header height of 55, margins of 5 above and below
// and a list of 600, the form asks for 55 + 5 + 5 + 600 = 665.
void ConversionSettingsForm::updateDesiredSize()
{
    const auto listSize = list ? list->style.get<style::desired_size>() : zk::optional<style::ViewSize>();
    if (!listSize)
    {
        desiredSize = style::ViewSize{ 300, 500 };
        return;
    }
    const int height = integerOf(style, style::header_height::id) + integerOf(style, style::margin_top::id) +
                       integerOf(style, style::margin_bottom::id) + listSize->height;
    desiredSize = style::ViewSize{ 300, height };
}

// Shared by paint and resized, so that the title and the list agree on where the strip ends. In a
// form with 40 pixels of height inside its margins, a header height of 55 is cut to 40 and no room
// is left for the list.
juce::Rectangle<int> ConversionSettingsForm::getTitleStrip() const
{
    const auto area = getBoundsInsideMargins(0, 0, 0, 0);
    const int strip = std::clamp(integerOf(style, style::header_height::id), 0, area.getHeight());
    return area.withHeight(strip);
}

void ConversionSettingsForm::paint(juce::Graphics& g)
{
    // Looked up at each paint, so a changed text colour shows at the next one; the constructor
    // asks for a repaint when that property changes.
    const auto it = style.find(style::text_color::id);
    const zk::optional<zk::Color> colour =
        it == style.end() ? zk::optional<zk::Color>() : zk::fromStyleValue<zk::Color>(it->second.getValue());
    g.setColour(colour ? toJuceColour(*colour) : accent);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText("Conversion Settings", getTitleStrip(), juce::Justification::centred, true);
}

void ConversionSettingsForm::resized()
{
    auto area = getBoundsInsideMargins(0, 0, 0, 0);
    area.removeFromTop(getTitleStrip().getHeight());
    // The width comes from the form but the height from the list's own wish, even where that
    // reaches past the form's bottom edge. While the list desires no size, its bounds stay as they
    // are.
    if (list)
        if (const auto size = list->style.get<style::desired_size>())
            list->setBounds(area.getX(), area.getY(), area.getWidth(), size->height);
    repaint();
}

// The form's height is derived from the list's, so hiding a section or showing the size editor has
// to end in a new sum here.
void ConversionSettingsForm::childSizeChanged(View&)
{
    updateDesiredSize();
}

void ConversionSettingsForm::styleChanged(const std::string& name)
{
    if (name == style::header_height::id)
        updateDesiredSize();
}

} // namespace qn
